/*
 * Turns a port state and the automatic flag into a fresh set of control texts and enabled flags,
 * keeping nothing between calls.
 */
#include "PortControls.h"

#include "OperatorTexts.h"

namespace quorvane {

PortControls portControls(PortState port, bool automatic)
{
    const bool open = port == PortState::Open;
    PortControls controls;
    switch (port) {
    case PortState::Open:
        controls.status = texts::portOpened();
        break;
    case PortState::Closed:
        controls.status = texts::portClosed();
        break;
    case PortState::OpenFailed:
        controls.status = texts::portOpenFailed();
        break;
    case PortState::Lost:
        controls.status = texts::portLost();
        break;
    }
    controls.portButtonText = open ? texts::closeButton() : texts::openButton();
    // Depends on the mode alone: Lost with automatic true gives the open text on a disabled
    // button.
    controls.portButtonEnabled = !automatic;
    controls.sendEnabled = open;
    // Ignores the automatic flag, so it stays true while automatic mode runs.
    controls.automaticEnabled = open;
    return controls;
}

} // namespace quorvane

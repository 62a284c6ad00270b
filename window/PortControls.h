#pragma once

#include <QString>

namespace quorvane {

// Where the main window's port stands, as the operator sees it.
enum class PortState
{
    Open,
    Closed,     // by the operator
    OpenFailed, // at start-up or on the port button
    Lost        // went away by itself
};

// What the port button, the send button, the automatic button and the status line show in a
// port state: one function, so no handler sets them its own way.
struct PortControls
{
    QString status;         // the status line Picture1
    QString portButtonText; // Command1
    bool portButtonEnabled; // Command1: the port is the operator's only outside automatic mode
    bool sendEnabled;       // Command3
    bool automaticEnabled;  // Command6
};

PortControls portControls(PortState port, bool automatic);

} // namespace quorvane

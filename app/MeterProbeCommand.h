#pragma once

#include <QString>

namespace quorvane {

// --probe-meter: asks the one meter on the line of `device` for its address (probeMeter) and
// prints what an operator needs. Standard output carries only the two lines to paste into the
// meter's section of the configuration file,
//     address=000000000001
//     protocol=dlt645-2007
// and standard error one sentence saying what was found, or why nothing was and what to check.
// Returns the exit code: 0 with the address printed, 1 when no meter, several meters, or a port
// that cannot be opened kept it from being found.
int probeMeterCommand(const QString &device);

} // namespace quorvane

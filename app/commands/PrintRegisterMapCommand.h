#pragma once

#include "Options.h"

namespace quorvane {

// --print-register-map: the Modbus TCP registers the configuration gives, one line each (register,
// reference, type, point, unit, separated by tabs), opening no port, no store and no socket.
// Returns the exit code.
int runPrintRegisterMap(const Options &options);

} // namespace quorvane

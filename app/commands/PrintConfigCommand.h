#pragma once

#include "Options.h"

namespace quorvane {

// --print-config: the settings in force, the defaults resolved as a start would resolve them, and
// neither the port nor the store opened. Returns the exit code.
int runPrintConfig(int &argc, char **argv, const Options &options);

} // namespace quorvane

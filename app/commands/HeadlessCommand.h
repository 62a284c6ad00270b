#pragma once

#include "Options.h"

namespace quorvane {

// --headless: the logger without a window, automatic mode from the start, a line per reading on
// standard output, until a stop signal. Returns the exit code.
int runHeadless(int &argc, char **argv, const Options &options);

} // namespace quorvane

#pragma once

#include "Options.h"

namespace quorvane {

// The main window with its logger, the history windows opened from it. Returns the exit code.
int runWindow(int &argc, char **argv, const Options &options);

} // namespace quorvane

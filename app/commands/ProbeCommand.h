#pragma once

#include "Options.h"

namespace quorvane {

// --probe-meter: the one meter on options.port asked for its address (probeMeterCommand), the
// port's reasons in the language asked for. Returns the exit code.
int runProbeMeter(int &argc, char **argv, const Options &options);

} // namespace quorvane

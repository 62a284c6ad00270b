#pragma once

#include "EnergyExportCommand.h"
#include "Options.h"

namespace quorvane {

// --energy-report: the energy report of a month or a day as PDF, its pages laid down without a
// screen. A refused request exit 2 with the reason, a store or a file that fails 1. The exit code.
int runEnergyReport(int &argc, char **argv, const Options &options, const EnergyRequest &request);

} // namespace quorvane

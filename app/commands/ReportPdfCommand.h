#pragma once

#include "Options.h"

namespace quorvane {

// --report-pdf: the range's report as PDF, its pages laid down without a screen. Returns the exit code.
int runReportPdf(int &argc, char **argv, const Options &options);

} // namespace quorvane

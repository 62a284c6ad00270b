#pragma once

#include "Options.h"

namespace quorvane {

// --export-csv: the range's rows as CSV, one pass over the store, no window. Returns the exit code.
int runExportCsv(int &argc, char **argv, const Options &options);

// --report-pdf: the range's report as PDF, its pages laid down without a screen. Returns the exit code.
int runReportPdf(int &argc, char **argv, const Options &options);

} // namespace quorvane

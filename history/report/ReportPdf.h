#pragma once

#include "BandedReport.h"
#include "MeasurementStore.h"
#include "OutputFile.h"

namespace quorvane {

// Writes the report of the rows of the range as a PDF file, page by page as the rows stream from
// the store, so memory stays bounded whatever the range. The store must be open. progress may
// stop the output (a failure "已取消"). The file is written as OutputFile writes: a regular file
// only replaced once the whole PDF is on the disk.
Status writeReportPdf(ReadingStore &store, const TimeRange &range, const QString &path,
                      const BandedReport::Progress &progress = {},
                      OutputFile::Reader reader = OutputFile::Reader::Wait);

} // namespace quorvane

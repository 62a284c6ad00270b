#pragma once

#include "EnergyReport.h"
#include "OutputFile.h"

class QPrintPreviewDialog;
class QWidget;

namespace quorvane {

// Writes the report as a PDF file as OutputFile writes it: a regular file replaced only once the
// whole PDF is on the disk, a device or FIFO written in place, the store's own files never (when a
// store is given).
Status writeEnergyReportPdf(const EnergyReport &report, const QString &path,
                            OutputFile::Reader reader = OutputFile::Reader::Wait,
                            const ReadingStore *store = nullptr);

// The report in the print preview of the history's reports ("energyReportPreview", captioned with
// the report's title and period): the preview's pages are the report's own, painted on its
// printer, and printing to a file writes writeEnergyReportPdf's PDF (a failure told in a message
// box). Deleted when closed; not shown yet.
QPrintPreviewDialog *energyReportPreview(const EnergyReport &report, QWidget *parent);

} // namespace quorvane

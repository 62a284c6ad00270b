/*
 * Renders an EnergyReport either into a PDF file or into a print preview window. Both go through
 * the report's own render(), so the file and the preview hold the same pages. For the file, the
 * painter's output runs from the PDF writer through a gathering buffer to the output file, which
 * is committed last. The preview keeps its own copy of the report and calls the PDF function when
 * the user prints to a file.
 */
#include "EnergyReportPdf.h"

#include "GatheredWrites.h"
#include "PreviewPrint.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <memory>

namespace quorvane {

namespace {
constexpr int kPdfResolution = 1200;
} // namespace

Status writeEnergyReportPdf(const EnergyReport &report, const QString &path, OutputFile::Reader reader,
                            const ReadingStore *store)
{
    OutputFile file(path, reader);
    // The store is made known to the output file before open(), so its files are already ruled out
    // when the path is opened.
    if (store)
        keepOffStore(file, *store);
    if (Status opened = file.open(); !opened)
        return opened;
    // Declaration order matters here: locals are destroyed in reverse, so the painter goes before
    // the writer, the writer before the buffer it writes to, and the buffer before the file.
    GatheredWrites gathered(file.device());
    QPdfWriter writer(&gathered);
    writer.setResolution(kPdfResolution);
    writer.setTitle(EnergyReport::title() + QLatin1Char(' ') + report.periodText());
    writer.setCreator(QCoreApplication::applicationName());
    EnergyReport::applyPageLayout(writer);
    QPainter painter;
    // Without a running painter there is no PDF to keep, so the output is cancelled and never
    // reaches commit().
    if (!painter.begin(&writer)) {
        file.cancel();
        return fail(EnergyTr::tr("无法写入文件 %1").arg(path));
    }
    report.render(painter, writer);
    // The PDF's cross-reference table and trailer are written here; the engine drops write
    // failures, the file keeps the first of them for commit().
    painter.end();
    // What painter.end() has just written went into the buffer, so it is flushed to the file
    // before commit() decides on success.
    gathered.flushOut();
    return file.commit();
}

QPrintPreviewDialog *energyReportPreview(const EnergyReport &report, QWidget *parent)
{
    auto *printer = new QPrinter(QPrinter::HighResolution);
    EnergyReport::applyPageLayout(*printer);
    const QString caption = EnergyReport::title() + QLatin1Char(' ') + report.periodText();
    QPrintPreviewDialog *preview =
        makePreviewWindow(printer, parent, QStringLiteral("energyReportPreview"), caption);
    // The lambdas below run long after this function has returned, and the caller's report may be
    // a temporary, as it is in EnergyWindow::preview(). They therefore share one constant copy.
    const auto shown = std::make_shared<const EnergyReport>(report);
    // The signal comes again whenever the preview needs its pages anew, so each call starts a
    // painter of its own and paints the whole report.
    QObject::connect(preview, &QPrintPreviewDialog::paintRequested, preview, [shown](QPrinter *paper) {
        QPainter painter;
        if (painter.begin(paper))
            shown->render(painter, *paper);
    });
    takeOverPrint(preview, printer, QStringLiteral("%1.pdf").arg(caption),
                  [shown, preview](const QString &path) {
                      // This runs on the thread of the user interface, where waiting would freeze
                      // the window, so it asks for DontWait instead of the default.
                      const Status written = writeEnergyReportPdf(*shown, path, OutputFile::Reader::DontWait);
                      if (!written)
                          QMessageBox::warning(preview, EnergyReport::title(), written.error());
                  });
    return preview;
}

} // namespace quorvane

#include "ReportPdf.h"

#include "GatheredWrites.h"
#include "HistoryText.h"
#include "ReportLayout.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPdfWriter>

namespace quorvane {

namespace {
constexpr int kPdfResolution = 1200;
} // namespace

Status writeReportPdf(ReadingStore &store, const TimeRange &range, const QString &path,
                      const BandedReport::Progress &progress, OutputFile::Reader reader)
{
    BandedReport report = dataReport1Layout();
    if (Status bound = bindDataReport1(report); !bound)
        return bound;
    OutputFile file(path, reader);
    keepOffStore(file, store);
    if (Status opened = file.open(); !opened)
        return opened;
    GatheredWrites gathered(file.device());
    QPdfWriter writer(&gathered);
    writer.setResolution(kPdfResolution);
    writer.setTitle(report.name);
    writer.setCreator(QCoreApplication::applicationName());
    report.applyPageLayout(writer, kReportPageSize);
    QPainter painter;
    if (!painter.begin(&writer))
        return fail(HistoryTr::tr("无法写入文件 %1").arg(path));
    const BandedReport::Run run =
        report.render(painter, writer, measurementColumns(), reportRows(store, range), progress);
    // The PDF's cross-reference table and trailer are written here; the engine drops write
    // failures, the file keeps the first of them for commit().
    painter.end();
    gathered.flushOut();
    if (!run.end)
        return run.end.failure();
    if (run.cancelled())
        return fail(HistoryTr::tr("已取消"));
    return file.commit();
}

} // namespace quorvane

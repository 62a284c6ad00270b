#include "DataReport.h"

#include "BackgroundJob.h"
#include "FileDialogs.h"
#include "HistoryLog.h"
#include "HistoryText.h"
#include "HistoryWindow.h"
#include "ReportPreview.h"
#include "StoreLog.h"
#include "Twips.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressDialog>

#include <algorithm>
#include <climits>

namespace quorvane {

namespace {

constexpr int kPagesPerProgressStep = 16;

} // namespace

namespace {
DataReport *&theReport()
{
    static DataReport *report = nullptr;
    return report;
}
} // namespace

DataReport::DataReport(QObject *parent)
    : QObject(parent)
    , m_layout(dataReport1Layout())
{
    setObjectName(QStringLiteral("DataReport1"));
    guardFileDialogs();
}

DataReport *DataReport::instance()
{
    DataReport *&report = theReport();
    if (!report) {
        // Lives as long as the application: one report object for the whole run.
        report = new DataReport(QCoreApplication::instance());
        connect(report, &QObject::destroyed, [] { theReport() = nullptr; });
    }
    return report;
}

DataReport *DataReport::existing()
{
    return theReport();
}

void DataReport::setDataSource(std::unique_ptr<ReadingStore> store, const TimeRange &range)
{
    m_store = std::move(store);
    m_range = range;
    m_counts = {};
    m_dayStarts.clear();
}

Result<qint64> DataReport::pageCount()
{
    if (!m_store)
        return fail(HistoryTr::tr("报表没有数据源"));
    Result<RangeDayCounts> counts = countDaysOfRange(*m_store, m_range);
    if (!counts)
        return counts.failure();
    m_counts = std::move(*counts);
    m_dayStarts.clear();
    m_dayStarts.reserve(m_counts.days.size());
    qint64 start = 0;
    for (const auto &day : std::as_const(m_counts.days)) {
        m_dayStarts.append(start);
        start += day.second;
    }
    return m_layout.pagination(kReportPageSize).pages(m_counts.total);
}

Result<QList<QStringList>> DataReport::rowsFrom(qint64 row, qint64 count)
{
    QList<QStringList> rows;
    if (!m_store || row < 0 || count <= 0 || row >= m_counts.total)
        return rows;
    const qint64 end = std::min(m_counts.total, row + count);
    rows.reserve(end - row);
    // The day holding the first row; the rows may run on into the next days.
    qsizetype day =
        std::upper_bound(m_dayStarts.cbegin(), m_dayStarts.cend(), row) - m_dayStarts.cbegin() - 1;
    for (qint64 next = row; next < end && day < m_counts.days.size(); ++day) {
        const qint64 dayEnd = m_dayStarts[day] + m_counts.days[day].second;
        const int wanted = int(std::min(end, dayEnd) - next);
        const auto fetched =
            m_store->fetchDay(m_range, m_counts.days[day].first, next - m_dayStarts[day], wanted);
        if (!fetched)
            return fetched.failure();
        for (const MeasurementRow &r : *fetched)
            rows.append(measurementTexts(r));
        // Fewer rows than counted (rows removed meanwhile): the next day goes on from here.
        next = dayEnd;
    }
    return rows;
}

BandedReport::RowStream DataReport::countedRows()
{
    return [this](const BandedReport::RowVisitor &visit) -> Status {
        ReportTexts texts;
        for (const auto &[day, count] : std::as_const(m_counts.days)) {
            qint64 left = count;
            bool goOn = true;
            const Status read = m_store->forEachRow(
                {day, day, m_range.startTime, m_range.endTime}, [&](const MeasurementRow &row) {
                    if (left-- <= 0)
                        return false; // rows logged since the count are not in the report
                    goOn = visit(texts.of(row));
                    return goOn;
                });
            if (!read)
                return read;
            if (!goOn)
                break;
        }
        return {};
    };
}

void DataReport::show(const StoreFactory &factory, QWidget *window)
{
    if (m_preview)
        m_preview->close();
    const Result<qint64> pages = pageCount();
    if (!pages) {
        QMessageBox::warning(window, QStringLiteral("DataReport1"),
                             HistoryTr::tr("读取数据失败：%1").arg(pages.error()));
        return;
    }
    auto *preview = new ReportPreview(m_layout, measurementColumns(), kReportPageSize, *pages,
                                      [this](qint64 row, qint64 count) { return rowsFrom(row, count); });
    preview->setObjectName(QStringLiteral("DataReport1"));
    preview->setWindowTitle(QStringLiteral("DataReport1"));
    preview->setGeometry(twipsRect(5085, 1110, 11475, 10590));
    connect(preview, &ReportPreview::printRequested, this, [this, factory] { printFromPreview(factory); });
    // The empty page alone would look like a report that failed to read its rows.
    if (m_counts.total == 0)
        preview->setStatusText(noRowsInRange());
    m_preview = preview;
    preview->show();
}

BandedReport::Run DataReport::print(QPrinter &printer)
{
    BandedReport::Run run;
    QPainter painter;
    if (!m_store) {
        run.end = fail(HistoryTr::tr("报表没有数据源"));
        return run;
    }
    if (!painter.begin(&printer)) {
        run.end = fail(HistoryTr::tr("无法打印"));
        return run;
    }
    const qint64 expected =
        m_layout.pagination(BandedReport::bodyHeightOf(printer.pageLayout())).pages(m_counts.total);
    // A window of its own: the preview may close while the pages stream, and its children with it.
    QProgressDialog progress(HistoryTr::tr("正在打印报表…"), HistoryTr::tr("取消"), 0,
                             int(std::min<qint64>(expected, INT_MAX)));
    progress.setWindowTitle(QStringLiteral("DataReport1"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(300);
    progress.setValue(0);
    run = m_layout.render(painter, printer, measurementColumns(), countedRows(), [&](qint64, qint64 pages) {
        if (pages % kPagesPerProgressStep == 0)
            progress.setValue(int(std::min(pages, expected)));
        return !progress.wasCanceled();
    });
    if (run.cancelled())
        printer.abort();
    painter.end();
    progress.setValue(progress.maximum());
    return run;
}

void DataReport::printFromPreview(const StoreFactory &factory)
{
    QPointer<ReportPreview> preview = m_preview;
    if (!preview)
        return;
    QPrinter *printer = preview->printer();
    // A file (the print dialog's "Print to File", a printer set to PDF, or the only way when no
    // printer is installed) is the report written as a PDF, streamed from its own connection and
    // replaced only once complete; Qt's own PDF engine would truncate the file in place and drop
    // every write failure.
    const auto toFile = [this, factory, preview](const QString &path) {
        writePdfInBackground(path, factory);
        if (preview)
            preview->accept();
    };
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        const QString path = printer->outputFileName();
        printer->setOutputFileName(QString());
        toFile(path);
        return;
    }
    if (printer->outputFormat() == QPrinter::NativeFormat &&
        !QPrinterInfo::availablePrinterNames().isEmpty()) {
        auto *dialog = new QPrintDialog(printer, preview);
        dialog->setObjectName(QStringLiteral("printDialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Its output file's completer lists folders as well.
        for (QFileSystemModel *model : dialog->findChildren<QFileSystemModel *>())
            model->setIconProvider(NameOnlyIconProvider::instance());
        connect(dialog, &QDialog::accepted, this, [this, printer, preview, toFile] {
            const QString file = printer->outputFileName();
            if (!file.isEmpty()) {
                printer->setOutputFileName(QString());
                toFile(file);
                return;
            }
            const BandedReport::Run printed = print(*printer);
            if (!printed.end)
                QMessageBox::warning(preview, QStringLiteral("DataReport1"), printed.end.error());
            if (preview)
                preview->accept();
        });
        dialog->open();
        return;
    }
    QFileDialog *dialog =
        saveFileDialog(preview, QStringLiteral("printToFileDialog"), HistoryTr::tr("导出PDF"),
                       QStringLiteral("DataReport1.pdf"), QStringLiteral("PDF (*.pdf)"));
    dialog->setDefaultSuffix(QStringLiteral("pdf"));
    connect(dialog, &QFileDialog::fileSelected, this, [toFile](const QString &path) {
        if (!path.isEmpty())
            toFile(path);
    });
    dialog->open();
}

void DataReport::writePdfInBackground(const QString &path, const StoreFactory &factory)
{
    // The connection is made here but opened, used and dropped on the job's own thread.
    auto slot = std::make_shared<MadeStore>(factory());
    const TimeRange range = m_range;
    const ReportPagination pagination = m_layout.pagination(kReportPageSize);
    auto *job = new BackgroundJob(
        nullptr, HistoryTr::tr("正在导出PDF…"), [slot, range, path, pagination](JobProgress &p) -> Status {
            Result<std::unique_ptr<MeasurementStore>> store = openConnection(std::move(*slot));
            if (!store)
                return store.failure();
            // The total for the progress only, from the summary where it
            // serves: a count that fails leaves a busy bar, and the
            // write tells its own failure.
            const Result<RangeDayCounts> rows = countDaysOfRange(**store, range);
            p.total = pagination.pages(rows ? rows->total : 0);
            return writeReportPdf(
                **store, range, path,
                [&p](qint64, qint64 pages) {
                    p.done = pages;
                    return !p.cancelRequested;
                },
                OutputFile::Reader::DontWait);
        });
    job->progressDialog()->setWindowTitle(QStringLiteral("DataReport1"));
    // The preview closes as the export begins: the export has no window from the start.
    job->outliveWindow();
    connect(job, &BackgroundJob::finished, this, [this, job, path](const Status &written, bool cancelled) {
        job->deleteLater();
        // The preview closed as the export began, and the history window may be gone too: the
        // outcome comes in a box of its own, and the window loop never waits for it.
        const QString what = HistoryTr::tr("导出PDF");
        if (!written && !cancelled)
            showJobFailure(nullptr, QStringLiteral("DataReport1"), what, written.error());
        else if (written)
            showJobDone(nullptr, QStringLiteral("DataReport1"), what, path);
        emit pdfWritten(path, written);
    });
    job->start();
}

} // namespace quorvane

#include "DataReport.h"

#include "BackgroundJob.h"
#include "FileDialogs.h"
#include "HistoryLog.h"
#include "HistoryText.h"
#include "PreviewPrint.h"
#include "SongFont.h"
#include "StoreLog.h"
#include "Twips.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>

namespace quorvane {

namespace {

constexpr int kPdfResolution = 1200;
constexpr int kPagesPerProgressStep = 16;

ReportControl label(const QString &name, const QString &caption, int left, int top, int width, int height,
                    const QFont &font)
{
    ReportControl c;
    c.name = name;
    c.kind = ReportControl::Kind::Label;
    c.caption = caption;
    c.rect = QRect(left, top, width, height);
    c.font = font;
    return c;
}

ReportControl textBox(const QString &name, int left, int width)
{
    ReportControl c;
    c.name = name;
    c.kind = ReportControl::Kind::TextBox;
    c.rect = QRect(left, 0, width, 240);
    return c;
}

} // namespace

BandedReport::RowStream reportRows(MeasurementStore &store, const TimeRange &range)
{
    return [&store, range](const BandedReport::RowVisitor &visit) -> Status {
        return store.forEachRow(range,
                                [&visit](const MeasurementRow &row) { return visit(measurementTexts(row)); });
    };
}

BandedReport dataReport1Layout()
{
    using Role = ReportSection::Role;
    BandedReport r;
    r.name = QStringLiteral("DataReport1");
    r.width = 8895;
    r.leftMargin = r.rightMargin = r.topMargin = r.bottomMargin = 1440;
    r.font = songPrintFont(9);

    const QFont heading = songPrintFont(9, QFont::Bold);
    ReportSection header{QStringLiteral("Section4"), Role::ReportHeader, 810, {}};
    ReportControl title = label(QStringLiteral("Label1"), HistoryTr::tr("数据报表"), 3402, 0, 1695, 570,
                                songPrintFont(14.25, QFont::Bold));
    title.alignment = Qt::AlignHCenter; // the title's stored alignment setting (2) centres it in its box
    header.controls = {
        title,
        label(QStringLiteral("Label2"), HistoryTr::tr(" 日期"), 0, 567, 1134, 240, heading),
        label(QStringLiteral("Label3"), HistoryTr::tr(" 时间"), 1134, 567, 555, 240, heading),
        label(QStringLiteral("Label4"), HistoryTr::tr("智能表电能Kwh"), 2268, 567, 1701, 240, heading),
        label(QStringLiteral("Label5"), HistoryTr::tr("数字表电能Kwh"), 4535, 567, 2268, 240, heading),
        label(QStringLiteral("Label6"), HistoryTr::tr("ModBus-RTU温度℃"), 6803, 567, 1695, 240, heading)};
    ReportSection detail{QStringLiteral("Section1"), Role::Detail, 300, {}};
    detail.controls = {
        textBox(QStringLiteral("Text1"), 0, 1134), textBox(QStringLiteral("Text2"), 1134, 1134),
        textBox(QStringLiteral("Text3"), 2835, 570), textBox(QStringLiteral("Text4"), 5102, 570),
        textBox(QStringLiteral("Text5"), 7370, 555)};
    r.sections = {header,
                  {QStringLiteral("Section2"), Role::PageHeader, 0, {}},
                  detail,
                  {QStringLiteral("Section3"), Role::PageFooter, 360, {}},
                  {QStringLiteral("Section5"), Role::ReportFooter, 360, {}}};
    return r;
}

Status bindDataReport1(BandedReport &report)
{
    const QStringList &columns = measurementColumns();
    for (int i = 0; i < columns.size(); ++i) {
        ReportSection *section = report.section(QStringLiteral("Section1"));
        const QString name = QStringLiteral("Text%1").arg(i + 1);
        ReportControl *box = section ? section->control(name) : nullptr;
        if (!box)
            return fail(section ? HistoryTr::tr("报表中没有控件 %1").arg(name)
                                : HistoryTr::tr("报表中没有节 Section1"));
        box->dataField = columns[i];
    }
    return {};
}

Status writeReportPdf(MeasurementStore &store, const TimeRange &range, const QString &path,
                      const BandedReport::Progress &progress, OutputFile::Reader reader)
{
    BandedReport report = dataReport1Layout();
    if (Status bound = bindDataReport1(report); !bound)
        return bound;
    OutputFile file(path, reader);
    keepOffStore(file, store);
    if (Status opened = file.open(); !opened)
        return opened;
    QPdfWriter writer(file.device());
    writer.setResolution(kPdfResolution);
    writer.setTitle(report.name);
    writer.setCreator(QCoreApplication::applicationName());
    report.applyPageLayout(writer, kReportPageSize);
    QPainter painter;
    if (!painter.begin(&writer))
        return fail(HistoryTr::tr("无法写入文件 %1").arg(path));
    const BandedReport::Result result =
        report.render(painter, writer, measurementColumns(), reportRows(store, range), progress);
    // The PDF's cross-reference table and trailer are written here; the engine drops write
    // failures, the file keeps the first of them for commit().
    painter.end();
    if (!result.ok)
        return fail(result.error);
    if (result.cancelled)
        return fail(HistoryTr::tr("已取消"));
    return file.commit();
}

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

void DataReport::setDataSource(std::unique_ptr<MeasurementStore> store, const TimeRange &range)
{
    m_store = std::move(store);
    m_range = range;
}

Result<qint64> DataReport::pageCount()
{
    if (!m_store)
        return fail(HistoryTr::tr("报表没有数据源"));
    const Result<qint64> rows = m_store->countRows(m_range);
    if (!rows)
        return rows.failure();
    return m_layout.pagination(kReportPageSize).pages(*rows);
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
    if (*pages > kPreviewPageLimit) {
        offerPdf(*pages, factory, window);
        return;
    }

    auto *printer = new QPrinter(QPrinter::HighResolution);
    m_layout.applyPageLayout(*printer, kReportPageSize);
    QPrintPreviewDialog *preview =
        makePreviewWindow(printer, nullptr, QStringLiteral("DataReport1"), QStringLiteral("DataReport1"));
    preview->setGeometry(twipsRect(5085, 1110, 11475, 10590));
    connect(preview, &QPrintPreviewDialog::paintRequested, this, &DataReport::paintPreview);
    // A print to a file is the report written as a PDF, streamed from its own connection.
    takeOverPrint(preview, printer, QStringLiteral("DataReport1.pdf"),
                  [this, factory](const QString &path) { writePdfInBackground(path, factory); });
    m_preview = preview;
    preview->show();
}

void DataReport::paintPreview(QPrinter *printer)
{
    QPainter painter;
    if (!m_store || !painter.begin(printer))
        return;
    const ReportPagination layout = m_layout.pagination(BandedReport::bodyHeightOf(printer->pageLayout()));
    const Result<qint64> rows = m_store->countRows(m_range);
    if (!rows)
        qCWarning(lcHistory) << "counting the report's rows for its progress failed:" << rows.error();
    const qint64 expected = layout.pages(rows.valueOr(0));
    QProgressDialog progress(HistoryTr::tr("正在排版报表…"), HistoryTr::tr("取消"), 0, int(expected),
                             m_preview);
    progress.setWindowTitle(QStringLiteral("DataReport1"));
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(300);
    progress.setValue(0);
    const BandedReport::Result result = m_layout.render(
        painter, *printer, measurementColumns(), reportRows(*m_store, m_range), [&](qint64, qint64 pages) {
            if (pages % kPagesPerProgressStep == 0)
                progress.setValue(int(std::min(pages, expected)));
            return !progress.wasCanceled();
        });
    painter.end();
    progress.setValue(int(expected));
    if (!result.ok)
        QMessageBox::warning(m_preview, QStringLiteral("DataReport1"), result.error);
}

void DataReport::offerPdf(qint64 pages, const StoreFactory &factory, QWidget *window)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("DataReport1"),
                                HistoryTr::tr("该范围的报表共 %1 页，超出打印预览能容纳的 %2 页。\n"
                                              "可以改为导出PDF文件，逐页写出，不受页数限制。")
                                    .arg(pages)
                                    .arg(kPreviewPageLimit),
                                QMessageBox::NoButton, window);
    box->setObjectName(QStringLiteral("reportTooLarge"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *pdf = box->addButton(HistoryTr::tr("导出PDF…"), QMessageBox::AcceptRole);
    pdf->setObjectName(QStringLiteral("exportPdf"));
    box->addButton(HistoryTr::tr("取消"), QMessageBox::RejectRole);
    connect(pdf, &QPushButton::clicked, this, [this, factory, window] {
        QFileDialog *dialog =
            saveFileDialog(window, QStringLiteral("exportPdfDialog"), HistoryTr::tr("导出PDF"),
                           QStringLiteral("DataReport1.pdf"), QStringLiteral("PDF (*.pdf)"));
        connect(dialog, &QFileDialog::fileSelected, this, [this, factory](const QString &path) {
            if (!path.isEmpty())
                writePdfInBackground(path, factory);
        });
        dialog->open();
    });
    box->open();
}

void DataReport::writePdfInBackground(const QString &path, const StoreFactory &factory)
{
    // The connection is made here but opened, used and dropped on the job's own thread.
    auto slot = std::make_shared<std::unique_ptr<MeasurementStore>>(factory());
    const TimeRange range = m_range;
    const ReportPagination pagination = m_layout.pagination(kReportPageSize);
    auto error = std::make_shared<QString>();
    auto *job = new BackgroundJob(nullptr, HistoryTr::tr("正在导出PDF…"),
                                  [slot, range, path, error, pagination](JobProgress &p) {
                                      std::unique_ptr<MeasurementStore> store = std::move(*slot);
                                      if (const Status opened = openConnection(store.get()); !opened) {
                                          *error = opened.error();
                                          return false;
                                      }
                                      const Result<qint64> rows = store->countRows(range);
                                      if (!rows)
                                          *error = rows.error();
                                      p.total = pagination.pages(rows.valueOr(0));
                                      const Status written = writeReportPdf(
                                          *store, range, path,
                                          [&p](qint64, qint64 pages) {
                                              p.done = pages;
                                              return !p.cancelRequested;
                                          },
                                          OutputFile::Reader::DontWait);
                                      *error = written.error();
                                      return written.ok();
                                  });
    connect(job, &BackgroundJob::finished, this, [this, job, path, error](bool ok, bool cancelled) {
        job->deleteLater();
        if (!ok && !cancelled)
            QMessageBox::warning(nullptr, QStringLiteral("DataReport1"),
                                 HistoryTr::tr("导出PDF失败：%1").arg(*error));
        emit pdfWritten(path, ok);
    });
    job->start();
}

} // namespace quorvane

#include "DataReport.h"

#include "BackgroundJob.h"
#include "FileDialogs.h"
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
    return [&store, range](const BandedReport::RowVisitor &visit, QString *error) {
        const Status read = store.forEachRow(
            range, [&visit](const MeasurementRow &row) { return visit(measurementTexts(row)); });
        if (!read && error)
            *error = read.error();
        return read.ok();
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
    ReportControl title = label(QStringLiteral("Label1"), QStringLiteral("数据报表"), 3402, 0, 1695, 570,
                                songPrintFont(14.25, QFont::Bold));
    title.alignment = Qt::AlignHCenter; // the title's stored alignment setting (2) centres it in its box
    header.controls = {
        title,
        label(QStringLiteral("Label2"), QStringLiteral(" 日期"), 0, 567, 1134, 240, heading),
        label(QStringLiteral("Label3"), QStringLiteral(" 时间"), 1134, 567, 555, 240, heading),
        label(QStringLiteral("Label4"), QStringLiteral("智能表电能Kwh"), 2268, 567, 1701, 240, heading),
        label(QStringLiteral("Label5"), QStringLiteral("数字表电能Kwh"), 4535, 567, 2268, 240, heading),
        label(QStringLiteral("Label6"), QStringLiteral("ModBus-RTU温度℃"), 6803, 567, 1695, 240, heading)};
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

bool bindDataReport1(BandedReport &report, QString *error)
{
    const QStringList &columns = measurementColumns();
    for (int i = 0; i < columns.size(); ++i) {
        ReportSection *section = report.section(QStringLiteral("Section1"));
        const QString name = QStringLiteral("Text%1").arg(i + 1);
        ReportControl *box = section ? section->control(name) : nullptr;
        if (!box) {
            if (error)
                *error = section ? QStringLiteral("报表中没有控件 %1").arg(name)
                                 : QStringLiteral("报表中没有节 Section1");
            return false;
        }
        box->dataField = columns[i];
    }
    return true;
}

bool writeReportPdf(MeasurementStore &store, const TimeRange &range, const QString &path, QString *error,
                    const BandedReport::Progress &progress, OutputFile::Reader reader)
{
    BandedReport report = dataReport1Layout();
    if (!bindDataReport1(report, error))
        return false;
    OutputFile file(path, reader);
    keepOffStore(file, store);
    if (!file.open(error))
        return false;
    QPdfWriter writer(file.device());
    writer.setResolution(kPdfResolution);
    writer.setTitle(report.name);
    writer.setCreator(QCoreApplication::applicationName());
    report.applyPageLayout(writer, kReportPageSize);
    QPainter painter;
    if (!painter.begin(&writer)) {
        if (error)
            *error = QStringLiteral("无法写入文件 %1").arg(path);
        return false;
    }
    const BandedReport::Result result =
        report.render(painter, writer, measurementColumns(), reportRows(store, range), progress);
    // The PDF's cross-reference table and trailer are written here; the engine drops write
    // failures, the file keeps the first of them for commit().
    painter.end();
    if (!result.ok) {
        if (error)
            *error = result.error;
        return false;
    }
    if (result.cancelled) {
        if (error)
            *error = QStringLiteral("已取消");
        return false;
    }
    return file.commit(error);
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

std::optional<qint64> DataReport::pageCount(QString *error)
{
    if (!m_store) {
        if (error)
            *error = QStringLiteral("报表没有数据源");
        return std::nullopt;
    }
    const Result<qint64> rows = m_store->countRows(m_range);
    if (!rows) {
        if (error)
            *error = rows.error();
        return std::nullopt;
    }
    return m_layout.pagination(kReportPageSize).pages(*rows);
}

void DataReport::show(const StoreFactory &factory, QWidget *window)
{
    if (m_preview)
        m_preview->close();
    QString error;
    const std::optional<qint64> pages = pageCount(&error);
    if (!pages) {
        QMessageBox::warning(window, QStringLiteral("DataReport1"),
                             QStringLiteral("读取数据失败：%1").arg(error));
        return;
    }
    if (*pages > kPreviewPageLimit) {
        offerPdf(*pages, factory, window);
        return;
    }

    auto *printer = new QPrinter(QPrinter::HighResolution);
    m_layout.applyPageLayout(*printer, kReportPageSize);
    auto *preview = new QPrintPreviewDialog(printer);
    connect(preview, &QObject::destroyed, [printer] { delete printer; });
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->setObjectName(QStringLiteral("DataReport1"));
    preview->setWindowTitle(QStringLiteral("DataReport1"));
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
        qCWarning(lcStore) << "report rows not counted:" << rows.error();
    const qint64 expected = layout.pages(rows.valueOr(0));
    QProgressDialog progress(QStringLiteral("正在排版报表…"), QStringLiteral("取消"), 0, int(expected),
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
                                QStringLiteral("该范围的报表共 %1 页，超出打印预览能容纳的 %2 页。\n"
                                               "可以改为导出PDF文件，逐页写出，不受页数限制。")
                                    .arg(pages)
                                    .arg(kPreviewPageLimit),
                                QMessageBox::NoButton, window);
    box->setObjectName(QStringLiteral("reportTooLarge"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *pdf = box->addButton(QStringLiteral("导出PDF…"), QMessageBox::AcceptRole);
    pdf->setObjectName(QStringLiteral("exportPdf"));
    box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    connect(pdf, &QPushButton::clicked, this, [this, factory, window] {
        QFileDialog *dialog =
            saveFileDialog(window, QStringLiteral("exportPdfDialog"), QStringLiteral("导出PDF"),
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
    auto *job = new BackgroundJob(
        nullptr, QStringLiteral("正在导出PDF…"), [slot, range, path, error, pagination](JobProgress &p) {
            std::unique_ptr<MeasurementStore> store = std::move(*slot);
            if (const Status opened = store ? store->open() : Status(fail(QString())); !opened) {
                *error = opened.error();
                return false;
            }
            const Result<qint64> rows = store->countRows(range);
            if (!rows)
                *error = rows.error();
            p.total = pagination.pages(rows.valueOr(0));
            return writeReportPdf(
                *store, range, path, error.get(),
                [&p](qint64, qint64 pages) {
                    p.done = pages;
                    return !p.cancelRequested;
                },
                OutputFile::Reader::DontWait);
        });
    connect(job, &BackgroundJob::finished, this, [this, job, path, error](bool ok, bool cancelled) {
        job->deleteLater();
        if (!ok && !cancelled)
            QMessageBox::warning(nullptr, QStringLiteral("DataReport1"),
                                 QStringLiteral("导出PDF失败：%1").arg(*error));
        emit pdfWritten(path, ok);
    });
    job->start();
}

} // namespace quorvane

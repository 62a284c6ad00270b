#pragma once

#include "BandedReport.h"
#include "MeasurementStore.h"
#include "OutputFile.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QPrinter;
#include <QPrintPreviewDialog>
class QWidget;

namespace quorvane {

class BackgroundJob;

// The layout of DataReport1 as designed: report header with the title and the headings, an empty
// page header, one detail line per row, empty page and report footers. The text boxes carry no
// binding yet; bindDataReport1() sets it by name.
BandedReport dataReport1Layout();
// Looks up section "Section1" and in it Text1 to Text5, and binds them to the five columns.
// A failure naming the missing one when the layout lacks one of them.
Status bindDataReport1(BandedReport &report);

// The rows of the range as the report's data source: the texts of the five columns.
BandedReport::RowStream reportRows(MeasurementStore &store, const TimeRange &range);

// The paper the report is laid out on.
constexpr QPageSize::PageSizeId kReportPageSize = QPageSize::A4;

// Writes the report of the rows of the range as a PDF file, page by page as the rows stream from
// the store, so memory stays bounded whatever the range. The store must be open. progress may
// stop the output (a failure "已取消"). The file is written as OutputFile writes: a regular file
// only replaced once the whole PDF is on the disk.
Status writeReportPdf(MeasurementStore &store, const TimeRange &range, const QString &path,
                      const BandedReport::Progress &progress = {},
                      OutputFile::Reader reader = OutputFile::Reader::Wait);

// DataReport1: the one report of the run, bound anew to the rows of a range at each press of
// "打印预览" and shown in its preview window.
class DataReport : public QObject
{
    Q_OBJECT
public:
    // The preview records every page before it shows one; beyond this many pages the report is
    // offered as a PDF instead, which streams.
    static constexpr qint64 kPreviewPageLimit = 2500;

    // The report, created at the first call and kept for the run.
    static DataReport *instance();
    // The report if it was created, else nullptr.
    static DataReport *existing();

    BandedReport &layout() { return m_layout; }

    // The rows the report shows: the range over this open connection, kept until the next call.
    void setDataSource(std::unique_ptr<MeasurementStore> store, const TimeRange &range);
    // The number of pages the bound rows take on the report's paper.
    Result<qint64> pageCount();

    // Shows the preview window "DataReport1" (closing one still open from an earlier press), or,
    // for more pages than the preview can hold, a warning that offers to write a PDF instead
    // with a connection from factory. Returns at once; nothing waits for the window.
    // window is the one whose press it was, for the warning.
    void show(const StoreFactory &factory, QWidget *window = nullptr);

    QPrintPreviewDialog *previewWindow() const { return m_preview; }

signals:
    void pdfWritten(const QString &path, bool ok);

private:
    explicit DataReport(QObject *parent);
    void paintPreview(QPrinter *printer);
    void offerPdf(qint64 pages, const StoreFactory &factory, QWidget *window);
    void writePdfInBackground(const QString &path, const StoreFactory &factory);

    BandedReport m_layout;
    std::unique_ptr<MeasurementStore> m_store;
    TimeRange m_range;
    QPointer<QPrintPreviewDialog> m_preview;
};

} // namespace quorvane

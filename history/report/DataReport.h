#pragma once

#include "BandedReport.h"
#include "MeasurementStore.h"
#include "OutputFile.h"
#include "RangeCounts.h"
#include "ReportLayout.h"
#include "ReportPdf.h"
#include "ReportPreview.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace quorvane {

class BackgroundJob;

// DataReport1: the one report of the run, bound anew to the rows of a range at each press of
// "打印预览" and shown in its preview window, which lays out only the page it shows.
class DataReport : public QObject
{
    Q_OBJECT
public:
    // The report, created at the first call and kept for the run.
    static DataReport *instance();
    // The report if it was created, else nullptr.
    static DataReport *existing();

    BandedReport &layout() { return m_layout; }

    // The rows the report shows: the range over this open connection, kept until the next call.
    void setDataSource(std::unique_ptr<ReadingStore> store, const TimeRange &range);
    // Counts the bound rows of each day (from the summary where it serves, see countDaysOfRange)
    // and gives the number of pages they take on the report's paper. The preview and the print
    // show the rows so counted.
    Result<qint64> pageCount();
    const RangeDayCounts &dayCounts() const { return m_counts; }
    // Up to count of the counted rows, from the row-th (from 0) on, as the texts of the columns.
    Result<QList<QStringList>> rowsFrom(qint64 row, qint64 count);

    // Shows the preview window "DataReport1" (closing one still open from an earlier press).
    // Returns at once; nothing waits for the window. window is the one whose press it was, for a
    // failure to read the rows. A print to a file from the preview writes the PDF on a thread of
    // its own with a connection from factory.
    void show(const StoreFactory &factory, QWidget *window = nullptr);

    // Prints every page of the counted rows on the printer, page after page as the rows stream
    // (showing progress, which can cancel it), as the preview's print does for a printer of the
    // print system. The bound store must be open.
    BandedReport::Run print(QPrinter &printer);

    ReportPreview *previewWindow() const { return m_preview; }

signals:
    void pdfWritten(const QString &path, const Status &written);

private:
    explicit DataReport(QObject *parent);
    void printFromPreview(const StoreFactory &factory);
    void writePdfInBackground(const QString &path, const StoreFactory &factory);
    BandedReport::RowStream countedRows();

    BandedReport m_layout;
    std::unique_ptr<ReadingStore> m_store;
    TimeRange m_range;
    RangeDayCounts m_counts;
    QList<qint64> m_dayStarts; // the number of each counted day's first row
    QPointer<ReportPreview> m_preview;
};

} // namespace quorvane

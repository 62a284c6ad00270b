#pragma once

#include "BackgroundJob.h"
#include "CsvExport.h"
#include "MeasurementStore.h"
#include "Result.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace quorvane {

class HistoryGrid;
class HistoryModel;
class RangePickers;

// The history window "数据库": the range pickers, "查询" listing the rows of the range in the
// grid DataGrid1, "打印预览" showing the report of the range, "曲线" showing the chart window.
class Form2 : public QWidget
{
    Q_OBJECT
public:
    explicit Form2(StoreFactory factory, QWidget *parent = nullptr);
    ~Form2() override;

    // What the main window's "数据库" button does: shows the one history window, modeless and
    // without owner, loading it afresh when none is open, else bringing the open one forward
    // with its pickers and grid as they are. Closing it discards it.
    static Form2 *showSingle(const StoreFactory &factory);
    // The open history window, or nullptr.
    static Form2 *instance();

    RangePickers *pickers() const { return m_pickers; }
    HistoryGrid *grid() const { return m_grid; }
    HistoryModel *model() const { return m_model; }

    // "查询": the rows of the pickers' range replace the grid's row set.
    void query();
    // "打印预览": DataReport1 bound to the rows of the pickers' range, in its preview.
    void printPreview();
    // "曲线": the one chart window, without passing the range.
    void showChart();

    // Writes the grid's current row set (every row, not only those on the screen: each day's
    // rows up to the count the grid has of it) as CSV over a connection of its own. A failure
    // without a row set or while its days are still being counted.
    Status exportCurrentResult(const QString &path, ByteOrderMark mark = ByteOrderMark::Without);

    // The save dialog's filters of the grid's CSV export, in the order offered: Excel's (with the
    // byte order mark) first, the plain UTF-8 second.
    static QStringList csvFilters();
    // Their names, as the dialog shows them.
    static QStringList csvFilterNames();

signals:
    // After an export started from the grid's menu has ended. An export outlives a window closed
    // meanwhile; its end is then told in a box of its own, and this is not emitted.
    void csvExported(const QString &path, const Status &written);

private:
    void showGridMenu(const QPoint &position);
    void exportFromMenu();
    void exportTo(const QString &path, ByteOrderMark mark);
    void showCountedRows();

    StoreFactory m_factory;
    RangePickers *m_pickers;
    QPushButton *m_query;
    QPushButton *m_preview;
    QPushButton *m_chart;
    HistoryGrid *m_grid;
    HistoryModel *m_model;
    QLabel *m_status;
    QPointer<BackgroundJob> m_export;
};

} // namespace quorvane

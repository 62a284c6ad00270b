#pragma once

#include "BackgroundJob.h"
#include "ChartReducer.h"
#include "ChartView.h"
#include "MeasurementStore.h"
#include "PointChart.h"
#include "PointExport.h"
#include "PointRange.h"
#include "SiteModel.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QChart;
class QDateTimeAxis;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class QValueAxis;

namespace quorvane {

class RangePickers;
class PointGrid;

// The points history window "测点历史": the site's points grouped by device to choose from (a
// filter narrows them by text), a range from the pickers or from "今天", "昨天", "最近7天" and
// "本月", and for the chosen points over that span a chart on a time axis (a value axis per unit,
// the first two shown; zoom and pan as in the chart window, "复位" for the whole span again, the
// time and value under the cursor beside it) and a grid of their readings, a line per second that
// has any. The chart is read on a thread of its own; the grid reads only the lines it shows.
class PointHistory : public QWidget
{
    Q_OBJECT
public:
    PointHistory(StoreFactory factory, QString station, const QList<SitePoint> &points,
                 QWidget *parent = nullptr);
    ~PointHistory() override;

    // The one points history window, modeless and without owner: made at the first call, else the
    // open one brought forward. chosen, when not empty, becomes the choice (the points of a device
    // picked in the devices window).
    static PointHistory *showSingle(const StoreFactory &factory, const QString &station,
                                    const QList<SitePoint> &points, const QStringList &chosen = {});
    static PointHistory *instance();

    // The points ticked, in the order of the site.
    QStringList chosenPoints() const;
    void choosePoints(const QStringList &points);
    void setFilter(const QString &text);
    void applyPreset(RangePreset preset);

    RangePickers *pickers() const { return m_pickers; }
    ChartView *chartView() const { return m_view; }
    QChart *chart() const;
    PointGrid *grid() const { return m_grid; }
    bool isQuerying() const { return m_job != nullptr; }
    // What the chart drew last.
    const PointChartData &drawn() const { return m_drawn; }

    // "查询": the chart and the grid of the chosen points over the pickers' span.
    void query();
    // "导出CSV…" and "导出XLSX…": the points and span of the last query, as the command line
    // exports them, written on a job of its own to path. False when there is no query to export
    // or an export runs.
    bool exportTo(const QString &path, PointFileFormat format);

    // The text shown for a point under the cursor: the point, its time to the second, its value
    // and unit.
    static QString hoverText(const QString &point, const QString &unit, qint64 atMs, double value);

signals:
    // A query's chart has ended: drawn tells whether it took new readings.
    void queryFinished(bool drawn);
    // An export started from the window has ended (not emitted once the window has closed: the
    // export then tells its end in a box of its own).
    void exported(const QString &path, const Status &written);

private:
    void buildChooser();
    void exportFromButton(PointFileFormat format);
    void showExportControls();
    void filterPoints(const QString &text);
    void draw(const PointChartData &read);
    void retick(QValueAxis *axis);
    void relabel(QDateTimeAxis *axis);
    QString unitOf(const QString &point) const;

    StoreFactory m_factory;
    QString m_station;
    QList<SitePoint> m_points;
    QLineEdit *m_filter = nullptr;
    QTreeWidget *m_tree = nullptr;
    RangePickers *m_pickers = nullptr;
    QPushButton *m_query = nullptr;
    QPushButton *m_reset = nullptr;
    ChartView *m_view = nullptr;
    QLabel *m_hover = nullptr;
    QLabel *m_status = nullptr;
    PointGrid *m_grid = nullptr;
    QHash<QValueAxis *, ValueAxisRange> m_fitted;
    PointChartData m_drawn;
    QPointer<BackgroundJob> m_job;
    QPushButton *m_exportCsv = nullptr;
    QPushButton *m_exportXlsx = nullptr;
    std::optional<PointExport> m_exportable; // the last query's points and span
    QPointer<BackgroundJob> m_export;
};

} // namespace quorvane

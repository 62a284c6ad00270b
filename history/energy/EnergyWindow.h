#pragma once

#include "BackgroundJob.h"
#include "EnergyChart.h"
#include "EnergyExport.h"
#include "EnergyReader.h"
#include "EnergyReport.h"
#include "MeasurementStore.h"
#include "SiteModel.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QListWidget;
class QPrintPreviewDialog;
class QPushButton;
class QTableView;

namespace quorvane {

class EnergyTable;

// The energy window "能耗统计": the site's meters to choose from, a month or a range of days and
// the step (day or hour), and for the chosen meters over those days a bar chart of the
// consumption stacked by tariff period and a table of each period's kWh, per tariff period, cost
// and state with each meter's totals. The figures are read on a thread of its own, on a
// connection of their own.
class EnergyWindow : public QWidget
{
    Q_OBJECT
public:
    // At an hour a bar, a month of them is as many as the chart shows legibly.
    static constexpr int kMostHourDays = 31;

    EnergyWindow(StoreFactory factory, Site site, QWidget *parent = nullptr);
    ~EnergyWindow() override;

    // The one energy window, modeless and without owner: made at the first call, else the open
    // one brought forward. chosen, when it names meters of the window, becomes the choice (the
    // meter picked in the devices window).
    static EnergyWindow *showSingle(const StoreFactory &factory, const Site &site,
                                    const QStringList &chosen = {});
    static EnergyWindow *instance();

    // The meters ticked, in the order offered.
    QStringList chosenMeters() const;
    void chooseMeters(const QStringList &meters);
    // The days asked for: the month of a day, or a range of whole days.
    void chooseMonth(const QDate &day);
    void chooseDays(const QDate &from, const QDate &to);
    void chooseStep(EnergyStep step);

    // "查询": the chosen meters' figures over the chosen days, read, then drawn and listed.
    void query();
    bool isQuerying() const { return m_job != nullptr; }

    // "导出CSV…" and "导出XLSX…": the figures shown, as the command line exports them, written on a
    // job of its own to path. False when nothing is shown or an export runs.
    bool exportTo(const QString &path, EnergyFileFormat format);
    // "打印预览": the energy report of the figures shown in the print preview; null when nothing is
    // shown.
    QPrintPreviewDialog *preview();

    EnergyTable *table() const { return m_table; }
    QChart *chart() const;
    // What the chart drew last.
    const QList<EnergyBar> &bars() const { return m_bars; }

signals:
    // A query has ended: shown tells whether it gave new figures.
    void queryFinished(bool shown);
    // An export started from the window has ended (not emitted once the window has closed: the
    // export then tells its end in a box of its own).
    void exported(const QString &path, const Status &written);

protected:
    // Enter in the pickers, the step or the list queries, as "查询" does.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void showRangeControls();
    void showFigures(const EnergyQuery &query, const QList<EnergyFigure> &figures);
    void hoverBar(bool state, int index);
    void exportFromButton(EnergyFileFormat format);
    void showOutputControls();

    StoreFactory m_factory;
    Site m_site;
    QListWidget *m_meters = nullptr;
    QDateEdit *m_month = nullptr;
    QCheckBox *m_byDays = nullptr;
    QDateEdit *m_from = nullptr;
    QDateEdit *m_to = nullptr;
    QComboBox *m_step = nullptr;
    QPushButton *m_query = nullptr;
    QPushButton *m_exportCsv = nullptr;
    QPushButton *m_exportXlsx = nullptr;
    QPushButton *m_preview = nullptr;
    QChartView *m_view = nullptr;
    QLabel *m_hover = nullptr;
    QTableView *m_tableView = nullptr;
    EnergyTable *m_table = nullptr;
    QLabel *m_status = nullptr;
    QList<EnergyBar> m_bars;
    EnergyStep m_shownStep = EnergyStep::Day;
    QPointer<BackgroundJob> m_job;
    std::optional<EnergyReportContent> m_shown; // what the chart and the table show
    QPointer<BackgroundJob> m_export;
};

} // namespace quorvane

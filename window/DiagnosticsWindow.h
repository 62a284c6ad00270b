#pragma once

#include "DeviceDiagnostics.h"
#include "LinePoller.h"
#include "LineScheduler.h"
#include "Reading.h"

#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTableWidget;
class QTimer;

namespace quorvane {

class SiteDevicesModel;
class Station;
struct Site;

// What the polling saw of each device, as a table beside the main window: the requests sent and
// how each was answered (good, damaged frame, error reply, no reply), the time of the last good
// reply, and above it the serial device, whether automatic polling runs and the last reading.
// Non-modal; it reads its Station once a second while shown and never changes it.
//
// Given the site (showSite), it shows under that table every device of the site, the main
// window's three first, with its line, protocol, address or slave, state and counters, and under
// those each point's latest value, unit and age: sortable, filtered by line, and narrowed to one
// device's points when a device is chosen. The polling's reports come in through the slots.
class DiagnosticsWindow : public QWidget
{
    Q_OBJECT
public:
    explicit DiagnosticsWindow(const Station *station, QWidget *parent = nullptr);

    // Reads the station's counters into the table and the lines above it.
    void refresh();

    // The columns of the table, in their order.
    enum Column
    {
        RequestsColumn,
        GoodColumn,
        BadFrameColumn,
        ErrorColumn,
        MissingColumn,
        LastGoodColumn,
        ColumnCount
    };
    // The table's row of a device.
    static int row(PolledDevice device) { return static_cast<int>(device); }

    static constexpr int kRefreshIntervalMs = 1000;

    // From now on the window shows the site's devices and points too (again: the new site, every
    // count and reading forgotten).
    void showSite(const Site &site);
    const SiteDevicesModel *siteModel() const { return m_site; }
    // What "测点历史" beside the line filter opens, given the points of the device chosen in the
    // table ("DEVICE.QUANTITY"; none when no device is chosen). Without one the button is off.
    void setPointHistoryOpener(std::function<void(const QStringList &points)> opener);
    // What "能耗统计" beside it opens, given the chosen device's name (empty when none is chosen).
    // Without one the button is off.
    void setEnergyOpener(std::function<void(const QString &device)> opener);
    // The name of the device chosen in the devices table, or empty.
    QString chosenDevice() const;
    // The points of the device chosen in the devices table, in the site's order.
    QStringList pointsOfChosenDevice() const;

public slots:
    // A device of a further line as its poller reports it (its index among that line's devices).
    void deviceChanged(const QString &line, int device, quorvane::DeviceHealth health,
                       const quorvane::PolledCounts &counts);
    void readingsTaken(const QList<quorvane::Reading> &readings);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void fitTable();
    void buildSiteArea();
    void fitSiteColumns();
    void filterByLine();
    void showPointsOfChosenDevice();

    const Station *m_station;
    QLabel *m_device = nullptr;
    QLabel *m_automatic = nullptr;
    QLabel *m_lastReading = nullptr;
    QTableWidget *m_table = nullptr;
    QTimer *m_refresh = nullptr;

    SiteDevicesModel *m_site = nullptr;
    QComboBox *m_lineFilter = nullptr;
    QPushButton *m_pointHistory = nullptr;
    std::function<void(const QStringList &points)> m_pointHistoryOpener;
    QPushButton *m_energy = nullptr;
    std::function<void(const QString &device)> m_energyOpener;
    QTableView *m_devices = nullptr;
    QTableView *m_points = nullptr;
    QSortFilterProxyModel *m_devicesView = nullptr;
    QSortFilterProxyModel *m_pointsView = nullptr;
};

} // namespace quorvane

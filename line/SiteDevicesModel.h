#pragma once

#include "DeviceDiagnostics.h"
#include "LinePlan.h"
#include "LinePoller.h"
#include "LineScheduler.h"
#include "SiteModel.h"
#include "SitePointsModel.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

// Every device of the site as one table: the three devices of the main window first, then the
// site's meters and Modbus devices line by line, each with its line, protocol, address or slave,
// state and counters; beside it the points of them all (points()). Fed by plain calls, as the
// polling reports: a report changes its own row and nothing else, so a site of dozens of devices
// is never rebuilt for one reply.
class SiteDevicesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        NameColumn,
        LineColumn,
        ProtocolColumn,
        AddressColumn,
        StateColumn,
        RequestsColumn,
        RepliesColumn,
        RefusedColumn,
        MissingColumn,
        LastReplyColumn,
        ReasonColumn,
        ColumnCount
    };
    enum Role
    {
        LineRole = Qt::UserRole + 1,
        SortRole
    };

    explicit SiteDevicesModel(QObject *parent = nullptr);

    // The devices of the site and of the main window (whose addresses and protocols the plan
    // holds); every count and reading forgotten.
    void setSite(const Site &site, const LinePlan &plan);

    // A device of a line reported by its poller: its index among that line's devices as
    // lineDevicesOf makes them.
    void deviceChanged(const QString &line, int device, DeviceHealth health, const PolledCounts &counts);
    // A device of the main window, as its station counts it. A count that grew since the last
    // call tells how its last request ended.
    void legacyChanged(PolledDevice device, const DeviceCounters &counters);
    void readingsTaken(const QList<Reading> &readings) { m_points.readingsTaken(readings); }
    void setNow(qint64 nowMs) { m_points.setNow(nowMs); }

    SitePointsModel *points() { return &m_points; }
    const SitePointsModel *points() const { return &m_points; }
    // The lines of the site, the first first.
    QStringList lines() const { return m_lines; }
    // The row of a line's device by its poller's index, or -1.
    int rowOf(const QString &line, int device) const;
    static int rowOf(PolledDevice device) { return static_cast<int>(device); }
    DeviceHealth health(int row) const { return m_rows.value(row).health; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The state as the operator reads it.
    static QString healthText(DeviceHealth health);

private:
    struct Row
    {
        QString name;
        QString line;
        QString protocol;
        QString address;
        std::optional<int> slave; // a Modbus device's, which sorts as a number
        DeviceHealth health = DeviceHealth::Unknown;
        PolledCounts counts;
    };
    void changed(int row);

    QList<Row> m_rows;
    QStringList m_lines;
    QHash<QString, QList<int>> m_rowsOfLine; // each line's rows by its poller's device index
    std::array<DeviceCounters, 3> m_legacy{};
    SitePointsModel m_points;
};

} // namespace quorvane

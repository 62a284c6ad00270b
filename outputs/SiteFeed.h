#pragma once

#include "DeviceDiagnostics.h"
#include "LinePlan.h"
#include "LinePoller.h"
#include "LineScheduler.h"
#include "PointFreshness.h"
#include "Reading.h"
#include "SiteModel.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace quorvane {

// One device of the site as the outputs tell of it.
struct SiteDeviceState
{
    QString name;
    QString line;
    QString protocol;         // "DL/T 645-2007", "DL/T 645-1997", "Modbus RTU"
    QString address;          // a meter's 12 digits ("" for a main window's meter read by broadcast)
    std::optional<int> slave; // a Modbus device's
    DeviceHealth health = DeviceHealth::Unknown;
    PolledCounts counts;
    std::optional<qint64> everyMs; // none: as often as the line allows
};

// One point of the site with its latest reading.
struct SitePointState
{
    QString point; // "DEVICE.QUANTITY"
    QString device;
    QString quantity;
    QString unit;
    int deviceIndex = -1; // into SiteSnapshot::devices
    bool hasValue = false;
    double value = 0;
    qint64 atMs = 0; // the reading's own time (Unix ms); 0 until the first
    Freshness freshness;
};

// Every point and device of the site, taken at one moment.
struct SiteSnapshot
{
    QString station;
    QList<SitePointState>
        points; // in configuration order: the main window's three, the meters, the Modbus devices
    QList<SiteDeviceState> devices; // likewise

    const SitePointState *point(const QString &name) const;
    const SiteDeviceState &deviceOf(const SitePointState &point) const { return devices[point.deviceIndex]; }
};

// What the outputs publish of every point of the site, gathered in the station's thread from the
// site's stream of readings and its pollers' reports, as StationFeed does for the main window's
// row. The feed never waits for an output: pointChanged reaches them as a queued call, and
// snapshot() is a copy under a mutex that any thread may take at any time.
class SiteFeed : public QObject
{
    Q_OBJECT
public:
    // The site as the file gives it, and the main window's line plan for its three devices'
    // addresses.
    explicit SiteFeed(const Site &site, const LinePlan &plan = {}, QObject *parent = nullptr);

    // The freshness of each point is told against nowMs (Unix ms).
    SiteSnapshot snapshot(qint64 nowMs) const;

public slots:
    // Readings of points the feed knows; a reading not newer than a point's latest is no news.
    void takeReadings(const QList<quorvane::Reading> &readings);
    // A device of a line as its poller reports it: its index among that line's devices.
    void takeDevice(const QString &line, int device, quorvane::DeviceHealth health,
                    const quorvane::PolledCounts &counts);
    // A device of the main window, as its station counts it.
    void takeLegacyDevice(quorvane::PolledDevice device, const quorvane::DeviceCounters &counters);

signals:
    // A point's value changed, or it was read again after having gone stale or never read.
    void pointChanged(const QString &point, double value, qint64 atMs);
    // A device's state changed (health or counts).
    void deviceChanged(const QString &device, quorvane::DeviceHealth health);

private:
    mutable QMutex m_mutex;
    SiteSnapshot m_snapshot;
    QHash<QString, int> m_pointOf;
    QHash<QString, QList<int>> m_devicesOfLine; // each line's device rows by its poller's index
    std::array<DeviceCounters, 3> m_legacy{};
};

} // namespace quorvane

#include "SiteFeed.h"

#include "MeterQuantities.h"
#include "SiteDevices.h"

#include <QMutexLocker>

namespace quorvane {

const SitePointState *SiteSnapshot::point(const QString &name) const
{
    for (const SitePointState &p : points) {
        if (p.point == name)
            return &p;
    }
    return nullptr;
}

SiteFeed::SiteFeed(const Site &site, const LinePlan &plan, QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<quorvane::Reading>();
    qRegisterMetaType<QList<quorvane::Reading>>();
    qRegisterMetaType<quorvane::DeviceHealth>();
    qRegisterMetaType<quorvane::PolledCounts>();
    qRegisterMetaType<quorvane::PolledDevice>();
    qRegisterMetaType<quorvane::DeviceCounters>();

    m_snapshot.station = site.station;
    const auto addPoint = [this](int device, const QString &quantity, const QString &unit) {
        SitePointState point;
        point.device = m_snapshot.devices[device].name;
        point.quantity = quantity;
        point.point = point.device + '.' + quantity;
        point.unit = unit;
        point.deviceIndex = device;
        m_pointOf.insert(point.point, int(m_snapshot.points.size()));
        m_snapshot.points.append(point);
    };

    // The main window's three devices, asked on the first line every cycle.
    for (const PolledDevice polled : kPolledDevices) {
        SiteDeviceState device;
        device.name = kLegacyDeviceNames[int(polled)];
        device.line = kFirstLineName;
        if (polled == PolledDevice::TemperatureModule) {
            device.protocol = kModbusRtuText;
            device.slave = plan.moduleSlave;
            device.address = QString::number(plan.moduleSlave);
        } else {
            const PlannedMeter &meter = plan.meter(polled);
            device.protocol = meterProtocolText(meter.protocol);
            device.address = meter.address ? meter.address->digits() : QString();
        }
        m_snapshot.devices.append(device);
        const QString point = legacyPointOf(polled);
        addPoint(int(m_snapshot.devices.size()) - 1, point.section('.', 1),
                 polled == PolledDevice::TemperatureModule ? QStringLiteral("°C") : QStringLiteral("kWh"));
    }
    for (const SiteMeter &meter : site.meters) {
        m_snapshot.devices.append({meter.name,
                                   meter.line,
                                   meterProtocolText(meter.protocol),
                                   meter.address,
                                   std::nullopt,
                                   DeviceHealth::Unknown,
                                   {},
                                   devicePeriodOf(meter.everyMs)});
        // As the meter is asked: its named quantities, then its identifiers.
        for (const MeterQuantity &quantity : meter.points)
            addPoint(int(m_snapshot.devices.size()) - 1, quantity.name, quantity.unit);
    }
    for (const SiteModbusDevice &modbus : site.modbus) {
        m_snapshot.devices.append({modbus.name,
                                   modbus.line,
                                   kModbusRtuText,
                                   QString::number(modbus.slave),
                                   modbus.slave,
                                   DeviceHealth::Unknown,
                                   {},
                                   devicePeriodOf(modbus.everyMs)});
        for (qsizetype i = 0; i < modbus.points.size(); ++i) {
            const QString unit = i < modbus.parsedPoints.size() ? modbus.parsedPoints[i].unit : QString();
            addPoint(int(m_snapshot.devices.size()) - 1, modbus.points[i].first, unit);
        }
    }

    // The poller of a line numbers the devices it made, in the order lineDevicesOf gives them.
    for (const SiteLine &line : site.lines) {
        QList<int> rows;
        if (Result<std::vector<std::unique_ptr<LineDevice>>> polled = lineDevicesOf(site, line.name)) {
            for (const std::unique_ptr<LineDevice> &device : *polled) {
                int r = int(kPolledDevices.size());
                while (r < m_snapshot.devices.size() && (m_snapshot.devices[r].name != device->name() ||
                                                         m_snapshot.devices[r].line != line.name))
                    ++r;
                rows.append(r < m_snapshot.devices.size() ? r : -1);
            }
        }
        m_devicesOfLine.insert(line.name, rows);
    }
}

SiteSnapshot SiteFeed::snapshot(qint64 nowMs) const
{
    SiteSnapshot taken;
    {
        const QMutexLocker lock(&m_mutex);
        taken = m_snapshot;
    }
    for (SitePointState &point : taken.points)
        point.freshness = freshnessOf(point.atMs, taken.devices[point.deviceIndex].everyMs, nowMs);
    return taken;
}

void SiteFeed::takeReadings(const QList<Reading> &readings)
{
    QList<Reading> changed;
    {
        const QMutexLocker lock(&m_mutex);
        for (const Reading &reading : readings) {
            const int row = m_pointOf.value(reading.point, -1);
            if (row < 0)
                continue;
            SitePointState &point = m_snapshot.points[row];
            if (point.hasValue && reading.atMs <= point.atMs)
                continue;
            // Told again when the value moved, and when it comes after a silence long enough to
            // have made the point stale: an output that showed it as gone shows it again.
            const bool news =
                !point.hasValue || point.value != reading.value ||
                freshnessOf(point.atMs, m_snapshot.devices[point.deviceIndex].everyMs, reading.atMs).stale;
            point.hasValue = true;
            point.value = reading.value;
            point.atMs = reading.atMs;
            if (news)
                changed.append(reading);
        }
    }
    for (const Reading &reading : std::as_const(changed))
        emit pointChanged(reading.point, reading.value, reading.atMs);
}

void SiteFeed::takeDevice(const QString &line, int device, DeviceHealth health, const PolledCounts &counts)
{
    const int row = m_devicesOfLine.value(line).value(device, -1);
    if (row < 0)
        return;
    QString name;
    bool healthChanged = false;
    {
        const QMutexLocker lock(&m_mutex);
        SiteDeviceState &state = m_snapshot.devices[row];
        healthChanged = state.health != health;
        state.health = health;
        state.counts = counts;
        name = state.name;
    }
    if (healthChanged)
        emit deviceChanged(name, health);
}

void SiteFeed::takeLegacyDevice(PolledDevice device, const DeviceCounters &counters)
{
    const auto row = static_cast<size_t>(device);
    DeviceCounters &before = m_legacy[row];
    if (before == counters)
        return;
    QString name;
    DeviceHealth health = DeviceHealth::Unknown;
    bool healthChanged = false;
    {
        const QMutexLocker lock(&m_mutex);
        SiteDeviceState &state = m_snapshot.devices[int(row)];
        health = legacyHealthOf(state.health, before, counters);
        healthChanged = state.health != health;
        state.health = health;
        state.counts = polledCountsOf(counters);
        name = state.name;
    }
    before = counters;
    if (healthChanged)
        emit deviceChanged(name, health);
}

} // namespace quorvane

#pragma once

#include "DeviceDiagnostics.h"
#include "Dlt645Meter.h"
#include "LineDevice.h"
#include "LinePoller.h"
#include "ModbusDevice.h"
#include "SiteModel.h"

#include <memory>
#include <vector>

namespace quorvane {

// What every device of the site has as the file gives it: its name, line settings, period,
// timeout, and the requests of one poll, made once.
class SiteLineDevice : public LineDevice
{
public:
    QString name() const override { return m_name; }
    QString lineSettings() const override { return m_lineSettings; }
    std::optional<qint64> everyMs() const override { return m_everyMs; }
    int timeoutMs() const override { return m_timeoutMs; }
    QList<QByteArray> requests() const override { return m_requests; }

protected:
    SiteLineDevice(QString name, QString lineSettings, std::optional<qint64> everyMs, int timeoutMs)
        : m_name(std::move(name))
        , m_lineSettings(std::move(lineSettings))
        , m_everyMs(everyMs)
        , m_timeoutMs(timeoutMs)
    {}

    QString m_name;
    QList<QByteArray> m_requests;

private:
    QString m_lineSettings;
    std::optional<qint64> m_everyMs;
    int m_timeoutMs;
};

// A Modbus RTU slave of the site: one request per planned read, each reply giving the values of
// the points that read feeds ("T1.temperature").
class ModbusLineDevice : public SiteLineDevice
{
public:
    ModbusLineDevice(const SiteModbusDevice &config, ModbusRtuDevice device);
    ReplyRead readReply(int request, QByteArrayView bytes) const override;

private:
    ModbusRtuDevice m_device;
    QStringList m_pointNames; // by the device's point index
};

// A DL/T 645 meter of the site: one read per quantity, each reply giving that point's value
// ("M01.voltage_a").
class MeterLineDevice : public SiteLineDevice
{
public:
    MeterLineDevice(const SiteMeter &config, Dlt645Meter meter);
    ReplyRead readReply(int request, QByteArrayView bytes) const override;

private:
    Dlt645Meter m_meter;
    QList<MeterQuantity> m_points;
};

// The site's devices on one line, in file order (the meters, then the Modbus devices), as its
// poller drives them; refused when one cannot be made (its points were checked when the file was
// read, so only a file read another way gets here).
Result<std::vector<std::unique_ptr<LineDevice>>> lineDevicesOf(const Site &site, const QString &line);

// A device's `every=` as the scheduler and the freshness take it; none: as often as the line allows.
inline std::optional<qint64> devicePeriodOf(std::optional<int> everyMs)
{
    return everyMs ? std::optional<qint64>(*everyMs) : std::nullopt;
}

// The point of a main window's device: "smart_meter.energy", "digital_meter.energy",
// "temperature_module.temperature".
QString legacyPointOf(PolledDevice device);

// A main window's device as a site's poller would count it.
PolledCounts polledCountsOf(const DeviceCounters &counters);
// The state of a main window's device once its counters went from `before` to `now`. The station
// asks these three every cycle and never backs one off. Between two looks both the replies and the
// failures may have grown: then it answered lately, and it is answering.
DeviceHealth legacyHealthOf(DeviceHealth was, const DeviceCounters &before, const DeviceCounters &now);

} // namespace quorvane

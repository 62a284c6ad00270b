#pragma once

#include "Dlt645Meter.h"
#include "LineDevice.h"
#include "ModbusDevice.h"
#include "SiteModel.h"

#include <memory>
#include <vector>

namespace quorvane {

// A Modbus RTU slave of the site: one request per planned read, each reply giving the values of
// the points that read feeds ("T1.temperature").
class ModbusLineDevice : public LineDevice
{
public:
    ModbusLineDevice(const SiteModbusDevice &config, ModbusRtuDevice device);

    QString name() const override { return m_name; }
    QString lineSettings() const override { return m_lineSettings; }
    std::optional<qint64> everyMs() const override { return m_everyMs; }
    int timeoutMs() const override { return m_timeoutMs; }
    QList<QByteArray> requests() const override { return m_requests; }
    ReplyRead readReply(int request, QByteArrayView bytes) const override;

private:
    QString m_name;
    QString m_lineSettings;
    std::optional<qint64> m_everyMs;
    int m_timeoutMs;
    ModbusRtuDevice m_device;
    QStringList m_pointNames; // by the device's point index
    QList<QByteArray> m_requests;
};

// A DL/T 645 meter of the site: one read per quantity, each reply giving that point's value
// ("M01.voltage_a").
class MeterLineDevice : public LineDevice
{
public:
    MeterLineDevice(const SiteMeter &config, Dlt645Meter meter);

    QString name() const override { return m_name; }
    QString lineSettings() const override { return m_lineSettings; }
    std::optional<qint64> everyMs() const override { return m_everyMs; }
    int timeoutMs() const override { return m_timeoutMs; }
    QList<QByteArray> requests() const override { return m_requests; }
    ReplyRead readReply(int request, QByteArrayView bytes) const override;

private:
    QString m_name;
    QString m_lineSettings;
    std::optional<qint64> m_everyMs;
    int m_timeoutMs;
    Dlt645Meter m_meter;
    QList<MeterQuantity> m_points;
    QList<QByteArray> m_requests;
};

// The site's devices on one line, in file order (the meters, then the Modbus devices), as its
// poller drives them; refused when one cannot be made (its points were checked when the file was
// read, so only a file read another way gets here).
Result<std::vector<std::unique_ptr<LineDevice>>> lineDevicesOf(const Site &site, const QString &line);

} // namespace quorvane

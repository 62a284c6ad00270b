#include "SiteDevices.h"

namespace quorvane {

ModbusLineDevice::ModbusLineDevice(const SiteModbusDevice &config, ModbusRtuDevice device)
    : SiteLineDevice(config.name, config.lineSettings, config.everyMs, config.timeoutMs)
    , m_device(std::move(device))
{
    for (const auto &point : config.points)
        m_pointNames << config.name + '.' + point.first;
    for (qsizetype read = 0; read < m_device.reads().size(); ++read)
        m_requests << m_device.request(read);
}

ReplyRead ModbusLineDevice::readReply(int request, QByteArrayView bytes) const
{
    ReplyRead read;
    if (!m_device.replyComplete(request, bytes))
        return read;
    const Result<QList<ModbusPointReading>> readings = m_device.readReply(request, bytes);
    if (!readings) {
        read.state = ReplyRead::State::Refused;
        read.reason = readings.error();
        return read;
    }
    read.state = ReplyRead::State::Complete;
    for (const ModbusPointReading &reading : *readings) {
        // A float32 that is not a number is no reading of that point; the others of the reply stand.
        if (reading.value)
            read.values << PointValue{m_pointNames.value(reading.point), *reading.value};
    }
    return read;
}

MeterLineDevice::MeterLineDevice(const SiteMeter &config, Dlt645Meter meter)
    : SiteLineDevice(config.name, config.lineSettings, config.everyMs, config.timeoutMs)
    , m_meter(std::move(meter))
    , m_points(config.points)
{
    for (const MeterQuantity &point : m_points)
        m_requests << m_meter.request(point);
}

ReplyRead MeterLineDevice::readReply(int request, QByteArrayView bytes) const
{
    ReplyRead read;
    if (!m_meter.replyComplete(bytes))
        return read;
    const MeterQuantity &point = m_points[request];
    const Result<double> value = m_meter.readReply(point, bytes.toByteArray());
    if (!value) {
        read.state = ReplyRead::State::Refused;
        read.reason = value.error();
        return read;
    }
    read.state = ReplyRead::State::Complete;
    read.values << PointValue{m_name + '.' + point.name, *value};
    return read;
}

Result<std::vector<std::unique_ptr<LineDevice>>> lineDevicesOf(const Site &site, const QString &line)
{
    std::vector<std::unique_ptr<LineDevice>> devices;
    for (const SiteMeter &config : site.meters) {
        if (config.line != line)
            continue;
        Result<MeterAddress> address = MeterAddress::fromDigits(config.address);
        if (!address)
            return fail(QString("%1: %2").arg(config.name, address.error()));
        devices.push_back(
            std::make_unique<MeterLineDevice>(config, Dlt645Meter(config.protocol, std::move(*address))));
    }
    for (const SiteModbusDevice &config : site.modbus) {
        if (config.line != line)
            continue;
        Result<ModbusRtuDevice> device = ModbusRtuDevice::make(config.slave, config.parsedPoints);
        if (!device)
            return fail(QString("%1: %2").arg(config.name, device.error()));
        devices.push_back(std::make_unique<ModbusLineDevice>(config, std::move(*device)));
    }
    return devices;
}

QString legacyPointOf(PolledDevice device)
{
    switch (device) {
    case PolledDevice::SmartMeter:
        return QStringLiteral("smart_meter.energy");
    case PolledDevice::DigitalMeter:
        return QStringLiteral("digital_meter.energy");
    case PolledDevice::TemperatureModule:
        break;
    }
    return QStringLiteral("temperature_module.temperature");
}

PolledCounts polledCountsOf(const DeviceCounters &c)
{
    PolledCounts counts;
    counts.requests = c.requestsSent;
    counts.replies = c.goodReplies;
    counts.refused = c.badFrames + c.errorReplies;
    counts.missing = c.missingReplies;
    counts.lastReplyAtMs = c.lastGoodReply.isValid() ? c.lastGoodReply.toMSecsSinceEpoch() : 0;
    return counts;
}

DeviceHealth legacyHealthOf(DeviceHealth was, const DeviceCounters &before, const DeviceCounters &now)
{
    if (now.goodReplies > before.goodReplies)
        return DeviceHealth::Answering;
    if (now.badFrames + now.errorReplies + now.missingReplies >
        before.badFrames + before.errorReplies + before.missingReplies)
        return DeviceHealth::NotAnswering;
    return was;
}

} // namespace quorvane

#include "MqttMessages.h"

#include "StationFeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quorvane::mqtt {

namespace {

// Home Assistant takes node and object ids of letters, digits, '_' and '-' only.
QString discoveryId(const QString &text)
{
    QString id = text;
    for (QChar &c : id) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-';
        if (!plain)
            c = '_';
    }
    return id;
}

QString quantityKey(PolledDevice device)
{
    return device == PolledDevice::TemperatureModule ? QStringLiteral("temperature_c")
                                                     : QStringLiteral("energy_kwh");
}

QString sensorName(PolledDevice device)
{
    switch (device) {
    case PolledDevice::SmartMeter:
        return QStringLiteral("Smart meter energy");
    case PolledDevice::DigitalMeter:
        return QStringLiteral("Digital meter energy");
    case PolledDevice::TemperatureModule:
        return QStringLiteral("Temperature");
    }
    return {};
}

// A JSON string of text: the row's texts are digits and a point, but a string is a string.
QByteArray jsonString(const QString &text)
{
    QByteArray out = "\"";
    for (const char32_t c : text.toUcs4()) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            out += QByteArray("\\u") + QByteArray::number(uint(c), 16).rightJustified(4, '0');
        } else {
            out += QString::fromUcs4(&c, 1).toUtf8();
        }
    }
    return out + '"';
}

} // namespace

QString statusTopic(const QString &prefix)
{
    return prefix + QStringLiteral("/status");
}

QString deviceKey(PolledDevice device)
{
    switch (device) {
    case PolledDevice::SmartMeter:
        return QStringLiteral("smart_meter");
    case PolledDevice::DigitalMeter:
        return QStringLiteral("digital_meter");
    case PolledDevice::TemperatureModule:
        return QStringLiteral("temperature_module");
    }
    return {};
}

QString readingTopic(const QString &prefix, PolledDevice device)
{
    return prefix + '/' + deviceKey(device) + '/' + quantityKey(device);
}

QString rowTopic(const QString &prefix)
{
    return prefix + QStringLiteral("/row");
}

QByteArray rowPayload(const FeedRow &row)
{
    const QByteArray parts[][2] = {
        {"date", jsonString(row.at.date().toString(QStringLiteral("yyyy-MM-dd")))},
        {"time", jsonString(row.at.time().toString(QStringLiteral("HH:mm:ss")))},
        {"smart_meter_kwh", jsonString(row.smartKwh.trimmed())},
        {"digital_meter_kwh", jsonString(row.digitalKwh.trimmed())},
        {"temperature_c", jsonString(row.temperatureC.trimmed())},
    };
    QByteArray out = "{";
    for (const auto &[key, value] : parts) {
        if (out.size() > 1)
            out += ',';
        out += '"' + key + "\":" + value;
    }
    return out + '}';
}

QString discoveryTopic(const QString &prefix, PolledDevice device)
{
    return QStringLiteral("homeassistant/sensor/%1_%2/config").arg(discoveryId(prefix), deviceKey(device));
}

QByteArray discoveryPayload(const QString &prefix, PolledDevice device)
{
    const bool energy = device != PolledDevice::TemperatureModule;
    const QString station = discoveryId(prefix);
    QJsonObject config{
        {"name", sensorName(device)},
        {"unique_id", QStringLiteral("%1_%2_%3").arg(station, deviceKey(device), quantityKey(device))},
        {"state_topic", readingTopic(prefix, device)},
        {"unit_of_measurement", energy ? QStringLiteral("kWh") : QStringLiteral("°C")},
        {"device_class", energy ? QStringLiteral("energy") : QStringLiteral("temperature")},
        {"state_class", energy ? QStringLiteral("total_increasing") : QStringLiteral("measurement")},
        {"availability_topic", statusTopic(prefix)},
        {"payload_available", QString::fromLatin1(kOnline)},
        {"payload_not_available", QString::fromLatin1(kOffline)},
        {"device",
         QJsonObject{
             {"identifiers", QJsonArray{QStringLiteral("quorvane_%1").arg(station)}},
             {"name", QStringLiteral("Quorvane Station %1").arg(prefix)},
             {"manufacturer", QStringLiteral("Quorvane")},
             {"model", QStringLiteral("Quorvane Station")},
         }},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}

} // namespace quorvane::mqtt

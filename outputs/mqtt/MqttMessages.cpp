#include "MqttMessages.h"

#include "AlarmMonitor.h"

#include "SiteFeed.h"
#include "StationFeed.h"

#include <QCryptographicHash>
#include <QSet>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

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

QString stationId(const QString &prefix)
{
    return QStringLiteral("quorvane_%1").arg(discoveryId(prefix));
}

QByteArray joinedObject(const QByteArray &open, const QList<std::pair<QByteArray, QByteArray>> &parts)
{
    QByteArray out = open;
    for (const auto &[key, value] : parts) {
        if (out.size() > open.size())
            out += ',';
        out += jsonString(QString::fromUtf8(key)) + ':' + value;
    }
    return out + '}';
}

struct KindRule
{
    const char *start; // the quantity's name begins with it: "voltage_a", "energy_t1"
    const char *deviceClass;
    const char *stateClass;
    QStringList units; // the units Home Assistant takes for the class
};

// The first rule whose start the name has; power_factor before power.
const QList<KindRule> &kindRules()
{
    static const QList<KindRule> rules{
        {"energy", "energy", "total_increasing", {"Wh", "kWh", "MWh"}},
        {"power_factor", "power_factor", "measurement", {"", "%"}},
        {"power", "power", "measurement", {"W", "kW"}},
        {"voltage", "voltage", "measurement", {"mV", "V", "kV"}},
        {"current", "current", "measurement", {"mA", "A"}},
        {"frequency", "frequency", "measurement", {"Hz", "kHz"}},
        {"temperature", "temperature", "measurement", {"°C", "°F", "K"}},
    };
    return rules;
}

QJsonObject stationDeviceJson(const QString &prefix)
{
    return QJsonObject{
        {"identifiers", QJsonArray{stationId(prefix)}},
        {"name", QStringLiteral("Quorvane Station %1").arg(prefix)},
        {"manufacturer", QStringLiteral("Quorvane")},
        {"model", QStringLiteral("Quorvane Station")},
    };
}

QJsonObject siteDeviceJson(const QString &prefix, const SiteDeviceState &device)
{
    // A slave number is one line's; a meter's address is its own, but the line goes in the same way.
    const QString hardware =
        QStringLiteral("%1_%2_%3")
            .arg(stationId(prefix), discoveryId(device.line), discoveryId(device.address));
    return QJsonObject{
        {"identifiers", QJsonArray{hardware}},
        {"name", device.name},
        {"manufacturer", QStringLiteral("Quorvane")},
        {"model", device.protocol},
        {"via_device", stationId(prefix)},
    };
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

QByteArray rowPayload(const FeedRow &row, const SiteSnapshot &site)
{
    QByteArray legacy = rowPayload(row);
    legacy.chop(1);
    QList<std::pair<QByteArray, QByteArray>> points;
    points.reserve(site.points.size());
    for (const SitePointState &point : site.points) {
        const bool current = point.hasValue && !point.freshness.stale;
        points.append({point.point.toUtf8(), current ? pointPayload(point.value) : QByteArray("null")});
    }
    return legacy + ",\"station\":" + jsonString(site.station) + ",\"points\":" + joinedObject("{", points) +
           '}';
}

bool isTopicLevel(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (c == '/' || c == '+' || c == '#' || c == QChar(0))
            return false;
    }
    return true;
}

QString pointTopic(const QString &prefix, const QString &device, const QString &quantity)
{
    return prefix + '/' + device + '/' + quantity;
}

QString availabilityTopic(const QString &prefix, const QString &device)
{
    return prefix + '/' + device + QStringLiteral("/availability");
}

QByteArray pointPayload(double value)
{
    if (!std::isfinite(value))
        return "null";
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

SensorKind sensorKindOf(const QString &quantity, const QString &unit)
{
    for (const KindRule &rule : kindRules()) {
        if (!quantity.startsWith(QLatin1String(rule.start)))
            continue;
        if (rule.units.contains(unit))
            return {QString::fromLatin1(rule.deviceClass), QString::fromLatin1(rule.stateClass), unit};
        break;
    }
    return {QString(), QStringLiteral("measurement"), unit};
}

QList<PointSensor> pointSensors(const QString &prefix, const SiteSnapshot &site)
{
    QList<PointSensor> sensors;
    QSet<QString> taken;
    const QString station = discoveryId(prefix);
    for (qsizetype i = 0; i < site.points.size(); ++i) {
        const SitePointState &point = site.points[i];
        if (point.deviceIndex < int(kPolledDevices.size()) || !isTopicLevel(point.device) ||
            !isTopicLevel(point.quantity))
            continue;
        QString id =
            QStringLiteral("%1_%2_%3").arg(station, discoveryId(point.device), discoveryId(point.quantity));
        if (taken.contains(id))
            id +=
                '_' +
                QString::fromLatin1(
                    QCryptographicHash::hash(point.point.toUtf8(), QCryptographicHash::Sha1).toHex().left(8));
        taken.insert(id);
        sensors.append({int(i), id});
    }
    return sensors;
}

QString pointDiscoveryTopic(const PointSensor &sensor)
{
    return QStringLiteral("homeassistant/sensor/%1/config").arg(sensor.uniqueId);
}

QByteArray pointDiscoveryPayload(const QString &prefix, const SiteSnapshot &site, const PointSensor &sensor)
{
    const SitePointState &point = site.points[sensor.point];
    const SiteDeviceState &device = site.deviceOf(point);
    const SensorKind kind = sensorKindOf(point.quantity, point.unit);
    const auto available = [](const QString &topic) {
        return QJsonObject{{"topic", topic},
                           {"payload_available", QString::fromLatin1(kOnline)},
                           {"payload_not_available", QString::fromLatin1(kOffline)}};
    };
    // Home Assistant shows the value as gone once it is as old as a stale one, should the
    // device's offline never reach it.
    const qint64 staleMs = staleAfterMs(device.everyMs);
    QJsonObject config{
        {"name", point.quantity},
        {"unique_id", sensor.uniqueId},
        {"object_id", sensor.uniqueId},
        {"state_topic", pointTopic(prefix, point.device, point.quantity)},
        {"state_class", kind.stateClass},
        {"availability",
         QJsonArray{available(statusTopic(prefix)), available(availabilityTopic(prefix, point.device))}},
        {"availability_mode", QStringLiteral("all")},
        {"expire_after", (staleMs + 999) / 1000},
        {"device", siteDeviceJson(prefix, device)},
    };
    if (!kind.deviceClass.isEmpty())
        config.insert("device_class", kind.deviceClass);
    if (!kind.unit.isEmpty())
        config.insert("unit_of_measurement", kind.unit);
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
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
        {"device", stationDeviceJson(prefix)},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}

QString alarmTopic(const QString &prefix, const QString &alarm)
{
    return prefix + QStringLiteral("/alarm/") + alarm;
}

QByteArray alarmPayload(const AlarmStatus &status)
{
    const bool active = status.state == AlarmState::Active;
    QString state;
    switch (status.state) {
    case AlarmState::Inactive:
        state = QStringLiteral("inactive");
        break;
    case AlarmState::Pending:
        state = QStringLiteral("pending");
        break;
    case AlarmState::Active:
        state = status.acknowledged ? QStringLiteral("acknowledged") : QStringLiteral("active");
        break;
    case AlarmState::Cleared:
        state = QStringLiteral("cleared");
        break;
    }
    QJsonValue at = QJsonValue::Null;
    if (status.sinceMs != 0) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(status.sinceMs);
        at = local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
    }
    const bool hasValue = status.value && std::isfinite(*status.value);
    const QJsonObject payload{
        {"alarm", status.name},
        {"state", state},
        {"active", active},
        {"acknowledged", status.acknowledged},
        {"at", at},
        {"value", hasValue ? QJsonValue(*status.value) : QJsonValue(QJsonValue::Null)},
        {"text", status.text},
    };
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

QString alarmDiscoveryTopic(const QString &prefix, const QString &alarm)
{
    return QStringLiteral("homeassistant/binary_sensor/%1_alarm_%2/config")
        .arg(discoveryId(prefix), discoveryId(alarm));
}

QByteArray alarmDiscoveryPayload(const QString &prefix, const QString &alarm)
{
    const QString id = QStringLiteral("%1_alarm_%2").arg(discoveryId(prefix), discoveryId(alarm));
    const QJsonObject config{
        {"name", QStringLiteral("Alarm %1").arg(alarm)},
        {"unique_id", id},
        {"object_id", id},
        {"state_topic", alarmTopic(prefix, alarm)},
        {"value_template", QStringLiteral("{{ 'ON' if value_json.active else 'OFF' }}")},
        {"payload_on", QStringLiteral("ON")},
        {"payload_off", QStringLiteral("OFF")},
        {"device_class", QStringLiteral("problem")},
        {"json_attributes_topic", alarmTopic(prefix, alarm)},
        {"availability_topic", statusTopic(prefix)},
        {"payload_available", QString::fromLatin1(kOnline)},
        {"payload_not_available", QString::fromLatin1(kOffline)},
        {"device", stationDeviceJson(prefix)},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}

QString energyTodayTopic(const QString &prefix, const QString &meter)
{
    return prefix + '/' + meter + QStringLiteral("/energy_today_kwh");
}

QByteArray energyTodayPayload(const std::optional<double> &kwh)
{
    if (!kwh || !std::isfinite(*kwh))
        return "None";
    return QByteArray::number(std::round(*kwh * 1000.0) / 1000.0, 'g', QLocale::FloatingPointShortest);
}

QString energyTodayDiscoveryTopic(const QString &prefix, const QString &meter)
{
    return QStringLiteral("homeassistant/sensor/%1_%2_energy_today_kwh/config")
        .arg(discoveryId(prefix), discoveryId(meter));
}

QByteArray energyTodayDiscoveryPayload(const QString &prefix, const QString &meter, const SiteSnapshot &site)
{
    const QString id = QStringLiteral("%1_%2_energy_today_kwh").arg(discoveryId(prefix), discoveryId(meter));
    // The figure comes from the store, not from the meter's latest reply: it stays good while the
    // meter is silent, so only the station's own status tells whether it is current.
    QJsonObject device = stationDeviceJson(prefix);
    for (const SiteDeviceState &state : site.devices) {
        if (state.name == meter && !kLegacyDeviceNames.contains(meter))
            device = siteDeviceJson(prefix, state);
    }
    const QJsonObject config{
        {"name", QStringLiteral("%1 energy today").arg(meter)},
        {"unique_id", id},
        {"object_id", id},
        {"state_topic", energyTodayTopic(prefix, meter)},
        {"unit_of_measurement", QStringLiteral("kWh")},
        {"device_class", QStringLiteral("energy")},
        {"state_class", QStringLiteral("total_increasing")},
        {"availability_topic", statusTopic(prefix)},
        {"payload_available", QString::fromLatin1(kOnline)},
        {"payload_not_available", QString::fromLatin1(kOffline)},
        {"device", device},
    };
    return QJsonDocument(config).toJson(QJsonDocument::Compact);
}

} // namespace quorvane::mqtt

#include "FeedDocuments.h"

#include "Exposition.h"
#include "PointFreshness.h"

#include <QJsonValue>

#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// The reading's number, when its text is one (the temperature may carry a leading space).
std::optional<double> numberOf(const FeedReading &reading)
{
    bool ok = false;
    const double value = reading.text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The reading's text as the value of a sample: the station's own digits, not a double printed
// again (1234.6 rather than 1234.5999999999999).
QByteArray sampleValue(const FeedReading &reading)
{
    return reading.text.trimmed().toLatin1();
}

QJsonValue isoOrNull(const QDateTime &at)
{
    return at.isValid() ? QJsonValue(isoWithOffset(at)) : QJsonValue(QJsonValue::Null);
}

QJsonObject readingJson(const FeedReading &reading, const char *unit, qint64 nowMs)
{
    const std::optional<double> number = numberOf(reading);
    // The main window's devices are asked in turn, as often as the line allows.
    const Freshness freshness =
        freshnessOf(reading.at.isValid() ? reading.at.toMSecsSinceEpoch() : 0, std::nullopt, nowMs);
    return QJsonObject{
        {u"text"_s, reading.text},
        {u"value"_s, number ? QJsonValue(*number) : QJsonValue(QJsonValue::Null)},
        {u"unit"_s, QString::fromUtf8(unit)},
        {u"at"_s, isoOrNull(reading.at)},
        {u"stale"_s, freshness.stale},
        {u"age_s"_s,
         freshness.ageMs < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(double(freshness.ageMs) / 1000.0)},
    };
}

QJsonObject countersJson(const DeviceCounters &c)
{
    return QJsonObject{
        {u"requests"_s, c.requestsSent},  {u"ok"_s, c.goodReplies},
        {u"badFrames"_s, c.badFrames},    {u"errorReplies"_s, c.errorReplies},
        {u"missing"_s, c.missingReplies}, {u"lastGoodReply"_s, isoOrNull(c.lastGoodReply)},
    };
}

} // namespace

QString deviceKey(PolledDevice device)
{
    switch (device) {
    case PolledDevice::SmartMeter:
        return u"smart_meter"_s;
    case PolledDevice::DigitalMeter:
        return u"digital_meter"_s;
    case PolledDevice::TemperatureModule:
        return u"temperature_module"_s;
    }
    return QString();
}

QString isoWithOffset(const QDateTime &at)
{
    if (!at.isValid())
        return QString();
    // Local time keeps its offset written out; UTC is written +00:00 as well, for one shape.
    const QDateTime fixed = at.toOffsetFromUtc(at.offsetFromUtc());
    QString text = fixed.toString(Qt::ISODate);
    if (text.endsWith('Z'))
        text.replace(text.size() - 1, 1, u"+00:00"_s);
    return text;
}

QByteArray metricsText(const FeedSnapshot &s)
{
    Exposition out;
    const FeedReading &smart = s.reading(PolledDevice::SmartMeter);
    const FeedReading &digital = s.reading(PolledDevice::DigitalMeter);
    const FeedReading &temperature = s.reading(PolledDevice::TemperatureModule);

    out.family("quorvane_energy_kwh", "gauge",
               "Energy register of a meter in kWh, as the station last read it.");
    if (numberOf(smart))
        out.sample("quorvane_energy_kwh", label("meter", u"smart"_s), sampleValue(smart));
    if (numberOf(digital))
        out.sample("quorvane_energy_kwh", label("meter", u"digital"_s), sampleValue(digital));

    out.family("quorvane_temperature_celsius", "gauge",
               "Temperature of the temperature module in degrees Celsius, as the station last read it.");
    if (numberOf(temperature))
        out.sample("quorvane_temperature_celsius", {}, sampleValue(temperature));

    out.family("quorvane_last_reading_timestamp_seconds", "gauge",
               "When the device's last reading was decoded, in seconds since the Unix epoch.");
    for (const PolledDevice device : kPolledDevices) {
        const FeedReading &reading = s.reading(device);
        if (reading.at.isValid())
            out.sample("quorvane_last_reading_timestamp_seconds", label("device", deviceKey(device)),
                       QByteArray::number(double(reading.at.toMSecsSinceEpoch()) / 1000.0, 'f', 3));
    }

    out.family("quorvane_rows_logged_total", "counter",
               "Rows that reached table data since the station started (rows of an earlier run's spool "
               "included).");
    out.sample("quorvane_rows_logged_total", {}, s.rowsWritten);
    out.family("quorvane_rows_handed_over_total", "counter",
               "Rows handed to the logger since the station started, one a second in automatic mode.");
    out.sample("quorvane_rows_handed_over_total", {}, s.rowsHandedOver);
    out.family("quorvane_rows_waiting", "gauge",
               "Rows waiting for the store: in the spool, in memory or under way.");
    out.sample("quorvane_rows_waiting", {}, s.rowsWaiting);
    out.family("quorvane_rows_dropped_total", "counter", "Rows given up because the memory queue was full.");
    out.sample("quorvane_rows_dropped_total", {}, s.rowsDropped);
    out.family("quorvane_store_failing", "gauge", "1 while the store refuses rows, else 0.");
    out.sample("quorvane_store_failing", {}, s.storeFailing ? 1 : 0);
    out.family("quorvane_port_open", "gauge", "1 while the serial port of the line is open, else 0.");
    out.sample("quorvane_port_open", {}, s.portOpen ? 1 : 0);
    out.family("quorvane_automatic", "gauge", "1 in automatic mode (polling and logging), else 0.");
    out.sample("quorvane_automatic", {}, s.automatic ? 1 : 0);

    out.family("quorvane_device_requests_total", "counter", "Requests sent to the device.");
    for (const PolledDevice device : kPolledDevices)
        out.sample("quorvane_device_requests_total", label("device", deviceKey(device)),
                   s.counters(device).requestsSent);
    out.family(
        "quorvane_device_replies_total", "counter",
        "Requests of the device by outcome, each ended request counted once: a good reply, only damaged "
        "frames, an error reply, no reply. The four add up to the requests sent but the one still open.");
    for (const PolledDevice device : kPolledDevices) {
        const DeviceCounters &c = s.counters(device);
        const QByteArray which = label("device", deviceKey(device));
        out.sample("quorvane_device_replies_total", which + ',' + label("result", u"ok"_s), c.goodReplies);
        out.sample("quorvane_device_replies_total", which + ',' + label("result", u"bad_frame"_s),
                   c.badFrames);
        out.sample("quorvane_device_replies_total", which + ',' + label("result", u"error_reply"_s),
                   c.errorReplies);
        out.sample("quorvane_device_replies_total", which + ',' + label("result", u"missing"_s),
                   c.missingReplies);
    }
    return out.text();
}

QJsonObject latestJson(const FeedSnapshot &s, const QDateTime &now)
{
    QJsonObject devices;
    for (const PolledDevice device : kPolledDevices)
        devices.insert(deviceKey(device), countersJson(s.counters(device)));
    const qint64 nowMs = now.toMSecsSinceEpoch();
    return QJsonObject{
        {u"time"_s, isoWithOffset(now)},
        {u"readings"_s,
         QJsonObject{
             {u"smart"_s, readingJson(s.reading(PolledDevice::SmartMeter), "kWh", nowMs)},
             {u"digital"_s, readingJson(s.reading(PolledDevice::DigitalMeter), "kWh", nowMs)},
             {u"temperature"_s, readingJson(s.reading(PolledDevice::TemperatureModule), "°C", nowMs)},
         }},
        {u"store"_s,
         QJsonObject{
             {u"where"_s, s.storeWhere},
             {u"failing"_s, s.storeFailing},
             {u"rowsWaiting"_s, s.rowsWaiting},
             {u"rowsWritten"_s, s.rowsWritten},
             {u"rowsHandedOver"_s, s.rowsHandedOver},
             {u"rowsDropped"_s, s.rowsDropped},
             {u"lastRowAt"_s, isoOrNull(s.lastRowAt)},
         }},
        {u"device"_s, s.device},
        {u"portOpen"_s, s.portOpen},
        {u"automatic"_s, s.automatic},
        {u"devices"_s, devices},
    };
}

} // namespace quorvane

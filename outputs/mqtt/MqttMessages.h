#pragma once

#include "DeviceDiagnostics.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

struct AlarmStatus;
struct FeedRow;
struct SiteDeviceState;
struct SitePointState;
struct SiteSnapshot;

// The topics and payloads the station publishes under its prefix. Pure functions of values, so
// what a subscriber reads is fixed here and nowhere else.
namespace mqtt {

inline constexpr char kOnline[] = "online";
inline constexpr char kOffline[] = "offline";

// "<prefix>/status": online while connected, offline as the last will and at a clean stop.
QString statusTopic(const QString &prefix);
// "smart_meter", "digital_meter", "temperature_module".
QString deviceKey(PolledDevice device);
// "<prefix>/smart_meter/energy_kwh", "<prefix>/digital_meter/energy_kwh",
// "<prefix>/temperature_module/temperature_c".
QString readingTopic(const QString &prefix, PolledDevice device);
// "<prefix>/row": every logged row, in order.
QString rowTopic(const QString &prefix);

// {"date":"2026-12-22","time":"07:21:38","smart_meter_kwh":"1234.6","digital_meter_kwh":"7654.6",
// "temperature_c":"26.0"}, the texts trimmed, the keys in this order.
QByteArray rowPayload(const FeedRow &row);
// The same, then the station and every point of the site: its value, or null while it is stale
// or was never read, so that a row never shows an old reading as that second's.
// {..."temperature_c":"26.0","station":"plant 1","points":{"M01.energy":1234.5,"T1.temperature":null}}
QByteArray rowPayload(const FeedRow &row, const SiteSnapshot &site);

// A device or quantity name may stand as one level of a topic: not empty, and none of the
// characters MQTT gives a meaning there ('/', '+', '#') nor NUL. A name that may not is not
// published; the site's file keeps names plain, so this only guards against what it lets by.
bool isTopicLevel(const QString &name);
// "<prefix>/<device>/<quantity>": the point's value, retained, as a plain number.
QString pointTopic(const QString &prefix, const QString &device, const QString &quantity);
// "<prefix>/<device>/availability": online while one of its points is fresh, offline once all are
// stale.
QString availabilityTopic(const QString &prefix, const QString &device);
// The value as the shortest text that reads back to the same double ("231.5", "0.987").
QByteArray pointPayload(double value);

// What Home Assistant is told a quantity is: a device class only where the unit is one the class
// takes, so that Home Assistant never refuses the sensor.
struct SensorKind
{
    QString deviceClass; // empty: none
    QString stateClass;  // "total_increasing" or "measurement"
    QString unit;        // empty: no unit_of_measurement
};
SensorKind sensorKindOf(const QString &quantity, const QString &unit);

// A point of the site Home Assistant is told of, and the id it goes by.
struct PointSensor
{
    int point = -1; // into SiteSnapshot::points
    QString uniqueId;
};
// The site's own devices' points whose names can stand in a topic, each with an id made of the
// prefix, the device and the quantity, the same at every start. The main window's three keep
// their own sensors. Two names that come out the same id (a.b and a_b) are told apart by a
// checksum of the point's name.
QList<PointSensor> pointSensors(const QString &prefix, const SiteSnapshot &site);
// "homeassistant/sensor/<unique id>/config".
QString pointDiscoveryTopic(const PointSensor &sensor);
QByteArray pointDiscoveryPayload(const QString &prefix, const SiteSnapshot &site, const PointSensor &sensor);

// "<prefix>/<meter>/energy_today_kwh": a meter's consumption since the station's local midnight,
// retained, for every meter with an energy point, the main window's two too.
QString energyTodayTopic(const QString &prefix, const QString &meter);
// The kWh to the watt-hour ("12.345"); "None" while the figure is missing, which Home Assistant
// takes for unknown rather than for a value.
QByteArray energyTodayPayload(const std::optional<double> &kwh);
// Home Assistant's discovery of it: "homeassistant/sensor/<prefix>_<meter>_energy_today_kwh/config",
// an energy sensor of the meter's device (the station's for the main window's two). Its state class
// is total_increasing: a sum that only grows and starts again from 0 at each midnight, which Home
// Assistant's statistics take as a new cycle, not as energy given back.
QString energyTodayDiscoveryTopic(const QString &prefix, const QString &meter);
QByteArray energyTodayDiscoveryPayload(const QString &prefix, const QString &meter, const SiteSnapshot &site);

// "<prefix>/alarm/<NAME>": an alarm's state, retained, for every alarm (the built-in ones too).
QString alarmTopic(const QString &prefix, const QString &alarm);
// {"alarm":"cold","state":"active","active":true,"acknowledged":false,
// "at":"2027-01-02T08:15:00.000+01:00","value":18.5,"text":"..."}: state is inactive, pending,
// active, acknowledged (active and acknowledged) or cleared; at is when it last fired or cleared
// (null: never), value the value that moved it (null for a port or a silent device).
QByteArray alarmPayload(const AlarmStatus &status);
// Home Assistant's binary sensor of it, a problem of the station's device, on while the alarm is
// active: "homeassistant/binary_sensor/<prefix>_alarm_<NAME>/config".
QString alarmDiscoveryTopic(const QString &prefix, const QString &alarm);
QByteArray alarmDiscoveryPayload(const QString &prefix, const QString &alarm);

// Home Assistant's discovery of one sensor: "homeassistant/sensor/<prefix>_<device>/config", the
// prefix's characters outside [A-Za-z0-9_-] turned into '_'.
QString discoveryTopic(const QString &prefix, PolledDevice device);
QByteArray discoveryPayload(const QString &prefix, PolledDevice device);

} // namespace mqtt
} // namespace quorvane

#pragma once

#include "DeviceDiagnostics.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace quorvane {

struct FeedRow;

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

// Home Assistant's discovery of one sensor: "homeassistant/sensor/<prefix>_<device>/config", the
// prefix's characters outside [A-Za-z0-9_-] turned into '_'.
QString discoveryTopic(const QString &prefix, PolledDevice device);
QByteArray discoveryPayload(const QString &prefix, PolledDevice device);

} // namespace mqtt
} // namespace quorvane

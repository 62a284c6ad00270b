#pragma once

#include "AlarmMonitor.h"

#include <QJsonObject>

namespace quorvane {

// The most past events /api/alarms gives, and how many without ?past=.
inline constexpr int kMostPastAlarms = int(AlarmMonitor::kRecentEvents);
inline constexpr int kDefaultPastAlarms = 20;

// /api/alarms: the station, its active alarms (acknowledged or not), every alarm's state and the
// latest `past` events, newest first. Times as Unix ms and as ISO 8601 with the local offset.
QJsonObject alarmsJson(const AlarmSnapshot &alarms, int past);

// /metrics' quorvane_alarm_active{alarm="NAME"}: 1 while the alarm is active (acknowledged or
// not), else 0, for every alarm; no sample until the alarms have taken back an earlier run's
// state, so that an alarm active across a restart is never counted 0.
QByteArray alarmMetricsText(const AlarmSnapshot &alarms);

} // namespace quorvane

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

} // namespace quorvane

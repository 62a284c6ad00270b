#pragma once

#include "AlarmRule.h"
#include "ConfigFile.h"
#include "SiteModel.h"

#include <QList>
#include <functional>

namespace quorvane {

// The alarms of the configuration file:
//   [alarm.NAME]  point=DEVICE.QUANTITY above= below= clear= for= on_alarm=
//   [alarm.NAME]  device=NAME silent_for= on_alarm=
// and the built-in ones every station has, which a section of their name may give on_alarm= (and
// spool_backlog its above=): port_lost (the first line's port; port_lost.NAME a further line's),
// store_failing, spool_backlog (rows waiting for the store).

// Rows waiting for the store before spool_backlog fires: an hour of the once-a-second rows.
inline constexpr double kDefaultBacklogRows = 3600;

QList<SectionRule> alarmSectionRules();

// The built-in alarms of a station on the site's lines, as without a section of theirs.
QList<AlarmRule> builtInAlarms(const Site &site);

// Reads the alarms against the site's points and devices, the built-in ones last. Refused, naming
// file, section and key: neither or both of point= and device=, a point or device the station
// does not have, a point alarm without a limit, a bad number or duration, clear= on the wrong side
// of its limit or beside two limits, an on_alarm= that is not an executable file, a name taken.
Result<QList<AlarmRule>> readAlarms(const ConfigValues &values, const ConfigEntries &entries,
                                    const Site &site);

// A duration as written: "0", "30s", "5m" or "5min", "2h", "500ms", a bare number of seconds; up
// to a week.
Result<qint64> parseAlarmDuration(const QString &text);

// The alarms in force, as "alarm.NAME/key=value # source" lines.
QStringList alarmConfigLines(const QList<AlarmRule> &alarms,
                             const std::function<QString(const QString &key, const QString &value)> &line);

} // namespace quorvane

#include "AlarmDocuments.h"

#include "Exposition.h"

#include <QDateTime>
#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

QString stateName(AlarmState state)
{
    switch (state) {
    case AlarmState::Inactive:
        return u"inactive"_s;
    case AlarmState::Pending:
        return u"pending"_s;
    case AlarmState::Active:
        return u"active"_s;
    case AlarmState::Cleared:
        return u"cleared"_s;
    }
    return {};
}

QJsonValue isoTime(qint64 atMs)
{
    if (atMs == 0)
        return QJsonValue::Null;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(atMs);
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

QJsonValue valueOf(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

QJsonObject statusJson(const AlarmStatus &status)
{
    return {{u"alarm"_s, status.name},
            {u"state"_s, stateName(status.state)},
            {u"acknowledged"_s, status.acknowledged},
            {u"since"_s, isoTime(status.sinceMs)},
            {u"sinceMs"_s, status.sinceMs == 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(status.sinceMs)},
            {u"value"_s, valueOf(status.value)},
            {u"text"_s, status.text}};
}

} // namespace

QJsonObject alarmsJson(const AlarmSnapshot &alarms, int past)
{
    QJsonArray active;
    QJsonArray all;
    for (const AlarmStatus &status : alarms.alarms) {
        all.append(statusJson(status));
        if (status.state == AlarmState::Active)
            active.append(statusJson(status));
    }
    QJsonArray events;
    for (const AlarmEvent &event : alarms.recent.mid(0, std::clamp(past, 0, kMostPastAlarms)))
        events.append(QJsonObject{{u"alarm"_s, event.alarm},
                                  {u"state"_s, alarmChangeName(event.state)},
                                  {u"at"_s, isoTime(event.atMs)},
                                  {u"atMs"_s, event.atMs},
                                  {u"value"_s, valueOf(event.value)},
                                  {u"text"_s, event.text}});
    return {{u"station"_s, alarms.station},
            {u"started"_s, alarms.started},
            {u"activeCount"_s, active.size()},
            {u"active"_s, active},
            {u"alarms"_s, all},
            {u"past"_s, events}};
}

QByteArray alarmMetricsText(const AlarmSnapshot &alarms)
{
    Exposition out;
    out.family("quorvane_alarm_active", "gauge",
               "1 while the alarm is active (acknowledged or not), 0 while it is not.");
    if (alarms.started) {
        for (const AlarmStatus &status : alarms.alarms)
            out.sample("quorvane_alarm_active", label("alarm", status.name),
                       qint64(status.state == AlarmState::Active ? 1 : 0));
    }
    return out.text();
}

} // namespace quorvane

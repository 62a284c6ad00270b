#include "LocalHours.h"

#include <QDateTime>

namespace quorvane {

namespace {

constexpr qint64 kMsPerMinute = 60 * 1000;
constexpr qint64 kMsPerHour = 60 * kMsPerMinute;
// Every zone's offset from UTC is a whole number of quarter hours, and so is each change of it.
constexpr qint64 kQuarterMs = 15 * kMsPerMinute;

} // namespace

qint64 localDayStartMs(const QTimeZone &zone, const QDate &day)
{
    // Where the clocks go forward at midnight, the day begins at the first local time that exists.
    qint64 startMs = 0;
    bool found = false;
    for (int minute = 0; minute < 24 * 60 && !found; minute += 15) {
        const QDateTime local(day, QTime(minute / 60, minute % 60), zone);
        if (local.isValid()) {
            startMs = local.toMSecsSinceEpoch();
            found = true;
        }
    }
    if (!found) {
        // A day the zone skipped altogether (the date line moved): it has no hours, so it begins
        // where the day after it does.
        const QDateTime next(day.addDays(1), QTime(0, 0), zone);
        return next.isValid() ? next.toMSecsSinceEpoch()
                              : QDateTime(day, QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    }
    // Where they go back across midnight, the first of the two midnights begins it.
    const qint64 earliestMs = startMs - 3 * kMsPerHour;
    for (qint64 earlierMs = startMs - kQuarterMs; earlierMs >= earliestMs; earlierMs -= kQuarterMs) {
        if (QDateTime::fromMSecsSinceEpoch(earlierMs, zone).date() != day) {
            break;
        }
        startMs = earlierMs;
    }
    return startMs;
}

QList<LocalHour> localHoursOf(const QTimeZone &zone, const QDate &day, qint64 startMs, qint64 endMs)
{
    QList<LocalHour> hours;
    if (endMs - startMs == 24 * kMsPerHour &&
        zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(startMs, Qt::UTC)) ==
            zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(endMs - 1, Qt::UTC))) {
        hours.reserve(24);
        for (int hour = 0; hour < 24; ++hour) {
            hours.append(
                LocalHour{startMs + hour * kMsPerHour, startMs + (hour + 1) * kMsPerHour, day, hour * 60});
        }
        return hours;
    }
    // A day the clocks change: its hours begin where the local time is a whole hour.
    for (qint64 atMs = startMs; atMs < endMs; atMs += kQuarterMs) {
        const QTime local = QDateTime::fromMSecsSinceEpoch(atMs, zone).time();
        if (atMs == startMs || local.minute() == 0) {
            if (!hours.isEmpty()) {
                hours.last().endMs = atMs;
            }
            hours.append(LocalHour{atMs, endMs, day, local.hour() * 60 + local.minute()});
        }
    }
    return hours;
}

QList<LocalHour> localHours(const QTimeZone &zone, const QDate &from, const QDate &to)
{
    QList<LocalHour> hours;
    if (!from.isValid() || !to.isValid() || to < from) {
        return hours;
    }
    qint64 startMs = localDayStartMs(zone, from);
    for (QDate day = from; day <= to; day = day.addDays(1)) {
        const qint64 endMs = localDayStartMs(zone, day.addDays(1));
        hours.append(localHoursOf(zone, day, startMs, endMs));
        startMs = endMs;
    }
    return hours;
}

} // namespace quorvane

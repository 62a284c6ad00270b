#pragma once

#include <QDate>
#include <QList>
#include <QTimeZone>

namespace quorvane {

// The local hours of whole days in a time zone: cut at each local midnight and whole local hour,
// so a day with a daylight-saving change has 23 or 25 of them and one whose midnight does not
// exist starts at its first instant.

struct LocalHour
{
    qint64 startMs = 0;
    qint64 endMs = 0;
    QDate day;           // the local day it lies in
    int startMinute = 0; // its local start in minutes after midnight
};

// The first instant of a local day.
qint64 localDayStartMs(const QTimeZone &zone, const QDate &day);

// The hours of one day, which begins at startMs and ends at endMs (the next day's start).
QList<LocalHour> localHoursOf(const QTimeZone &zone, const QDate &day, qint64 startMs, qint64 endMs);

// The hours of the days from .. to (both included), in time order.
QList<LocalHour> localHours(const QTimeZone &zone, const QDate &from, const QDate &to);

} // namespace quorvane

#pragma once

#include "SqlDialect.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quorvane {

// The statements of table reading and its summary per minute and hour, per engine. Times are Unix
// milliseconds on SQLite (INTEGER) and timestamptz on PostgreSQL; a step starts at a whole minute
// or hour of Unix time, whatever the session's time zone.
struct ReadingStatements
{
    // Made by a logging connection when missing: each table's name and statement.
    QList<std::pair<QString, QString>> create;
    // One row when the table named by the bound value exists.
    QString tableExists;
    // How many of the three tables exist, in one round trip.
    QString tablesFound;
    // SQLite: one reading (station, point, at, value), skipped when the table holds it already.
    // PostgreSQL: the whole batch as four arrays, its new readings folded into both summaries in
    // the same statement; its row counts the readings newly stored.
    QByteArray insert;
    // SQLite: a step's new readings (station, point, at, count, low, high, first, first_at, last,
    // last_at) folded into the stored step.
    QByteArray foldMinute;
    QByteArray foldHour;
    // A point's readings of a range (station, point, from, to, limit): at in ms, value.
    QString select;
    // A point's steps of a range: at in ms, count, low, high, first, last.
    QString selectMinutes;
    QString selectHours;
};

const ReadingStatements &readingStatements(StoreEngine engine);

// The start of the minute or hour of Unix time that holds atMs.
qint64 stepStart(qint64 atMs, qint64 stepMs);

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;

} // namespace quorvane

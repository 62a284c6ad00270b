#pragma once

#include "Reading.h"
#include "SqlDialect.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <tuple>

namespace quorvane {

// The statements of table reading and its summary per minute and hour, per engine. Times are Unix
// milliseconds on SQLite (INTEGER) and timestamptz on PostgreSQL; a step starts at a whole minute
// or hour of Unix time, whatever the session's time zone.
//
// Beside the summary: reading_hour_dirty, the hours of the readings any other writer changed
// (marked by triggers on reading, in that writer's own transaction), and reading_summary_state,
// where a rebuild of the whole summary stands. The store's own transactions fold their readings
// into the summary themselves and leave no mark.
struct ReadingStatements
{
    // Made by a logging connection when missing, in order, each table's name and statement:
    // reading, its summary, the marks and the state.
    QList<std::pair<QString, QString>> create;
    // One row when the table named by the bound value exists.
    QString tableExists;
    // How many of the tables and triggers exist and are in use, in one round trip: all of them
    // when it gives completeCount.
    QString complete;
    int completeCount = 0;
    // In the transaction that makes what is missing, after the tables: the triggers made anew
    // (and what they call), the marks dropped, and the state set to a rebuild of the whole
    // summary when reading or the summary holds anything (it cannot say which readings it
    // counts). The first statements are the transaction's own settings and its lock.
    QStringList ensureFirst;
    QStringList ensureTracking;
    // SQLite: the store's own transaction of readings, at its start and before its commit: its
    // inserts leave no mark (a writer's transaction alone sees the flag set).
    QByteArray foldingStart;
    QByteArray foldingEnd;
    // The rebuild: rebuilding, rebuild_station, rebuild_point, rebuild_at in ms (NULL: from the
    // start); set with the same four.
    QString state;
    QString setState;
    // The least key (station, point, at in ms) of reading and its two summaries, from the start or
    // from a key on (station, point, at three times).
    QString firstKey;
    QString nextKey;
    // A point's readings of a span (station, point, from, to): at in ms, value, in time order.
    QString spanReadings;
    // A point's steps of a span (station, point, from, to) removed.
    QString deleteMinutes;
    QString deleteHours;
    // A step stored: station, point, at, count, low, high, first, first_at, last, last_at.
    QString insertMinute;
    QString insertHour;
    // Up to a number of marks in key order (station, point, at in ms); PostgreSQL removes them as
    // it gives them, SQLite with deleteMark (station, point, at) in the step's writes.
    QString marks;
    QString deleteMark;
    QString countMarks;
    // PostgreSQL: a step of the catch-up holds the summary from its reads to its commit; the
    // store's own transactions hold it shared (empty on SQLite, whose write lock serialises them).
    QString lockSummary;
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

// One step's readings folded: how many, the extremes, and the values of the earliest and latest.
struct StepFold
{
    qint64 count = 0;
    double low = 0;
    double high = 0;
    double first = 0;
    qint64 firstAt = 0;
    double last = 0;
    qint64 lastAt = 0;

    void add(const Reading &reading);
};

// Steps of points by station, point and start.
using StepKey = std::tuple<QString, QString, qint64>;
using StepFolds = std::map<StepKey, StepFold>;

// The start of the minute or hour of Unix time that holds atMs.
qint64 stepStart(qint64 atMs, qint64 stepMs);

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;

} // namespace quorvane

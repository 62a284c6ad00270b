#pragma once

#include "Result.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>

class QSqlDatabase;
class QSqlError;

namespace quorvane {

struct ServerAddress;

enum class StoreEngine
{
    Sqlite,
    Postgres,
};

// The statements of the summary beside table data, per minute and per hour: a table
// data_minute_<series> and data_hour_<series> for each series (an hour keyed by its first minute),
// data_minute_state, and on PostgreSQL data_minute_dirty and the triggers on data that fill it. In
// the statements on one series' table %1 stands for the table (summaryTable()).
struct SummarySql
{
    // One row when every part of the summary is there and in use.
    QString complete;
    int completeCount = 0;
    QStringList drop;
    QStringList create;
    QString insertState; // rebuild_from, rebuild_to, rows_done
    QString state;       // rebuild_from, rebuild_to, rows_done
    QString setRebuildFrom;
    QString restartRebuild; // rebuild_from, rebuild_to, rows_done
    QString setRowsDone;    // rows_done, where it was
    QString lastRow;        // max(rowid): the newest row of data, 0 when empty
    QString minutesOfRows;  // the minutes of the rows after one rowid up to another
    QString takeDirty;      // removes and returns up to a number of changed minutes
    QString countDirty;
    QString clearDirty;    // one minute
    QString nextStoredDay; // the first date of data on or after one
    QString deleteMinutes; // day, first and last minute
    QString deleteMinute;
    QString upsert; // day, minute, rows, then the series' 7 values
    // PostgreSQL: the upsert into the three series' tables of a level (%1, %2, %3) in one
    // statement, the values of each in turn; empty where each table takes its own.
    QString upsertSeries;
    // The minutes of the three series between two minutes of a day, each row led by its series.
    QString minutesOfSeries;
    QString rowCount;    // first and last day, first and last minute
    QString rowsPerDay;  // the same, one row per day that has any: day and its rows
    QString seriesOfDay; // day, first and last minute
    // first day, last day, then the first day and its first minute, the last day and its last minute
    QString seriesOfRange;
    // A step of the catch-up: its reads take no lock, its first write takes the write lock (on
    // SQLite failing at once, "database is locked", while another connection holds it or when one
    // wrote since these reads).
    QString beginCatchUp;
    // The summary's work inside the transaction that appends rows, undone alone when it fails.
    QString savepoint;
    QString rollbackToSavepoint;
    QString releaseSavepoint;
};

// PostgreSQL: the statements of the transaction that appends numbered rows, sent together through
// libpq's pipeline so that the transaction costs one round trip. Their parameters are libpq's
// numbered ones ($1, $2 …), each a value or an array literal; empty on SQLite.
struct PipelinedAppendSql
{
    // The summary's days, each an advisory lock held to the commit: a step of the summary's
    // rebuild takes its day's lock before it reads, so the two never interleave on a minute.
    // Sets the transaction's plan_cache_mode to generic plans as well. $1: the dates.
    QString lockDays;
    // Whether the rows' minutes may be folded into their stored summary (the minute current, with
    // no mark of a change by another writer, every stored row earlier than the new ones, no row
    // of the batch held already), kept in the transaction's setting quorvane.fold. $1: session,
    // $2: the first number, $3, $4, $5: each minute's date, start and first new time.
    QString foldCheck;
    // Inserts the rows numbered above the session's mark and raises the mark. $1: session, $2…$7:
    // numbers, dates, times and the three readings. Gives the rows inserted.
    QString insertRows;
    // Folds each minute's new rows into its stored summary, for the three series, where the fold
    // holds and table data has exactly the rows it counts. $1…$3: date, start and new rows of each
    // minute, then for each series its numbers, first, last, low, low_at, high and high_at.
    QString foldMinutes;
    // Keeps each hour of the rows, for the three series: the new rows of the hour folded into its
    // stored summary where the fold holds (the minutes folded, the hour's rows those of its
    // minutes, no mark of a change in the hour but the batch's own, no stored row of the hour
    // after the first new one), else the hour computed again from its minutes. $1…$3: date, start
    // and new rows of each hour, then for each series its seven values as for the minutes, then
    // the first new time and the number of the batch's minutes in the hour. Then removes the marks
    // of the minutes folded, given by their date and start after those; gives the marks removed.
    QString keepHours;
};

// The statements of the raw rows' retention (see LoggingStore::deleteRawRows()). A bound is a date
// and a time of day for table data (two parameters), a time for table reading as the engine binds
// it (one).
struct RetentionSql
{
    // Run once on the retention's connection: its commits are not waited for on the disk (a
    // delete lost to a power cut is done again by the next pass), so a step holds the write lock
    // for its work, not for a flush.
    QString session;
    // One row, true while the summary of table data does not count every row before a bound:
    // days still to build, or rows before it changed by another writer and not yet computed again.
    QString rowsBehind;
    // Removes up to a number of rows before a bound, oldest first (bound, number). SQLite keeps
    // the newest row whatever its date: the summary finds rows appended after the ones it counts
    // above the newest rowid, which a table emptied would give out again from 1.
    QString deleteRows;
    // PostgreSQL: the marks the triggers on data left for the minutes before a bound, those of the
    // deletes just done among them (empty on SQLite, whose rowid mark a delete of old rows leaves
    // as it is).
    QString clearRowMarks;
    // One row, true while the readings' summary does not count every reading before a bound.
    QString readingsBehind;
    // The first point (station, point) after one in key order.
    QString nextPoint;
    // Removes up to a number of a point's readings before a bound, oldest first (station, point,
    // bound, number).
    QString deleteReadings;
    // In the retention's transaction, first and before its commit: its deletes of readings leave no
    // mark for the readings' catch-up, as the store's own appends leave none.
    QString ownChangesStart;
    QString ownChangesEnd;
    // The date and time of the oldest row of data.
    QString oldestRow;
    // SQLite: the free pages, and a vacuum of up to a number of them (%1); empty on a server.
    QString freePages;
    QString incrementalVacuum;
    // SQLite: the file's vacuum mode, 2 when free pages can be given back.
    QString vacuumMode;
    QString checkpoint;
};

// How a connection is used, for the settings of its session.
struct SessionSettings
{
    bool reading = false;
    // How long an SQLite write waits for another writer's lock.
    int busyTimeoutMs = 1000;
    // Every wait of a statement bounded (the logger's connection).
    bool boundedWaits = false;
};

// Everything that differs between the two engines, in one place: the Qt driver, how a connection
// is pointed at the store and its session set up, the statement texts and the forms in which dates
// and times are bound and read back. Statements take every value as a positional parameter ("?"),
// never joined into the text.
struct SqlDialect
{
    StoreEngine engine;
    QString driver;
    // Where the rows go, for the operator: a file or a server.
    QString kind;

    // Names and declared types of the columns of table data in their order; no row when the
    // table is missing.
    QString tableColumns;
    QString createTable;
    // A row when an index on exactly (日期, 时间), in that order and whatever its name, serves
    // table data, so an existing store is never locked for a schema write it does not need and
    // an index made by another program is not doubled.
    QString indexExists;
    QString createIndex;
    // Run on a reading connection right after it opens, so the engine itself refuses any write;
    // empty where the connection is opened read-only instead (SQLite, by a connect option).
    QString readOnlySession;
    // Run on every connection, first.
    QStringList everySession;
    // Run on a logging connection of a file: WAL with full synchronous commits. A file that is
    // only read stays in the journal mode it was left in, since switching it to WAL writes it.
    QStringList loggingSession;

    // Appends a row with the date and time of its tick.
    QString insert;
    // Appended to the insert: the row's key in insertion order (SQLite's rowid, else 0), its
    // date and its time as stored.
    QString returningKey;

    // The marks of the logger's spool beside data: per session the highest row number that data
    // holds, read (and on a server locked) and set in the transaction that appends spooled rows.
    QString createSpoolMarks;
    QString spoolMark;    // session
    QString setSpoolMark; // session, number
    // Run on the logger's connection after it opens: every wait of a statement bounded.
    QStringList boundedSession;

    // The insertion order, the last key of every ordering (rows may share a date and a second).
    QString insertionOrder;
    // A bound date or time of day as the engine compares it with 日期 and 时间.
    QString dateParam;
    QString timeParam;
    // Common table expression days(d): every date from its first to its second parameter.
    QString daysOfRange;

    QString beginWrite;    // a transaction that holds the write lock from its start
    QString beginSnapshot; // a transaction whose reads all see one state
    QString commit;
    QString rollback;

    SummarySql summary;
    PipelinedAppendSql pipelined;
    RetentionSql retention;
    // In the summary's transactions: the write of the given day's minutes held to the commit
    // (PostgreSQL's advisory lock; empty where the write lock of the file serialises them).
    QString lockDay;

    // A writer that waits for the write lock polls it rather than queueing for it (SQLite's busy
    // wait is not fair): the summary's catch-up leaves the lock free between its steps as long
    // as it held it.
    bool pollingWriteLock = false;

    // What must hold before the driver is asked to open: a file to read must be there and hold
    // something, or a mistyped path would read as an empty store. Only looked at, never opened.
    Status checkBeforeOpen(const QString &path, const SessionSettings &settings) const;
    // Points a new connection at the file or the server and sets the driver's options.
    void configure(QSqlDatabase &db, const QString &path, const ServerAddress &address,
                   const SessionSettings &settings) const;
    // Run right after the connection opens, in order.
    QStringList sessionStatements(const SessionSettings &settings) const;
    // The failed statement found the store locked by another writer (SQLITE_BUSY or
    // SQLITE_LOCKED: another connection holds the file's write lock, or wrote since this
    // transaction's reads), so the same work may succeed when done again.
    bool lockedOut(const QSqlError &error) const;

    // Whether a column found in an existing table data can hold what this store writes and
    // compare it as the range query needs.
    bool acceptsColumnType(int column, const QString &declaredType) const;

    static const SqlDialect &of(StoreEngine engine);

    // Bound forms: "YYYY-MM-DD" and "HH:MM:SS", which sort as the dates and times they name, so
    // that SQLite's text columns compare them in time order and PostgreSQL casts them exactly.
    static QVariant dateValue(const QDate &date);
    static QVariant timeValue(const QTime &time);
    // Read back: PostgreSQL gives DATE and TIME values, SQLite the texts above.
    static QDate toDate(const QVariant &value);
    static QTime toTime(const QVariant &value);
    // A statement's "?" as libpq's numbered parameters ($1, $2, …), for the statements sent through
    // libpq itself; no column name or literal of this dialect's statements holds a "?".
    static QByteArray numberedParameters(const QString &text);
};

// The five columns of table data, in their order.
inline constexpr const char16_t *kDataColumns[] = {u"日期", u"时间", u"智能表电能kwh", u"数字表电能kwh",
                                                   u"温度℃"};
// The same as a select list, each name quoted.
QString dataColumnList();

} // namespace quorvane

#pragma once

#include "AlarmEvent.h"
#include "MinuteSummary.h"
#include "Reading.h"
#include "Result.h"

#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTime>

#include <functional>
#include <memory>
#include <optional>

namespace quorvane {

// One row of table data, as logged: the reading texts exactly as stored (the temperature with
// its leading space, a reading never received as an empty text).
struct MeasurementRow
{
    QDate date;
    QTime time;
    QString smartMeterKwh;
    QString digitalMeterKwh;
    QString temperatureC;
};

// One row as its texts leave the engine, UTF-8 bytes that stay valid only while the visit runs:
// the date as "yyyy-MM-dd", the time of day as "HH:mm:ss" (empty for a stored time that names no
// time of day), the readings exactly as stored (a reading never received empty). These are the
// texts MeasurementRow's values print as, without making a QString, a QDate or a QTime of them.
struct RowTexts
{
    QByteArrayView date;
    QByteArrayView time;
    QByteArrayView smartMeterKwh;
    QByteArrayView digitalMeterKwh;
    QByteArrayView temperatureC;
};

// A row of the logger's spool: numbered in the session (one run of the logger) that spooled it,
// so that the store can tell a row it already holds from one it does not.
struct SpooledRow
{
    QString session;
    qint64 number = 0;
    MeasurementRow row;
};

// What appendNew() did with the rows it was offered.
struct NewRows
{
    qsizetype added = 0;
    // Rows whose date and time table data held already, left out.
    qsizetype alreadyThere = 0;
};

// A reading as table reading keeps it: the station's name beside the point, so that one server can
// hold the readings of several stations.
struct StationReading
{
    QString station;
    Reading reading;

    friend bool operator==(const StationReading &, const StationReading &) = default;
};

// The longest station or point name the store takes, in characters.
constexpr qsizetype kMostNameChars = 256;

// The times a reading may carry, as both engines hold them: from 0001-01-01 to 9999-12-31 (UTC).
constexpr qint64 kEarliestReadingMs = -62135596800000;
constexpr qint64 kLatestReadingMs = 253402300799999;

// A reading the store can keep: a time from kEarliestReadingMs to kLatestReadingMs, a finite value, a station
// and a point named in at most kMostNameChars characters, none of them NUL. Another is never offered to the
// store, where it would fail its batch again at every attempt.
bool isStorableReading(const StationReading &reading);

// The steps of the readings' summary: minutes and hours of Unix time (UTC).
enum class ReadingStep
{
    Minute,
    Hour,
};

// One point's readings over one step: how many, the lowest and highest value, and the values and
// times of the earliest and latest of them.
struct ReadingRun
{
    qint64 startMs = 0;
    qint64 count = 0;
    double low = 0;
    double high = 0;
    double first = 0;
    double last = 0;
    qint64 firstAtMs = 0;
    qint64 lastAtMs = 0;

    friend bool operator==(const ReadingRun &, const ReadingRun &) = default;
};

// The most readings or summary steps one read hands back, whatever limit it is given.
constexpr int kMostReadingsRead = 100000;

// The selection of the range pickers: every day from startDate to endDate (both included) and,
// on each of them, the times of day from startTime to endTime (both included).
struct TimeRange
{
    QDate startDate;
    QDate endDate;
    QTime startTime;
    QTime endTime;

    // No row can qualify: start date after end date or start time after end time.
    bool selectsNothing() const;
};

// What a step of the raw rows' retention did.
struct RetentionStep
{
    qint64 rows = 0;     // of table data removed
    qint64 readings = 0; // of table reading removed
    // Every raw row before the bound is gone (as far as the summary let the step remove them).
    bool finished = false;
    // The summary did not yet count every row (or reading) before the bound: those were kept.
    bool waitedForSummary = false;
};

// What a connection is for. A logging connection makes the file, table data and its index when
// they are missing; a reading one (an export, a report) takes the store as it finds it and writes
// nothing to it: a missing or empty file, or one without table data, is an error.
enum class StoreAccess
{
    Logging,
    Reading,
};

class MeasurementStore;

// One connection to the measurement store, table data in an embedded SQLite file or on a
// PostgreSQL server, as both its faces see it: the logging face (LoggingStore) and the reading
// face (ReadingStore). A connection belongs to the thread that uses it; clone() gives another
// connection to the same store for another thread.
class StoreConnection
{
public:
    virtual ~StoreConnection() = default;

    // Where the rows go, for messages: the file path, or host:port/dbname of the server (never
    // a password).
    virtual QString location() const = 0;
    // "文件" for a file, "服务器" for a server: where a failure happened, for the operator.
    virtual QString kind() const = 0;
    // Another connection to the same store, with the same access and settings; each caller keeps
    // of it the face it needs.
    virtual std::unique_ptr<MeasurementStore> clone() const = 0;

    // Opens the connection (reopening a broken one). For logging it creates the file, table data
    // and its index on (日期, 时间) when they are missing (an index on those two columns under
    // another name serves); for reading it creates nothing. A table data whose columns do not
    // match is an error, never rewritten.
    virtual Status open() = 0;
    virtual void close() = 0;
    // Bounds every wait of the connection (a statement, a lock) to a few seconds, and names the
    // connection for the server's activity view: for the logger, and for a reader that must answer
    // its client in time. The next open applies it.
    virtual void setBoundedWaits() {}
};

// What the logger needs of the store: rows appended with the date and time of their tick, and the
// place of its spool.
class LoggingStore : public virtual StoreConnection
{
public:
    // Appends one row with the date and time it carries (those of its tick, to the second). The
    // engine's own clock is never asked: a server in another time zone, or one that answers late,
    // would give a row the wrong second.
    virtual Status append(const MeasurementRow &row) = 0;
    // Appends rows that waited while the store was down, each with the date and time of its own
    // tick (MeasurementRow::date and ::time), in order and all or none: a failure leaves none of
    // them written, so they can be offered again without doubling any. The engines do it in one
    // transaction; this fallback appends one row at a time and so holds the promise only for a
    // single row.
    virtual Status appendWaiting(const QList<MeasurementRow> &rows);
    // Appends numbered rows in one transaction, in order, all or none. The same transaction keeps,
    // per session, the highest number the store holds (table data_spool beside data) and skips every
    // row at or below it: a row offered again after a commit whose reply was lost is not doubled.
    // Each row keeps the date and time it carries. The number of rows appended.
    virtual Result<qsizetype> appendNumbered(const QList<SpooledRow> &rows) = 0;
    // The file where the logger keeps rows the store does not take yet: beside an SQLite file (in
    // the station's state folder when the file's folder cannot be written), in the station's state
    // folder for a server, so a restart finds it.
    virtual QString spoolPath() const = 0;
    // Spools of the same store under other names (an earlier version's, or the other place of a
    // file's spool) that exist: the logger takes their rows into its own at its start.
    virtual QStringList otherSpoolPaths() const { return {}; }
    // The same for the readings' spools (see MeasurementLogger::readingSpoolPath()): the logger
    // stores their readings before its own.
    virtual QStringList otherReadingSpoolPaths() const { return {}; }

    // Appends readings to table reading in one transaction, all or none, with their own times,
    // and keeps their summary per minute and hour in it. A reading the table holds already (the
    // same station, point and time) is skipped, so readings offered again after a commit whose
    // reply was lost are stored once. The number of readings newly stored. This fallback keeps
    // no readings.
    virtual Result<qsizetype> appendReadings(const QList<StationReading> &readings);
    // Appends alarm events to table alarm_event (made when missing) in one transaction, all or
    // none, each with its own time. An event the table holds already (the same station, alarm,
    // time and state) is skipped, so events offered again after a lost commit reply are stored
    // once. The number newly stored. This fallback keeps none and says so.
    virtual Result<qsizetype> appendAlarmEvents(const QList<AlarmEvent> &events);
    // A station's events: the last perAlarm of each alarm and the latest of all, newest first;
    // none while table alarm_event is missing. This fallback holds none.
    virtual Result<QList<AlarmEvent>> alarmEvents(const QString &station, int perAlarm, int latest);

    // One short transaction of the raw rows' retention: removes at most `most` rows of table data
    // dated before `before` (their local date and time) and at most `most` readings of table
    // reading taken before it, oldest first, while their minutes and hours stay in the summary as
    // they are (it is kept for ever). Where the summary does not yet count every row before
    // `before` (being built, or behind a change another writer made), nothing is removed and the
    // step says so. This fallback keeps everything.
    virtual Result<RetentionStep> deleteRawRows(const QDateTime &before, qint64 most);
    // Gives up to `pages` of the file's free pages back to the file system (SQLite's incremental
    // vacuum); the free pages left that a vacuum can give back. A server reuses its space itself
    // (autovacuum): none.
    virtual Result<qint64> giveBackSpace(qint64 pages);
    // Appends, in one transaction and in order, each row whose date and time table data does not
    // hold yet (a row earlier in the same call counts as held), for rows taken in from another
    // program: such a row is the same second as one already there, never a second reading of it.
    // Their summary is left to catchUpSummary(). This fallback takes none.
    virtual Result<NewRows> appendNew(const QList<MeasurementRow> &rows);
};

// What the views and outputs need of the store: the rows of a range counted, paged and streamed,
// and the summary a chart draws from.
class ReadingStore : public virtual StoreConnection
{
public:
    // Reads, all in time order (日期, 时间, then insertion order).
    virtual Result<qint64> countRows(const TimeRange &range) = 0;
    // The number of qualifying rows of each day of the range that has any, in date order.
    virtual Result<QList<QPair<QDate, qint64>>> countPerDay(const TimeRange &range) = 0;
    // Up to limit rows of one day of the range, starting at the offset-th qualifying row of
    // that day.
    virtual Result<QList<MeasurementRow>> fetchDay(const TimeRange &range, const QDate &day, qint64 offset,
                                                   int limit) = 0;
    // Streams every qualifying row in order to visit, without holding them; visit returns false
    // to stop early. A failure on a store error (not on an early stop). The connection is busy
    // with the stream meanwhile: visit must not call this store (a clone serves).
    virtual Status forEachRow(const TimeRange &range,
                              const std::function<bool(const MeasurementRow &)> &visit) = 0;
    // The same rows as their texts (see RowTexts), for writers of text such as the CSV export.
    // This fallback prints each MeasurementRow; the engines hand their own bytes over.
    virtual Status forEachRowText(const TimeRange &range, const std::function<bool(const RowTexts &)> &visit);

    // The summary beside table data, per minute and per hour (the row count and, for each series,
    // the first, last, lowest and highest number), which a chart of a long range draws from.
    // Appending keeps it; this brings it up to date with rows that reached table data behind the
    // store's back (from another program, or from a version without it), building it whole the
    // first time. progress gets the steps done and to do and returns false to stop. True when the
    // summary is current afterwards, false when stopped; a failure when it cannot be kept here (a
    // store opened read-only, say). Unless true, it must not be read.
    virtual Result<bool> catchUpSummary(const std::function<bool(qint64 done, qint64 total)> &progress) = 0;
    // Reads of the summary at a level: its rows of the days of whole and of the minutes (or hours)
    // that start from its startTime to its endTime, as the table of a series holds them...
    virtual Result<qint64> summaryRowCount(const TimeRange &whole, SummarySeries series,
                                           SummaryLevel level) = 0;
    // ... the rows of those minutes (or hours) of each day that has any, in date order ...
    virtual Result<QList<QPair<QDate, qint64>>> summaryRowsPerDay(const TimeRange &whole,
                                                                  SummaryLevel level) = 0;
    // ... and one series of those minutes (or hours) of one day, in time order.
    virtual Result<QList<MinuteRun>> summaryOfDay(const QDate &day, const QTime &first, const QTime &last,
                                                  SummarySeries series, SummaryLevel level) = 0;
    // ... and the same of a range of days in one read: on firstDay from first on, on lastDay up to
    // last, the days between whole, in time order. Here a summaryOfDay() per day.
    virtual Result<QList<DayRun>> summaryOfRange(const QDate &firstDay, const QTime &first,
                                                 const QDate &lastDay, const QTime &last,
                                                 SummarySeries series, SummaryLevel level);

    // A station's readings of one point from fromMs up to (not including) toMs, in time order, at
    // most limit of them (and never more than kMostReadingsRead). A store without table reading
    // holds none.
    virtual Result<QList<Reading>> readingsOf(const QString &station, const QString &point, qint64 fromMs,
                                              qint64 toMs, int limit);
    // The summary of those readings per minute or hour: the steps starting from fromMs up to
    // (not including) toMs that hold any, in time order, at most limit of them.
    virtual Result<QList<ReadingRun>> readingSummary(const QString &station, const QString &point,
                                                     qint64 fromMs, qint64 toMs, ReadingStep step, int limit);
    // Brings that summary up to date with readings that reached table reading behind the store's
    // back (another program's, an older version's, a restore's), or were changed or removed there,
    // building it whole where it cannot say which readings it counts; progress as for
    // catchUpSummary(). True when it is current afterwards (a store without table reading has
    // nothing to catch up), false when stopped. This fallback has nothing to do.
    virtual Result<bool>
    catchUpReadingSummary(const std::function<bool(qint64 done, qint64 total)> &progress);

    // The local date and time of the oldest row of table data: before it raw rows are gone (the
    // retention removed them, or none were logged), and a view of those times reads the summary.
    // Nothing when table data is empty.
    virtual Result<std::optional<QDateTime>> rawKeptFrom();

    // Every read until endSnapshot() sees the store as it was at the first of them, so a count and
    // the rows read after it agree while rows are logged meanwhile.
    virtual Status beginSnapshot() = 0;
    virtual void endSnapshot() = 0;
};

// The measurement store with both faces, as a store is made: the station hands the logging face to
// its logger and the reading face to its views and outputs, each a connection of its own.
class MeasurementStore : public LoggingStore, public ReadingStore
{
public:
    // The store named on the command line: "postgresql://user@host:port/dbname" for a server,
    // else an SQLite file path (the default file is resolved by the caller, see defaultFile()).
    // Fails for a text that names no usable store. Every connection cloned from it has the same
    // access.
    static Result<std::unique_ptr<MeasurementStore>> create(const QString &database,
                                                            StoreAccess access = StoreAccess::Logging);
    // The default SQLite file: text.db in the folder of the executable, or in the user's data
    // folder when that one is not writable (see defaultStoreFile()). Only known once the
    // application object exists (a failure before, or when no folder can be had).
    static Result<QString> defaultFile();
};

// The texts a MeasurementRow prints as (see RowTexts), handed to visit: for a reader whose engine
// gives no bytes of its own.
bool visitAsTexts(const MeasurementRow &row, const std::function<bool(const RowTexts &)> &visit);

// A snapshot of the store for the reads of one scope: begin() starts it, and it ends with the
// scope however the reads end.
class StoreSnapshot
{
public:
    explicit StoreSnapshot(ReadingStore &store)
        : m_store(store)
    {}
    ~StoreSnapshot()
    {
        if (m_begun)
            m_store.endSnapshot();
    }
    StoreSnapshot(const StoreSnapshot &) = delete;
    StoreSnapshot &operator=(const StoreSnapshot &) = delete;

    Status begin()
    {
        Status begun = m_store.beginSnapshot();
        m_begun = begun.ok();
        return begun;
    }

private:
    ReadingStore &m_store;
    bool m_begun = false;
};

// A new connection to the station's store, or the reason none could be made (an address the
// driver refuses, a path that became a folder).
using MadeStore = Result<std::unique_ptr<MeasurementStore>>;
// Makes a new connection to the station's store; it need not be open: each view opens it on the
// thread that uses it.
using StoreFactory = std::function<MadeStore()>;

} // namespace quorvane

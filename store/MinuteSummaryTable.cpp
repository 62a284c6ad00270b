/*
 * Keeps the minute and hour tables in step with the logged rows, on SQLite and PostgreSQL.
 * attach() takes over a complete summary or creates an empty one whose state row names the days to
 * build. From then on rowsAppended() redoes the touched minutes along with new rows, while
 * catchUp() works through what is left in short transactions: first the days to rebuild, then rows
 * or marks not yet done. Both go from rows to minutes to hours. The methods share m_undo, which
 * tells run() what to roll back when a statement fails, so a caller can return at once.
 */
#include "MinuteSummaryTable.h"

#include "MeasurementStore.h"
#include "RangeQuery.h"
#include "SqlMeasurementStore.h"
#include "StoreLog.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <thread>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a catch-up step may read and write. On SQLite the logger's row waits for the write
// lock at most its busy timeout (1 s), polling it ever less often: a step takes the lock only
// for its writes, well inside that, and leaves it free afterwards (its pause and the next step's
// reads) at least as long as it held it, since SQLite's busy wait is not fair and a step that took
// the lock again at once could keep a waiting writer out.
constexpr auto kStepTime = milliseconds(25);
// A step on SQLite pauses at least this long, even when its reads outlasted its writes.
constexpr auto kLeastPause = milliseconds(2);
// A step whose writes found the file locked is done again from its reads, after a pause; so many
// times running, and the catch-up gives up until its next call.
constexpr int kLockedRetries = 500;
// Longer than the usual least pause, to give the other writer time to finish: 500 retries wait at
// least 2.5 seconds in all.
constexpr auto kLockedPause = milliseconds(5);
// The bounds of the rowids a step reads on SQLite; changed minutes a step takes on PostgreSQL.
constexpr qint64 kFewestRowsPerStep = 60;
// m_rowsPerStep doubles and halves within these two bounds, by the time the step before took.
constexpr qint64 kMostRowsPerStep = 20000;
constexpr int kMarksPerStep = 500;
constexpr int kMinutesPerDay = 1440;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// 14:05:00 gives 14:05:59, the last second of the minute and not the first of the next, so
// neighbouring ranges do not share a row.
QTime minuteEnd(const QTime &minute)
{
    return minute.addSecs(59);
}

TimeRange wholeDay(const QDate &day)
{
    return {day, day, QTime(0, 0, 0), QTime(23, 59, 59)};
}

// SQLITE_BUSY or SQLITE_LOCKED: another connection holds the file's write lock, or wrote since
// this transaction's reads.
bool lockedOut(const SqlDialect &dialect, const QSqlError &error)
{
    if (dialect.engine != StoreEngine::Sqlite)
        return false;
    // The low byte is the primary result code; the higher bits tell its variants apart.
    // SQLITE_BUSY_SNAPSHOT, 517, is 5 after the mask and so counts as SQLITE_BUSY.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

} // namespace

MinuteSummaryTable::MinuteSummaryTable(const SqlDialect &dialect)
    : m_dialect(dialect)
{}

// Runs one statement and, when it fails, also undoes the work around it: back to the savepoint if
// one is open, else the whole transaction. A caller that gets false has nothing left to roll back.
// The result is read through query.m_query, which points either to the query's own statement or to
// a cached one; running the same text with values again ends the earlier result.
bool MinuteSummaryTable::run(Statement &query, const QString &text, const QVariantList &values,
                             QString *error)
{
    // The earlier result is closed first: on SQLite a SELECT still being read can make a later
    // DROP TABLE fail as locked.
    query.finish();
    query.m_query = nullptr;
    if (values.isEmpty()) {
        // Statements without parameters run as they stand: PostgreSQL prepares no SET or DDL.
        query.m_own.emplace(m_db);
        query.m_own->setForwardOnly(true);
        if (query.m_own->exec(text)) {
            query.m_query = &*query.m_own;
            return true;
        }
        setError(error, sqlErrorText(query.m_own->lastError()));
        // catchUp() reads m_busy to tell a lost race for the lock, which is worth another try,
        // from any other error.
        m_busy = lockedOut(m_dialect, query.m_own->lastError());
    } else {
        // Each statement is prepared once per connection: a logged row runs a dozen of them, and
        // on PostgreSQL preparing anew would cost two more round trips each.
        auto cached = m_statements.find(text);
        // The key is the text with its table names already filled in, so one template gives a
        // prepared statement for each table it is used on.
        if (cached == m_statements.end()) {
            auto prepared = std::make_unique<QSqlQuery>(m_db);
            prepared->setForwardOnly(true);
            if (prepared->prepare(text))
                cached = m_statements.emplace(text, std::move(prepared)).first;
            else
                setError(error, sqlErrorText(prepared->lastError()));
        }
        if (cached != m_statements.end()) {
            QSqlQuery &statement = *cached->second;
            for (qsizetype i = 0; i < values.size(); ++i)
                statement.bindValue(int(i), values.at(i));
            if (statement.exec()) {
                query.m_query = &statement;
                return true;
            }
            setError(error, sqlErrorText(statement.lastError()));
            m_busy = lockedOut(m_dialect, statement.lastError());
            m_statements.erase(cached); // prepared against a table that may be gone
        }
    }
    // Only back to the savepoint, so whatever the connection wrote before it stays and the outer
    // transaction remains open.
    if (m_undo == Undo::Savepoint) {
        QSqlQuery(m_db).exec(u"ROLLBACK TO data_minute"_s);
        m_undo = Undo::Transaction;
    } else if (m_undo == Undo::Transaction) {
        rollback();
    }
    return false;
}

// Reads nine columns in the order minute, rows, numbers, first, last, low, lowAt, high, highAt,
// beginning at the given one: recomputeHour() passes 1 because its column 0 holds the series.
// Where numbers is 0, the values after it mean nothing.
MinuteRun MinuteSummaryTable::runFrom(const Statement &query, int first)
{
    MinuteRun run;
    run.minute = SqlDialect::toTime(query.value(first));
    run.rows = query.value(first + 1).toLongLong();
    run.values.numbers = query.value(first + 2).toLongLong();
    run.values.first = query.value(first + 3).toDouble();
    run.values.last = query.value(first + 4).toDouble();
    run.values.low = query.value(first + 5).toDouble();
    run.values.lowAt = query.value(first + 6).toLongLong();
    run.values.high = query.value(first + 7).toDouble();
    run.values.highAt = query.value(first + 8).toLongLong();
    return run;
}

// m_undo is set only once the transaction is open, so a failed BEGIN leaves nothing for a later
// rollback() to do.
bool MinuteSummaryTable::begin(QString *error, const QString &statement)
{
    QSqlQuery query(m_db);
    if (!query.exec(statement)) {
        setError(error, sqlErrorText(query.lastError()));
        return false;
    }
    m_undo = Undo::Transaction;
    return true;
}

// Fills the table name of each series into the text's placeholder and runs it with the same
// values. It stops at the first failure, by which time run() has undone the series before it.
bool MinuteSummaryTable::forEachSeries(SummaryLevel level, const QString &text, const QVariantList &values,
                                       QString *error)
{
    Statement query;
    for (int series = 0; series < kSummarySeriesCount; ++series) {
        if (!run(query, text.arg(summaryTable(level, SummarySeries(series))), values, error))
            return false;
    }
    return true;
}

bool MinuteSummaryTable::commit(QString *error)
{
    QSqlQuery query(m_db);
    const bool ok = query.exec(u"COMMIT"_s);
    if (!ok)
        setError(error, sqlErrorText(query.lastError()));
    m_undo = Undo::Nothing;
    // On SQLite a COMMIT that fails can leave the transaction open, and the next BEGIN would then
    // be refused.
    if (!ok)
        QSqlQuery(m_db).exec(u"ROLLBACK"_s);
    return ok;
}

void MinuteSummaryTable::rollback()
{
    // A failed run() has already rolled back and set Nothing, so a second call on the way out does
    // nothing.
    if (m_undo == Undo::Nothing)
        return;
    m_undo = Undo::Nothing;
    QSqlQuery(m_db).exec(u"ROLLBACK"_s);
}

// Takes the summary as it stands only if all its parts are counted and its state row can be read;
// otherwise creates it anew. If that fails too, m_available stays false, the reason is kept for
// catchUp() to report, and rowsAppended() does nothing.
void MinuteSummaryTable::attach(const QSqlDatabase &db)
{
    // The prepared statements belong to the old connection and must go before it is replaced.
    m_statements.clear();
    m_db = db;
    m_available = false;
    QString why;
    Statement query;
    bool complete = false;
    if (run(query, m_dialect.summary.complete, {}, &why) && query.next())
        complete = query.value(0).toInt() == m_dialect.summary.completeCount;
    query.finish();
    if (complete) {
        const auto state = readState(&why);
        complete = state.has_value();
    }
    if (!complete && !create(&why)) {
        m_reason = why;
        qCDebug(lcStore) << "minute summary unavailable:" << why;
        return;
    }
    m_available = true;
    m_reason.clear();
}

void MinuteSummaryTable::detach()
{
    m_statements.clear();
    m_db = QSqlDatabase();
    m_available = false;
}

// Drops and creates in one transaction, so a failure part way brings back what was there. Where
// run() fails it has rolled back by itself; an empty result does not do so, hence the explicit
// rollback() calls.
bool MinuteSummaryTable::create(QString *error)
{
    if (!begin(error))
        return false;
    Statement query;
    // Whatever part is left of an incomplete summary goes: it cannot say which rows it holds.
    for (const QString &statement : m_dialect.summary.drop + m_dialect.summary.create) {
        if (!run(query, statement, {}, error))
            return false;
    }
    // Every day already stored is built from its rows by the catch-up. On SQLite the rowids up to
    // the newest now are covered by that; rows appended from here on are found above it.
    if (!run(query, RangeQuery(m_dialect, wholeDay(QDate::currentDate())).storedDates().text, {}, error))
        return false;
    if (!query.next()) {
        rollback();
        return false;
    }
    const QDate first = SqlDialect::toDate(query.value(0));
    const QDate last = SqlDialect::toDate(query.value(1));
    query.finish();
    // Stays 0 where the dialect has no lastRow statement; the catch-up on PostgreSQL goes by marks
    // and not by row numbers.
    qint64 newest = 0;
    if (!m_dialect.summary.lastRow.isEmpty()) {
        if (!run(query, m_dialect.summary.lastRow, {}, error))
            return false;
        if (!query.next()) {
            rollback();
            return false;
        }
        newest = query.value(0).toLongLong();
        query.finish();
    }
    // An empty store has no first or last day. NULL dates then go into the state row, and
    // readState() takes them as no rebuild at all.
    const bool days = first.isValid() && last.isValid() && first <= last;
    if (!run(query, m_dialect.summary.insertState,
             {days ? SqlDialect::dateValue(first) : QVariant(QMetaType(QMetaType::QString)),
              days ? SqlDialect::dateValue(last) : QVariant(QMetaType(QMetaType::QString)),
              QVariant::fromValue(newest)},
             error))
        return false;
    return commit(error);
}

std::optional<MinuteSummaryTable::State> MinuteSummaryTable::readState(QString *error)
{
    Statement query;
    if (!run(query, m_dialect.summary.state, {}, error))
        return std::nullopt;
    if (!query.next()) {
        setError(error, u"data_minute_state 没有记录"_s);
        return std::nullopt;
    }
    State state;
    state.rebuildFrom = SqlDialect::toDate(query.value(0));
    state.rebuildTo = SqlDialect::toDate(query.value(1));
    state.rowsDone = query.value(2).toLongLong();
    // An unusable range becomes two invalid dates, so callers need only test rebuildFrom to know
    // whether days are left to build.
    if (!state.rebuildFrom.isValid() || !state.rebuildTo.isValid() || state.rebuildFrom > state.rebuildTo)
        state.rebuildFrom = state.rebuildTo = QDate();
    return state;
}

namespace {

// The order must match the placeholders of the upsert statements, ten values for each series. A
// minute whose rows hold no number is stored too, with its row count and numbers at 0, so that
// positions in later minutes still come out right.
QVariantList upsertValues(const QDate &day, const MinuteRun &run)
{
    const SeriesMinute &s = run.values;
    return {SqlDialect::dateValue(day),
            SqlDialect::timeValue(run.minute),
            QVariant::fromValue(run.rows),
            QVariant::fromValue(s.numbers),
            s.first,
            s.last,
            s.low,
            QVariant::fromValue(s.lowAt),
            s.high,
            QVariant::fromValue(s.highAt)};
}

} // namespace

// Each series gets the same row count, since rows are counted whether or not their reading is a
// number. recomputeHour() relies on this.
bool MinuteSummaryTable::store(const MinuteSummary &minute, QString *error)
{
    std::array<MinuteRun, kSummarySeriesCount> runs;
    for (int series = 0; series < kSummarySeriesCount; ++series)
        runs[series] = {minute.minute, minute.rows, minute.series[series]};
    return store(SummaryLevel::Minute, minute.day, runs, error);
}

bool MinuteSummaryTable::store(SummaryLevel level, const QDate &day,
                               const std::array<MinuteRun, kSummarySeriesCount> &runs, QString *error)
{
    Statement query;
    // Where the dialect has a statement for all three tables, one call carries the 30 values;
    // otherwise each table gets its own statement.
    if (!m_dialect.summary.upsertSeries.isEmpty()) {
        QVariantList values;
        for (const MinuteRun &run : runs)
            values << upsertValues(day, run);
        return this->run(query,
                         m_dialect.summary.upsertSeries.arg(summaryTable(level, SummarySeries::SmartMeter),
                                                            summaryTable(level, SummarySeries::DigitalMeter),
                                                            summaryTable(level, SummarySeries::Temperature)),
                         values, error);
    }
    for (int series = 0; series < kSummarySeriesCount; ++series) {
        if (!this->run(query, m_dialect.summary.upsert.arg(summaryTable(level, SummarySeries(series))),
                       upsertValues(day, runs[series]), error))
            return false;
    }
    return true;
}

// Makes an hour from its stored minutes, inside the caller's transaction, so minutes just written
// are seen. The upper bound is the start of the last minute: 14:00 gives 14:59:00, and 23:00 gives
// 23:59:00 without wrapping past midnight.
bool MinuteSummaryTable::recomputeHour(const QDate &day, const QTime &hour, QString *error)
{
    const QVariant date = SqlDialect::dateValue(day), from = SqlDialect::timeValue(hour),
                   to = SqlDialect::timeValue(hour.addSecs(59 * 60));
    Statement query;
    if (!run(query,
             m_dialect.summary.minutesOfSeries.arg(
                 summaryTable(SummaryLevel::Minute, SummarySeries::SmartMeter),
                 summaryTable(SummaryLevel::Minute, SummarySeries::DigitalMeter),
                 summaryTable(SummaryLevel::Minute, SummarySeries::Temperature)),
             {date, from, to, date, from, to, date, from, to}, error))
        return false;
    std::array<QList<MinuteRun>, kSummarySeriesCount> minutes;
    while (query.next()) {
        // Minutes are appended as they come, so combineRuns() depends on the statement giving each
        // series in time order.
        const int series = query.value(0).toInt();
        if (series >= 0 && series < kSummarySeriesCount)
            minutes[series].append(runFrom(query, 1));
    }
    query.finish();
    std::array<MinuteRun, kSummarySeriesCount> hours;
    for (int series = 0; series < kSummarySeriesCount; ++series)
        hours[series] = combineRuns(minutes[series], hour);
    // All series carry the same row count, so the first speaks for the others. With no minutes
    // left, the hour is deleted rather than stored empty.
    if (hours[0].rows > 0)
        return store(SummaryLevel::Hour, day, hours, error);
    return forEachSeries(SummaryLevel::Hour, m_dialect.summary.deleteMinute, {date, from}, error);
}

// Builds the given minutes anew from all their rows instead of adding to the stored figures, so
// doing one twice gives the same result and a minute whose rows are gone is noticed. All row reads
// come before the first write here, which keeps the time under SQLite's write lock short.
bool MinuteSummaryTable::recomputeMinutes(const QList<QPair<QDate, QTime>> &minutes, QString *error)
{
    QSet<QPair<QDate, QTime>> seen;
    QList<QPair<QDate, QTime>> asked;
    QList<MinuteSummary> found;
    for (const auto &[day, minute] : minutes) {
        if (!day.isValid() || !minute.isValid() || seen.contains({day, minute}))
            continue;
        seen.insert({day, minute});
        asked.append({day, minute});
        const auto summary = summarise(day, minute, minuteEnd(minute), error);
        if (!summary)
            return false;
        found += *summary;
    }
    writesStart();
    return storeMinutes(asked, found, error);
}

bool MinuteSummaryTable::storeMinutes(const QList<QPair<QDate, QTime>> &minutes,
                                      const QList<MinuteSummary> &found, QString *error)
{
    QSet<QPair<QDate, QTime>> stored, hoursDone;
    for (const MinuteSummary &minute : found) {
        if (!store(minute, error))
            return false;
        stored.insert({minute.day, minute.minute});
    }
    QList<QPair<QDate, QTime>> hours;
    for (const auto &[day, minute] : minutes) {
        // A minute that was asked for but has no rows: an older summary of it must not stay.
        if (!stored.contains({day, minute}) &&
            !forEachSeries(SummaryLevel::Minute, m_dialect.summary.deleteMinute,
                           {SqlDialect::dateValue(day), SqlDialect::timeValue(minute)}, error))
            return false;
        // Minutes 14:05 and 14:06 share the hour 14:00, which is then computed once.
        if (!hoursDone.contains({day, hourOf(minute)})) {
            hoursDone.insert({day, hourOf(minute)});
            hours.append({day, hourOf(minute)});
        }
    }
    // Each hour from its minutes, once they are all done.
    for (const auto &[day, hour] : std::as_const(hours)) {
        if (!recomputeHour(day, hour, error))
            return false;
    }
    return true;
}

// Returns only minutes that have rows: an empty list means there were none, nullopt that the query
// failed. The accumulator depends on the rows coming in time order.
std::optional<QList<MinuteSummary>> MinuteSummaryTable::summarise(const QDate &day, const QTime &from,
                                                                  const QTime &to, QString *error)
{
    const BoundStatement rows = RangeQuery(m_dialect, {day, day, from, to}).day(day);
    Statement query;
    if (!run(query, rows.text, rows.values, error))
        return std::nullopt;
    QList<MinuteSummary> minutes;
    MinuteAccumulator accumulator([&](const MinuteSummary &done) { minutes.append(done); });
    MeasurementRow row;
    // The date is not read from the result, since the query covers this one day.
    row.date = day;
    while (query.next()) {
        row.time = SqlDialect::toTime(query.value(1));
        row.smartMeterKwh = query.value(2).toString();
        row.digitalMeterKwh = query.value(3).toString();
        row.temperatureC = query.value(4).toString();
        accumulator.add(row);
    }
    query.finish();
    // The last minute has no row after it that would close it.
    accumulator.finish();
    return minutes;
}

// Brings the summary up to date together with new rows. A failure is only logged: the savepoint
// confines it to the summary, so the rows stay and the catch-up still finds the work to do. On
// SQLite, rows with keys 101 to 103 move rows_done to 103 only if it stood at 100.
void MinuteSummaryTable::rowsAppended(const QList<AppendedRow> &rows)
{
    if (!m_available || rows.isEmpty())
        return;
    if (!QSqlQuery(m_db).exec(u"SAVEPOINT data_minute"_s))
        return;
    Statement query;
    m_undo = Undo::Savepoint;
    QString why;
    QList<QPair<QDate, QTime>> minutes;
    for (const AppendedRow &row : rows) {
        // Only neighbouring repeats are dropped here, which is enough for rows logged in order;
        // recomputeMinutes() drops the others.
        const QPair<QDate, QTime> minute{row.date, minuteOf(row.time)};
        if (minutes.isEmpty() || minutes.last() != minute)
            minutes.append(minute);
    }
    bool ok = recomputeMinutes(minutes, &why);
    if (ok && m_dialect.engine == StoreEngine::Postgres) {
        // The marks go after their minutes are stored and under the same savepoint. If clearing
        // one fails, the marks and the old figures both come back.
        for (const auto &[day, minute] : std::as_const(minutes)) {
            ok = day.isValid() && minute.isValid()
                     ? run(query, m_dialect.summary.clearDirty,
                           {SqlDialect::dateValue(day), SqlDialect::timeValue(minute)}, &why)
                     : true;
            if (!ok)
                break;
        }
    }
    // The rows follow the newest done only when nothing was appended between: otherwise the
    // catch-up still has rows below them to do.
    if (ok && m_dialect.engine == StoreEngine::Sqlite)
        ok = run(query, m_dialect.summary.setRowsDone,
                 {QVariant::fromValue(rows.last().key), QVariant::fromValue(rows.first().key - 1)}, &why);
    if (!ok) {
        qCDebug(lcStore) << "minute summary not kept with the appended rows:" << why;
        if (m_undo == Undo::Savepoint)
            QSqlQuery(m_db).exec(u"ROLLBACK TO data_minute"_s);
    }
    m_undo = Undo::Nothing;
    // Needed after a failure too, since ROLLBACK TO undoes the changes but leaves the savepoint
    // itself in place.
    QSqlQuery(m_db).exec(u"RELEASE data_minute"_s);
}

// The moment from which catchUp() counts the write lock as held. Call it right before the first
// write of a step.
void MinuteSummaryTable::writesStart()
{
    m_writesStarted = Clock::now();
}

// Builds one span of one day, or closes the rebuild when no day is left. The next stored day is
// looked up rather than counted to, so a gap between days costs no steps of its own.
bool MinuteSummaryTable::rebuildNextSpan(const State &state, QString *error)
{
    Statement query;
    if (!run(query, m_dialect.summary.nextStoredDay, {SqlDialect::dateValue(state.rebuildFrom)}, error))
        return false;
    const QDate day = query.next() ? SqlDialect::toDate(query.value(0)) : QDate();
    query.finish();
    const bool dayToBuild = day.isValid() && day <= state.rebuildTo;
    if (dayToBuild) {
        // A day left half built by another connection is built again from its first minute.
        if (day != m_rebuildDay) {
            m_rebuildDay = day;
            m_rebuildMinute = 0;
        }
        const int first = m_rebuildMinute;
        // From minute 1400 with a span of 60, last is min(1460, 1440) - 1 = 1439, so the range
        // runs from 23:20:00 to 23:59:59 and does not reach into the next day.
        const int last = std::min(first + m_spanMinutes, kMinutesPerDay) - 1;
        const QTime from = QTime(0, 0).addSecs(60 * first), to = QTime(0, 0).addSecs(60 * last + 59);
        const auto minutes = summarise(day, from, to, error);
        if (!minutes)
            return false;
        writesStart();
        // The whole span is emptied first, so that minutes which no longer have rows do not
        // linger.
        if (!forEachSeries(
                SummaryLevel::Minute, m_dialect.summary.deleteMinutes,
                {SqlDialect::dateValue(day), SqlDialect::timeValue(from), SqlDialect::timeValue(to)}, error))
            return false;
        for (const MinuteSummary &minute : *minutes) {
            if (!store(minute, error))
                return false;
        }
        // Each hour whose last minute the span built: all its minutes are done.
        for (int hour = first / 60; hour <= last / 60; ++hour) {
            // A span of minutes 30 to 89 completes hour 0, as 59 <= 89, but not hour 1, as 119 >
            // 89. Hour 1 follows with the span that reaches minute 119.
            if (60 * hour + 59 <= last && !recomputeHour(day, QTime(hour, 0), error))
                return false;
        }
        m_rebuildMinute = last + 1;
        // The state row moves on by whole days, so rebuildFrom stays put until the last minute of
        // the day is built.
        if (m_rebuildMinute < kMinutesPerDay)
            return true;
        m_rebuildMinute = 0;
    } else {
        writesStart();
    }
    // After the last day, or with no stored day left, NULL is written, which ends the rebuild.
    const QDate next = dayToBuild ? day.addDays(1) : QDate();
    return run(query, m_dialect.summary.setRebuildFrom,
               {next.isValid() && next <= state.rebuildTo ? SqlDialect::dateValue(next)
                                                          : QVariant(QMetaType(QMetaType::QString))},
               error);
}

// Takes the next batch of rowids above rows_done and redoes the minutes they fall in. *finished is
// set only when no row is left, and that step writes nothing.
bool MinuteSummaryTable::catchUpRows(const State &state, bool *finished, QString *error)
{
    Statement query;
    if (!run(query, m_dialect.summary.lastRow, {}, error) || !query.next())
        return false;
    const qint64 newest = query.value(0).toLongLong();
    query.finish();
    if (newest == state.rowsDone) {
        *finished = true;
        return true;
    }
    if (newest < state.rowsDone) {
        writesStart();
        // Rows were removed from the end: which minutes they left is not known, so every day
        // is built again.
        if (!run(query, RangeQuery(m_dialect, wholeDay(QDate::currentDate())).storedDates().text, {},
                 error) ||
            !query.next())
            return false;
        const QVariant first = query.value(0), last = query.value(1);
        query.finish();
        // newest is stored along with the days: the rebuild covers the rows up to it, and later
        // ones are found above it.
        return run(query, m_dialect.summary.restartRebuild,
                   {SqlDialect::dateValue(SqlDialect::toDate(first)),
                    SqlDialect::dateValue(SqlDialect::toDate(last)), QVariant::fromValue(newest)},
                   error);
    }
    // With 1000 rows done, the newest at 30000 and 60 per step, this step ends at 1060. It may cut
    // through a minute: that minute is read whole by its time, and the next step does it again.
    const qint64 upTo = std::min(newest, state.rowsDone + m_rowsPerStep);
    if (!run(query, m_dialect.summary.minutesOfRows,
             {QVariant::fromValue(state.rowsDone), QVariant::fromValue(upTo)}, error))
        return false;
    QList<QPair<QDate, QTime>> minutes;
    while (query.next())
        minutes.append({SqlDialect::toDate(query.value(0)), SqlDialect::toTime(query.value(1))});
    query.finish();
    if (!recomputeMinutes(minutes, error))
        return false;
    // Another connection that moved rows_done meanwhile leaves it as it is.
    return run(query, m_dialect.summary.setRowsDone,
               {QVariant::fromValue(upTo), QVariant::fromValue(state.rowsDone)}, error);
}

// Taking the marks and redoing their minutes share one transaction, so a failure brings the marks
// back. When none are taken the work is finished, and recomputeMinutes() gets an empty list.
bool MinuteSummaryTable::catchUpMarks(bool *finished, QString *error)
{
    Statement query;
    // Taking the marks first: a writer still holding one makes this wait until its rows are
    // committed, and a writer that comes later marks its minute anew.
    writesStart();
    if (!run(query, m_dialect.summary.takeDirty, {kMarksPerStep}, error))
        return false;
    QList<QPair<QDate, QTime>> minutes;
    while (query.next())
        minutes.append({SqlDialect::toDate(query.value(0)), SqlDialect::toTime(query.value(1))});
    query.finish();
    *finished = minutes.isEmpty();
    return recomputeMinutes(minutes, error);
}

// Estimates for progress() how many steps remain at the present step sizes. It can be too high,
// since days without rows count here but are skipped by the rebuild.
std::optional<qint64> MinuteSummaryTable::stepsLeft(const State &state, QString *error)
{
    qint64 steps = 0;
    if (state.rebuildFrom.isValid()) {
        qint64 minutes = (state.rebuildFrom.daysTo(state.rebuildTo) + 1) * kMinutesPerDay;
        // Three days with the second at minute 600: 3 * 1440 - (1440 + 600) = 2280 minutes, or 38
        // steps of 60. A step only partly filled counts as one.
        if (m_rebuildDay.isValid() && m_rebuildDay >= state.rebuildFrom && m_rebuildDay <= state.rebuildTo)
            minutes -= state.rebuildFrom.daysTo(m_rebuildDay) * kMinutesPerDay + m_rebuildMinute;
        steps += (std::max<qint64>(minutes, 0) + m_spanMinutes - 1) / m_spanMinutes;
    }
    Statement count;
    const bool sqlite = m_dialect.engine == StoreEngine::Sqlite;
    if (!run(count, sqlite ? m_dialect.summary.lastRow : m_dialect.summary.countDirty, {}, error))
        return std::nullopt;
    if (count.next()) {
        const qint64 n = count.value(0).toLongLong();
        steps += sqlite ? (std::max<qint64>(n - state.rowsDone, 0) + m_rowsPerStep - 1) / m_rowsPerStep
                        : (n + kMarksPerStep - 1) / kMarksPerStep;
    }
    return steps;
}

// Each pass is one transaction: read the state, do one step, commit, adjust the step size, pause.
// Returns true once a step finds nothing left, and false on an error, when progress() asks to
// stop, or after too many lock failures in a row. Steps already committed stay.
bool MinuteSummaryTable::catchUp(const std::function<bool(qint64, qint64)> &progress, QString *error)
{
    setError(error, QString());
    if (!m_available) {
        setError(error, m_reason.isEmpty() ? u"分钟汇总不可用"_s : m_reason);
        return false;
    }
    qint64 done = 0;
    int lockedRuns = 0;
    for (;;) {
        const Clock::time_point started = Clock::now();
        // The zero time point marks a step that has not begun to write.
        m_writesStarted = Clock::time_point();
        m_busy = false;
        if (!begin(error, m_dialect.summary.beginCatchUp))
            return false;
        // Read anew in each step, because another connection may have changed it between the
        // transactions.
        const std::optional<State> state = readState(error);
        if (!state) {
            // A missing state row does not pass through the rollback in run(), so it is done here.
            // stepsLeft() fails only where run() did, and needs none.
            rollback();
            return false;
        }
        const std::optional<qint64> left = stepsLeft(*state, error);
        if (!left)
            return false;
        // Days come first. finished stays false during the rebuild, so at least one more step
        // follows that looks at the rows or marks.
        const bool rebuilding = state->rebuildFrom.isValid();
        bool finished = false;
        bool ok;
        if (rebuilding)
            ok = rebuildNextSpan(*state, error);
        else if (m_dialect.engine == StoreEngine::Sqlite)
            ok = catchUpRows(*state, &finished, error);
        else
            ok = catchUpMarks(&finished, error);
        const Clock::time_point written = Clock::now();
        if (ok)
            ok = commit(error);
        else
            rollback();
        const Clock::time_point ended = Clock::now();
        // The lock is free again, as long as it was held before this connection asks for it anew:
        // the pause and the next step's reads, taken to last as long as this one's.
        const bool wrote = m_writesStarted != Clock::time_point();
        const auto held = wrote ? ended - m_writesStarted : Clock::duration::zero();
        const auto reads = wrote ? m_writesStarted - started : written - started;
        // A lock held for 10 ms with reads of 4 ms leaves 6 ms to pause. Where the reads took
        // longer the difference is negative and at_least applies; 25 ms is the ceiling. PostgreSQL
        // does not sleep here.
        const auto pause = [&](Clock::duration at_least) {
            if (m_dialect.engine == StoreEngine::Sqlite)
                std::this_thread::sleep_for(
                    std::clamp<Clock::duration>(std::max(held - reads, at_least), kLeastPause, kStepTime));
        };
        if (!ok) {
            // A writer came first: this step's reads are stale, so it is done again.
            if (m_busy && ++lockedRuns <= kLockedRetries) {
                if (progress && !progress(done, done + *left))
                    return false;
                pause(kLockedPause);
                continue;
            }
            return false;
        }
        // Only lock failures in a row count towards the limit.
        lockedRuns = 0;
        // The next step's span after this one's time, the commit aside: its flush takes as long
        // whatever the span.
        const auto took = written - started;
        // The span is halved above 25 ms, doubled below 12 ms (25 / 2 in whole milliseconds) and
        // otherwise kept: 60 minutes that took 30 ms become 30, and 60 that took 10 ms become 120.
        // The rows per step follow the same rule.
        if (rebuilding)
            m_spanMinutes = took > kStepTime       ? std::max(m_spanMinutes / 2, 1)
                            : took < kStepTime / 2 ? std::min(m_spanMinutes * 2, kMinutesPerDay)
                                                   : m_spanMinutes;
        else
            m_rowsPerStep = took > kStepTime       ? std::max(m_rowsPerStep / 2, kFewestRowsPerStep)
                            : took < kStepTime / 2 ? std::min(m_rowsPerStep * 2, kMostRowsPerStep)
                                                   : m_rowsPerStep;
        if (finished)
            return true;
        ++done;
        // The step just done is taken off the estimate made before it. The total may shift between
        // calls as the step sizes change.
        if (progress && !progress(done, done + std::max<qint64>(*left - 1, 0)))
            return false;
        pause(kLeastPause);
    }
}

// The range must begin and end on whole minutes, or on whole hours at that level, because a
// summary row cannot be split. nullopt means the query failed or gave no row; a count of 0 is a
// valid answer.
std::optional<qint64> MinuteSummaryTable::rowCount(const TimeRange &wholeMinutes, SummarySeries series,
                                                   SummaryLevel level, QString *error)
{
    Statement query;
    if (!run(query, m_dialect.summary.rowCount.arg(summaryTable(level, series)),
             {SqlDialect::dateValue(wholeMinutes.startDate), SqlDialect::dateValue(wholeMinutes.endDate),
              SqlDialect::timeValue(wholeMinutes.startTime), SqlDialect::timeValue(wholeMinutes.endTime)},
             error) ||
        !query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

// Minutes without rows have no entry, so the list can have gaps and callers must go by each run's
// start time, not its index. An empty list is no failure, unlike nullopt.
std::optional<QList<MinuteRun>> MinuteSummaryTable::seriesOfDay(const QDate &day, const QTime &firstMinute,
                                                                const QTime &lastMinute, SummarySeries series,
                                                                SummaryLevel level, QString *error)
{
    Statement query;
    const QString text = m_dialect.summary.seriesOfDay.arg(summaryTable(level, series));
    if (!run(query, text,
             {SqlDialect::dateValue(day), SqlDialect::timeValue(firstMinute),
              SqlDialect::timeValue(lastMinute)},
             error))
        return std::nullopt;
    QList<MinuteRun> runs;
    // Room for each minute of a day, so the list need not grow while it is filled; at the hour
    // level this is more than needed.
    runs.reserve(1440);
    while (query.next())
        runs.append(runFrom(query, 0));
    return runs;
}

} // namespace quorvane

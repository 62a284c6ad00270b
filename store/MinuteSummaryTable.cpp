#include "MinuteSummaryTable.h"

#include "MeasurementStore.h"
#include "RangeQuery.h"
#include "SqlMeasurementStore.h"
#include "StoreLog.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// Rowids read per catch-up transaction on SQLite, and changed minutes per transaction on
// PostgreSQL: short enough that the logger's next row never waits on the lock for long.
constexpr qint64 kRowsPerStep = 20000;
constexpr int kMarksPerStep = 500;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QTime minuteEnd(const QTime &minute)
{
    return minute.addSecs(59);
}

TimeRange wholeDay(const QDate &day)
{
    return {day, day, QTime(0, 0, 0), QTime(23, 59, 59)};
}

} // namespace

MinuteSummaryTable::MinuteSummaryTable(const SqlDialect &dialect)
    : m_dialect(dialect)
{}

bool MinuteSummaryTable::run(Statement &query, const QString &text, const QVariantList &values,
                             QString *error)
{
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
    } else {
        // Each statement is prepared once per connection: a logged row runs a dozen of them, and
        // on PostgreSQL preparing anew would cost two more round trips each.
        auto cached = m_statements.find(text);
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
            m_statements.erase(cached); // prepared against a table that may be gone
        }
    }
    if (m_undo == Undo::Savepoint) {
        QSqlQuery(m_db).exec(u"ROLLBACK TO data_minute"_s);
        m_undo = Undo::Transaction;
    } else if (m_undo == Undo::Transaction) {
        rollback();
    }
    return false;
}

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

bool MinuteSummaryTable::begin(QString *error)
{
    QSqlQuery query(m_db);
    if (!query.exec(m_dialect.summary.beginWrite)) {
        setError(error, sqlErrorText(query.lastError()));
        return false;
    }
    m_undo = Undo::Transaction;
    return true;
}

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
    if (!ok)
        QSqlQuery(m_db).exec(u"ROLLBACK"_s);
    return ok;
}

void MinuteSummaryTable::rollback()
{
    if (m_undo == Undo::Nothing)
        return;
    m_undo = Undo::Nothing;
    QSqlQuery(m_db).exec(u"ROLLBACK"_s);
}

void MinuteSummaryTable::attach(const QSqlDatabase &db)
{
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
    if (!state.rebuildFrom.isValid() || !state.rebuildTo.isValid() || state.rebuildFrom > state.rebuildTo)
        state.rebuildFrom = state.rebuildTo = QDate();
    return state;
}

namespace {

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
        const int series = query.value(0).toInt();
        if (series >= 0 && series < kSummarySeriesCount)
            minutes[series].append(runFrom(query, 1));
    }
    query.finish();
    std::array<MinuteRun, kSummarySeriesCount> hours;
    for (int series = 0; series < kSummarySeriesCount; ++series)
        hours[series] = combineRuns(minutes[series], hour);
    if (hours[0].rows > 0)
        return store(SummaryLevel::Hour, day, hours, error);
    return forEachSeries(SummaryLevel::Hour, m_dialect.summary.deleteMinute, {date, from}, error);
}

bool MinuteSummaryTable::recomputeMinutes(const QList<QPair<QDate, QTime>> &minutes, QString *error)
{
    QSet<QPair<QDate, QTime>> minutesDone, hoursDone;
    QList<QPair<QDate, QTime>> hours;
    for (const auto &[day, minute] : minutes) {
        if (!day.isValid() || !minute.isValid() || minutesDone.contains({day, minute}))
            continue;
        minutesDone.insert({day, minute});
        if (!recomputeMinute(day, minute, error))
            return false;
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
    row.date = day;
    while (query.next()) {
        row.time = SqlDialect::toTime(query.value(1));
        row.smartMeterKwh = query.value(2).toString();
        row.digitalMeterKwh = query.value(3).toString();
        row.temperatureC = query.value(4).toString();
        accumulator.add(row);
    }
    query.finish();
    accumulator.finish();
    return minutes;
}

bool MinuteSummaryTable::recomputeMinute(const QDate &day, const QTime &minute, QString *error)
{
    const auto summary = summarise(day, minute, minuteEnd(minute), error);
    if (!summary)
        return false;
    if (!summary->isEmpty())
        return store(summary->first(), error);
    return forEachSeries(SummaryLevel::Minute, m_dialect.summary.deleteMinute,
                         {SqlDialect::dateValue(day), SqlDialect::timeValue(minute)}, error);
}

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
        const QPair<QDate, QTime> minute{row.date, minuteOf(row.time)};
        if (minutes.isEmpty() || minutes.last() != minute)
            minutes.append(minute);
    }
    bool ok = recomputeMinutes(minutes, &why);
    if (ok && m_dialect.engine == StoreEngine::Postgres) {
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
    QSqlQuery(m_db).exec(u"RELEASE data_minute"_s);
}

bool MinuteSummaryTable::rebuildNextHour(const State &state, QString *error)
{
    Statement query;
    if (!run(query, m_dialect.summary.nextStoredDay, {SqlDialect::dateValue(state.rebuildFrom)}, error))
        return false;
    const QDate day = query.next() ? SqlDialect::toDate(query.value(0)) : QDate();
    query.finish();
    const bool dayToBuild = day.isValid() && day <= state.rebuildTo;
    if (dayToBuild) {
        // An hour a transaction: the lock is never held long enough to hold up the logger. A day
        // left half built is built again from its first hour.
        if (day != m_rebuildDay) {
            m_rebuildDay = day;
            m_rebuildHour = 0;
        }
        const QTime from(m_rebuildHour, 0, 0), to(m_rebuildHour, 59, 59);
        if (!forEachSeries(
                SummaryLevel::Minute, m_dialect.summary.deleteMinutes,
                {SqlDialect::dateValue(day), SqlDialect::timeValue(from), SqlDialect::timeValue(to)}, error))
            return false;
        const auto minutes = summarise(day, from, to, error);
        if (!minutes)
            return false;
        for (const MinuteSummary &minute : *minutes) {
            if (!store(minute, error))
                return false;
        }
        if (!recomputeHour(day, from, error))
            return false;
        if (++m_rebuildHour < 24)
            return true;
        m_rebuildHour = 0;
    }
    const QDate next = dayToBuild ? day.addDays(1) : QDate();
    return run(query, m_dialect.summary.setRebuildFrom,
               {next.isValid() && next <= state.rebuildTo ? SqlDialect::dateValue(next)
                                                          : QVariant(QMetaType(QMetaType::QString))},
               error);
}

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
        // Rows were removed from the end: which minutes they left is not known, so every day
        // is built again.
        if (!run(query, RangeQuery(m_dialect, wholeDay(QDate::currentDate())).storedDates().text, {},
                 error) ||
            !query.next())
            return false;
        const QVariant first = query.value(0), last = query.value(1);
        query.finish();
        return run(query, m_dialect.summary.restartRebuild,
                   {SqlDialect::dateValue(SqlDialect::toDate(first)),
                    SqlDialect::dateValue(SqlDialect::toDate(last)), QVariant::fromValue(newest)},
                   error);
    }
    const qint64 upTo = std::min(newest, state.rowsDone + kRowsPerStep);
    if (!run(query, m_dialect.summary.minutesOfRows,
             {QVariant::fromValue(state.rowsDone), QVariant::fromValue(upTo)}, error))
        return false;
    QList<QPair<QDate, QTime>> minutes;
    while (query.next())
        minutes.append({SqlDialect::toDate(query.value(0)), SqlDialect::toTime(query.value(1))});
    query.finish();
    if (!recomputeMinutes(minutes, error))
        return false;
    return run(query, m_dialect.summary.setRowsDone,
               {QVariant::fromValue(upTo), QVariant::fromValue(state.rowsDone)}, error);
}

bool MinuteSummaryTable::catchUpMarks(bool *finished, QString *error)
{
    Statement query;
    // Taking the marks first: a writer still holding one makes this wait until its rows are
    // committed, and a writer that comes later marks its minute anew.
    if (!run(query, m_dialect.summary.takeDirty, {kMarksPerStep}, error))
        return false;
    QList<QPair<QDate, QTime>> minutes;
    while (query.next())
        minutes.append({SqlDialect::toDate(query.value(0)), SqlDialect::toTime(query.value(1))});
    query.finish();
    *finished = minutes.isEmpty();
    return recomputeMinutes(minutes, error);
}

bool MinuteSummaryTable::catchUp(const std::function<bool(qint64, qint64)> &progress, QString *error)
{
    setError(error, QString());
    if (!m_available) {
        setError(error, m_reason.isEmpty() ? u"分钟汇总不可用"_s : m_reason);
        return false;
    }
    qint64 done = 0, total = -1;
    for (;;) {
        if (!begin(error))
            return false;
        const std::optional<State> state = readState(error);
        if (!state) {
            rollback();
            return false;
        }
        if (total < 0) {
            // The steps still to do, for the progress shown: hours to build and row batches.
            total = state->rebuildFrom.isValid() ? 24 * (state->rebuildFrom.daysTo(state->rebuildTo) + 1) : 0;
            Statement count;
            const QString &pending = m_dialect.engine == StoreEngine::Sqlite ? m_dialect.summary.lastRow
                                                                             : m_dialect.summary.countDirty;
            if (!run(count, pending, {}, error))
                return false;
            if (count.next()) {
                const qint64 n = count.value(0).toLongLong();
                total += m_dialect.engine == StoreEngine::Sqlite
                             ? (std::max<qint64>(n - state->rowsDone, 0) + kRowsPerStep - 1) / kRowsPerStep
                             : (n + kMarksPerStep - 1) / kMarksPerStep;
            }
        }
        bool finished = false;
        bool ok;
        if (state->rebuildFrom.isValid())
            ok = rebuildNextHour(*state, error);
        else if (m_dialect.engine == StoreEngine::Sqlite)
            ok = catchUpRows(*state, &finished, error);
        else
            ok = catchUpMarks(&finished, error);
        if (!ok) {
            rollback();
            return false;
        }
        if (!commit(error))
            return false;
        if (finished)
            return true;
        ++done;
        if (progress && !progress(done, std::max(total, done)))
            return false;
    }
}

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
    runs.reserve(1440);
    while (query.next())
        runs.append(runFrom(query, 0));
    return runs;
}

} // namespace quorvane

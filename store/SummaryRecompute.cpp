#include "SummaryRecompute.h"

#include "MeasurementStore.h"
#include "RangeQuery.h"
#include "StoreLog.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

constexpr int kMinutesPerDay = 1440;

QTime minuteEnd(const QTime &minute)
{
    return minute.addSecs(59);
}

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

Status SummaryRecompute::store(const MinuteSummary &minute)
{
    std::array<MinuteRun, kSummarySeriesCount> runs;
    for (int series = 0; series < kSummarySeriesCount; ++series)
        runs[series] = {minute.minute, minute.rows, minute.series[series]};
    return store(SummaryLevel::Minute, minute.day, runs);
}

Status SummaryRecompute::store(SummaryLevel level, const QDate &day,
                               const std::array<MinuteRun, kSummarySeriesCount> &runs)
{
    const SummarySql &sql = m_connection.dialect().summary;
    SummaryConnection::Statement query;
    if (!sql.upsertSeries.isEmpty()) {
        QVariantList values;
        for (const MinuteRun &run : runs)
            values << upsertValues(day, run);
        return m_connection.run(query,
                                sql.upsertSeries.arg(summaryTable(level, SummarySeries::SmartMeter),
                                                     summaryTable(level, SummarySeries::DigitalMeter),
                                                     summaryTable(level, SummarySeries::Temperature)),
                                values);
    }
    for (int series = 0; series < kSummarySeriesCount; ++series) {
        if (Status done = m_connection.run(query, sql.upsert.arg(summaryTable(level, SummarySeries(series))),
                                           upsertValues(day, runs[series]));
            !done)
            return done;
    }
    return {};
}

Status SummaryRecompute::recomputeHour(const QDate &day, const QTime &hour)
{
    const SummarySql &sql = m_connection.dialect().summary;
    const QVariant date = SqlDialect::dateValue(day), from = SqlDialect::timeValue(hour),
                   to = SqlDialect::timeValue(hour.addSecs(59 * 60));
    SummaryConnection::Statement query;
    if (Status done = m_connection.run(
            query,
            sql.minutesOfSeries.arg(summaryTable(SummaryLevel::Minute, SummarySeries::SmartMeter),
                                    summaryTable(SummaryLevel::Minute, SummarySeries::DigitalMeter),
                                    summaryTable(SummaryLevel::Minute, SummarySeries::Temperature)),
            {date, from, to, date, from, to, date, from, to});
        !done)
        return done;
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
        return store(SummaryLevel::Hour, day, hours);
    return m_connection.forEachSeries(SummaryLevel::Hour, sql.deleteMinute, {date, from});
}

Status SummaryRecompute::recomputeMinutes(const SummaryMinutes &minutes)
{
    QSet<QPair<QDate, QTime>> seen;
    SummaryMinutes asked;
    QList<MinuteSummary> found;
    for (const auto &[day, minute] : minutes) {
        if (!day.isValid() || !minute.isValid() || seen.contains({day, minute}))
            continue;
        seen.insert({day, minute});
        asked.append({day, minute});
        const auto summary = summarise(day, minute, minuteEnd(minute));
        if (!summary)
            return summary.failure();
        found += *summary;
    }
    m_connection.writesStart();
    return storeMinutes(asked, found);
}

Status SummaryRecompute::storeMinutes(const SummaryMinutes &minutes, const QList<MinuteSummary> &found)
{
    QSet<QPair<QDate, QTime>> stored, hoursDone;
    for (const MinuteSummary &minute : found) {
        if (Status done = store(minute); !done)
            return done;
        stored.insert({minute.day, minute.minute});
    }
    SummaryMinutes hours;
    for (const auto &[day, minute] : minutes) {
        if (!stored.contains({day, minute})) {
            if (Status done = m_connection.forEachSeries(
                    SummaryLevel::Minute, m_connection.dialect().summary.deleteMinute,
                    {SqlDialect::dateValue(day), SqlDialect::timeValue(minute)});
                !done)
                return done;
        }
        if (!hoursDone.contains({day, hourOf(minute)})) {
            hoursDone.insert({day, hourOf(minute)});
            hours.append({day, hourOf(minute)});
        }
    }
    // Each hour from its minutes, once they are all done.
    for (const auto &[day, hour] : std::as_const(hours)) {
        if (Status done = recomputeHour(day, hour); !done)
            return done;
    }
    return {};
}

Result<QList<MinuteSummary>> SummaryRecompute::summarise(const QDate &day, const QTime &from, const QTime &to)
{
    const BoundStatement rows = RangeQuery(m_connection.dialect(), {day, day, from, to}).day(day);
    SummaryConnection::Statement query;
    if (Status done = m_connection.run(query, rows.text, rows.values); !done)
        return done.failure();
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

void SummaryRecompute::rowsAppended(const QList<AppendedRow> &rows)
{
    if (rows.isEmpty() || !m_connection.beginSavepoint())
        return;
    SummaryMinutes minutes;
    for (const AppendedRow &row : rows) {
        const QPair<QDate, QTime> minute{row.date, minuteOf(row.time)};
        if (minutes.isEmpty() || minutes.last() != minute)
            minutes.append(minute);
    }
    Status kept = recomputeMinutes(minutes);
    if (kept)
        kept = m_changes.rowsSummarised(rows, minutes);
    if (!kept)
        qCDebug(lcStore) << "summary not kept with the appended rows:" << kept.error();
    m_connection.endSavepoint(kept.ok());
}

Status SummaryRecompute::rebuildNextSpan(const SummaryState &state)
{
    const SummarySql &sql = m_connection.dialect().summary;
    SummaryConnection::Statement query;
    if (Status done = m_connection.run(query, sql.nextStoredDay, {SqlDialect::dateValue(state.rebuildFrom)});
        !done)
        return done;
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
        const int last = std::min(first + m_spanMinutes, kMinutesPerDay) - 1;
        const QTime from = QTime(0, 0).addSecs(60 * first), to = QTime(0, 0).addSecs(60 * last + 59);
        // On a server, a logger's transaction and this step would otherwise interleave on a minute
        // of the day: rows it commits after these reads would be overwritten by this step's older
        // count and values, with no mark left to have them done again. With the day's lock the
        // step reads only after such a transaction ends, or the transaction waits for the step.
        if (!m_connection.dialect().lockDay.isEmpty()) {
            if (Status done =
                    m_connection.run(query, m_connection.dialect().lockDay, {SqlDialect::dateValue(day)});
                !done)
                return done;
            query.finish();
        }
        const auto minutes = summarise(day, from, to);
        if (!minutes)
            return minutes.failure();
        m_connection.writesStart();
        if (Status done = m_connection.forEachSeries(
                SummaryLevel::Minute, sql.deleteMinutes,
                {SqlDialect::dateValue(day), SqlDialect::timeValue(from), SqlDialect::timeValue(to)});
            !done)
            return done;
        for (const MinuteSummary &minute : *minutes) {
            if (Status done = store(minute); !done)
                return done;
        }
        // Each hour whose last minute the span built: all its minutes are done.
        for (int hour = first / 60; hour <= last / 60; ++hour) {
            if (60 * hour + 59 > last)
                continue;
            if (Status done = recomputeHour(day, QTime(hour, 0)); !done)
                return done;
        }
        m_rebuildMinute = last + 1;
        if (m_rebuildMinute < kMinutesPerDay)
            return {};
        m_rebuildMinute = 0;
    } else {
        m_connection.writesStart();
    }
    const QDate next = dayToBuild ? day.addDays(1) : QDate();
    return m_connection.run(query, sql.setRebuildFrom,
                            {next.isValid() && next <= state.rebuildTo
                                 ? SqlDialect::dateValue(next)
                                 : QVariant(QMetaType(QMetaType::QString))});
}

Result<qint64> SummaryRecompute::stepsLeft(const SummaryState &state)
{
    qint64 steps = 0;
    if (state.rebuildFrom.isValid()) {
        qint64 minutes = (state.rebuildFrom.daysTo(state.rebuildTo) + 1) * kMinutesPerDay;
        if (m_rebuildDay.isValid() && m_rebuildDay >= state.rebuildFrom && m_rebuildDay <= state.rebuildTo)
            minutes -= state.rebuildFrom.daysTo(m_rebuildDay) * kMinutesPerDay + m_rebuildMinute;
        steps += (std::max<qint64>(minutes, 0) + m_spanMinutes - 1) / m_spanMinutes;
    }
    const Result<qint64> changed = m_changes.stepsLeft(state);
    if (!changed)
        return changed;
    return steps + *changed;
}

Result<qint64> SummaryRecompute::stepsLeft()
{
    const Result<SummaryState> state = m_schema.readState();
    if (!state)
        return state.failure();
    m_state = *state;
    return stepsLeft(m_state);
}

Result<bool> SummaryRecompute::step()
{
    m_rebuilding = m_state.rebuildFrom.isValid();
    if (m_rebuilding) {
        if (Status built = rebuildNextSpan(m_state); !built)
            return built.failure();
        return false;
    }
    return m_changes.catchUpStep(m_state,
                                 [this](const SummaryMinutes &minutes) { return recomputeMinutes(minutes); });
}

void SummaryRecompute::stepTook(std::chrono::steady_clock::duration took)
{
    if (m_rebuilding)
        m_spanMinutes = nextSpan(m_spanMinutes, took, 1, kMinutesPerDay);
    else
        m_changes.stepTook(took);
}

Result<bool> SummaryRecompute::catchUp(const std::function<bool(qint64, qint64)> &progress)
{
    return runCatchUpSteps(m_connection, *this, progress);
}

} // namespace quorvane

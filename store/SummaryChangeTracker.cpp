#include "SummaryChangeTracker.h"
#include "StoreLog.h"
#include "SummarySteps.h"

#include "RangeQuery.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

TimeRange wholeDay(const QDate &day)
{
    return {day, day, QTime(0, 0, 0), QTime(23, 59, 59)};
}

Result<qint64> readCount(SummaryConnection &connection, const QString &text)
{
    SummaryConnection::Statement query;
    if (Status done = connection.run(query, text); !done)
        return done.failure();
    if (!query.next())
        return fail(StoreTr::tr("没有读到 %1 的结果").arg(text));
    return query.value(0).toLongLong();
}

SummaryMinutes minutesOf(SummaryConnection::Statement &query)
{
    SummaryMinutes minutes;
    while (query.next())
        minutes.append({SqlDialect::toDate(query.value(0)), SqlDialect::toTime(query.value(1))});
    query.finish();
    return minutes;
}

} // namespace

std::unique_ptr<SummaryChangeTracker> SummaryChangeTracker::of(SummaryConnection &connection)
{
    switch (connection.dialect().engine) {
    case StoreEngine::Sqlite:
        return std::make_unique<SqliteRowMark>(connection);
    case StoreEngine::Postgres:
        return std::make_unique<PostgresDirtyMarks>(connection);
    }
    return nullptr;
}

Result<qint64> SqliteRowMark::startMark()
{
    // The rowids up to the newest now are covered by the days to build; rows appended from here
    // on are found above it.
    return readCount(m_connection, m_connection.dialect().summary.lastRow);
}

Status SqliteRowMark::rowsSummarised(const QList<AppendedRow> &rows, const SummaryMinutes &minutes)
{
    (void)minutes;
    // The rows follow the newest done only when nothing was appended between: otherwise the
    // catch-up still has rows below them to do.
    SummaryConnection::Statement query;
    return m_connection.run(
        query, m_connection.dialect().summary.setRowsDone,
        {QVariant::fromValue(rows.last().key), QVariant::fromValue(rows.first().key - 1)});
}

Result<qint64> SqliteRowMark::stepsLeft(const SummaryState &state)
{
    SummaryConnection::Statement count;
    if (Status done = m_connection.run(count, m_connection.dialect().summary.lastRow); !done)
        return done.failure();
    if (!count.next())
        return qint64(0);
    const qint64 newest = count.value(0).toLongLong();
    return (std::max<qint64>(newest - state.rowsDone, 0) + m_rowsPerStep - 1) / m_rowsPerStep;
}

Result<bool> SqliteRowMark::catchUpStep(const SummaryState &state, const Recompute &recompute)
{
    const SqlDialect &dialect = m_connection.dialect();
    SummaryConnection::Statement query;
    if (Status done = m_connection.run(query, dialect.summary.lastRow); !done)
        return done.failure();
    if (!query.next())
        return fail(StoreTr::tr("没有读到 data 的最新行号"));
    const qint64 newest = query.value(0).toLongLong();
    query.finish();
    if (newest == state.rowsDone)
        return true;
    if (newest < state.rowsDone) {
        m_connection.writesStart();
        // Rows were removed from the end: which minutes they left is not known, so every day
        // is built again.
        if (Status done = m_connection.run(
                query, RangeQuery(dialect, wholeDay(QDate::currentDate())).storedDates().text);
            !done)
            return done.failure();
        if (!query.next())
            return fail(StoreTr::tr("没有读到 data 的日期范围"));
        const QVariant first = query.value(0), last = query.value(1);
        query.finish();
        if (Status done = m_connection.run(query, dialect.summary.restartRebuild,
                                           {SqlDialect::dateValue(SqlDialect::toDate(first)),
                                            SqlDialect::dateValue(SqlDialect::toDate(last)),
                                            QVariant::fromValue(newest)});
            !done)
            return done.failure();
        return false;
    }
    const qint64 upTo = std::min(newest, state.rowsDone + m_rowsPerStep);
    if (Status done = m_connection.run(query, dialect.summary.minutesOfRows,
                                       {QVariant::fromValue(state.rowsDone), QVariant::fromValue(upTo)});
        !done)
        return done.failure();
    if (Status done = recompute(minutesOf(query)); !done)
        return done.failure();
    // Another connection that moved rows_done meanwhile leaves it as it is.
    if (Status done = m_connection.run(query, dialect.summary.setRowsDone,
                                       {QVariant::fromValue(upTo), QVariant::fromValue(state.rowsDone)});
        !done)
        return done.failure();
    return false;
}

void SqliteRowMark::stepTook(std::chrono::steady_clock::duration took)
{
    m_rowsPerStep = nextSpan(m_rowsPerStep, took, kFewestRowsPerStep, kMostRowsPerStep);
}

Status PostgresDirtyMarks::rowsSummarised(const QList<AppendedRow> &rows, const SummaryMinutes &minutes)
{
    (void)rows;
    // The appending transaction's own triggers marked these minutes; they are current now.
    SummaryConnection::Statement query;
    for (const auto &[day, minute] : minutes) {
        if (!day.isValid() || !minute.isValid())
            continue;
        if (Status done = m_connection.run(query, m_connection.dialect().summary.clearDirty,
                                           {SqlDialect::dateValue(day), SqlDialect::timeValue(minute)});
            !done)
            return done;
    }
    return {};
}

Result<qint64> PostgresDirtyMarks::stepsLeft(const SummaryState &state)
{
    (void)state;
    SummaryConnection::Statement count;
    if (Status done = m_connection.run(count, m_connection.dialect().summary.countDirty); !done)
        return done.failure();
    if (!count.next())
        return qint64(0);
    return (count.value(0).toLongLong() + kMarksPerStep - 1) / kMarksPerStep;
}

Result<bool> PostgresDirtyMarks::catchUpStep(const SummaryState &state, const Recompute &recompute)
{
    (void)state;
    SummaryConnection::Statement query;
    // Taking the marks first: a writer still holding one makes this wait until its rows are
    // committed, and a writer that comes later marks its minute anew.
    m_connection.writesStart();
    if (Status done = m_connection.run(query, m_connection.dialect().summary.takeDirty, {kMarksPerStep});
        !done)
        return done.failure();
    const SummaryMinutes minutes = minutesOf(query);
    if (Status done = recompute(minutes); !done)
        return done.failure();
    return minutes.isEmpty();
}

} // namespace quorvane

// The store's reads: the counts, the pages and the walks over a range's rows, the summary a
// chart draws from, and the snapshot that makes several reads agree.
#include "SqlMeasurementStore.h"

#include "RangeQuery.h"
#include "StoreLog.h"

#include <QSqlError>

using namespace Qt::StringLiterals;

namespace quorvane {

Status SqlMeasurementStore::run(QSqlQuery &query, const BoundStatement &statement)
{
    query.setForwardOnly(true);
    if (query.prepare(statement.text)) {
        bindAll(query, statement.values);
        if (query.exec())
            return {};
    }
    const QString why = sqlErrorText(query.lastError());
    query = QSqlQuery();
    return dropConnection(why);
}

Result<std::optional<std::pair<QDate, QDate>>> SqlMeasurementStore::daysToRead(const RangeQuery &range)
{
    using Days = std::optional<std::pair<QDate, QDate>>;
    if (range.selectsNothing())
        return Days();
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const BoundStatement statement = range.storedDates();
    if (Status done = exec(query, statement.text); !done)
        return done.failure();
    if (!query.next())
        return Days();
    const QDate first = SqlDialect::toDate(query.value(0));
    const QDate last = SqlDialect::toDate(query.value(1));
    query.finish();
    return Days(range.daysToRead(first, last));
}

Result<QList<QPair<QDate, qint64>>> SqlMeasurementStore::countPerDay(const TimeRange &range)
{
    const RangeQuery rangeQuery(m_dialect, range);
    const auto days = daysToRead(rangeQuery);
    if (!days)
        return days.failure();
    QList<QPair<QDate, qint64>> counts;
    if (!*days)
        return counts;
    const BoundStatement statement = rangeQuery.countPerDay((*days)->first, (*days)->second);
    QSqlQuery query(m_db);
    if (Status done = run(query, statement); !done)
        return done.failure();
    while (query.next()) {
        const qint64 n = query.value(1).toLongLong();
        if (n > 0)
            counts.append({SqlDialect::toDate(query.value(0)), n});
    }
    return counts;
}

Result<qint64> SqlMeasurementStore::countRows(const TimeRange &range)
{
    const auto counts = countPerDay(range);
    if (!counts)
        return counts.failure();
    qint64 total = 0;
    for (const auto &day : *counts)
        total += day.second;
    return total;
}

Result<QList<MeasurementRow>> SqlMeasurementStore::fetchDay(const TimeRange &range, const QDate &day,
                                                            qint64 offset, int limit)
{
    QList<MeasurementRow> rows;
    if (range.selectsNothing() || day < range.startDate || day > range.endDate || limit <= 0)
        return rows;
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    const BoundStatement statement =
        RangeQuery(m_dialect, range).dayPage(day, std::max<qint64>(offset, 0), limit);
    QSqlQuery query(m_db);
    if (Status done = run(query, statement); !done)
        return done.failure();
    rows.reserve(limit);
    while (query.next())
        rows.append(rowAt(query));
    return rows;
}

Result<std::optional<std::pair<QDate, QDate>>> SqlMeasurementStore::daysOfRows(const RangeQuery &rangeQuery)
{
    using Days = std::optional<std::pair<QDate, QDate>>;
    const TimeRange &range = rangeQuery.range();
    if (range.startDate == range.endDate && !range.selectsNothing()) {
        // One day (a chart reads minutes of a day by the hundred): its seek alone finds whether
        // it holds rows.
        if (Status opened = ensureOpen(); !opened)
            return opened.failure();
        return Days(std::make_pair(range.startDate, range.endDate));
    }
    return daysToRead(rangeQuery);
}

Status SqlMeasurementStore::walkRows(
    const TimeRange &range,
    const std::function<Status(RowReader &, const RangeQuery &, const RowReader::Days &)> &walk)
{
    const RangeQuery rangeQuery(m_dialect, range);
    const auto toRead = daysOfRows(rangeQuery);
    if (!toRead)
        return toRead.failure();
    if (!*toRead)
        return {};
    if (Status read = walk(*m_rows, rangeQuery, **toRead); !read)
        return dropConnection(read.error());
    return {};
}

Status SqlMeasurementStore::forEachRow(const TimeRange &range,
                                       const std::function<bool(const MeasurementRow &)> &visit)
{
    return walkRows(range,
                    [&visit](RowReader &rows, const RangeQuery &rangeQuery, const RowReader::Days &days) {
                        return rows.forEachRow(rangeQuery, days, visit);
                    });
}

Status SqlMeasurementStore::forEachRowText(const TimeRange &range,
                                           const std::function<bool(const RowTexts &)> &visit)
{
    return walkRows(range,
                    [&visit](RowReader &rows, const RangeQuery &rangeQuery, const RowReader::Days &days) {
                        return rows.forEachRowText(rangeQuery, days, visit);
                    });
}

Result<bool> SqlMeasurementStore::catchUpSummary(const std::function<bool(qint64, qint64)> &progress)
{
    if (m_access == StoreAccess::Reading)
        return fail(StoreTr::tr("只读取的连接不整理分钟汇总"));
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    if (m_inSnapshot)
        return fail(StoreTr::tr("读取快照中不能整理分钟汇总"));
    return m_summary.catchUp(progress);
}

Result<qint64> SqlMeasurementStore::summaryRowCount(const TimeRange &whole, SummarySeries series,
                                                    SummaryLevel level)
{
    if (whole.selectsNothing())
        return qint64(0);
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    return m_summary.reads().rowCount(whole, series, level);
}

Result<QList<QPair<QDate, qint64>>> SqlMeasurementStore::summaryRowsPerDay(const TimeRange &whole,
                                                                           SummaryLevel level)
{
    if (whole.selectsNothing())
        return QList<QPair<QDate, qint64>>();
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    return m_summary.reads().rowsPerDay(whole, level);
}

Result<QList<MinuteRun>> SqlMeasurementStore::summaryOfDay(const QDate &day, const QTime &first,
                                                           const QTime &last, SummarySeries series,
                                                           SummaryLevel level)
{
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    return m_summary.reads().seriesOfDay(day, first, last, series, level);
}

Result<QList<DayRun>> SqlMeasurementStore::summaryOfRange(const QDate &firstDay, const QTime &first,
                                                          const QDate &lastDay, const QTime &last,
                                                          SummarySeries series, SummaryLevel level)
{
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    return m_summary.reads().seriesOfRange(firstDay, first, lastDay, last, series, level);
}

Status SqlMeasurementStore::beginSnapshot()
{
    if (Status opened = ensureOpen(); !opened)
        return opened;
    QSqlQuery query(m_db);
    if (Status begun = exec(query, m_dialect.beginSnapshot); !begun)
        return begun;
    m_inSnapshot = true;
    return {};
}

void SqlMeasurementStore::endSnapshot()
{
    if (!m_inSnapshot || !isOpen())
        return;
    m_inSnapshot = false;
    QSqlQuery query(m_db);
    // Nothing was written: ending the read transaction either way releases its snapshot.
    query.exec(m_dialect.rollback);
}

} // namespace quorvane

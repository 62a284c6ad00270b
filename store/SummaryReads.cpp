#include "SummaryReads.h"
#include "StoreLog.h"

using namespace Qt::StringLiterals;

namespace quorvane {

Result<qint64> SummaryReads::rowCount(const TimeRange &wholeMinutes, SummarySeries series, SummaryLevel level)
{
    SummaryConnection::Statement query;
    if (Status done = m_connection.run(
            query, m_connection.dialect().summary.rowCount.arg(summaryTable(level, series)),
            {SqlDialect::dateValue(wholeMinutes.startDate), SqlDialect::dateValue(wholeMinutes.endDate),
             SqlDialect::timeValue(wholeMinutes.startTime), SqlDialect::timeValue(wholeMinutes.endTime)});
        !done)
        return done.failure();
    if (!query.next())
        return fail(StoreTr::tr("没有读到 %1 的行数").arg(summaryTable(level, series)));
    return query.value(0).toLongLong();
}

Result<QList<QPair<QDate, qint64>>> SummaryReads::rowsPerDay(const TimeRange &wholeMinutes,
                                                             SummaryLevel level)
{
    // Every series' table holds the same rows per minute; the first one's serve.
    SummaryConnection::Statement query;
    if (Status done = m_connection.run(
            query,
            m_connection.dialect().summary.rowsPerDay.arg(summaryTable(level, SummarySeries::SmartMeter)),
            {SqlDialect::dateValue(wholeMinutes.startDate), SqlDialect::dateValue(wholeMinutes.endDate),
             SqlDialect::timeValue(wholeMinutes.startTime), SqlDialect::timeValue(wholeMinutes.endTime)});
        !done)
        return done.failure();
    QList<QPair<QDate, qint64>> days;
    while (query.next()) {
        const qint64 n = query.value(1).toLongLong();
        if (n > 0)
            days.append({SqlDialect::toDate(query.value(0)), n});
    }
    return days;
}

Result<QList<MinuteRun>> SummaryReads::seriesOfDay(const QDate &day, const QTime &firstMinute,
                                                   const QTime &lastMinute, SummarySeries series,
                                                   SummaryLevel level)
{
    SummaryConnection::Statement query;
    const QString text = m_connection.dialect().summary.seriesOfDay.arg(summaryTable(level, series));
    if (Status done = m_connection.run(query, text,
                                       {SqlDialect::dateValue(day), SqlDialect::timeValue(firstMinute),
                                        SqlDialect::timeValue(lastMinute)});
        !done)
        return done.failure();
    QList<MinuteRun> runs;
    runs.reserve(1440);
    while (query.next())
        runs.append(runFrom(query, 0));
    return runs;
}

Result<QList<DayRun>> SummaryReads::seriesOfRange(const QDate &firstDay, const QTime &firstMinute,
                                                  const QDate &lastDay, const QTime &lastMinute,
                                                  SummarySeries series, SummaryLevel level)
{
    SummaryConnection::Statement query;
    const QString text = m_connection.dialect().summary.seriesOfRange.arg(summaryTable(level, series));
    if (Status done = m_connection.run(query, text,
                                       {SqlDialect::dateValue(firstDay), SqlDialect::dateValue(lastDay),
                                        SqlDialect::dateValue(firstDay), SqlDialect::timeValue(firstMinute),
                                        SqlDialect::dateValue(lastDay), SqlDialect::timeValue(lastMinute)});
        !done)
        return done.failure();
    QList<DayRun> runs;
    // The day's text is read into a date only when it changes: a year by the hour is 8,784 runs
    // on 366 days.
    QString dayText;
    QDate day;
    while (query.next()) {
        const QVariant stored = query.value(0);
        if (stored.metaType().id() == QMetaType::QDate) {
            day = stored.toDate();
        } else if (const QString storedText = stored.toString(); storedText != dayText) {
            dayText = storedText;
            day = SqlDialect::toDate(stored);
        }
        runs.append(DayRun{day, runFrom(query, 1)});
    }
    return runs;
}

} // namespace quorvane

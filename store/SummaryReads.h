#pragma once

#include "MeasurementStore.h"
#include "MinuteSummary.h"
#include "Result.h"
#include "SummaryConnection.h"

namespace quorvane {

// The reads of the summary's minute and hour tables that a chart draws from.
class SummaryReads
{
public:
    explicit SummaryReads(SummaryConnection &connection)
        : m_connection(connection)
    {}

    Result<qint64> rowCount(const TimeRange &wholeMinutes, SummarySeries series, SummaryLevel level);
    // The rows of each day of the whole minutes (or hours) that has any, in date order.
    Result<QList<QPair<QDate, qint64>>> rowsPerDay(const TimeRange &wholeMinutes, SummaryLevel level);
    Result<QList<MinuteRun>> seriesOfDay(const QDate &day, const QTime &firstMinute, const QTime &lastMinute,
                                         SummarySeries series, SummaryLevel level);
    Result<QList<DayRun>> seriesOfRange(const QDate &firstDay, const QTime &firstMinute, const QDate &lastDay,
                                        const QTime &lastMinute, SummarySeries series, SummaryLevel level);

private:
    SummaryConnection &m_connection;
};

} // namespace quorvane

#pragma once

#include "MeasurementStore.h"
#include "MinuteSummary.h"
#include "Result.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUrlQuery>

#include <atomic>

namespace quorvane {

// /api/chart?series=smart|digital|temperature&from=ISO&to=ISO: one series over a stretch of time,
// read from the summary per minute or per hour, never row by row, so that an answer stays small
// (kMaxPoints at most) whatever the range.
struct ChartRequest
{
    SummarySeries series = SummarySeries::SmartMeter;
    QDateTime from; // local time, as the rows are stored
    QDateTime to;
};

inline constexpr int kMaxChartPoints = 2000;
inline constexpr int kMaxChartDays = 366;

// The request's parameters, or why they are refused (an answer 400 with that text).
Result<ChartRequest> parseChartRequest(const QUrlQuery &query);

// Reads the request's points from the store's summary: the minutes (or hours) that start from the
// minute (hour) of from to that of to, joined into steps of whole minutes or hours so that there are
// at most kMaxChartPoints. Each point is a step with rows: its start, the last number of its rows, the
// lowest and the highest, or null values where none of its rows had a number. A summary not yet
// brought up to date is caught up first, for at most catchUpBudgetMs (a failure when it takes
// longer). stop, when set, ends the read early with a failure.
Result<QJsonObject> readChartPoints(ReadingStore &store, const ChartRequest &request, int catchUpBudgetMs,
                                    const std::atomic<bool> &stop);

} // namespace quorvane

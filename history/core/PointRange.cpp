#include "PointRange.h"

#include <QDateTime>

namespace quorvane {

TimeRange presetRange(RangePreset preset, const QDate &today)
{
    const QTime dayStart(0, 0, 0);
    const QTime dayEnd(23, 59, 59);
    switch (preset) {
    case RangePreset::Yesterday:
        return {today.addDays(-1), today.addDays(-1), dayStart, dayEnd};
    case RangePreset::LastSevenDays:
        return {today.addDays(-6), today, dayStart, dayEnd};
    case RangePreset::ThisMonth:
        return {QDate(today.year(), today.month(), 1), today, dayStart, dayEnd};
    case RangePreset::Today:
        break;
    }
    return {today, today, dayStart, dayEnd};
}

MsSpan spanOf(const TimeRange &range)
{
    const QDateTime start(range.startDate, range.startTime.isValid() ? range.startTime : QTime(0, 0));
    const QDateTime end(range.endDate, range.endTime.isValid() ? range.endTime : QTime(23, 59, 59));
    if (!start.isValid() || !end.isValid())
        return {};
    // The end picker names a second: every reading of that second belongs to the span.
    const qint64 endMs =
        QDateTime(end.date(), QTime(end.time().hour(), end.time().minute(), end.time().second()))
            .toMSecsSinceEpoch() +
        1000;
    return {start.toMSecsSinceEpoch(), std::max(endMs, start.toMSecsSinceEpoch())};
}

} // namespace quorvane

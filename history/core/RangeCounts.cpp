#include "RangeCounts.h"

#include "WindowPieces.h"

#include <QElapsedTimer>
#include <QMap>

namespace quorvane {

namespace {

using DayList = QList<QPair<QDate, qint64>>;

Status addTo(QMap<QDate, qint64> &counts, const Result<DayList> &days)
{
    if (!days)
        return days.failure();
    for (const auto &[day, n] : *days)
        counts[day] += n;
    return {};
}

RangeDayCounts fromMap(const QMap<QDate, qint64> &counts, bool fromSummary)
{
    RangeDayCounts result;
    result.fromSummary = fromSummary;
    result.days.reserve(counts.size());
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() <= 0)
            continue;
        result.days.append({it.key(), it.value()});
        result.total += it.value();
    }
    return result;
}

} // namespace

bool summaryCounts(ReadingStore &store, const TimeRange &range, const std::function<bool()> &keepGoing)
{
    if (range.selectsNothing() || !wholeMinutes(range.startTime, range.endTime))
        return false;
    QElapsedTimer clock;
    clock.start();
    const Result<bool> current = store.catchUpSummary([&keepGoing, &clock](qint64, qint64) {
        return clock.elapsed() < kSummaryCatchUpMs && (!keepGoing || keepGoing());
    });
    return current.ok() && *current;
}

Result<RangeDayCounts> countDaysOfRange(ReadingStore &store, const TimeRange &range,
                                        const std::function<bool()> &keepGoing)
{
    return countDays(store, range, summaryCounts(store, range, keepGoing));
}

Result<RangeDayCounts> countDays(ReadingStore &store, const TimeRange &range, bool summary)
{
    if (range.selectsNothing())
        return RangeDayCounts{};
    const auto minutes = wholeMinutes(range.startTime, range.endTime);
    summary = summary && minutes.has_value();

    StoreSnapshot snapshot(store);
    if (Status begun = snapshot.begin(); !begun)
        return begun.failure();

    QMap<QDate, qint64> counts;
    if (!summary) {
        if (Status counted = addTo(counts, store.countPerDay(range)); !counted)
            return counted.failure();
        return fromMap(counts, false);
    }
    const WindowPieces pieces = piecesOf(range.startTime, range.endTime, *minutes);
    const auto piece = [&range](const std::pair<QTime, QTime> &times) {
        return TimeRange{range.startDate, range.endDate, times.first, times.second};
    };
    for (const auto &seconds : {pieces.headSeconds, pieces.tailSeconds}) {
        if (isEmpty(seconds))
            continue;
        if (Status counted = addTo(counts, store.countPerDay(piece(seconds))); !counted)
            return counted.failure();
    }
    for (const auto &span : {pieces.headMinutes, pieces.tailMinutes}) {
        if (isEmpty(span))
            continue;
        if (Status counted = addTo(counts, store.summaryRowsPerDay(piece(span), SummaryLevel::Minute));
            !counted)
            return counted.failure();
    }
    if (pieces.hasHours && !isEmpty(pieces.hours)) {
        if (Status counted = addTo(counts, store.summaryRowsPerDay(piece(pieces.hours), SummaryLevel::Hour));
            !counted)
            return counted.failure();
    }
    return fromMap(counts, true);
}

} // namespace quorvane

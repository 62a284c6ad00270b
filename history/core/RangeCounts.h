#pragma once

#include "MeasurementStore.h"
#include "Result.h"

#include <QDate>
#include <QList>
#include <QPair>

#include <functional>

namespace quorvane {

// The rows of each day of a range that has any, in date order, and where they were counted.
struct RangeDayCounts
{
    QList<QPair<QDate, qint64>> days;
    qint64 total = 0;
    bool fromSummary = false; // from the summary per minute and hour, else row by row
};

// How long a count waits for the summary to be brought up to date: a summary far behind (a table
// filled before it, which the station's own catch-up builds in the background) is not waited for,
// the rows are counted one by one instead.
constexpr qint64 kSummaryCatchUpMs = 500;

// Counts the rows of each day of the range. The summary serves when it is brought up to date
// first (rows written behind the store's back are summarised then): its hours and minutes that
// fall whole into the time window, and row by row only the seconds the window cuts. When it
// cannot be brought up to date on this connection (a reading one, a summary that is not there)
// within kSummaryCatchUpMs, or keepGoing (asked between the steps of the catch-up) says stop,
// every day is counted row by row. The counts share one snapshot.
Result<RangeDayCounts> countDaysOfRange(ReadingStore &store, const TimeRange &range,
                                        const std::function<bool()> &keepGoing = {});

// The two halves of that, for a caller that counts row by row in steps of its own: whether the
// summary can count the range (brought up to date first, as above) ...
bool summaryCounts(ReadingStore &store, const TimeRange &range, const std::function<bool()> &keepGoing = {});
// ... and the counts of each day from it, which only holds once summaryCounts() said so; or row by
// row. One snapshot either way.
Result<RangeDayCounts> countDays(ReadingStore &store, const TimeRange &range, bool fromSummary);

} // namespace quorvane

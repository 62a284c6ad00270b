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

// Counts the rows of each day of the range. The summary serves when it is brought up to date
// first (rows written behind the store's back are summarised then): its hours and minutes that
// fall whole into the time window, and row by row only the seconds the window cuts. When it cannot
// be brought up to date on this connection (a reading one, a summary that is not there), or
// keepGoing stops its catch-up, every day is counted row by row. The counts share one snapshot.
// keepGoing is asked between the steps of the catch-up; false stops it (and the summary then
// does not serve).
Result<RangeDayCounts> countDaysOfRange(MeasurementStore &store, const TimeRange &range,
                                        const std::function<bool()> &keepGoing = {});

// The two halves of that, for a caller that counts row by row in steps of its own: whether the
// summary can count the range (brought up to date first, as above) ...
bool summaryCounts(MeasurementStore &store, const TimeRange &range,
                   const std::function<bool()> &keepGoing = {});
// ... and the counts of each day from it, which only holds once summaryCounts() said so; or row by
// row. One snapshot either way.
Result<RangeDayCounts> countDays(MeasurementStore &store, const TimeRange &range, bool fromSummary);

} // namespace quorvane

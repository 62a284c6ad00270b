#pragma once

#include "MeasurementStore.h"

#include <QDate>

namespace quorvane {

// The ranges the points history offers at a click: "今天", "昨天", "最近7天", "本月".
enum class RangePreset
{
    Today,
    Yesterday,
    LastSevenDays, // today and the six days before it
    ThisMonth,     // from the first of the month to the end of today
};

// The pickers' selection for a preset: from the first second of its first day to the last second
// of its last day, in local time.
TimeRange presetRange(RangePreset preset, const QDate &today);

// The points history reads the pickers as one span, not as a time of day on each day: from the
// start date and time to the end date and time, its last second included. Unix milliseconds,
// the end excluded; an empty span when the end lies before the start.
struct MsSpan
{
    qint64 fromMs = 0;
    qint64 toMs = 0;
    bool isEmpty() const { return toMs <= fromMs; }
};
MsSpan spanOf(const TimeRange &range);

} // namespace quorvane

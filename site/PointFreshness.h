#pragma once

#include <QtGlobal>

#include <optional>

namespace quorvane {

// How old a point's latest reading is, and whether it may still be shown as current. A device
// that has missed its due polls for a few periods has nothing current to say, whatever its last
// value was.
struct Freshness
{
    bool stale = true;
    qint64 ageMs = -1; // -1: never read

    friend bool operator==(const Freshness &, const Freshness &) = default;
};

// A device is given three of its periods to answer again, and never less than this: a device
// without a period is asked as often as the line allows, which on a busy line takes seconds.
inline constexpr qint64 kLeastStaleAfterMs = 10000;
inline constexpr qint64 kStalePeriods = 3;

// How long after its last reading a point of a device asked every `everyMs` (none: as often as
// the line allows) is stale.
qint64 staleAfterMs(std::optional<qint64> everyMs);

// The freshness of a point last read at lastAtMs (Unix ms; 0: never) against nowMs. A clock set
// back since the reading gives age 0, not a negative age.
Freshness freshnessOf(qint64 lastAtMs, std::optional<qint64> everyMs, qint64 nowMs);

} // namespace quorvane

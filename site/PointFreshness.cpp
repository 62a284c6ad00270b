#include "PointFreshness.h"

#include <algorithm>
#include <limits>

namespace quorvane {

qint64 staleAfterMs(std::optional<qint64> everyMs)
{
    if (!everyMs || *everyMs <= 0)
        return kLeastStaleAfterMs;
    // A period of days times three still fits; beyond that the bound is the largest there is.
    const qint64 most = std::numeric_limits<qint64>::max() / kStalePeriods;
    return std::max(kLeastStaleAfterMs,
                    *everyMs >= most ? std::numeric_limits<qint64>::max() : kStalePeriods * *everyMs);
}

Freshness freshnessOf(qint64 lastAtMs, std::optional<qint64> everyMs, qint64 nowMs)
{
    if (lastAtMs <= 0)
        return {true, -1};
    const qint64 age = std::max<qint64>(0, nowMs - lastAtMs);
    return {age > staleAfterMs(everyMs), age};
}

} // namespace quorvane

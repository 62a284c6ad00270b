#include "LogSchedule.h"

#include <algorithm>

namespace quorvane {

namespace {

// The whole second a clock reading falls in, also before 1970.
qint64 secondOf(qint64 ms)
{
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

} // namespace

void LogSchedule::start(qint64 nowMs)
{
    m_next = secondOf(nowMs) + 1;
}

QList<qint64> LogSchedule::due(qint64 nowMs)
{
    if (!running())
        return {};
    const qint64 now = secondOf(nowMs);
    if (now < m_next - 1) {
        // The clock went back: the seconds it repeats are the clock's, not the schedule's.
        m_next = now + 1;
        return {};
    }
    if (now < m_next)
        return {};
    const qint64 first = now - m_next >= kMaxCatchUpSeconds ? now : m_next;
    QList<qint64> seconds;
    seconds.reserve(now - first + 1);
    for (qint64 second = first; second <= now; ++second)
        seconds.append(second);
    m_next = now + 1;
    return seconds;
}

int LogSchedule::nextTickInMs(qint64 nowMs) const
{
    const qint64 wait = m_next * 1000 + kAfterSecondBeginsMs - nowMs;
    return int(std::clamp<qint64>(wait, 0, 1000 + kAfterSecondBeginsMs));
}

} // namespace quorvane

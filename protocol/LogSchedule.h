#pragma once

#include <QList>
#include <QtGlobal>

#include <limits>

namespace quorvane {

// The seconds of the logging tick: while automatic mode runs, one row for each second of the
// station's clock, none missing and none twice. Plain arithmetic on readings of the clock
// (milliseconds since the epoch) and on whole seconds since the epoch, so it is tested without a
// timer; the station aims a precise single-shot timer at nextTickInMs() and asks due() when it
// fires.
class LogSchedule
{
public:
    // Automatic mode starts at nowMs: the first row is that of the next whole second.
    void start(qint64 nowMs);
    void stop() { m_next = kStopped; }
    bool running() const { return m_next != kStopped; }

    // The seconds whose rows are due at nowMs, oldest first: every second from the next due one
    // through the one nowMs falls in, each once. A tick that fires late (an event loop held up)
    // thus still writes each second it missed, and one that fires early writes none. A gap longer
    // than kMaxCatchUpSeconds is no late tick but a clock set forward (or a machine that slept):
    // only the second of nowMs is due. A clock set back restarts the schedule from nowMs.
    QList<qint64> due(qint64 nowMs);

    // The second whose row comes next; meaningless while stopped.
    qint64 nextSecond() const { return m_next; }
    // How long from nowMs until the tick of the next second should fire: just after that second
    // has begun, so the row's second is also the clock's second when it is written.
    int nextTickInMs(qint64 nowMs) const;

    static constexpr int kAfterSecondBeginsMs = 5;
    static constexpr qint64 kMaxCatchUpSeconds = 60;

private:
    static constexpr qint64 kStopped = std::numeric_limits<qint64>::min();
    qint64 m_next = kStopped;
};

} // namespace quorvane

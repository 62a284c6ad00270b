#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <utility>

namespace quorvane {

// A line's single-shot timer with the one thing to do when it fires. Arming it again replaces
// what was to be done: a line waits for one thing at a time (a reply, its gap, the next due
// device, a port to reopen). Precise, since a line's gaps and reply waits are tens of milliseconds.
class LineTimer
{
public:
    // The timer belongs to `owner` and so lives on its thread, moving with it.
    explicit LineTimer(QObject *owner)
        : m_timer(owner)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (std::function<void()> then = std::exchange(m_then, {}))
                then();
        });
    }
    LineTimer(const LineTimer &) = delete;
    LineTimer &operator=(const LineTimer &) = delete;

    void arm(qint64 inMs, std::function<void()> then)
    {
        m_then = std::move(then);
        m_timer.start(int(qBound(qint64(0), inMs, kMostMs)));
    }

    void stop()
    {
        m_timer.stop();
        m_then = {};
    }

private:
    static constexpr qint64 kMostMs = 24 * 60 * 60 * 1000;

    QTimer m_timer;
    std::function<void()> m_then;
};

} // namespace quorvane

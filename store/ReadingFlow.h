#pragma once

#include "MeasurementStore.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace quorvane {

class ReadingSpool;

// What the readings' threads tell the logger, on whatever thread they run.
struct ReadingNotice
{
    enum class Kind
    {
        Written,     // a batch reached table reading
        Failed,      // the store refused a batch; it stays in the spool and is tried again
        SpoolFailed, // the spool refused readings; they wait in memory
        SpoolWorks,  // the spool takes readings again
    };
    Kind kind = Kind::Written;
    QString why;
    qsizetype offered = 0;
    qsizetype stored = 0;
    qint64 microseconds = 0;
};

using ReadingNotify = std::function<void(const ReadingNotice &)>;

// The hand-over of readings from the caller (the window's thread) to the spool: a bounded queue
// in memory that a thread of its own commits to the spool as it fills, a batch per commit, so
// the caller never waits on a disk, and a store that hangs never holds up the spooling. When the
// queue is full the oldest reading is given up for the new one, counted in dropped().
class ReadingFlow
{
public:
    // askDrain is called after each commit to the spool, to have the writer drain it.
    ReadingFlow(std::shared_ptr<ReadingSpool> spool, qsizetype capacity, ReadingNotify notify,
                std::function<void()> askDrain);
    // Commits what the queue holds to the spool before the thread ends.
    ~ReadingFlow();
    ReadingFlow(const ReadingFlow &) = delete;
    ReadingFlow &operator=(const ReadingFlow &) = delete;

    // Commits what the queue holds to the spool and ends the thread; no reading is taken after.
    void stop();

    // Queues readings; the number of older ones given up for them.
    qsizetype offer(QList<StationReading> readings);
    // Readings in the queue, on their way to the spool, or in the spool.
    qsizetype pending() const;
    qint64 dropped() const { return m_dropped; }
    // Readings the spool took (its commit returned) since the start.
    qint64 spooled() const { return m_spooled; }
    qsizetype capacity() const { return m_capacity; }

    // While the spool refuses readings, the writer takes them from memory straight to the store:
    // up to limit from the oldest, none while the spooling thread holds some (so the two never
    // pass each other) or once stopped.
    QList<StationReading> takeForStore(qsizetype limit);
    // The end of such a batch: on a failure its readings go back before the others.
    void storedFromMemory(QList<StationReading> batch, bool stored);

private:
    void run();
    // Gives up the oldest readings beyond the capacity; the lock is held.
    qsizetype trimLocked();

    std::shared_ptr<ReadingSpool> m_spool;
    const qsizetype m_capacity;
    ReadingNotify m_notify;
    std::function<void()> m_askDrain;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<StationReading> m_queue;
    qsizetype m_inFlight = 0;
    qsizetype m_inStore = 0;
    bool m_stop = false;
    bool m_spoolFailing = false;
    std::chrono::steady_clock::time_point m_retryAt;
    std::atomic<qint64> m_dropped{0};
    std::atomic<qint64> m_spooled{0};
    std::thread m_thread;
};

// The readings' side of the store's writer, on its thread: the spool drained into table reading
// oldest first, one batch (one transaction) per turn of the thread's event loop, so that a row of
// the once-a-second tick waits for at most one batch. A batch the store refuses stays in the spool
// and is tried again after a second. The readings' spools an earlier run left in another place
// go first, each oldest first and a batch leaving it only once the store has committed it.
class ReadingDrain : public QObject
{
public:
    ReadingDrain(LoggingStore &store, std::shared_ptr<ReadingSpool> spool, ReadingNotify notify,
                 QList<std::shared_ptr<ReadingSpool>> leftBehind = {});
    // The queue before the spool, whose readings the drain takes while the spool refuses them.
    void setFlow(std::shared_ptr<ReadingFlow> flow);

    // From any thread: drain soon (at most one ask waits).
    void ask();
    std::atomic<bool> stopping{false};

private:
    void drainBatch();
    // A batch of the first spool left behind, once there is one; false when none is left.
    bool drainLeftBehind();
    // Stores readings of a batch; false (the drain to be tried again later) on a failure.
    bool store(const QList<StationReading> &readings);
    void drainMemory();
    void retryLater();

    LoggingStore &m_store;
    std::shared_ptr<ReadingSpool> m_spool;
    ReadingNotify m_notify;
    QList<std::shared_ptr<ReadingSpool>> m_leftBehind;
    std::mutex m_flowMutex;
    std::shared_ptr<ReadingFlow> m_flow;
    std::atomic<bool> m_asked{false};
    bool m_retryPending = false;
};

} // namespace quorvane

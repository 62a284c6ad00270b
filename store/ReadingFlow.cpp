#include "ReadingFlow.h"

#include "ReadingSpool.h"
#include "StoreLog.h"

#include <QElapsedTimer>
#include <QTimer>

namespace quorvane {

namespace {

// Readings per commit to the spool at most: a commit holds the spool's file a few milliseconds.
constexpr qsizetype kSpoolBatch = 20000;
// Readings per transaction of the store: a few thousand cost one commit (one fsync on SQLite, one
// round trip on a server) and keep a row of the tick waiting behind them a few milliseconds.
constexpr int kStoreBatch = 5000;
// How long a refusing spool or store rests before the next attempt.
constexpr auto kRetry = std::chrono::seconds(1);

} // namespace

ReadingFlow::ReadingFlow(std::shared_ptr<ReadingSpool> spool, qsizetype capacity, ReadingNotify notify,
                         std::function<void()> askDrain)
    : m_spool(std::move(spool))
    , m_capacity(std::max<qsizetype>(capacity, 1))
    , m_notify(std::move(notify))
    , m_askDrain(std::move(askDrain))
{
    m_thread = std::thread([this] { run(); });
}

ReadingFlow::~ReadingFlow()
{
    stop();
}

void ReadingFlow::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

QList<StationReading> ReadingFlow::takeForStore(qsizetype limit)
{
    std::lock_guard lock(m_mutex);
    QList<StationReading> batch;
    if (!m_spoolFailing || m_stop || m_inFlight > 0 || m_inStore > 0)
        return batch;
    const qsizetype count = std::min<qsizetype>(qsizetype(m_queue.size()), limit);
    batch.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        batch.append(std::move(m_queue.front()));
        m_queue.pop_front();
    }
    m_inStore = count;
    return batch;
}

void ReadingFlow::storedFromMemory(QList<StationReading> batch, bool stored)
{
    {
        std::lock_guard lock(m_mutex);
        m_inStore = 0;
        if (!stored) {
            for (qsizetype i = batch.size(); i-- > 0;)
                m_queue.push_front(std::move(batch[i]));
            trimLocked();
        }
    }
    m_wake.notify_one();
}

qsizetype ReadingFlow::offer(QList<StationReading> readings)
{
    if (readings.isEmpty())
        return 0;
    qsizetype givenUp = 0;
    {
        std::lock_guard lock(m_mutex);
        for (StationReading &reading : readings)
            m_queue.push_back(std::move(reading));
        givenUp = trimLocked();
    }
    m_wake.notify_one();
    return givenUp;
}

qsizetype ReadingFlow::pending() const
{
    std::lock_guard lock(m_mutex);
    // The spool counts a batch before it leaves the flight: a reading is never counted nowhere.
    return qsizetype(m_queue.size()) + m_inFlight + m_inStore + m_spool->size();
}

qsizetype ReadingFlow::trimLocked()
{
    qsizetype givenUp = 0;
    while (qsizetype(m_queue.size()) > m_capacity) {
        m_queue.pop_front();
        ++givenUp;
    }
    m_dropped += givenUp;
    return givenUp;
}

void ReadingFlow::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_queue.empty()) {
            if (m_stop)
                return;
            m_wake.wait(lock);
            continue;
        }
        if (m_spoolFailing && !m_stop && std::chrono::steady_clock::now() < m_retryAt) {
            m_wake.wait_until(lock, m_retryAt);
            continue;
        }
        if (m_inStore > 0 && !m_stop) {
            // The writer holds the oldest readings on their way to the store: these wait for its end.
            m_wake.wait(lock);
            continue;
        }
        QList<StationReading> batch;
        const qsizetype count = std::min<qsizetype>(qsizetype(m_queue.size()), kSpoolBatch);
        batch.reserve(count);
        for (qsizetype i = 0; i < count; ++i) {
            batch.append(std::move(m_queue.front()));
            m_queue.pop_front();
        }
        m_inFlight = count;
        lock.unlock();
        const Status added = m_spool->add(batch);
        lock.lock();
        m_inFlight = 0;
        if (added) {
            m_spooled += batch.size();
            const bool recovered = std::exchange(m_spoolFailing, false);
            lock.unlock();
            if (recovered) {
                qCInfo(lcStore) << "the spool" << m_spool->path() << "takes readings again";
                m_notify({ReadingNotice::Kind::SpoolWorks, {}, 0, 0, 0});
            }
            m_askDrain();
            lock.lock();
            continue;
        }
        // Back to the front, in their order, ahead of what came meanwhile.
        for (qsizetype i = batch.size(); i-- > 0;)
            m_queue.push_front(std::move(batch[i]));
        const qsizetype givenUp = trimLocked();
        m_retryAt = std::chrono::steady_clock::now() + kRetry;
        const bool first = !std::exchange(m_spoolFailing, true);
        if (m_stop) {
            qCWarning(lcStore) << m_queue.size() << "readings never reached the spool" << m_spool->path()
                               << ":" << added.error();
            return;
        }
        lock.unlock();
        if (first)
            qCWarning(lcStore) << "spool not writable, readings wait in memory:" << added.error();
        if (first || givenUp > 0)
            m_notify({ReadingNotice::Kind::SpoolFailed, added.error(), 0, 0, 0});
        // The writer takes them from memory meanwhile.
        m_askDrain();
        lock.lock();
    }
}

ReadingDrain::ReadingDrain(LoggingStore &store, std::shared_ptr<ReadingSpool> spool, ReadingNotify notify,
                           QList<std::shared_ptr<ReadingSpool>> leftBehind)
    : m_store(store)
    , m_spool(std::move(spool))
    , m_notify(std::move(notify))
    , m_leftBehind(std::move(leftBehind))
{}

void ReadingDrain::ask()
{
    if (!m_asked.exchange(true))
        QMetaObject::invokeMethod(this, &ReadingDrain::drainBatch, Qt::QueuedConnection);
}

void ReadingDrain::setFlow(std::shared_ptr<ReadingFlow> flow)
{
    std::lock_guard lock(m_flowMutex);
    m_flow = std::move(flow);
}

void ReadingDrain::drainBatch()
{
    m_asked = false;
    if (stopping || m_retryPending || drainLeftBehind())
        return;
    const auto batch = m_spool->oldest(kStoreBatch);
    if (!batch || batch->second.isEmpty()) {
        // A spool that cannot be opened holds no reading known to this run.
        drainMemory();
        return;
    }
    const auto &[last, readings] = *batch;
    if (!store(readings))
        return;
    // Should the removal fail, the readings are offered again and the store skips them by their key.
    if (Status removed = m_spool->removeThrough(last); !removed) {
        qCWarning(lcStore) << "written readings stay in the spool:" << removed.error();
        retryLater();
        return;
    }
    ask();
}

bool ReadingDrain::drainLeftBehind()
{
    while (!m_leftBehind.isEmpty()) {
        ReadingSpool &other = *m_leftBehind.first();
        const auto batch = other.oldest(kStoreBatch);
        if (!batch) {
            qCWarning(lcStore) << "readings of the spool" << other.path() << "not taken:" << batch.error();
            m_leftBehind.removeFirst();
            continue;
        }
        const auto &[last, readings] = *batch;
        if (readings.isEmpty()) {
            qCInfo(lcStore) << "the readings left in" << other.path() << "are stored";
            m_leftBehind.removeFirst();
            continue;
        }
        if (!store(readings))
            return true;
        // Should the removal fail, the readings are offered again and the store skips them by their key.
        if (Status removed = other.removeThrough(last); !removed) {
            qCWarning(lcStore) << "written readings stay in the spool" << other.path() << ":"
                               << removed.error();
            retryLater();
            return true;
        }
        ask();
        return true;
    }
    return false;
}

void ReadingDrain::drainMemory()
{
    std::shared_ptr<ReadingFlow> flow;
    {
        std::lock_guard lock(m_flowMutex);
        flow = m_flow;
    }
    if (!flow)
        return;
    QList<StationReading> readings = flow->takeForStore(kStoreBatch);
    if (readings.isEmpty())
        return;
    const bool stored = store(readings);
    flow->storedFromMemory(std::move(readings), stored);
    if (stored)
        ask();
}

bool ReadingDrain::store(const QList<StationReading> &readings)
{
    QElapsedTimer took;
    took.start();
    const Result<qsizetype> stored = m_store.appendReadings(readings);
    if (!stored) {
        m_store.close();
        m_notify({ReadingNotice::Kind::Failed, stored.error(), readings.size(), 0, 0});
        retryLater();
        return false;
    }
    m_notify({ReadingNotice::Kind::Written, {}, readings.size(), *stored, took.nsecsElapsed() / 1000});
    return true;
}

void ReadingDrain::retryLater()
{
    m_retryPending = true;
    QTimer::singleShot(kRetry, this, [this] {
        m_retryPending = false;
        ask();
    });
}

} // namespace quorvane

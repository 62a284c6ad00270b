#include "StoreRetention.h"

#include "LeftBehind.h"
#include "StoreLog.h"

namespace quorvane {

namespace {

using Clock = std::chrono::steady_clock;

Clock::duration pauseAfter(Clock::duration took)
{
    return std::max<Clock::duration>(took * 3, StoreRetention::kLeastPause);
}

// The next step's size after the last one's time: halved when it held the lock longer than a
// step should, doubled when it took less than half of that.
qint64 nextSize(qint64 size, Clock::duration took, qint64 least, qint64 most)
{
    if (took > StoreRetention::kStepTime)
        return std::max(size / 2, least);
    if (took < StoreRetention::kStepTime / 2)
        return std::min(size * 2, most);
    return size;
}

} // namespace

StoreRetention::StoreRetention(StoreFactory factory, int keepDays)
    : m_state(std::make_shared<State>())
{
    m_state->factory = std::move(factory);
    m_state->keepDays = keepDays;
}

StoreRetention::~StoreRetention()
{
    if (!m_leftBehind)
        stop();
}

QDateTime StoreRetention::boundAt(const QDateTime &now, int keepDays)
{
    const QDateTime back = now.toLocalTime().addDays(-keepDays);
    return QDateTime(back.date(), QTime(back.time().hour(), 0));
}

bool StoreRetention::State::pause(Clock::duration time)
{
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, time, [this] { return stop.load(); });
}

void StoreRetention::start()
{
    if (m_started || m_state->keepDays <= 0)
        return;
    m_started = true;
    // The thread holds the state, never this object, so it may outlive a stop that gave up on it.
    m_thread = std::thread([state = m_state] { run(state); });
}

void StoreRetention::run(const std::shared_ptr<State> &state)
{
    {
        // Made, used and dropped on this thread: a connection belongs to its thread.
        MadeStore made = state->factory ? state->factory() : MadeStore(std::unique_ptr<MeasurementStore>());
        if (!made)
            qCWarning(lcStore) << "raw rows kept whole, no connection for the retention:" << made.error();
        std::unique_ptr<MeasurementStore> store = made ? std::move(made).value() : nullptr;
        while (store && !state->stop) {
            const bool done = pass(*state, *store);
            if (state->pause(done ? Clock::duration(kPassEvery) : Clock::duration(kRetryAfter)))
                break;
        }
    }
    const std::lock_guard lock(state->mutex);
    state->finished = true;
    state->changed.notify_all();
}

bool StoreRetention::pass(State &state, LoggingStore &store)
{
    const QDateTime bound = boundAt(QDateTime::currentDateTime(), state.keepDays);
    qint64 perStep = 1000;
    for (;;) {
        const Clock::time_point start = Clock::now();
        const Result<RetentionStep> step = store.deleteRawRows(bound, perStep);
        const Clock::duration took = Clock::now() - start;
        if (!step) {
            // A lock the logger held too long, a lost server: the pass is tried again later.
            qCDebug(lcStore) << "retention step failed:" << step.error();
            return false;
        }
        state.rows += step->rows;
        state.readings += step->readings;
        qCDebug(lcStore) << "retention step of" << perStep << "removed" << step->rows << "rows and"
                         << step->readings << "readings in"
                         << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << "ms";
        perStep = nextSize(perStep, took, kFewestPerStep, kMostPerStep);
        if (step->waitedForSummary)
            qCDebug(lcStore) << "raw rows before" << bound << "wait for their summary";
        if (step->finished || step->waitedForSummary) {
            if (step->waitedForSummary)
                return false;
            break;
        }
        if (state.pause(pauseAfter(took)))
            return false;
    }
    qint64 pages = 256;
    for (;;) {
        const Clock::time_point start = Clock::now();
        const Result<qint64> left = store.giveBackSpace(pages);
        const Clock::duration took = Clock::now() - start;
        if (!left) {
            qCDebug(lcStore) << "space not given back:" << left.error();
            return false;
        }
        qCDebug(lcStore) << "gave back up to" << pages << "pages in"
                         << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << "ms,"
                         << *left << "free";
        if (*left == 0)
            break;
        pages = nextSize(pages, took, kFewestPagesPerStep, kMostPagesPerStep);
        if (state.pause(pauseAfter(took)))
            return false;
    }
    ++state.passes;
    qCDebug(lcStore) << "raw rows before" << bound << "removed:" << state.rows << "rows," << state.readings
                     << "readings so far";
    return true;
}

void StoreRetention::requestStop()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->changed.notify_all();
    if (!m_stopAsked)
        m_stopAsked = Clock::now();
}

bool StoreRetention::stop(std::optional<int> boundMs)
{
    if (!m_started)
        return true;
    requestStop();
    std::unique_lock lock(m_state->mutex);
    const auto ended = [this] { return m_state->finished.load(); };
    const bool finished =
        !boundMs
            ? (m_state->changed.wait(lock, ended), true)
            : m_state->changed.wait_until(lock, *m_stopAsked + std::chrono::milliseconds(*boundMs), ended);
    if (finished) {
        lock.unlock();
        if (m_thread.joinable())
            m_thread.join();
        return true;
    }
    if (!m_leftBehind) {
        m_leftBehind = true;
        m_thread.detach();
        noteThreadLeftBehind();
        qCWarning(lcStore) << "the retention is still in a store call; the station ends without it";
    }
    return false;
}

} // namespace quorvane

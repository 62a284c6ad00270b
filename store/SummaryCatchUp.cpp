#include "SummaryCatchUp.h"

#include "LeftBehind.h"
#include "StoreLog.h"

#include <chrono>
#include <thread>

namespace quorvane {

SummaryCatchUp::SummaryCatchUp(StoreFactory factory)
    : m_state(std::make_shared<State>())
{
    m_state->factory = std::move(factory);
}

SummaryCatchUp::~SummaryCatchUp()
{
    if (!m_leftBehind)
        stop();
}

void SummaryCatchUp::start()
{
    if (m_started)
        return;
    m_started = true;
    // The thread holds the state, never this object, so it may outlive a stop that gave up on it.
    m_thread = std::thread([state = m_state] {
        {
            // Made, used and dropped on this thread: a connection belongs to its thread.
            MadeStore made =
                state->factory ? state->factory() : MadeStore(std::unique_ptr<MeasurementStore>());
            if (!made)
                qCDebug(lcStore) << "summary not brought up to date:" << made.error();
            std::unique_ptr<MeasurementStore> store = made ? std::move(made).value() : nullptr;
            bool ok = false;
            if (store) {
                const auto going = [&state](qint64, qint64) { return !state->stop; };
                Status opened = store->open();
                const Result<bool> current =
                    opened ? store->catchUpSummary(going) : Result<bool>(opened.failure());
                ok = current.ok() && *current;
                if (!current)
                    qCDebug(lcStore) << "summary not brought up to date:" << current.error();
                // The readings' summary after table data's, which the history windows read.
                if (opened && !state->stop) {
                    const Result<bool> readings = store->catchUpReadingSummary(going);
                    ok = ok && readings.ok() && *readings;
                    if (!readings)
                        qCDebug(lcStore) << "readings' summary not brought up to date:" << readings.error();
                }
            }
            state->succeeded = ok;
        }
        const std::lock_guard lock(state->mutex);
        state->finished = true;
        state->ended.notify_all();
    });
}

void SummaryCatchUp::requestStop()
{
    m_state->stop = true;
    if (!m_stopAsked)
        m_stopAsked = std::chrono::steady_clock::now();
}

bool SummaryCatchUp::stop(std::optional<int> boundMs)
{
    if (!m_started)
        return true;
    requestStop();
    std::unique_lock lock(m_state->mutex);
    const auto ended = [this] { return m_state->finished.load(); };
    const bool finished =
        !boundMs ? (m_state->ended.wait(lock, ended), true)
                 : m_state->ended.wait_until(lock, *m_stopAsked + std::chrono::milliseconds(*boundMs), ended);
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
        qCWarning(lcStore) << "the summary's catch-up is still in a store call; the station ends without it";
    }
    return false;
}

} // namespace quorvane

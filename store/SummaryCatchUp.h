#pragma once

#include "MeasurementStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvane {

// Brings the summary up to date once, on a thread of its own with a connection of its own, while
// the station runs: a table filled by an older version or another program is built in the
// background, so the first chart of a long range need not wait for it. stop() and the destructor
// ask it to stop and wait a bounded time: a step ends within milliseconds, but a connection to a
// server that stopped answering can hang in a call, and the station's exit must not hang with it.
// Such a thread is left to end by itself, on state it shares with nothing but this object, and
// the process ends without its static destructors (LeftBehind.h).
class SummaryCatchUp
{
public:
    static constexpr int kStopWaitMs = 500;

    explicit SummaryCatchUp(StoreFactory factory);
    ~SummaryCatchUp();
    SummaryCatchUp(const SummaryCatchUp &) = delete;
    SummaryCatchUp &operator=(const SummaryCatchUp &) = delete;

    void start();
    // Asks the thread to stop at its next step, without waiting: the stop of the station says so
    // first, so that the wait in stop() overlaps with the rest of the stop.
    void requestStop();
    // Asks the thread to stop and waits for it until kStopWaitMs after the first request; true
    // when it has ended.
    bool stop();
    bool finished() const { return m_state->finished; }
    // Whether the summary was current when it finished.
    bool succeeded() const { return m_state->succeeded; }

private:
    struct State
    {
        StoreFactory factory;
        std::atomic<bool> stop{false};
        std::atomic<bool> finished{false};
        std::atomic<bool> succeeded{false};
        std::mutex mutex;
        std::condition_variable ended;
    };

    std::shared_ptr<State> m_state;
    bool m_started = false;
    std::optional<std::chrono::steady_clock::time_point> m_stopDeadline;
    bool m_leftBehind = false;
};

} // namespace quorvane

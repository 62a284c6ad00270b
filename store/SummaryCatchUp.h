#pragma once

#include "MeasurementStore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvane {

// Brings the summary up to date once, on a thread of its own with a connection of its own, while
// the station runs: a table filled by an older version or another program is built in the
// background, so the first chart of a long range need not wait for it; then, the same way, the
// summary of table reading. stop() and the destructor
// wait for it to end, within one step of the catch-up. Only the station's exit gives it a bound
// (stop(ms)): a connection to a server that stopped answering can hang in a call, and the exit
// must not hang with it. Such a thread is left to end by itself, on state it shares with nothing
// but this object, and the process ends without its static destructors (LeftBehind.h).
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
    // Asks the thread to stop and waits for it to end; with boundMs, at most until boundMs after
    // the first request to stop, after which it is left behind. True when it has ended.
    bool stop(std::optional<int> boundMs = std::nullopt);
    bool finished() const { return m_state->finished; }
    // Whether both summaries were current when it finished.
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
    // Joined once it has finished, so that no thread is still ending when the process does (the
    // leak check at exit stops every thread and must not meet one on its way out); let go only
    // when a stop gave up on it.
    std::thread m_thread;
    bool m_started = false;
    std::optional<std::chrono::steady_clock::time_point> m_stopAsked;
    bool m_leftBehind = false;
};

} // namespace quorvane

#pragma once

#include "MeasurementStore.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace quorvane {

// Brings the summary per minute up to date once, on a thread of its own with a connection of its
// own, while the station runs: a table filled by an older version or another program is built in
// the background, so the first chart of a long range need not wait for it. Stopped and joined by
// stop() or the destructor, within one step of the catch-up.
class SummaryCatchUp
{
public:
    explicit SummaryCatchUp(StoreFactory factory);
    ~SummaryCatchUp();
    SummaryCatchUp(const SummaryCatchUp &) = delete;
    SummaryCatchUp &operator=(const SummaryCatchUp &) = delete;

    void start();
    void stop();
    bool finished() const { return m_finished; }
    // Whether the summary was current when it finished.
    bool succeeded() const { return m_succeeded; }

private:
    StoreFactory m_factory;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_succeeded{false};
};

} // namespace quorvane

#pragma once

#include "ChartPoints.h"
#include "EnergyAnswers.h"
#include "MeasurementStore.h"
#include "PointReadings.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvane {

// The store reads of the HTTP output (/api/chart, a point's /api/readings, /api/energy), on a thread of their
// own with a store connection of their own, one read at a time, so that neither the station's thread nor the
// thread that serves the pages waits for the store. At most kMaxWaiting reads wait; more are refused at once.
// stop() waits for the thread within a bound: a read stuck in a call to a server that does not answer is left
// to end with the process, on state it shares with nothing but this object (LeftBehind.h).
class ChartReader
{
public:
    static constexpr int kMaxWaiting = 4;
    static constexpr int kCatchUpBudgetMs = 5000;
    // The destructor's bound on the wait for a read under way.
    static constexpr int kStopWaitMs = 500;

    // An answer: the HTTP status and the JSON body.
    struct Answer
    {
        int status = 200;
        QByteArray body;
    };
    // Called on the reader's thread with each read's answer; it must only hand the answer over.
    using Deliver = std::function<void(quint64 id, Answer answer)>;

    ChartReader(StoreFactory factory, Deliver deliver);
    ~ChartReader();
    ChartReader(const ChartReader &) = delete;
    ChartReader &operator=(const ChartReader &) = delete;

    // Queues a read; false when kMaxWaiting already wait.
    bool read(quint64 id, const ChartRequest &request);
    bool read(quint64 id, const ReadingsRequest &request);
    bool read(quint64 id, const EnergyRequest &request);
    // Ends the thread, waiting at most boundMs for a read under way. True when it has ended.
    bool stop(int boundMs);

private:
    using ReadJob = std::function<Result<QJsonObject>(ReadingStore &store, const std::atomic<bool> &stop)>;
    struct Job
    {
        quint64 id = 0;
        ReadJob read;
    };
    struct State
    {
        StoreFactory factory;
        Deliver deliver; // cleared by stop(), under the mutex, before this object goes
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Job> jobs;
        std::atomic<bool> stop{false};
        bool finished = false;
    };

    bool queue(quint64 id, ReadJob read);
    static void run(const std::shared_ptr<State> &state);

    std::shared_ptr<State> m_state;
    // Joined once it has finished, so that no thread is still ending when the process does (the
    // leak check at exit stops every thread and must not meet one on its way out); let go only
    // when a stop gave up on it.
    std::thread m_thread;
    bool m_stopped = false;
};

} // namespace quorvane

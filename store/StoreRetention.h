#pragma once

#include "MeasurementStore.h"

#include <QDateTime>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quorvane {

// The raw rows' retention ([store] keep_raw_days): on a thread of its own with a connection of
// its own, rows of table data and readings of table reading older than the days kept are removed
// in short transactions (LoggingStore::deleteRawRows()), each sized from the last one's time so
// that it holds the write lock about kStepTime, with a pause after each at least three times as
// long, so the logger's second never waits behind it for long. The summaries of
// those times stay. After a pass SQLite's free pages are given back in steps of the same kind; a
// server's space is reused by its autovacuum. A pass runs at the start and then every kPassEvery.
// Stopping is as for SummaryCatchUp: the station's exit bounds the wait, and a thread stuck in a
// server call is left behind on state of its own.
class StoreRetention
{
public:
    static constexpr auto kPassEvery = std::chrono::minutes(10);
    // After a failure, or while the summary does not count the old rows yet.
    static constexpr auto kRetryAfter = std::chrono::seconds(30);
    // How long a step may hold the write lock, its commit included: the logger's row waits at
    // most that (and its busy wait's polling), well inside the second.
    static constexpr auto kStepTime = std::chrono::milliseconds(40);
    static constexpr auto kLeastPause = std::chrono::milliseconds(100);
    static constexpr qint64 kFewestPerStep = 100;
    static constexpr qint64 kMostPerStep = 20000;
    static constexpr qint64 kFewestPagesPerStep = 16;
    static constexpr qint64 kMostPagesPerStep = 4096;
    static constexpr int kMostDays = 36500;

    StoreRetention(StoreFactory factory, int keepDays);
    ~StoreRetention();
    StoreRetention(const StoreRetention &) = delete;
    StoreRetention &operator=(const StoreRetention &) = delete;

    // The bound of a pass at now: the start of the local hour keepDays before it. Rows and
    // readings before it go.
    static QDateTime boundAt(const QDateTime &now, int keepDays);

    void start();
    void requestStop();
    // As SummaryCatchUp::stop().
    bool stop(std::optional<int> boundMs = std::nullopt);

    // Passes ended (their vacuum with them), and what they removed, since the start.
    qint64 passes() const { return m_state->passes; }
    qint64 rowsRemoved() const { return m_state->rows; }
    qint64 readingsRemoved() const { return m_state->readings; }

private:
    struct State
    {
        StoreFactory factory;
        int keepDays = 0;
        std::atomic<bool> stop{false};
        std::atomic<bool> finished{false};
        std::atomic<qint64> passes{0};
        std::atomic<qint64> rows{0};
        std::atomic<qint64> readings{0};
        std::mutex mutex;
        std::condition_variable changed;

        // Waits for the time given or a stop; true when stopped.
        bool pause(std::chrono::steady_clock::duration time);
    };
    static void run(const std::shared_ptr<State> &state);
    // One pass: its deletes, then its vacuum; false when stopped or failed.
    static bool pass(State &state, LoggingStore &store);

    std::shared_ptr<State> m_state;
    std::thread m_thread;
    bool m_started = false;
    std::optional<std::chrono::steady_clock::time_point> m_stopAsked;
    bool m_leftBehind = false;
};

} // namespace quorvane

#include "SummarySteps.h"

#include <thread>

namespace quorvane {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A step leaves the write lock free afterwards (its pause and the next step's reads) at least as
// long as it held it, where a writer waiting for the lock polls it: a step that took the lock
// again at once could keep a waiting writer out.
constexpr auto kLeastPause = milliseconds(2);
// A step whose writes found the file locked is done again from its reads, after a pause; so many
// times running, and the catch-up gives up until its next call.
constexpr int kLockedRetries = 500;
constexpr auto kLockedPause = milliseconds(5);

} // namespace

Result<bool> runCatchUpSteps(SummaryConnection &connection, CatchUpWork &work,
                             const std::function<bool(qint64, qint64)> &progress)
{
    const SqlDialect &dialect = connection.dialect();
    constexpr auto kStepTime = CatchUpWork::kStepTime;
    qint64 done = 0;
    int lockedRuns = 0;
    for (;;) {
        const Clock::time_point started = Clock::now();
        connection.clearWritesStarted();
        connection.clearBusy();
        if (Status begun = connection.begin(dialect.summary.beginCatchUp); !begun)
            return begun.failure();
        const Result<qint64> left = work.stepsLeft();
        if (!left) {
            connection.rollback();
            return left.failure();
        }
        bool finished = false;
        Status step;
        if (const Result<bool> stepped = work.step(); stepped)
            finished = *stepped;
        else
            step = stepped.failure();
        const Clock::time_point written = Clock::now();
        if (step)
            step = connection.commit();
        else
            connection.rollback();
        const Clock::time_point ended = Clock::now();
        // The lock is free again, as long as it was held before this connection asks for it anew:
        // the pause and the next step's reads, taken to last as long as this one's. A step that held
        // it longer than a step should (a loaded machine) is followed by as long a pause, so the
        // logger's busy handler, which sleeps up to 100 ms between its tries, still finds it free.
        const Clock::time_point writesStarted = connection.writesStarted();
        const bool wrote = writesStarted != Clock::time_point();
        const auto held = wrote ? ended - writesStarted : Clock::duration::zero();
        const auto reads = wrote ? writesStarted - started : written - started;
        const auto pause = [&](Clock::duration at_least) {
            if (dialect.pollingWriteLock)
                std::this_thread::sleep_for(
                    std::clamp<Clock::duration>(std::max(held - reads, at_least), kLeastPause,
                                                std::max<Clock::duration>(kStepTime, held)));
        };
        if (!step) {
            // A writer came first: this step's reads are stale, so it is done again.
            if (connection.busy() && ++lockedRuns <= kLockedRetries) {
                if (progress && !progress(done, done + *left))
                    return false;
                pause(kLockedPause);
                continue;
            }
            return step.failure();
        }
        lockedRuns = 0;
        // The next step's span after this one's time, the commit aside: its flush takes as long
        // whatever the span.
        work.stepTook(written - started);
        if (finished)
            return true;
        ++done;
        if (progress && !progress(done, done + std::max<qint64>(*left - 1, 0)))
            return false;
        pause(kLeastPause);
    }
}

} // namespace quorvane

#pragma once

#include "Result.h"
#include "SummaryConnection.h"

#include <algorithm>
#include <chrono>
#include <functional>

namespace quorvane {

// What a summary's catch-up does in each of its short steps (table data's summary, the readings'
// summary): the loop that runs them (runCatchUpSteps) is the same for both.
class CatchUpWork
{
public:
    virtual ~CatchUpWork() = default;
    // Inside the step's transaction, first: reads what is left to do; the steps still to do.
    virtual Result<qint64> stepsLeft() = 0;
    // One step, its reads first and its writes last; true when nothing was left to do.
    virtual Result<bool> step() = 0;
    // How long the step's reads and writes took (the commit aside), so that the next one's span
    // makes it take about kStepTime.
    virtual void stepTook(std::chrono::steady_clock::duration took) = 0;

    // How long a catch-up step may read and write. On SQLite the logger waits for the write lock
    // at most its busy timeout (1 s), polling it ever less often: a step takes the lock only for
    // its writes, well inside that.
    static constexpr auto kStepTime = std::chrono::milliseconds(25);
};

// Runs work's steps, each a transaction of its own, until nothing is left: true when the summary
// is current, false when progress (the steps done and to do) said stop. A step that finds the
// store locked, or written since its reads, is done again; after each step the write lock stays
// free at least as long as the step held it.
Result<bool> runCatchUpSteps(SummaryConnection &connection, CatchUpWork &work,
                             const std::function<bool(qint64 done, qint64 total)> &progress);

// The next step's span after the last one's time: halved when it took longer than a step should,
// doubled when it took less than half, within least and most.
template <typename T> T nextSpan(T span, std::chrono::steady_clock::duration took, T least, T most)
{
    if (took > CatchUpWork::kStepTime)
        return std::max<T>(span / 2, least);
    if (took < CatchUpWork::kStepTime / 2)
        return std::min<T>(span * 2, most);
    return span;
}

} // namespace quorvane

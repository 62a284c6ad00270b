#pragma once

#include "ReadingTables.h"
#include "Result.h"
#include "SummaryConnection.h"
#include "SummarySteps.h"

#include <QSqlDatabase>

#include <functional>

namespace quorvane {

// The readings' summary per minute and hour kept current with readings the store did not write
// itself: another program's, an older version's, a restore's (see ReadingStatements). Marks of
// their hours, left by triggers on reading in the writer's own transaction, are taken in short
// steps and each marked hour of its point computed again from its readings; a summary that cannot
// say which readings it counts (its marks or triggers missing, as in a store of an older version,
// or readings there before the summary) is rebuilt whole first, point by point in key order,
// resumably. Every step is computed from the readings as they stand, never merged with what was
// stored, so doing a step twice is harmless.
class ReadingSummary final : public CatchUpWork
{
public:
    explicit ReadingSummary(const SqlDialect &dialect);

    void attach(const QSqlDatabase &db);
    void detach() { m_connection.detach(); }

    // Makes whatever is missing of table reading, its summary and the marks, in one transaction:
    // with a rebuild of the whole summary to do when reading or the summary held anything then.
    Status ensure();
    // Steps until nothing is left: true when the summary is current, false when progress said stop.
    Result<bool> catchUp(const std::function<bool(qint64 done, qint64 total)> &progress);

    Result<qint64> stepsLeft() override;
    Result<bool> step() override;
    void stepTook(std::chrono::steady_clock::duration took) override;

    static constexpr int kMostMarksPerStep = 500;
    static constexpr qint64 kMostHoursPerSpan = 24 * 366;

private:
    struct Key
    {
        QString station;
        QString point;
        qint64 atMs = 0;
    };
    struct Span
    {
        Key from; // the point and the span's first hour
        qint64 toMs = 0;
        StepFolds minutes;
        StepFolds hours;
    };

    Result<bool> complete();
    // One span of the rebuild, from the key after the last span's end.
    Status rebuildNext();
    // The marks of some hours taken and their hours computed again; true when none was left.
    Result<bool> recomputeMarked();
    // A span's readings read and folded.
    Status read(Span &span);
    // Its steps stored in place of what the summary held there.
    Status write(const Span &span);
    Status lockSummary();

    SummaryConnection m_connection;
    const ReadingStatements &m_sql;
    // The state as the current step read it.
    bool m_rebuilding = false;
    std::optional<Key> m_rebuiltTo;
    bool m_lastRebuilt = false;
    qint64 m_spanHours = 6;
    int m_marksPerStep = 50;
};

} // namespace quorvane

#pragma once

#include "MinuteSummary.h"
#include "Result.h"
#include "SummaryChangeTracker.h"
#include "SummaryConnection.h"
#include "SummarySchema.h"
#include "SummarySteps.h"

#include <array>
#include <functional>

namespace quorvane {

// Computes the summary's minutes and hours from the rows of table data and writes them: with the
// rows a writer appends, and in the catch-up with rows that reached data behind the store's back.
//
// Every minute is computed from that minute's rows as they stand, never merged with an older
// one, so computing a minute twice or late is harmless. An hour is computed from its minutes.
class SummaryRecompute final : public CatchUpWork
{
public:
    SummaryRecompute(SummaryConnection &connection, SummarySchema &schema, SummaryChangeTracker &changes)
        : m_connection(connection)
        , m_schema(schema)
        , m_changes(changes)
    {}

    // Inside the transaction that appended rows: computes their minutes again. A failure rolls
    // back only this work, leaving the rows written and their minutes to the next catch-up.
    void rowsAppended(const QList<AppendedRow> &rows);
    // Steps until nothing is left: true when the summary is current, false when progress said stop.
    Result<bool> catchUp(const std::function<bool(qint64 done, qint64 total)> &progress);

    // A step of the catch-up: the days left to build first, then the rows changed since.
    Result<qint64> stepsLeft() override;
    Result<bool> step() override;
    void stepTook(std::chrono::steady_clock::duration took) override;

private:
    // The minutes of the rows of a day from one time to another.
    Result<QList<MinuteSummary>> summarise(const QDate &day, const QTime &from, const QTime &to);
    // Computes one hour from its minutes and stores it (or removes it).
    Status recomputeHour(const QDate &day, const QTime &hour);
    // The minutes, then the hours that hold them: every read first, then every write.
    Status recomputeMinutes(const SummaryMinutes &minutes);
    // Stores the minutes found among those asked for, removes the others, then computes again
    // each hour that holds one.
    Status storeMinutes(const SummaryMinutes &minutes, const QList<MinuteSummary> &found);
    Status store(const MinuteSummary &minute);
    Status store(SummaryLevel level, const QDate &day,
                 const std::array<MinuteRun, kSummarySeriesCount> &runs);
    // One step of building the days left whole. Each step reads what it needs first and writes
    // last, so the write lock is held only for the writes; its span follows how long the last
    // one took.
    Status rebuildNextSpan(const SummaryState &state);
    // The steps still to do, as the spans are now.
    Result<qint64> stepsLeft(const SummaryState &state);

    SummaryConnection &m_connection;
    SummarySchema &m_schema;
    SummaryChangeTracker &m_changes;
    QDate m_rebuildDay; // the day being built and its next minute
    int m_rebuildMinute = 0;
    int m_spanMinutes = 10; // minutes of the day built per step
    SummaryState m_state;   // as the current step read it
    bool m_rebuilding = false;
};

} // namespace quorvane

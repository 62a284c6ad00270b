#pragma once

#include "MeasurementStore.h"
#include "MinuteSummary.h"
#include "Result.h"
#include "SqlDialect.h"
#include "SummaryChangeTracker.h"
#include "SummaryConnection.h"
#include "SummaryReads.h"
#include "SummaryRecompute.h"
#include "SummarySchema.h"

#include <QSqlDatabase>

#include <functional>
#include <memory>

namespace quorvane {

// The summary beside table data, per minute and per hour, on one connection of a
// SqlMeasurementStore: its tables (SummarySchema), how it finds rows changed by any writer (a
// SummaryChangeTracker of the engine), computing and writing it (SummaryRecompute) and reading it
// (SummaryReads).
//
// What is left to compute is kept in data_minute_state: the days still to build whole
// (rebuild_from..rebuild_to, set when the summary is created over rows already there) and what
// the engine's tracker keeps of the rows changed since.
class SummaryTables
{
public:
    explicit SummaryTables(const SqlDialect &dialect);

    // At open: checks that the summary is there, creating it empty with every stored day to
    // build when it is not (or is incomplete). A failure (a read-only file, no right to create)
    // leaves it unavailable on this connection and the store working without it.
    void attach(const QSqlDatabase &db);
    void detach();
    bool available() const { return m_available; }

    // Inside the transaction that appended rows: computes their minutes again (see
    // SummaryRecompute::rowsAppended).
    void rowsAppended(const QList<AppendedRow> &rows);

    // True when the summary is current, false when progress said stop.
    Result<bool> catchUp(const std::function<bool(qint64 done, qint64 total)> &progress);

    // What a chart reads of it.
    SummaryReads &reads() { return m_reads; }

private:
    SummaryConnection m_connection;
    std::unique_ptr<SummaryChangeTracker> m_changes;
    SummarySchema m_schema;
    SummaryRecompute m_recompute;
    SummaryReads m_reads;
    bool m_available = false;
    QString m_reason; // why it is not available
};

} // namespace quorvane

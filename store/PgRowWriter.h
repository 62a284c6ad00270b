#pragma once

#include "MeasurementStore.h"
#include "Result.h"
#include "SummaryChangeTracker.h"

#include <QHash>
#include <QList>

struct pg_conn;

namespace quorvane {

struct SqlDialect;

// What one pipelined transaction did.
struct PgAppendOutcome
{
    qsizetype written = 0;
    // The rows written (their date and time), for a summary kept apart.
    QList<AppendedRow> appended;
    // Every minute of the rows was folded into the summary in the transaction; when not, their
    // minutes stay marked as changed and the caller computes them again.
    bool summaryKept = false;
};

// Numbered rows appended to a server through libpq's pipeline on the Qt connection's own handle:
// the transaction's statements (the lock of its days, the session's mark, the rows, the summary
// of their minutes and hours, the commit) leave together and their results come back together, so
// a row, or a batch of hundreds, costs one round trip where a statement at a time cost a dozen,
// which a distant server (a round trip of half a second) could not keep up with.
//
// The summary's minutes are not read back: each minute's new rows are summarised here (the same
// MinuteAccumulator as everywhere) and folded on the server into the minute's stored run, which
// gives what computing the minute from all its rows gives as long as the stored run is current and
// every stored row comes before the new ones. The transaction checks that first (no other writer's
// mark on the minute, table data holding the rows it counts, no later row) and folds only then;
// otherwise it leaves the minutes marked and says so.
class PgRowWriter
{
public:
    explicit PgRowWriter(const SqlDialect &dialect)
        : m_dialect(dialect)
    {}

    // One transaction: rows numbered above their session's mark are appended in order and the mark
    // raised; with summary, their minutes folded and hours computed again. All or nothing; a
    // failure carries the server's text and leaves the connection outside any transaction.
    Result<PgAppendOutcome> append(pg_conn *handle, const QList<SpooledRow> &rows, bool summary);
    // The connection closes: what was made on it goes with it.
    void forget()
    {
        m_marksMadeOn = nullptr;
        m_marksKnownOn = nullptr;
        m_preparedOn = nullptr;
    }

private:
    const SqlDialect &m_dialect;
    pg_conn *m_marksMadeOn = nullptr;
    // The highest number of each session this connection saw committed: at most the server's mark.
    QHash<QString, qint64> m_knownMarks;
    pg_conn *m_marksKnownOn = nullptr;
    // The statements prepared on the connection, by text, and those being prepared in this pipeline.
    QHash<QByteArray, QByteArray> m_prepared;
    QHash<QByteArray, QByteArray> m_preparing;
    pg_conn *m_preparedOn = nullptr;
};

} // namespace quorvane

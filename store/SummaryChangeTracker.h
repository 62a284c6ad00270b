#pragma once

#include "Result.h"
#include "SummaryConnection.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QTime>

#include <chrono>
#include <functional>
#include <memory>

namespace quorvane {

// The key of a row just appended: its place in insertion order (SQLite's rowid, else 0) and the
// date and time stored with it.
struct AppendedRow
{
    qint64 key = 0;
    QDate date;
    QTime time;
};

// What data_minute_state says is left to compute: the days still to build whole (invalid when
// none) and, on SQLite, the newest rowid whose minute is done.
struct SummaryState
{
    QDate rebuildFrom, rebuildTo;
    qint64 rowsDone = 0;
};

using SummaryMinutes = QList<QPair<QDate, QTime>>;

// How the summary finds the rows any writer changed since their minutes were last computed: one
// class per engine, chosen once from the dialect. Every call runs inside the caller's transaction
// on the summary's connection.
class SummaryChangeTracker
{
public:
    using Recompute = std::function<Status(const SummaryMinutes &minutes)>;

    virtual ~SummaryChangeTracker() = default;
    static std::unique_ptr<SummaryChangeTracker> of(SummaryConnection &connection);

    // When the summary is made over the rows already there: the mark it starts from (rows_done).
    virtual Result<qint64> startMark() = 0;
    // In the transaction that appended rows, once their minutes are computed again: the rows no
    // longer count as changed.
    virtual Status rowsSummarised(const QList<AppendedRow> &rows, const SummaryMinutes &minutes) = 0;
    // The catch-up's steps still to do for changed rows (days to build aside).
    virtual Result<qint64> stepsLeft(const SummaryState &state) = 0;
    // One step of the catch-up: computes the minutes of some changed rows again through recompute;
    // true when no changed row was left.
    virtual Result<bool> catchUpStep(const SummaryState &state, const Recompute &recompute) = 0;
    // How long the last step took, reads and writes, so the next one takes about
    // CatchUpWork::kStepTime.
    virtual void stepTook(std::chrono::steady_clock::duration took) { (void)took; }
};

// SQLite: rowids grow as rows are appended, so rows appended by anyone are found above the
// newest rowid whose minute is done (rows_done, a high-water mark).
class SqliteRowMark final : public SummaryChangeTracker
{
public:
    static constexpr qint64 kFewestRowsPerStep = 60;
    static constexpr qint64 kMostRowsPerStep = 20000;

    explicit SqliteRowMark(SummaryConnection &connection)
        : m_connection(connection)
    {}

    Result<qint64> startMark() override;
    Status rowsSummarised(const QList<AppendedRow> &rows, const SummaryMinutes &minutes) override;
    Result<qint64> stepsLeft(const SummaryState &state) override;
    Result<bool> catchUpStep(const SummaryState &state, const Recompute &recompute) override;
    void stepTook(std::chrono::steady_clock::duration took) override;
    qint64 rowsPerStep() const { return m_rowsPerStep; }

private:
    SummaryConnection &m_connection;
    qint64 m_rowsPerStep = 600; // rowids read per step
};

// PostgreSQL: triggers on data mark the minutes any writer changes in data_minute_dirty, in the
// writer's own transaction; the catch-up takes the marks and computes their minutes again.
class PostgresDirtyMarks final : public SummaryChangeTracker
{
public:
    static constexpr int kMarksPerStep = 500;

    explicit PostgresDirtyMarks(SummaryConnection &connection)
        : m_connection(connection)
    {}

    Result<qint64> startMark() override { return qint64(0); }
    Status rowsSummarised(const QList<AppendedRow> &rows, const SummaryMinutes &minutes) override;
    Result<qint64> stepsLeft(const SummaryState &state) override;
    Result<bool> catchUpStep(const SummaryState &state, const Recompute &recompute) override;

private:
    SummaryConnection &m_connection;
};

} // namespace quorvane

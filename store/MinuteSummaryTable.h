#pragma once

#include "MeasurementStore.h"
#include "MinuteSummary.h"
#include "SqlDialect.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace quorvane {

// The key of a row just appended: its place in insertion order (SQLite's rowid, else 0) and the
// date and time stored with it.
struct AppendedRow
{
    qint64 key = 0;
    QDate date;
    QTime time;
};

// The summary per minute beside table data, on one connection of a SqlMeasurementStore.
//
// Every minute's summary is computed from that minute's rows as they stand, never merged with an
// older one, so computing a minute twice or late is harmless. What is left to compute is kept in
// data_minute_state: the days still to build whole (rebuild_from..rebuild_to, set when the summary
// is created over rows already there) and, on SQLite, the newest rowid whose minute is done
// (rows_done; rowids grow as rows are appended, so rows appended by anyone are found above it).
// On PostgreSQL triggers on data mark the minutes any writer changes in data_minute_dirty.
class MinuteSummaryTable
{
public:
    explicit MinuteSummaryTable(const SqlDialect &dialect);

    // At open: checks that the summary is there, creating it empty with every stored day to
    // build when it is not (or is incomplete). A failure (a read-only file, no right to create)
    // leaves it unavailable on this connection and the store working without it.
    void attach(const QSqlDatabase &db);
    void detach();
    bool available() const { return m_available; }

    // Inside the transaction that appended rows: computes their minutes again. A failure rolls
    // back only this work, leaving the rows written and their minutes to the next catch-up.
    void rowsAppended(const QList<AppendedRow> &rows);

    bool catchUp(const std::function<bool(qint64 done, qint64 total)> &progress, QString *error);

    std::optional<qint64> rowCount(const TimeRange &wholeMinutes, SummarySeries series, SummaryLevel level,
                                   QString *error);
    std::optional<QList<MinuteRun>> seriesOfDay(const QDate &day, const QTime &firstMinute,
                                                const QTime &lastMinute, SummarySeries series,
                                                SummaryLevel level, QString *error);

private:
    struct State
    {
        QDate rebuildFrom, rebuildTo; // invalid when no day is left to build
        qint64 rowsDone = 0;
    };

    // What run() gives to read: a statement kept prepared, or one run as it stands; reset when
    // its reader is done with it, so no statement is left active at a commit.
    class Statement
    {
    public:
        Statement() = default;
        Statement(const Statement &) = delete;
        Statement &operator=(const Statement &) = delete;
        ~Statement() { finish(); }
        bool next() { return m_query && m_query->next(); }
        QVariant value(int i) const { return m_query ? m_query->value(i) : QVariant(); }
        void finish()
        {
            if (m_query)
                m_query->finish();
        }

    private:
        friend class MinuteSummaryTable;
        QSqlQuery *m_query = nullptr;
        std::optional<QSqlQuery> m_own;
    };

    bool run(Statement &query, const QString &text, const QVariantList &values, QString *error);
    // Runs a statement on the table of each series at a level, %1 in text standing for the table.
    bool forEachSeries(SummaryLevel level, const QString &text, const QVariantList &values, QString *error);
    bool create(QString *error);
    std::optional<State> readState(QString *error);
    // The minutes of the rows of a day from one time to another.
    std::optional<QList<MinuteSummary>> summarise(const QDate &day, const QTime &from, const QTime &to,
                                                  QString *error);
    // Computes one hour from its minutes and stores it (or removes it).
    bool recomputeHour(const QDate &day, const QTime &hour, QString *error);
    // The minutes, then the hours that hold them: every read first, then every write.
    bool recomputeMinutes(const QList<QPair<QDate, QTime>> &minutes, QString *error);
    // Stores the minutes found among those asked for, removes the others, then computes again
    // each hour that holds one.
    bool storeMinutes(const QList<QPair<QDate, QTime>> &minutes, const QList<MinuteSummary> &found,
                      QString *error);
    bool store(const MinuteSummary &minute, QString *error);
    bool store(SummaryLevel level, const QDate &day, const std::array<MinuteRun, kSummarySeriesCount> &runs,
               QString *error);
    // A row of a series' table from its column first on.
    static MinuteRun runFrom(const Statement &query, int first);
    // One step of the catch-up, in a transaction of its own; sets *finished when nothing is left.
    // Each reads what it needs first and writes last, so the write lock is held only for the
    // writes; the span of a step follows how long the last one took.
    bool rebuildNextSpan(const State &state, QString *error);
    bool catchUpRows(const State &state, bool *finished, QString *error);
    bool catchUpMarks(bool *finished, QString *error);
    // The steps still to do, as the spans are now.
    std::optional<qint64> stepsLeft(const State &state, QString *error);
    void writesStart();
    bool begin(QString *error, const QString &statement);
    bool begin(QString *error) { return begin(error, m_dialect.summary.beginWrite); }
    bool commit(QString *error);
    void rollback();

    // Where a failed statement must roll back to. PostgreSQL refuses everything after a failure
    // until then, even releasing the failed statement, so run() rolls back at once.
    enum class Undo
    {
        Nothing,
        Transaction,
        Savepoint,
    };

    const SqlDialect &m_dialect;
    QSqlDatabase m_db;
    bool m_available = false;
    QString m_reason;
    Undo m_undo = Undo::Nothing;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> m_statements; // prepared, by text
    QDate m_rebuildDay; // the day being built and its next minute
    int m_rebuildMinute = 0;
    int m_spanMinutes = 10;     // minutes of the day built per step
    qint64 m_rowsPerStep = 600; // rowids read per step on SQLite
    bool m_busy = false;        // the last failed statement found the file locked
    std::chrono::steady_clock::time_point m_writesStarted;
};

} // namespace quorvane

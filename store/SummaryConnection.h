#pragma once

#include "MinuteSummary.h"
#include "Result.h"
#include "SqlDialect.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>

namespace quorvane {

// The connection the summary's parts share: its statements kept prepared, its transaction and
// the savepoint inside the transaction that appends rows, and whether the last failure found the
// store locked.
class SummaryConnection
{
public:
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
        friend class SummaryConnection;
        QSqlQuery *m_query = nullptr;
        std::optional<QSqlQuery> m_own;
    };

    explicit SummaryConnection(const SqlDialect &dialect);

    const SqlDialect &dialect() const { return m_dialect; }
    void attach(const QSqlDatabase &db);
    void detach();

    // Runs a statement; a failure rolls back what it spoiled (see Undo).
    Status run(Statement &query, const QString &text, const QVariantList &values = {});
    // Runs a statement on the table of each series at a level, %1 in text standing for the table.
    Status forEachSeries(SummaryLevel level, const QString &text, const QVariantList &values);

    Status begin(const QString &statement);
    Status begin() { return begin(m_dialect.beginWrite); }
    Status commit();
    void rollback();
    // Inside a transaction of the caller: a failure from here on rolls back to this point only.
    bool beginSavepoint();
    void endSavepoint(bool keep);

    // The last failed statement found the store locked by another writer.
    bool busy() const { return m_busy; }
    void clearBusy() { m_busy = false; }

    // When the current step's first write ran: the write lock is held from there.
    void writesStart() { m_writesStarted = std::chrono::steady_clock::now(); }
    void clearWritesStarted() { m_writesStarted = {}; }
    std::chrono::steady_clock::time_point writesStarted() const { return m_writesStarted; }

private:
    // Where a failed statement must roll back to. PostgreSQL refuses everything after a failure
    // until then, even releasing the failed statement, so run() rolls back at once.
    enum class Undo
    {
        Nothing,
        Transaction,
        Savepoint,
    };

    void exec(const QString &text);

    const SqlDialect &m_dialect;
    QSqlDatabase m_db;
    Undo m_undo = Undo::Nothing;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> m_statements; // prepared, by text
    bool m_busy = false;
    std::chrono::steady_clock::time_point m_writesStarted;
};

// A row of a series' table from its column first on.
MinuteRun runFrom(const SummaryConnection::Statement &query, int first);

} // namespace quorvane

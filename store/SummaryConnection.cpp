#include "SummaryConnection.h"

#include "SqlMeasurementStore.h"

#include <QSqlError>

using namespace Qt::StringLiterals;

namespace quorvane {

SummaryConnection::SummaryConnection(const SqlDialect &dialect)
    : m_dialect(dialect)
{}

void SummaryConnection::attach(const QSqlDatabase &db)
{
    m_statements.clear();
    m_db = db;
}

void SummaryConnection::detach()
{
    m_statements.clear();
    m_db = QSqlDatabase();
}

void SummaryConnection::exec(const QString &text)
{
    QSqlQuery(m_db).exec(text);
}

Status SummaryConnection::run(Statement &query, const QString &text, const QVariantList &values)
{
    query.finish();
    query.m_query = nullptr;
    Failure failure;
    if (values.isEmpty()) {
        // Statements without parameters run as they stand: PostgreSQL prepares no SET or DDL.
        query.m_own.emplace(m_db);
        query.m_own->setForwardOnly(true);
        if (query.m_own->exec(text)) {
            query.m_query = &*query.m_own;
            return {};
        }
        failure = fail(sqlErrorText(query.m_own->lastError()));
        m_busy = m_dialect.lockedOut(query.m_own->lastError());
    } else {
        // Each statement is prepared once per connection: a logged row runs a dozen of them, and
        // on PostgreSQL preparing anew would cost two more round trips each.
        auto cached = m_statements.find(text);
        if (cached == m_statements.end()) {
            auto prepared = std::make_unique<QSqlQuery>(m_db);
            prepared->setForwardOnly(true);
            if (prepared->prepare(text))
                cached = m_statements.emplace(text, std::move(prepared)).first;
            else
                failure = fail(sqlErrorText(prepared->lastError()));
        }
        if (cached != m_statements.end()) {
            QSqlQuery &statement = *cached->second;
            for (qsizetype i = 0; i < values.size(); ++i)
                statement.bindValue(int(i), values.at(i));
            if (statement.exec()) {
                query.m_query = &statement;
                return {};
            }
            failure = fail(sqlErrorText(statement.lastError()));
            m_busy = m_dialect.lockedOut(statement.lastError());
            m_statements.erase(cached); // prepared against a table that may be gone
        }
    }
    if (m_undo == Undo::Savepoint) {
        exec(m_dialect.summary.rollbackToSavepoint);
        m_undo = Undo::Transaction;
    } else if (m_undo == Undo::Transaction) {
        rollback();
    }
    return failure;
}

Status SummaryConnection::forEachSeries(SummaryLevel level, const QString &text, const QVariantList &values)
{
    Statement query;
    for (int series = 0; series < kSummarySeriesCount; ++series) {
        if (Status done = run(query, text.arg(summaryTable(level, SummarySeries(series))), values); !done)
            return done;
    }
    return {};
}

Status SummaryConnection::begin(const QString &statement)
{
    QSqlQuery query(m_db);
    if (!query.exec(statement))
        return fail(sqlErrorText(query.lastError()));
    m_undo = Undo::Transaction;
    return {};
}

Status SummaryConnection::commit()
{
    QSqlQuery query(m_db);
    const bool ok = query.exec(m_dialect.commit);
    const QString why = ok ? QString() : sqlErrorText(query.lastError());
    m_undo = Undo::Nothing;
    if (!ok) {
        exec(m_dialect.rollback);
        return fail(why);
    }
    return {};
}

void SummaryConnection::rollback()
{
    if (m_undo == Undo::Nothing)
        return;
    m_undo = Undo::Nothing;
    exec(m_dialect.rollback);
}

bool SummaryConnection::beginSavepoint()
{
    if (!QSqlQuery(m_db).exec(m_dialect.summary.savepoint))
        return false;
    m_undo = Undo::Savepoint;
    return true;
}

void SummaryConnection::endSavepoint(bool keep)
{
    if (!keep && m_undo == Undo::Savepoint)
        exec(m_dialect.summary.rollbackToSavepoint);
    m_undo = Undo::Nothing;
    exec(m_dialect.summary.releaseSavepoint);
}

MinuteRun runFrom(const SummaryConnection::Statement &query, int first)
{
    MinuteRun run;
    run.minute = SqlDialect::toTime(query.value(first));
    run.rows = query.value(first + 1).toLongLong();
    run.values.numbers = query.value(first + 2).toLongLong();
    run.values.first = query.value(first + 3).toDouble();
    run.values.last = query.value(first + 4).toDouble();
    run.values.low = query.value(first + 5).toDouble();
    run.values.lowAt = query.value(first + 6).toLongLong();
    run.values.high = query.value(first + 7).toDouble();
    run.values.highAt = query.value(first + 8).toLongLong();
    return run;
}

} // namespace quorvane

#include "SummaryTables.h"

#include "StoreLog.h"

using namespace Qt::StringLiterals;

namespace quorvane {

SummaryTables::SummaryTables(const SqlDialect &dialect)
    : m_connection(dialect)
    , m_changes(SummaryChangeTracker::of(m_connection))
    , m_schema(m_connection, *m_changes)
    , m_recompute(m_connection, m_schema, *m_changes)
    , m_reads(m_connection)
{}

void SummaryTables::attach(const QSqlDatabase &db)
{
    m_connection.attach(db);
    m_available = false;
    if (Status ready = m_schema.ensure(); !ready) {
        m_reason = ready.error();
        qCDebug(lcStore) << "summary unavailable:" << ready.error();
        return;
    }
    m_available = true;
    m_reason.clear();
}

void SummaryTables::detach()
{
    m_connection.detach();
    m_available = false;
}

void SummaryTables::rowsAppended(const QList<AppendedRow> &rows)
{
    if (m_available)
        m_recompute.rowsAppended(rows);
}

Result<bool> SummaryTables::catchUp(const std::function<bool(qint64, qint64)> &progress)
{
    if (!m_available)
        return fail(m_reason.isEmpty() ? StoreTr::tr("分钟汇总不可用") : m_reason);
    return m_recompute.catchUp(progress);
}

} // namespace quorvane

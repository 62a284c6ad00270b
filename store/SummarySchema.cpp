#include "SummarySchema.h"
#include "StoreLog.h"

#include "RangeQuery.h"

using namespace Qt::StringLiterals;

namespace quorvane {

Status SummarySchema::ensure()
{
    const SummarySql &sql = m_connection.dialect().summary;
    SummaryConnection::Statement query;
    bool complete = false;
    Status checked = m_connection.run(query, sql.complete);
    if (checked && query.next())
        complete = query.value(0).toInt() == sql.completeCount;
    query.finish();
    if (complete)
        complete = readState().ok();
    return complete ? Status() : create();
}

Status SummarySchema::create()
{
    const SqlDialect &dialect = m_connection.dialect();
    if (Status begun = m_connection.begin(); !begun)
        return begun;
    SummaryConnection::Statement query;
    for (const QString &statement : dialect.summary.drop + dialect.summary.create) {
        if (Status done = m_connection.run(query, statement); !done)
            return done;
    }
    // Every day already stored is built from its rows by the catch-up.
    const TimeRange today{QDate::currentDate(), QDate::currentDate(), QTime(0, 0, 0), QTime(23, 59, 59)};
    if (Status done = m_connection.run(query, RangeQuery(dialect, today).storedDates().text); !done)
        return done;
    if (!query.next()) {
        m_connection.rollback();
        return fail(StoreTr::tr("没有读到 data 的日期范围"));
    }
    const QDate first = SqlDialect::toDate(query.value(0));
    const QDate last = SqlDialect::toDate(query.value(1));
    query.finish();
    const Result<qint64> newest = m_changes.startMark();
    if (!newest) {
        m_connection.rollback();
        return newest.failure();
    }
    const bool days = first.isValid() && last.isValid() && first <= last;
    if (Status done =
            m_connection.run(query, dialect.summary.insertState,
                             {days ? SqlDialect::dateValue(first) : QVariant(QMetaType(QMetaType::QString)),
                              days ? SqlDialect::dateValue(last) : QVariant(QMetaType(QMetaType::QString)),
                              QVariant::fromValue(*newest)});
        !done)
        return done;
    return m_connection.commit();
}

Result<SummaryState> SummarySchema::readState()
{
    SummaryConnection::Statement query;
    if (Status done = m_connection.run(query, m_connection.dialect().summary.state); !done)
        return done.failure();
    if (!query.next())
        return fail(StoreTr::tr("data_minute_state 没有记录"));
    SummaryState state;
    state.rebuildFrom = SqlDialect::toDate(query.value(0));
    state.rebuildTo = SqlDialect::toDate(query.value(1));
    state.rowsDone = query.value(2).toLongLong();
    if (!state.rebuildFrom.isValid() || !state.rebuildTo.isValid() || state.rebuildFrom > state.rebuildTo)
        state.rebuildFrom = state.rebuildTo = QDate();
    return state;
}

} // namespace quorvane

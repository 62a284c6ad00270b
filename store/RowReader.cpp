// Choosing the row reader of a connection, and the reader of a driver that gives no handle of its
// engine: Qt SQL's own statements.
#include "RowReader.h"

#include "RangeQuery.h"
#include "SqlDialect.h"
#include "SqlMeasurementStore.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>

namespace quorvane {

namespace {

// One prepared statement, one index seek per day, rows streamed forward only. The statement's
// text is the same for every range, so it is prepared once per connection.
class QtSqlRowReader final : public RowReader
{
public:
    explicit QtSqlRowReader(const QSqlDatabase &db)
        : m_db(db)
    {}

    Status forEachRow(const RangeQuery &rangeQuery, const Days &days,
                      const std::function<bool(const MeasurementRow &)> &visit) override
    {
        if (!m_dayRows) {
            m_dayRows.emplace(m_db);
            m_dayRows->setForwardOnly(true);
            if (!m_dayRows->prepare(rangeQuery.day(days.first).text)) {
                const QString why = sqlErrorText(m_dayRows->lastError());
                m_dayRows.reset();
                return fail(why);
            }
        }
        QSqlQuery &query = *m_dayRows;
        for (QDate day = days.first; day <= days.second; day = day.addDays(1)) {
            bindAll(query, rangeQuery.day(day).values);
            if (!query.exec())
                return fail(sqlErrorText(query.lastError()));
            while (query.next()) {
                if (!visit(rowAt(query))) {
                    query.finish();
                    return {};
                }
            }
            query.finish();
        }
        return {};
    }

    Status forEachRowText(const RangeQuery &rangeQuery, const Days &days,
                          const std::function<bool(const RowTexts &)> &visit) override
    {
        return forEachRow(rangeQuery, days,
                          [&visit](const MeasurementRow &row) { return visitAsTexts(row, visit); });
    }

private:
    QSqlDatabase m_db;
    std::optional<QSqlQuery> m_dayRows;
};

} // namespace

std::unique_ptr<RowReader> RowReader::of(const SqlDialect &dialect, const QSqlDatabase &db)
{
    switch (dialect.engine) {
    case StoreEngine::Sqlite:
        if (sqlite3 *handle = sqliteHandleOf(db))
            return sqliteRowReader(handle);
        break;
    case StoreEngine::Postgres:
        if (pg_conn *handle = postgresHandleOf(db))
            return postgresRowReader(handle);
        break;
    }
    return std::make_unique<QtSqlRowReader>(db);
}

MeasurementRow rowAt(const QSqlQuery &query)
{
    MeasurementRow row;
    row.date = SqlDialect::toDate(query.value(0));
    row.time = SqlDialect::toTime(query.value(1));
    row.smartMeterKwh = query.value(2).toString();
    row.digitalMeterKwh = query.value(3).toString();
    row.temperatureC = query.value(4).toString();
    return row;
}

} // namespace quorvane

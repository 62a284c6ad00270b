#pragma once

#include "MeasurementStore.h"
#include "Result.h"

#include <QDate>

#include <functional>
#include <memory>
#include <utility>

class QSqlDatabase;
class QSqlQuery;
struct sqlite3;
struct pg_conn;

namespace quorvane {

class RangeQuery;
struct SqlDialect;

// The walk over the rows of a range on a store's open connection, the days that can hold rows
// already found: one index seek per day, rows handed on one at a time, so memory stays at a day's
// rows whatever the range. One class per engine, chosen once from the dialect when the connection
// opens, each reading straight off its engine's own library on the Qt connection's handle; the
// connection is the store's own, so its session (read-only, bounded waits, an open snapshot) holds
// for these reads too. The reader goes before its connection closes.
class RowReader
{
public:
    using Days = std::pair<QDate, QDate>;

    virtual ~RowReader() = default;

    // The reader of an open connection of the dialect's engine; Qt SQL's statements where the
    // driver gives no handle of its engine.
    static std::unique_ptr<RowReader> of(const SqlDialect &dialect, const QSqlDatabase &db);

    // Streams the rows of each day from first to last of the range to visit, in order, until visit
    // returns false. A failure carries the engine's text; the caller drops the connection.
    virtual Status forEachRow(const RangeQuery &rangeQuery, const Days &days,
                              const std::function<bool(const MeasurementRow &)> &visit) = 0;
    // The same rows as their texts (see RowTexts), as near to the bytes the engine holds as it gives
    // them.
    virtual Status forEachRowText(const RangeQuery &rangeQuery, const Days &days,
                                  const std::function<bool(const RowTexts &)> &visit) = 0;
};

// Each engine's own handle of an open Qt connection, or null (closed, or another driver).
sqlite3 *sqliteHandleOf(const QSqlDatabase &db);
pg_conn *postgresHandleOf(const QSqlDatabase &db);

// The engines' readers on their handles.
std::unique_ptr<RowReader> sqliteRowReader(sqlite3 *handle);
std::unique_ptr<RowReader> postgresRowReader(pg_conn *handle);

// A row of table data at a Qt SQL query's current place, its five columns in their order.
MeasurementRow rowAt(const QSqlQuery &query);

} // namespace quorvane

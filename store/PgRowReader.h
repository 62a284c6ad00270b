#pragma once

#include "MeasurementStore.h"
#include "Result.h"

#include <QByteArray>
#include <QDate>

#include <functional>
#include <utility>

class QSqlDatabase;
struct pg_conn;
struct pg_result;

namespace quorvane {

class RangeQuery;

// The rows of a range read through libpq on the Qt connection's own handle: the same statement
// as through Qt SQL, prepared once on the server and run once a day with PQexecPrepared, each
// day's rows (at most 86,400, a few MB) taken as the texts the server sends. The Qt driver reads
// a row at a time and makes a QDate and a QTime of every date and time through their ISO parsers,
// which cost the reads a quarter more than psql spends on the same statements; here the time comes
// from its digits. The connection is the store's own, so its session (read-only, bounded waits,
// an open snapshot) and its connect options hold for these reads too.
class PgRowReader
{
public:
    PgRowReader() = default;
    PgRowReader(const PgRowReader &) = delete;
    PgRowReader &operator=(const PgRowReader &) = delete;

    // libpq's handle of an open Qt connection, or null (closed, or another driver).
    static pg_conn *handleOf(const QSqlDatabase &db);

    // Streams the rows of each day from first to last of the range to visit, in order, until
    // visit returns false. A failure carries the server's text; the caller drops the connection.
    Status forEachRow(pg_conn *handle, const RangeQuery &rangeQuery, const std::pair<QDate, QDate> &days,
                      const std::function<bool(const MeasurementRow &)> &visit);
    // The same rows as the texts the server sent (see RowTexts), each day's through COPY TO STDOUT
    // in its text format: no result is built, and the server's time is what psql's COPY takes.
    Status forEachRowText(pg_conn *handle, const RangeQuery &rangeQuery, const std::pair<QDate, QDate> &days,
                          const std::function<bool(const RowTexts &)> &visit);
    // The connection closes: its prepared statement goes with it.
    void forget() { m_preparedOn = nullptr; }

private:
    // Runs the day's statement for each day, handing the day, the result and the row number of
    // each row to onRow until it returns false.
    template <typename OnRow>
    Status step(pg_conn *handle, const RangeQuery &rangeQuery, const std::pair<QDate, QDate> &days,
                OnRow &&onRow);

    pg_conn *m_preparedOn = nullptr;
    QByteArray m_checked[3];
};

} // namespace quorvane

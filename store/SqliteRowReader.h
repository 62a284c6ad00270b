#pragma once

#include "MeasurementStore.h"
#include "Result.h"

#include <QByteArray>
#include <QDate>

#include <functional>
#include <utility>

class QSqlDatabase;
struct sqlite3;
struct sqlite3_stmt;

namespace quorvane {

class RangeQuery;

// The rows of a range read straight off SQLite: the same statement as through Qt SQL, stepped on
// the Qt connection's own handle, so each text comes as the UTF-8 it is stored in, without a
// conversion to UTF-16 and a QVariant for each value (which cost the reads of a year twice what
// the engine itself spends). The statement is prepared once and kept until finalize().
class SqliteRowReader
{
public:
    SqliteRowReader() = default;
    SqliteRowReader(const SqliteRowReader &) = delete;
    SqliteRowReader &operator=(const SqliteRowReader &) = delete;
    ~SqliteRowReader() { finalize(); }

    // SQLite's own handle of an open Qt connection, or null (closed, or another driver).
    static sqlite3 *handleOf(const QSqlDatabase &db);

    // Streams the rows of each day from first to last of the range to visit, in order, until
    // visit returns false. A failure leaves the statement reset, for the caller to close.
    Status forEachRow(sqlite3 *handle, const RangeQuery &rangeQuery, const std::pair<QDate, QDate> &days,
                      const std::function<bool(const MeasurementRow &)> &visit);
    // The same rows as the bytes SQLite holds them in (see RowTexts): a reading that is valid
    // UTF-8 goes over as it is, a time of day once its digits name one.
    Status forEachRowText(sqlite3 *handle, const RangeQuery &rangeQuery, const std::pair<QDate, QDate> &days,
                          const std::function<bool(const RowTexts &)> &visit);
    // Before the connection closes: SQLite refuses to close one with a statement left open.
    void finalize();

private:
    // Steps the statement over each day, handing the day and the statement on each row to
    // onRow until it returns false.
    template <typename OnRow>
    Status step(sqlite3 *handle, const RangeQuery &rangeQuery, const std::pair<QDate, QDate> &days,
                OnRow &&onRow);

    sqlite3_stmt *m_statement = nullptr;
    // Readings that were not plain ASCII, as a QString would give their UTF-8 back.
    QByteArray m_checked[3];
};

} // namespace quorvane

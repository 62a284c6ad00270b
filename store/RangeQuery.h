#pragma once

#include "MeasurementStore.h"
#include "SqlDialect.h"

#include <QString>
#include <QVariantList>

#include <optional>

class QSqlQuery;

namespace quorvane {

// A statement text with the values for its positional parameters, in order.
struct BoundStatement
{
    QString text;
    QVariantList values;
};

// Binds the values of a prepared statement, in order, to its positional parameters.
void bindAll(QSqlQuery &query, const QVariantList &values);

// The range query of the history views for one engine: all columns of table data, the dates
// of the range (both ends included) and on each of them the time window (both ends included),
// in time order. Rather than one statement over the whole date span, which the (日期, 时间)
// index can only seek by date before testing the time of every entry, each day is its own
// index seek: "日期 = day AND 时间 BETWEEN start AND end".
class RangeQuery
{
public:
    RangeQuery(const SqlDialect &dialect, const TimeRange &range);

    const TimeRange &range() const { return m_range; }
    bool selectsNothing() const { return m_range.selectsNothing(); }

    // The first and the last stored date: two index look-ups. Days outside them hold no row,
    // so a range reaching far into the past or future costs nothing for its empty days.
    BoundStatement storedDates() const;
    // The days of the range within the stored dates [first, last], or nothing.
    std::optional<std::pair<QDate, QDate>> daysToRead(const QDate &firstStored,
                                                      const QDate &lastStored) const;

    // Each day from first to last with the number of its rows inside the time window, in date
    // order, days without rows included (count 0): one aggregate, one index seek per day.
    BoundStatement countPerDay(const QDate &first, const QDate &last) const;
    // The rows of one day inside the time window, in order: the columns given, else all five.
    BoundStatement day(const QDate &day, const QString &columns = {}) const;
    // Up to limit of those rows, from the offset-th on.
    BoundStatement dayPage(const QDate &day, qint64 offset, int limit) const;

private:
    QString dayCondition() const;

    const SqlDialect &m_dialect;
    TimeRange m_range;
};

} // namespace quorvane

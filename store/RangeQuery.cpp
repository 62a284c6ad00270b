#include "RangeQuery.h"

#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace quorvane {

void bindAll(QSqlQuery &query, const QVariantList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
}

RangeQuery::RangeQuery(const SqlDialect &dialect, const TimeRange &range)
    : m_dialect(dialect)
    , m_range(range)
{}

BoundStatement RangeQuery::storedDates() const
{
    // Two scalar subqueries: each min() or max() alone is answered from the end of the index,
    // where one statement asking for both would scan it.
    return {QString::fromUtf8("SELECT (SELECT min(\"日期\") FROM data), (SELECT max(\"日期\") FROM data)"),
            {}};
}

std::optional<std::pair<QDate, QDate>> RangeQuery::daysToRead(const QDate &firstStored,
                                                              const QDate &lastStored) const
{
    if (selectsNothing() || !firstStored.isValid() || !lastStored.isValid())
        return std::nullopt;
    const QDate first = std::max(m_range.startDate, firstStored);
    const QDate last = std::min(m_range.endDate, lastStored);
    if (first > last)
        return std::nullopt;
    return std::make_pair(first, last);
}

QString RangeQuery::dayCondition() const
{
    return QString::fromUtf8("\"日期\" = %1 AND \"时间\" BETWEEN %2 AND %2")
        .arg(m_dialect.dateParam, m_dialect.timeParam);
}

BoundStatement RangeQuery::countPerDay(const QDate &first, const QDate &last) const
{
    const QString text =
        QString::fromUtf8("WITH %1 SELECT d, (SELECT count(*) FROM data WHERE \"日期\" = days.d "
                          "AND \"时间\" BETWEEN %2 AND %2) FROM days ORDER BY d")
            .arg(m_dialect.daysOfRange, m_dialect.timeParam);
    return {text,
            {SqlDialect::dateValue(first), SqlDialect::dateValue(last),
             SqlDialect::timeValue(m_range.startTime), SqlDialect::timeValue(m_range.endTime)}};
}

BoundStatement RangeQuery::day(const QDate &day, const QString &columns) const
{
    const QString text = u"SELECT %1 FROM data WHERE %2 ORDER BY \"%3\", %4"_s.arg(
        columns.isEmpty() ? dataColumnList() : columns, dayCondition(), QString::fromUtf16(kDataColumns[1]),
        m_dialect.insertionOrder);
    return {text,
            {SqlDialect::dateValue(day), SqlDialect::timeValue(m_range.startTime),
             SqlDialect::timeValue(m_range.endTime)}};
}

BoundStatement RangeQuery::dayPage(const QDate &day, qint64 offset, int limit) const
{
    BoundStatement statement = this->day(day);
    statement.text += u" LIMIT ? OFFSET ?"_s;
    statement.values << QVariant::fromValue<qint64>(limit) << QVariant::fromValue<qint64>(offset);
    return statement;
}

} // namespace quorvane

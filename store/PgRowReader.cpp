#include "PgRowReader.h"

#include "RangeQuery.h"
#include "RowBytes.h"
#include "StoredDateTime.h"

#include <QSqlDatabase>
#include <QSqlDriver>

#include <libpq-fe.h>

#include <cmath>
#include <memory>

namespace quorvane {

namespace {

constexpr const char *kDayRows = "quorvane_day_rows";

struct ClearResult
{
    void operator()(PGresult *result) const { PQclear(result); }
};
using ResultHandle = std::unique_ptr<PGresult, ClearResult>;

// The statement's "?" as the server's numbered parameters: no column name or literal of the range
// query holds one.
QByteArray numbered(const QString &text)
{
    QByteArray out;
    int next = 1;
    for (const char c : text.toUtf8()) {
        if (c == '?')
            out += '$' + QByteArray::number(next++);
        else
            out += c;
    }
    return out;
}

QString serverText(pg_conn *handle, const PGresult *result)
{
    const char *text = result ? PQresultErrorMessage(result) : nullptr;
    if (!text || !*text)
        text = PQerrorMessage(handle);
    return QString::fromUtf8(text).trimmed();
}

QByteArrayView bytesOf(const PGresult *result, int row, int column)
{
    return QByteArrayView(PQgetvalue(result, row, column), PQgetlength(result, row, column));
}

// A time of day as the server prints it, "HH:MM:SS" with a fraction of a second after a "." when
// it holds one: the whole seconds, and the time with its milliseconds as the Qt driver reads it.
QByteArrayView secondsOf(QByteArrayView text)
{
    if (text.size() < 8 || (text.size() > 8 && text[8] != '.'))
        return {};
    return text.first(8);
}

QTime timeOf(QByteArrayView text)
{
    const QByteArrayView seconds = secondsOf(text);
    QTime time = storedText::time(seconds.data(), seconds.size());
    if (!time.isValid() || text.size() <= 9)
        return time;
    double fraction = 0, scale = 0.1;
    for (const char c : text.sliced(9)) {
        if (c < '0' || c > '9')
            return {};
        fraction += (c - '0') * scale;
        scale /= 10;
    }
    return time.addMSecs(std::min(int(std::lround(fraction * 1000.0)), 999));
}

} // namespace

pg_conn *PgRowReader::handleOf(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // Qt names the type by its typedef or by the struct behind it, depending on how it was built.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<pg_conn *const *>(handle.constData());
}

template <typename OnRow>
Status PgRowReader::step(pg_conn *handle, const RangeQuery &rangeQuery, const std::pair<QDate, QDate> &days,
                         OnRow &&onRow)
{
    if (m_preparedOn != handle) {
        const QByteArray text = numbered(rangeQuery.day(days.first).text);
        const ResultHandle prepared(PQprepare(handle, kDayRows, text.constData(), 0, nullptr));
        if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
            return fail(serverText(handle, prepared.get()));
        m_preparedOn = handle;
    }
    for (QDate day = days.first; day <= days.second; day = day.addDays(1)) {
        const QVariantList values = rangeQuery.day(day).values;
        QByteArray texts[3];
        const char *parameters[3] = {};
        for (int i = 0; i < 3 && i < int(values.size()); ++i) {
            texts[i] = values.at(i).toString().toUtf8();
            parameters[i] = texts[i].constData();
        }
        const ResultHandle result(PQexecPrepared(handle, kDayRows, int(std::min<qsizetype>(values.size(), 3)),
                                                 parameters, nullptr, nullptr, 0));
        if (PQresultStatus(result.get()) != PGRES_TUPLES_OK)
            return fail(serverText(handle, result.get()));
        const int rows = PQntuples(result.get());
        for (int row = 0; row < rows; ++row) {
            if (!onRow(day, result.get(), row))
                return {};
        }
    }
    return {};
}

Status PgRowReader::forEachRow(pg_conn *handle, const RangeQuery &rangeQuery,
                               const std::pair<QDate, QDate> &days,
                               const std::function<bool(const MeasurementRow &)> &visit)
{
    MeasurementRow row;
    return step(handle, rangeQuery, days, [&](const QDate &day, const PGresult *result, int r) {
        // Every row selected has 日期 equal to the day bound.
        row.date = day;
        row.time = timeOf(bytesOf(result, r, 1));
        row.smartMeterKwh = QString::fromUtf8(bytesOf(result, r, 2));
        row.digitalMeterKwh = QString::fromUtf8(bytesOf(result, r, 3));
        row.temperatureC = QString::fromUtf8(bytesOf(result, r, 4));
        return visit(row);
    });
}

Status PgRowReader::forEachRowText(pg_conn *handle, const RangeQuery &rangeQuery,
                                   const std::pair<QDate, QDate> &days,
                                   const std::function<bool(const RowTexts &)> &visit)
{
    QDate textDay;
    QByteArray dateText;
    RowTexts row;
    return step(handle, rangeQuery, days, [&](const QDate &day, const PGresult *result, int r) {
        if (day != textDay) {
            textDay = day;
            dateText = rowBytes::dateText(day);
        }
        row.date = dateText;
        row.time = rowBytes::timeText(secondsOf(bytesOf(result, r, 1)));
        row.smartMeterKwh = rowBytes::utf8Text(bytesOf(result, r, 2), m_checked[0]);
        row.digitalMeterKwh = rowBytes::utf8Text(bytesOf(result, r, 3), m_checked[1]);
        row.temperatureC = rowBytes::utf8Text(bytesOf(result, r, 4), m_checked[2]);
        return visit(row);
    });
}

} // namespace quorvane

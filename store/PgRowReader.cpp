// The rows of a range read through libpq on the Qt connection's own handle: the same statement
// as through Qt SQL, prepared once on the server and run once a day with PQexecPrepared, each
// day's rows (at most 86,400, a few MB) taken as the texts the server sends. The Qt driver reads
// a row at a time and makes a QDate and a QTime of every date and time through their ISO parsers,
// which cost the reads a quarter more than psql spends on the same statements; here the time comes
// from its digits.
#include "RowReader.h"

#include "RangeQuery.h"
#include "RowBytes.h"
#include "SqlDialect.h"
#include "StoreLog.h"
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

// The statement with its values written in as literals, for COPY, which takes no parameters. The
// values are the range query's dates and times, digits and separators; quotes are doubled all the
// same.
QByteArray withLiterals(const BoundStatement &statement)
{
    QByteArray out;
    qsizetype next = 0;
    for (const char c : statement.text.toUtf8()) {
        if (c != '?' || next >= statement.values.size()) {
            out += c;
            continue;
        }
        QByteArray value = statement.values.at(next++).toString().toUtf8();
        value.replace('\'', "''");
        out += '\'' + value + '\'';
    }
    return out;
}

struct FreeCopyRow
{
    void operator()(char *row) const { PQfreemem(row); }
};

// One field of a row of COPY's text format as the text it stands for: "\N" is NULL (given as
// empty, as PQgetvalue gives a NULL), and a backslash escapes the character after it (b, f, n, r,
// t, v the control characters, any other itself), which is kept in scratch.
QByteArrayView copyField(QByteArrayView field, QByteArray &scratch)
{
    if (field.size() == 2 && field[0] == '\\' && field[1] == 'N')
        return {};
    if (!field.contains('\\'))
        return field;
    scratch.resize(0);
    for (qsizetype i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c == '\\' && i + 1 < field.size()) {
            switch (c = field[++i]) {
            case 'b':
                c = '\b';
                break;
            case 'f':
                c = '\f';
                break;
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'v':
                c = '\v';
                break;
            default:
                break;
            }
        }
        scratch += c;
    }
    return scratch;
}

// The day's statement is prepared on the first walk; it goes with the connection.
class PgRowReader final : public RowReader
{
public:
    explicit PgRowReader(pg_conn *handle)
        : m_handle(handle)
    {}

    Status forEachRow(const RangeQuery &rangeQuery, const Days &days,
                      const std::function<bool(const MeasurementRow &)> &visit) override;
    // Each day's rows through COPY TO STDOUT in its text format: no result is built, and the
    // server's time is what psql's COPY takes.
    Status forEachRowText(const RangeQuery &rangeQuery, const Days &days,
                          const std::function<bool(const RowTexts &)> &visit) override;

private:
    // Runs the day's statement for each day, handing the day, the result and the row number of
    // each row to onRow until it returns false.
    template <typename OnRow> Status step(const RangeQuery &rangeQuery, const Days &days, OnRow &&onRow);

    pg_conn *m_handle;
    bool m_prepared = false;
    rowBytes::Readings m_readings;
};

} // namespace

pg_conn *postgresHandleOf(const QSqlDatabase &db)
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

std::unique_ptr<RowReader> postgresRowReader(pg_conn *handle)
{
    return std::make_unique<PgRowReader>(handle);
}

template <typename OnRow>
Status PgRowReader::step(const RangeQuery &rangeQuery, const Days &days, OnRow &&onRow)
{
    pg_conn *handle = m_handle;
    if (!m_prepared) {
        const QByteArray text = SqlDialect::numberedParameters(rangeQuery.day(days.first).text);
        const ResultHandle prepared(PQprepare(handle, kDayRows, text.constData(), 0, nullptr));
        if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
            return fail(serverText(handle, prepared.get()));
        m_prepared = true;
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

Status PgRowReader::forEachRow(const RangeQuery &rangeQuery, const Days &days,
                               const std::function<bool(const MeasurementRow &)> &visit)
{
    MeasurementRow row;
    return step(rangeQuery, days, [&](const QDate &day, const PGresult *result, int r) {
        // Every row selected has 日期 equal to the day bound.
        row.date = day;
        row.time = timeOf(bytesOf(result, r, 1));
        row.smartMeterKwh = QString::fromUtf8(bytesOf(result, r, 2));
        row.digitalMeterKwh = QString::fromUtf8(bytesOf(result, r, 3));
        row.temperatureC = QString::fromUtf8(bytesOf(result, r, 4));
        return visit(row);
    });
}

Status PgRowReader::forEachRowText(const RangeQuery &rangeQuery, const Days &days,
                                   const std::function<bool(const RowTexts &)> &visit)
{
    pg_conn *handle = m_handle;
    // The server's COPY path: each day's rows as one stream of lines in COPY's text format, with no
    // result to build, which costs what psql's COPY does and a quarter less than the day's statement
    // through PQexecPrepared. Every row has 日期 equal to the day, which is written from the day
    // itself (whatever DateStyle the server would print it in), so the server formats only the
    // time and the readings.
    QStringList columns;
    for (const char16_t *name : kDataColumns)
        columns << u'"' + QString::fromUtf16(name) + u'"';
    const QString copyColumns = QStringList(columns.mid(1)).join(u", ");
    QByteArray scratch[4];
    RowTexts row;
    for (QDate day = days.first; day <= days.second; day = day.addDays(1)) {
        const QByteArray statement =
            "COPY (" + withLiterals(rangeQuery.day(day, copyColumns)) + ") TO STDOUT";
        const ResultHandle started(PQexec(handle, statement.constData()));
        if (PQresultStatus(started.get()) != PGRES_COPY_OUT)
            return fail(serverText(handle, started.get()));
        const QByteArray dateText = rowBytes::dateText(day);
        row.date = dateText;
        bool visiting = true;
        QString malformed;
        char *line = nullptr;
        int length = 0;
        // A visit that stops still reads the rest of the day: the stream ends only with its last row,
        // and a cancel would abort the snapshot's transaction.
        while ((length = PQgetCopyData(handle, &line, 0)) > 0) {
            const std::unique_ptr<char, FreeCopyRow> owned(line);
            if (!visiting)
                continue;
            QByteArrayView rest(line, length);
            if (rest.endsWith('\n'))
                rest.chop(1);
            QByteArrayView fields[4];
            bool whole = true;
            for (int i = 0; whole && i < 4; ++i) {
                const qsizetype tab = rest.indexOf('\t');
                whole = (tab >= 0) == (i < 3);
                fields[i] = copyField(tab < 0 ? rest : rest.first(tab), scratch[i]);
                if (tab >= 0)
                    rest = rest.sliced(tab + 1);
            }
            if (!whole) {
                malformed = StoreTr::tr("服务器的 COPY 送来的一行不是所要的 4 个字段");
                visiting = false;
                continue;
            }
            row.time = rowBytes::timeText(secondsOf(fields[0]));
            m_readings.setInto(row, fields[1], fields[2], fields[3]);
            visiting = visit(row);
        }
        if (length == -2)
            return fail(serverText(handle, nullptr));
        const ResultHandle finished(PQgetResult(handle));
        if (PQresultStatus(finished.get()) != PGRES_COMMAND_OK)
            return fail(serverText(handle, finished.get()));
        while (PGresult *more = PQgetResult(handle))
            PQclear(more);
        if (!malformed.isEmpty())
            return fail(malformed);
        if (!visiting)
            return {};
    }
    return {};
}

} // namespace quorvane

// Rows taken in from another program: each appended unless table data holds its date and time
// already, a batch in one transaction. SQLite's statements step on the connection's own handle and
// a server takes a batch in one statement, so that years of rows go in within seconds.
#include "SqlMeasurementStore.h"

#include "RowReader.h"
#include "SqliteStatement.h"
#include "StoreLog.h"

#include <QSqlError>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

QString sqliteText(sqlite3 *handle)
{
    return QString::fromUtf8(sqlite3_errmsg(handle));
}

// A text as an element of a PostgreSQL array literal: always quoted, so that an empty text, a
// space or a comma stays one element.
void appendArrayElement(QByteArray *literal, const QString &text)
{
    if (literal->size() > 1)
        *literal += ',';
    *literal += '"';
    for (const char c : text.toUtf8()) {
        if (c == '"' || c == '\\')
            *literal += '\\';
        *literal += c;
    }
    *literal += '"';
}

// The batch's rows numbered in their order; of rows of one second the first; of those, the ones
// table data does not hold, inserted in the batch's order.
QByteArray serverStatement()
{
    return QByteArray(
               "WITH b AS (SELECT * FROM unnest($1::date[], $2::time[], $3::text[], $4::text[], $5::text[]) "
               "WITH ORDINALITY AS b(d, t, s, g, c, n)), "
               "f AS (SELECT DISTINCT ON (d, t) d, t, s, g, c, n FROM b ORDER BY d, t, n), "
               "i AS (INSERT INTO data (") +
           dataColumnList().toUtf8() +
           QByteArray(") SELECT d, t, s, g, c FROM f WHERE NOT EXISTS (SELECT 1 FROM data x WHERE "
                      "x.\"日期\" = f.d AND x.\"时间\" = f.t) ORDER BY n RETURNING 1) "
                      "SELECT count(*) FROM i");
}

QString readingText(const QString &reading)
{
    return reading.isNull() ? u""_s : reading;
}

} // namespace

Result<NewRows> SqlMeasurementStore::appendNew(const QList<MeasurementRow> &rows)
{
    if (rows.isEmpty())
        return NewRows();
    if (m_access == StoreAccess::Reading)
        return fail(StoreTr::tr("只读取的连接不接收导入的行"));
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    Result<NewRows> done =
        m_dialect.engine == StoreEngine::Sqlite ? appendNewToFile(rows) : appendNewToServer(rows);
    if (!done)
        return dropConnection(done.error()).failure();
    return done;
}

Result<NewRows> SqlMeasurementStore::appendNewToFile(const QList<MeasurementRow> &rows)
{
    sqlite3 *handle = sqliteHandleOf(m_db);
    if (!handle)
        return fail(StoreTr::tr("Qt 数据库驱动 %1 不可用").arg(m_dialect.driver));
    // The write lock from the start: what the lookups find stays true to the commit.
    if (sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(sqliteText(handle));
    Result<NewRows> outcome = [&]() -> Result<NewRows> {
        SqliteStatement held(handle,
                             QByteArray("SELECT 1 FROM data WHERE \"日期\" = ? AND \"时间\" = ? LIMIT 1"));
        SqliteStatement insert(handle, m_dialect.insert.toUtf8());
        if (!held.prepared() || !insert.prepared())
            return fail(sqliteText(handle));
        NewRows counts;
        for (const MeasurementRow &row : rows) {
            const QString date = SqlDialect::dateValue(row.date).toString();
            const QString time = SqlDialect::timeValue(row.time).toString();
            held.bindText(1, date);
            held.bindText(2, time);
            const int found = sqlite3_step(held.get());
            sqlite3_reset(held.get());
            if (found == SQLITE_ROW) {
                ++counts.alreadyThere;
                continue;
            }
            if (found != SQLITE_DONE)
                return fail(sqliteText(handle));
            insert.bindText(1, date);
            insert.bindText(2, time);
            insert.bindText(3, readingText(row.smartMeterKwh));
            insert.bindText(4, readingText(row.digitalMeterKwh));
            insert.bindText(5, readingText(row.temperatureC));
            const int inserted = sqlite3_step(insert.get());
            sqlite3_reset(insert.get());
            if (inserted != SQLITE_DONE)
                return fail(sqliteText(handle));
            ++counts.added;
        }
        return counts;
    }();
    if (!outcome || sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const QString why = outcome ? sqliteText(handle) : outcome.error();
        sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr);
        return fail(why);
    }
    return outcome;
}

Result<NewRows> SqlMeasurementStore::appendNewToServer(const QList<MeasurementRow> &rows)
{
    pg_conn *handle = postgresHandleOf(m_db);
    if (!handle)
        return fail(StoreTr::tr("Qt 数据库驱动 %1 不可用").arg(m_dialect.driver));
    QByteArray arrays[5];
    for (QByteArray &array : arrays)
        array = "{";
    for (const MeasurementRow &row : rows) {
        appendArrayElement(&arrays[0], SqlDialect::dateValue(row.date).toString());
        appendArrayElement(&arrays[1], SqlDialect::timeValue(row.time).toString());
        appendArrayElement(&arrays[2], readingText(row.smartMeterKwh));
        appendArrayElement(&arrays[3], readingText(row.digitalMeterKwh));
        appendArrayElement(&arrays[4], readingText(row.temperatureC));
    }
    const char *values[5];
    for (int i = 0; i < 5; ++i) {
        arrays[i] += '}';
        values[i] = arrays[i].constData();
    }
    static const QByteArray statement = serverStatement();
    // One statement: its rows are all written or none.
    const std::unique_ptr<PGresult, decltype(&PQclear)> result(
        PQexecParams(handle, statement.constData(), 5, nullptr, values, nullptr, nullptr, 0), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
        return fail(QString::fromUtf8(PQerrorMessage(handle)).trimmed());
    NewRows counts;
    counts.added = QByteArray(PQgetvalue(result.get(), 0, 0)).toLongLong();
    counts.alreadyThere = rows.size() - counts.added;
    return counts;
}

} // namespace quorvane

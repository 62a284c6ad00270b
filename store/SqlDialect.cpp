#include "SqlDialect.h"

#include "StoreLog.h"
#include "StoredDateTime.h"

#include "MinuteSummary.h"
#include "ServerAddress.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <tuple>

using namespace Qt::StringLiterals;

namespace quorvane {

QString dataColumnList()
{
    QStringList quoted;
    for (const char16_t *name : kDataColumns)
        quoted << QLatin1Char('"') + QString::fromUtf16(name) + QLatin1Char('"');
    return quoted.join(u", ");
}

namespace {

QString withColumns(const char *text)
{
    return QString::fromUtf8(text).replace(u"%COLUMNS%"_s, dataColumnList());
}

// The columns of a series' table after its key, with their types when given, in upsert order.
QStringList summaryColumns(const QString &count = {}, const QString &number = {})
{
    return {u"rows"_s + count, u"numbers"_s + count, u"first_number"_s + number, u"last_number"_s + number,
            u"low"_s + number, u"low_at"_s + count,  u"high"_s + number,         u"high_at"_s + count};
}

// The statement for each table of the summary's series at both levels, %1 in text standing for
// the table.
QStringList forEachTable(const QString &text)
{
    QStringList statements;
    for (const SummaryLevel level : {SummaryLevel::Minute, SummaryLevel::Hour}) {
        for (int series = 0; series < kSummarySeriesCount; ++series)
            statements << text.arg(summaryTable(level, SummarySeries(series)));
    }
    return statements;
}

// What both engines say alike about the summary, given how each binds a date and a time.
SummarySql commonSummary(const QString &date, const QString &time)
{
    SummarySql q;
    q.insertState =
        u"INSERT INTO data_minute_state (id, rebuild_from, rebuild_to, rows_done) VALUES (1, ?, ?, ?)"_s;
    q.state = u"SELECT rebuild_from, rebuild_to, rows_done FROM data_minute_state WHERE id = 1"_s;
    q.setRebuildFrom = u"UPDATE data_minute_state SET rebuild_from = ? WHERE id = 1"_s;
    q.restartRebuild =
        u"UPDATE data_minute_state SET rebuild_from = ?, rebuild_to = ?, rows_done = ? WHERE id = 1"_s;
    q.setRowsDone = u"UPDATE data_minute_state SET rows_done = ? WHERE id = 1 AND rows_done = ?"_s;
    q.nextStoredDay = QString::fromUtf8("SELECT min(\"日期\") FROM data WHERE \"日期\" >= %1").arg(date);
    q.deleteMinutes =
        u"DELETE FROM %1 WHERE day = %2 AND minute BETWEEN %3 AND %3"_s.arg(u"%1"_s, date, time);
    q.deleteMinute = u"DELETE FROM %1 WHERE day = %2 AND minute = %3"_s.arg(u"%1"_s, date, time);
    QStringList values{date, time};
    QStringList updates;
    const QStringList columns = summaryColumns();
    for (const QString &column : columns) {
        values << u"?"_s;
        updates << column + u" = excluded."_s + column;
    }
    q.upsert = u"INSERT INTO %1 (day, minute, %2) VALUES (%3) ON CONFLICT (day, minute) DO UPDATE "
               "SET %4"_s.arg(u"%1"_s, columns.join(u", "), values.join(u", "), updates.join(u", "));
    QStringList ofSeries;
    for (const QString &table : {u"%1"_s, u"%2"_s, u"%3"_s}) {
        ofSeries
            << u"SELECT %1, minute, rows, numbers, first_number, last_number, low, low_at, high, high_at "
               "FROM %2 WHERE day = %3 AND minute BETWEEN %4 AND %4"_s.arg(QString::number(ofSeries.size()),
                                                                           table, date, time);
    }
    q.minutesOfSeries = ofSeries.join(u" UNION ALL "_s) + u" ORDER BY 1, 2"_s;
    q.rowCount = u"SELECT CAST(coalesce(sum(rows), 0) AS BIGINT) FROM %1 WHERE day BETWEEN %2 "
                 "AND %2 AND minute BETWEEN %3 AND %3"_s.arg(u"%1"_s, date, time);
    q.rowsPerDay = u"SELECT day, CAST(sum(rows) AS BIGINT) FROM %1 WHERE day BETWEEN %2 AND %2 AND minute "
                   "BETWEEN %3 AND %3 GROUP BY day ORDER BY day"_s.arg(u"%1"_s, date, time);
    q.seriesOfDay =
        u"SELECT minute, rows, numbers, first_number, last_number, low, low_at, high, high_at "
        "FROM %1 WHERE day = %2 AND minute BETWEEN %3 AND %3 ORDER BY minute"_s.arg(u"%1"_s, date, time);
    // The days' bounds alone serve the index seek; the minutes cut the first and the last day.
    q.seriesOfRange =
        u"SELECT day, minute, rows, numbers, first_number, last_number, low, low_at, high, high_at FROM %1 "
        "WHERE day BETWEEN %2 AND %2 AND (day <> %2 OR minute >= %3) AND (day <> %2 OR minute <= %3) "
        "ORDER BY day, minute"_s.arg(u"%1"_s, date, time);
    q.savepoint = u"SAVEPOINT data_minute"_s;
    q.rollbackToSavepoint = u"ROLLBACK TO data_minute"_s;
    q.releaseSavepoint = u"RELEASE data_minute"_s;
    return q;
}

// The tables of the summary but PostgreSQL's marks.
QStringList summaryTables()
{
    QStringList tables = forEachTable(u"%1"_s);
    tables << u"data_minute_state"_s;
    return tables;
}

SummarySql sqliteSummary()
{
    SummarySql q = commonSummary(u"?"_s, u"?"_s);
    q.complete = u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('%1')"_s.arg(
        summaryTables().join(u"', '"));
    q.completeCount = int(summaryTables().size());
    for (const QString &table : summaryTables())
        q.drop << u"DROP TABLE IF EXISTS %1"_s.arg(table);
    // A table per series and level, each keyed and stored in time order: a chart reads only its
    // series. An hour's row is keyed by its first minute.
    q.create = forEachTable(u"CREATE TABLE %1 (day TEXT NOT NULL, minute TEXT NOT NULL, "_s +
                            summaryColumns(u" INTEGER NOT NULL"_s, u" REAL"_s).join(u", ") +
                            u", PRIMARY KEY (day, minute)) WITHOUT ROWID"_s);
    q.create << u"CREATE TABLE data_minute_state (id INTEGER PRIMARY KEY CHECK (id = 1), rebuild_from TEXT, "
                "rebuild_to TEXT, rows_done INTEGER NOT NULL)"_s;
    q.lastRow = u"SELECT coalesce(max(rowid), 0) FROM data"_s;
    // The minute of a row is the first five characters of its time, as logged (hh:mm:ss).
    q.minutesOfRows = QString::fromUtf8(
        "SELECT DISTINCT \"日期\", substr(\"时间\", 1, 5) || ':00' FROM data WHERE rowid > ? AND rowid <= ?");
    q.beginCatchUp = u"BEGIN DEFERRED"_s;
    return q;
}

SummarySql postgresSummary()
{
    SummarySql q = commonSummary(u"CAST(? AS DATE)"_s, u"CAST(? AS TIME)"_s);
    const QStringList triggers{u"data_minute_inserted"_s, u"data_minute_updated_to"_s,
                               u"data_minute_updated_from"_s, u"data_minute_deleted"_s};
    const QStringList tables = summaryTables() << u"data_minute_dirty"_s;
    q.complete =
        u"SELECT (SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() AND tablename "
        "IN ('%1')) + (SELECT count(*) FROM pg_trigger WHERE tgrelid = to_regclass('data') "
        "AND tgenabled <> 'D' AND tgname IN ('%2'))"_s.arg(tables.join(u"', '"), triggers.join(u"', '"));
    q.completeCount = int(tables.size() + triggers.size());
    // "does not exist, skipping" is no news to anyone.
    q.drop << u"SET LOCAL client_min_messages = warning"_s;
    for (const QString &trigger : triggers)
        q.drop << u"DROP TRIGGER IF EXISTS %1 ON data"_s.arg(trigger);
    q.drop << u"DROP FUNCTION IF EXISTS data_minute_mark()"_s
           << u"DROP TABLE IF EXISTS %1"_s.arg(tables.join(u", "));
    q.create = forEachTable(u"CREATE TABLE %1 (day DATE NOT NULL, minute TIME(0) NOT NULL, "_s +
                            summaryColumns(u" BIGINT NOT NULL"_s, u" DOUBLE PRECISION"_s).join(u", ") +
                            u", PRIMARY KEY (day, minute))"_s);
    q.create << QStringList{
        u"CREATE TABLE data_minute_state (id INTEGER PRIMARY KEY CHECK (id = 1), rebuild_from TEXT, "
        "rebuild_to TEXT, rows_done BIGINT NOT NULL)"_s,
        u"CREATE TABLE data_minute_dirty (day DATE NOT NULL, minute TIME(0) NOT NULL, PRIMARY KEY (day, minute))"_s,
        // Rows written by any program mark their minutes as changed, in the writer's own
        // transaction. The touch on a mark already there takes its row lock, so a catch-up that
        // removes the mark waits for the writer and then reads its rows. Without the mark table
        // (dropped by hand) writing goes on and the summary is rebuilt at the next open.
        QString::fromUtf8(
            "CREATE FUNCTION data_minute_mark() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF to_regclass('data_minute_dirty') IS NOT NULL THEN "
            "INSERT INTO data_minute_dirty (day, minute) SELECT DISTINCT \"日期\", "
            "CAST(date_trunc('minute', CAST(\"时间\" AS INTERVAL)) AS TIME(0)) FROM changed_rows "
            "WHERE \"日期\" IS NOT NULL AND \"时间\" IS NOT NULL "
            "ON CONFLICT (day, minute) DO UPDATE SET day = EXCLUDED.day; "
            "END IF; RETURN NULL; END $$"),
        u"CREATE TRIGGER data_minute_inserted AFTER INSERT ON data REFERENCING NEW TABLE AS changed_rows "
        "FOR EACH STATEMENT EXECUTE FUNCTION data_minute_mark()"_s,
        u"CREATE TRIGGER data_minute_updated_to AFTER UPDATE ON data REFERENCING NEW TABLE AS changed_rows "
        "FOR EACH STATEMENT EXECUTE FUNCTION data_minute_mark()"_s,
        u"CREATE TRIGGER data_minute_updated_from AFTER UPDATE ON data REFERENCING OLD TABLE AS changed_rows "
        "FOR EACH STATEMENT EXECUTE FUNCTION data_minute_mark()"_s,
        u"CREATE TRIGGER data_minute_deleted AFTER DELETE ON data REFERENCING OLD TABLE AS changed_rows "
        "FOR EACH STATEMENT EXECUTE FUNCTION data_minute_mark()"_s,
    };
    // One round trip for the three tables of a level: a logged row keeps two levels.
    QStringList upserts;
    for (const QString &table : {u"%1"_s, u"%2"_s, u"%3"_s})
        upserts << QString(q.upsert).replace(u"%1"_s, table);
    q.upsertSeries = u"WITH s0 AS (%1), s1 AS (%2) %3"_s.arg(upserts[0], upserts[1], upserts[2]);
    q.takeDirty = u"DELETE FROM data_minute_dirty WHERE (day, minute) IN (SELECT day, minute FROM "
                  "data_minute_dirty ORDER BY day, minute LIMIT ?) RETURNING day, minute"_s;
    q.countDirty = u"SELECT count(*) FROM data_minute_dirty"_s;
    q.clearDirty =
        u"DELETE FROM data_minute_dirty WHERE day = CAST(? AS DATE) AND minute = CAST(? AS TIME)"_s;
    q.beginCatchUp = u"BEGIN"_s;
    return q;
}

// The advisory lock of a day's summary: this program's class, then the day's number.
constexpr const char *kDayLock = "pg_advisory_xact_lock(1364412484, CAST(%1 - DATE '2000-01-01' AS INTEGER))";

// The minute of data that a summary row (day, minute) stands for, as a condition on data.
QString rowsOfMinute(const QString &day, const QString &minute)
{
    return QString::fromUtf8("\"日期\" = %1 AND \"时间\" BETWEEN %2 AND %2 + INTERVAL '59 seconds'")
        .arg(day, minute);
}

// The combination of a stored run s and the run n of the rows that follow it (in n, column
// names suffixed by the series' index), as combineRuns() makes it: the first of equal extremes
// stays, and positions count from the minute's first row.
QString foldedColumns(int series)
{
    const QString k = QString::number(series);
    const QString sn = u"coalesce(s.numbers, 0)"_s, sr = u"coalesce(s.rows, 0)"_s;
    QStringList c;
    c << u"n.rows + %1"_s.arg(sr) << u"n.n%1 + %2"_s.arg(k, sn);
    c << u"CASE WHEN %1 > 0 THEN s.first_number ELSE n.f%2 END"_s.arg(sn, k);
    c << u"CASE WHEN n.n%1 > 0 THEN n.l%1 WHEN %2 > 0 THEN s.last_number ELSE 0 END"_s.arg(k, sn);
    for (const auto &[name, column, before] :
         {std::tuple{u"lo"_s, u"low"_s, u"<"_s}, std::tuple{u"hi"_s, u"high"_s, u">"_s}}) {
        const QString newer = u"n.n%1 > 0 AND n.%2%1 %3 s.%4"_s.arg(k, name, before, column);
        c << u"CASE WHEN %1 = 0 THEN n.%2%3 WHEN %4 THEN n.%2%3 ELSE s.%5 END"_s.arg(sn, name, k, newer,
                                                                                     column);
        c << u"CASE WHEN %1 = 0 THEN (CASE WHEN n.n%2 > 0 THEN %3 + n.%4a%2 ELSE 0 END) WHEN %5 THEN %3 + "
             "n.%4a%2 ELSE s.%6_at END"_s.arg(sn, k, sr, name, newer, column);
    }
    return c.join(u", "_s);
}

PipelinedAppendSql pipelinedAppend()
{
    PipelinedAppendSql q;
    q.lockDays =
        u"SELECT set_config('plan_cache_mode', 'force_generic_plan', true), %1 FROM (SELECT d FROM "
        "unnest(CAST($1 AS DATE[])) AS d ORDER BY d) AS days"_s.arg(QString::fromUtf8(kDayLock).arg(u"d"_s));
    q.foldCheck =
        u"SELECT set_config('quorvane.fold', CASE WHEN (SELECT last_row FROM data_spool WHERE session = $1) "
        "< $2 AND NOT EXISTS (SELECT 1 FROM unnest(CAST($3 AS DATE[]), CAST($4 AS TIME[]), "
        "CAST($5 AS TIME[])) AS m(day, minute, first_time) WHERE EXISTS (SELECT 1 FROM data_minute_dirty d "
        "WHERE d.day = m.day AND d.minute = m.minute) OR coalesce((SELECT s.rows FROM data_minute_smart s "
        "WHERE s.day = m.day AND s.minute = m.minute), 0) <> (SELECT count(*) FROM data WHERE %1) "
        "OR (SELECT max(\"时间\") FROM data WHERE %1) > m.first_time) THEN 'on' ELSE 'off' END, true)"_s.arg(
            rowsOfMinute(u"m.day"_s, u"m.minute"_s));
    q.insertRows = withColumns(
        "WITH fresh AS (SELECT r.* FROM unnest(CAST($2 AS BIGINT[]), CAST($3 AS DATE[]), CAST($4 AS TIME[]), "
        "CAST($5 AS TEXT[]), CAST($6 AS TEXT[]), CAST($7 AS TEXT[])) WITH ORDINALITY AS r(n, d, t, a, b, c, "
        "i) "
        "WHERE r.n > (SELECT last_row FROM data_spool WHERE session = $1)), "
        "added AS (INSERT INTO data (%COLUMNS%) SELECT d, t, a, b, c FROM fresh ORDER BY i RETURNING 1), "
        "marked AS (UPDATE data_spool SET last_row = (SELECT max(n) FROM fresh) WHERE session = $1 "
        "AND EXISTS (SELECT 1 FROM fresh) RETURNING 1) "
        "SELECT (SELECT count(*) FROM added), (SELECT count(*) FROM marked)");
    const QStringList columns = summaryColumns();
    QStringList updates;
    for (const QString &column : columns)
        updates << column + u" = excluded."_s + column;
    const QString upsert = u"ON CONFLICT (day, minute) DO UPDATE SET "_s + updates.join(u", "_s);
    // The unnest of the minutes: date, start, new rows, then the seven values of each series.
    QStringList arrays{u"CAST($1 AS DATE[])"_s, u"CAST($2 AS TIME[])"_s, u"CAST($3 AS BIGINT[])"_s};
    QStringList names{u"day"_s, u"minute"_s, u"rows"_s};
    for (int series = 0; series < kSummarySeriesCount; ++series) {
        const QString k = QString::number(series);
        int p = 4 + 7 * series;
        for (const auto &[name, type] :
             {std::pair{u"n"_s, u"BIGINT"_s}, std::pair{u"f"_s, u"DOUBLE PRECISION"_s},
              std::pair{u"l"_s, u"DOUBLE PRECISION"_s}, std::pair{u"lo"_s, u"DOUBLE PRECISION"_s},
              std::pair{u"loa"_s, u"BIGINT"_s}, std::pair{u"hi"_s, u"DOUBLE PRECISION"_s},
              std::pair{u"hia"_s, u"BIGINT"_s}}) {
            arrays << u"CAST($%1 AS %2[])"_s.arg(p++).arg(type);
            names << name + k;
        }
    }
    QStringList folds;
    for (int series = 0; series < kSummarySeriesCount; ++series) {
        const QString table = summaryTable(SummaryLevel::Minute, SummarySeries(series));
        folds << u"INSERT INTO %1 (day, minute, %2) SELECT n.day, n.minute, %3 FROM n LEFT JOIN %1 s ON "
                 "s.day = n.day AND s.minute = n.minute %4"_s.arg(table, columns.join(u", "_s),
                                                                  foldedColumns(series), upsert);
    }
    // An hour's new rows are unnested as a minute's are.
    const QString hourArrays = arrays.join(u", "_s);
    const QString hourNames = names.join(u", "_s);
    q.foldMinutes =
        u"WITH n AS (SELECT * FROM unnest(%1) AS n(%2) WHERE current_setting('quorvane.fold') = 'on' "
        "AND (SELECT count(*) FROM data WHERE %3) = n.rows + coalesce((SELECT s.rows FROM data_minute_smart "
        "s "
        "WHERE s.day = n.day AND s.minute = n.minute), 0)), s0 AS (%4), s1 AS (%5) %6"_s.arg(
            arrays.join(u", "_s), names.join(u", "_s), rowsOfMinute(u"n.day"_s, u"n.minute"_s), folds[0],
            folds[1], folds[2]);
    // An hour from its minutes as combineRuns() makes it: positions count from the hour's first
    // row, the first of equal extremes stays.
    QStringList hours;
    for (int series = 0; series < kSummarySeriesCount; ++series) {
        const QString minutes = summaryTable(SummaryLevel::Minute, SummarySeries(series));
        const QString table = summaryTable(SummaryLevel::Hour, SummarySeries(series));
        const auto pick = [](const QString &value, const QString &order) {
            return u"coalesce((array_agg(%1 ORDER BY %2) FILTER (WHERE numbers > 0))[1], 0)"_s.arg(value,
                                                                                                   order);
        };
        hours
            << u"INSERT INTO %1 (day, minute, %2) SELECT day, hour, sum(rows), sum(numbers), %3, %4, %5, %6, "
               u"%7, "
               "%8 FROM (SELECT h.day, h.hour, t.minute, t.rows, t.numbers, t.first_number, "
               "t.last_number, t.low, t.low_at, t.high, t.high_at, coalesce(sum(t.rows) OVER (PARTITION BY "
               "h.day, h.hour ORDER "
               "BY t.minute ROWS BETWEEN UNBOUNDED PRECEDING AND 1 PRECEDING), 0) AS before FROM h JOIN %9 t "
               "ON t.day = h.day AND t.minute BETWEEN h.hour AND h.hour + INTERVAL '59 minutes') AS m "
               "GROUP BY day, hour %10"_s
                   .arg(table, columns.join(u", "_s), pick(u"first_number"_s, u"minute"_s),
                        pick(u"last_number"_s, u"minute DESC"_s), pick(u"low"_s, u"low, minute"_s),
                        pick(u"before + low_at"_s, u"low, minute"_s), pick(u"high"_s, u"high DESC, minute"_s))
                   .arg(pick(u"before + high_at"_s, u"high DESC, minute"_s), minutes, upsert);
    }
    // An hour's new rows come after all it holds when no stored row of the hour lies at or after
    // the first new one; its stored summary is current when its rows are those of its minutes
    // (the new ones folded) and no minute of it but the batch's own is marked as changed.
    const int firstTime = 4 + 7 * kSummarySeriesCount;
    QStringList hourFolds;
    for (int series = 0; series < kSummarySeriesCount; ++series) {
        const QString table = summaryTable(SummaryLevel::Hour, SummarySeries(series));
        hourFolds
            << u"INSERT INTO %1 (day, minute, %2) SELECT n.day, n.minute, %3 FROM f AS n LEFT JOIN %1 s "
               "ON s.day = n.day AND s.minute = n.minute %4"_s.arg(table, columns.join(u", "_s),
                                                                   foldedColumns(series), upsert);
    }
    q.keepHours =
        QString::fromUtf8(
            "WITH n AS MATERIALIZED (SELECT n.*, current_setting('quorvane.fold') = 'on' "
            "AND (SELECT count(*) FROM data WHERE \"日期\" = n.day AND \"时间\" BETWEEN n.first_time AND "
            "n.minute + INTERVAL '59 minutes 59 seconds') = n.rows "
            "AND coalesce((SELECT s.rows FROM data_hour_smart s WHERE s.day = n.day AND s.minute = "
            "n.minute), "
            "0) + n.rows = (SELECT coalesce(sum(m.rows), 0) FROM data_minute_smart m WHERE m.day = n.day AND "
            "m.minute BETWEEN n.minute AND n.minute + INTERVAL '59 minutes') "
            "AND (SELECT count(*) FROM data_minute_dirty d WHERE d.day = n.day AND d.minute BETWEEN n.minute "
            "AND n.minute + INTERVAL '59 minutes') = n.marked AS fold "
            "FROM unnest(%1, CAST($%2 AS TIME[]), CAST($%3 AS BIGINT[])) AS n(%4, first_time, marked)), "
            "f AS (SELECT * FROM n WHERE fold), h AS (SELECT day, minute AS hour FROM n WHERE NOT fold), "
            "f0 AS (%5), f1 AS (%6), f2 AS (%7), s0 AS (%8), s1 AS (%9), ")
            .arg(hourArrays, QString::number(firstTime), QString::number(firstTime + 1), hourNames,
                 hourFolds[0], hourFolds[1], hourFolds[2], hours[0], hours[1]) +
        u"s2 AS (%1) "_s.arg(hours[2]) +
        // The marks of the minutes folded go in the same statement: it reads the marks as they stood
        // before it, so the hours' check still sees the batch's own.
        u"DELETE FROM data_minute_dirty d USING unnest(CAST($%1 AS DATE[]), CAST($%2 AS TIME[])) AS "
        "m(day, minute) WHERE d.day = m.day AND d.minute = m.minute AND "
        "current_setting('quorvane.fold') = 'on' AND (SELECT s.rows FROM data_minute_smart s WHERE "
        "s.day = m.day AND s.minute = m.minute) = (SELECT count(*) FROM data WHERE %3) RETURNING 1"_s.arg(
            QString::number(firstTime + 2), QString::number(firstTime + 3),
            rowsOfMinute(u"m.day"_s, u"m.minute"_s));
    return q;
}

// The mark of a session, its row made if missing: on a server the row stays locked to the end of
// the transaction, so a second writer of the same session waits and then sees the new mark.
const QString spoolMark = u"INSERT INTO data_spool (session, last_row) VALUES (?, 0) "
                          "ON CONFLICT (session) DO UPDATE SET last_row = data_spool.last_row "
                          "RETURNING last_row"_s;

// libpq's bounds on the waits of a server connection, in seconds (tcp_user_timeout in ms).
const std::pair<QString, QString> kServerWaitBounds[] = {
    {u"connect_timeout"_s, u"3"_s},     {u"keepalives"_s, u"1"_s},       {u"keepalives_idle"_s, u"5"_s},
    {u"keepalives_interval"_s, u"2"_s}, {u"keepalives_count"_s, u"3"_s}, {u"tcp_user_timeout"_s, u"9000"_s},
};

void commonStatements(SqlDialect &d)
{
    d.spoolMark = spoolMark;
    d.setSpoolMark = u"INSERT INTO data_spool (session, last_row) VALUES (?, ?) "
                     "ON CONFLICT (session) DO UPDATE SET last_row = excluded.last_row"_s;
    d.createIndex =
        QString::fromUtf8("CREATE INDEX IF NOT EXISTS data_date_time ON data (\"日期\", \"时间\")");
    d.commit = u"COMMIT"_s;
    d.rollback = u"ROLLBACK"_s;
}

SqlDialect makeSqlite()
{
    SqlDialect d;
    commonStatements(d);
    d.engine = StoreEngine::Sqlite;
    d.driver = u"QSQLITE"_s;
    d.kind = u"文件"_s;
    d.tableColumns = u"SELECT name, type FROM pragma_table_info('data') ORDER BY cid"_s;
    d.createTable = QString::fromUtf8("CREATE TABLE IF NOT EXISTS data (\"日期\" TEXT, \"时间\" TEXT, "
                                      "\"智能表电能kwh\" TEXT, \"数字表电能kwh\" TEXT, \"温度℃\" TEXT)");
    // A partial index, or one with another collation, does not serve every range.
    d.indexExists = QString::fromUtf8(
        "SELECT 1 FROM pragma_index_list('data') AS l WHERE l.partial = 0 "
        "AND (SELECT count(*) FROM pragma_index_xinfo(l.name) WHERE key = 1) = 2 "
        "AND (SELECT name FROM pragma_index_xinfo(l.name) WHERE key = 1 AND seqno = 0) = '日期' "
        "AND (SELECT name FROM pragma_index_xinfo(l.name) WHERE key = 1 AND seqno = 1) = '时间' "
        "AND NOT EXISTS (SELECT 1 FROM pragma_index_xinfo(l.name) WHERE key = 1 "
        "AND upper(coll) <> 'BINARY')");
    d.insert = withColumns("INSERT INTO data (%COLUMNS%) VALUES (?, ?, ?, ?, ?)");
    d.returningKey = QString::fromUtf8(" RETURNING rowid, \"日期\", \"时间\"");
    d.createSpoolMarks =
        u"CREATE TABLE IF NOT EXISTS data_spool (session TEXT PRIMARY KEY, last_row INTEGER NOT NULL)"_s;
    // The index on (日期, 时间) ends in the rowid, so this order is read straight off the index.
    // WAL with full synchronous commits: a killed process or a power cut loses at most the row
    // being written, and readers never block the logging.
    d.loggingSession = {u"PRAGMA journal_mode=WAL"_s, u"PRAGMA synchronous=FULL"_s};
    d.pollingWriteLock = true;
    d.beginWrite = u"BEGIN IMMEDIATE"_s;
    d.beginSnapshot = u"BEGIN"_s;
    d.insertionOrder = u"rowid"_s;
    d.dateParam = u"?"_s;
    d.timeParam = u"?"_s;
    d.daysOfRange = u"RECURSIVE days(d) AS (SELECT ? UNION ALL SELECT date(d, '+1 day') FROM days "
                    "WHERE d < ?)"_s;
    d.summary = sqliteSummary();
    return d;
}

SqlDialect makePostgres()
{
    SqlDialect d;
    commonStatements(d);
    d.engine = StoreEngine::Postgres;
    d.driver = u"QPSQL"_s;
    d.kind = u"服务器"_s;
    d.tableColumns = u"SELECT column_name, data_type FROM information_schema.columns "
                     "WHERE table_schema = current_schema() AND table_name = 'data' "
                     "ORDER BY ordinal_position"_s;
    d.createTable = QString::fromUtf8("CREATE TABLE IF NOT EXISTS data (\"日期\" DATE, \"时间\" TIME(0), "
                                      "\"智能表电能kwh\" TEXT, \"数字表电能kwh\" TEXT, \"温度℃\" TEXT)");
    // A B-tree on the two columns themselves, neither partial nor on expressions.
    d.indexExists =
        QString::fromUtf8("SELECT 1 FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
                          "JOIN pg_am am ON am.oid = c.relam "
                          "WHERE i.indrelid = to_regclass('data') AND am.amname = 'btree' AND i.indisvalid "
                          "AND i.indpred IS NULL AND i.indexprs IS NULL AND i.indnkeyatts = 2 "
                          "AND i.indkey[0] = (SELECT attnum FROM pg_attribute WHERE attrelid = i.indrelid "
                          "AND attname = '日期') "
                          "AND i.indkey[1] = (SELECT attnum FROM pg_attribute WHERE attrelid = i.indrelid "
                          "AND attname = '时间')");
    d.readOnlySession = u"SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"_s;
    // The store reads a day, an hour or a minute a statement. Above a planned cost of 100,000 (a
    // day of rows) the server compiles the statement to machine code first, which takes longer than
    // the day's read gains by it: 4 ms of a day's 40 in a CSV export. A server too old to know jit
    // is left as it is.
    d.everySession = {
        u"SELECT set_config('jit', 'off', false) WHERE current_setting('jit', true) IS NOT NULL"_s};
    d.insert = withColumns("INSERT INTO data (%COLUMNS%) "
                           "VALUES (CAST(? AS DATE), CAST(? AS TIME(0)), ?, ?, ?)");
    d.returningKey = QString::fromUtf8(" RETURNING 0, \"日期\", \"时间\"");
    d.createSpoolMarks =
        u"CREATE TABLE IF NOT EXISTS data_spool (session TEXT PRIMARY KEY, last_row BIGINT NOT NULL)"_s;
    // A statement or a lock the server does not finish in a few seconds is cancelled by the server,
    // so the logger's connection is free again for the rows that wait.
    // One text, so that the four cost one round trip to a distant server.
    d.boundedSession = {u"SET statement_timeout = 5000; SET lock_timeout = 3000; "
                        "SET idle_in_transaction_session_timeout = 10000; "
                        "SET application_name = 'quorvane-station logger'"_s};
    // A table of exactly the five logged columns has no key of its own. ctid, the row's place in
    // the heap, follows insertion order while the table is only appended to; it can differ only
    // for rows of the same second after space of rolled-back inserts was reused by VACUUM.
    d.insertionOrder = u"ctid"_s;
    d.beginWrite = u"BEGIN"_s;
    d.beginSnapshot = u"BEGIN ISOLATION LEVEL REPEATABLE READ"_s;
    d.dateParam = u"CAST(? AS DATE)"_s;
    d.timeParam = u"CAST(? AS TIME)"_s;
    d.daysOfRange = u"days(d) AS (SELECT CAST(g AS DATE) FROM generate_series("
                    "CAST(CAST(? AS DATE) AS TIMESTAMP), CAST(CAST(? AS DATE) AS TIMESTAMP), "
                    "INTERVAL '1 day') AS g)"_s;
    d.summary = postgresSummary();
    d.pipelined = pipelinedAppend();
    d.lockDay = u"SELECT "_s + QString::fromUtf8(kDayLock).arg(u"CAST(? AS DATE)"_s);
    return d;
}

} // namespace

bool SqlDialect::acceptsColumnType(int column, const QString &declaredType) const
{
    // SQLite keeps whatever is written whatever the declared type; the stored texts decide.
    if (engine == StoreEngine::Sqlite)
        return true;
    const QString type = declaredType.toLower();
    switch (column) {
    case 0:
        return type == u"date";
    case 1:
        return type == u"time without time zone";
    default:
        return type == u"text" || type == u"character varying";
    }
}

Status SqlDialect::checkBeforeOpen(const QString &path, const SessionSettings &settings) const
{
    if (engine != StoreEngine::Sqlite || !settings.reading)
        return {};
    // Only looked at, never opened: SQLite alone opens the file, or its locks would not hold.
    const QFileInfo file(path);
    if (!file.exists())
        return fail(StoreTr::tr("数据库文件不存在：%1").arg(path));
    if (!file.isFile())
        return fail(StoreTr::tr("数据库路径不是一个文件：%1").arg(path));
    if (file.size() == 0)
        return fail(StoreTr::tr("数据库文件是空的，没有表 data：%1").arg(path));
    return {};
}

void SqlDialect::configure(QSqlDatabase &db, const QString &path, const ServerAddress &address,
                           const SessionSettings &settings) const
{
    if (engine == StoreEngine::Sqlite) {
        db.setDatabaseName(path);
        QString options = u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(settings.busyTimeoutMs);
        // Without SQLite's create flag too: a file removed meanwhile is not made anew.
        if (settings.reading)
            options += u";QSQLITE_OPEN_READONLY"_s;
        db.setConnectOptions(options);
        return;
    }
    db.setHostName(address.host);
    db.setPort(address.port);
    db.setUserName(address.user);
    db.setDatabaseName(address.database);
    // A server that does not answer must not hold a connection for a TCP time-out: the connect,
    // an idle connection whose peer vanished (keepalives) and data the peer never acknowledges
    // (tcp_user_timeout) are all bounded, unless the address says otherwise.
    QStringList options;
    if (const QString given = address.connectOptions(); !given.isEmpty())
        options << given;
    for (const auto &bound : kServerWaitBounds) {
        const bool given = std::any_of(address.parameters.cbegin(), address.parameters.cend(),
                                       [&bound](const auto &p) { return p.first == bound.first; });
        if (!given)
            options << bound.first + u'=' + bound.second;
    }
    db.setConnectOptions(options.join(u';'));
}

QStringList SqlDialect::sessionStatements(const SessionSettings &settings) const
{
    QStringList statements = everySession;
    if (settings.reading && !readOnlySession.isEmpty())
        statements << readOnlySession;
    if (settings.boundedWaits)
        statements << boundedSession;
    if (!settings.reading)
        statements << loggingSession;
    return statements;
}

bool SqlDialect::lockedOut(const QSqlError &error) const
{
    if (engine != StoreEngine::Sqlite)
        return false;
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

const SqlDialect &SqlDialect::of(StoreEngine engine)
{
    static const SqlDialect sqlite = makeSqlite();
    static const SqlDialect postgres = makePostgres();
    return engine == StoreEngine::Sqlite ? sqlite : postgres;
}

QVariant SqlDialect::dateValue(const QDate &date)
{
    return date.toString(u"yyyy-MM-dd");
}

QVariant SqlDialect::timeValue(const QTime &time)
{
    return time.toString(u"HH:mm:ss");
}

QDate SqlDialect::toDate(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate();
    const QString text = value.toString();
    return storedText::date(reinterpret_cast<const char16_t *>(text.constData()), text.size());
}

QTime SqlDialect::toTime(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QTime)
        return value.toTime();
    const QString text = value.toString();
    return storedText::time(reinterpret_cast<const char16_t *>(text.constData()), text.size());
}

QByteArray SqlDialect::numberedParameters(const QString &text)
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

} // namespace quorvane

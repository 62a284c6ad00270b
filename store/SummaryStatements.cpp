// The statements of the summary beside table data on each engine: its tables, its state, the
// writes of a minute's and an hour's runs and the reads a chart draws from.
#include "SqlStatements.h"

#include "MinuteSummary.h"

using namespace Qt::StringLiterals;

namespace quorvane {

QStringList summaryColumns(const QString &count, const QString &number)
{
    return {u"rows"_s + count, u"numbers"_s + count, u"first_number"_s + number, u"last_number"_s + number,
            u"low"_s + number, u"low_at"_s + count,  u"high"_s + number,         u"high_at"_s + count};
}

namespace {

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

} // namespace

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

} // namespace quorvane

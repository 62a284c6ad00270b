#include "ReadingTables.h"

#include <functional>
#include <tuple>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// A stored step takes the new readings of its step: counts add up, the extremes are the extremes
// of both, and the first and last value are those of the earlier and later time. Folding gives
// what counting the step from all its readings gives, since a reading already stored is never
// folded again (the insert skips it, and only what it stored is folded).
QString foldSet(const QString &least, const QString &greatest)
{
    return u"count = s.count + excluded.count, low = %1(s.low, excluded.low), "
           "high = %2(s.high, excluded.high), "
           "first = CASE WHEN excluded.first_at < s.first_at THEN excluded.first ELSE s.first END, "
           "first_at = %1(s.first_at, excluded.first_at), "
           "last = CASE WHEN excluded.last_at > s.last_at THEN excluded.last ELSE s.last END, "
           "last_at = %2(s.last_at, excluded.last_at)"_s.arg(least, greatest);
}

QString summaryColumns(const QString &real, const QString &time)
{
    return u"(station TEXT NOT NULL, point TEXT NOT NULL, at %2 NOT NULL, count BIGINT NOT NULL, "
           "low %1 NOT NULL, high %1 NOT NULL, first %1 NOT NULL, first_at %2 NOT NULL, last %1 NOT NULL, "
           "last_at %2 NOT NULL, PRIMARY KEY (station, point, at))"_s.arg(real, time);
}

// The names of the tables made, quoted for a list.
QString quotedNames(const QList<std::pair<QString, QString>> &tables)
{
    QStringList names;
    for (const auto &[name, statement] : tables)
        names << u"'"_s + name + u"'"_s;
    return names.join(u", "_s);
}

// PostgreSQL's advisory lock of the readings' summary: this program's class of locks (that of
// the summary's days, plus one), held to the commit.
QString summaryLock(const QString &mode)
{
    return u"pg_advisory_xact_lock%1(1364412485, 0)"_s.arg(mode);
}

// The statements of the catch-up's steps, given how the engine binds a time in ms (param) and
// reads a column of time back in ms (msOf).
void catchUpStatements(ReadingStatements &s, const QString &param,
                       const std::function<QString(const QString &)> &msOf)
{
    const QString at = msOf(u"at"_s);
    s.state = u"SELECT rebuilding, rebuild_station, rebuild_point, %1 FROM reading_summary_state "
              "WHERE id = 1"_s.arg(msOf(u"rebuild_at"_s));
    s.setState = u"UPDATE reading_summary_state SET rebuilding = ?, rebuild_station = ?, rebuild_point = ?, "
                 "rebuild_at = %1 WHERE id = 1"_s.arg(param);
    const auto least = [&](const QString &where) {
        QStringList each;
        for (const QString &table : {u"reading"_s, u"reading_minute"_s, u"reading_hour"_s})
            each << u"SELECT station, point, at FROM (SELECT station, point, at FROM %1%2 ORDER BY station, "
                    "point, at LIMIT 1) AS %1_key"_s.arg(table, where);
        return u"SELECT station, point, %1 FROM (%2) AS keys ORDER BY station, point, keys.at LIMIT 1"_s.arg(
            msOf(u"keys.at"_s), each.join(u" UNION ALL "_s));
    };
    s.firstKey = least(QString());
    s.nextKey = least(u" WHERE (station, point, at) >= (?, ?, %1)"_s.arg(param));
    const QString span = u"station = ? AND point = ? AND at >= %1 AND at < %1"_s.arg(param);
    s.spanReadings = u"SELECT %1, value FROM reading WHERE %2 ORDER BY at"_s.arg(at, span);
    s.deleteMinutes = u"DELETE FROM reading_minute WHERE "_s + span;
    s.deleteHours = u"DELETE FROM reading_hour WHERE "_s + span;
    const QString insert = u"INSERT INTO %1 (station, point, at, count, low, high, first, first_at, last, "
                           "last_at) VALUES (?, ?, %2, ?, ?, ?, ?, %2, ?, %2)"_s;
    s.insertMinute = insert.arg(u"reading_minute"_s, param);
    s.insertHour = insert.arg(u"reading_hour"_s, param);
    s.countMarks = u"SELECT count(*) FROM reading_hour_dirty"_s;
}

ReadingStatements sqliteStatements()
{
    ReadingStatements s;
    // Without a rowid the readings lie in key order: a point's range is one seek and a walk.
    s.create = {
        {u"reading"_s,
         u"CREATE TABLE IF NOT EXISTS reading (station TEXT NOT NULL, point TEXT NOT NULL, "
         "at INTEGER NOT NULL, value REAL NOT NULL, PRIMARY KEY (station, point, at)) WITHOUT ROWID"_s},
        {u"reading_minute"_s, u"CREATE TABLE IF NOT EXISTS reading_minute "_s +
                                  summaryColumns(u"REAL"_s, u"INTEGER"_s) + u" WITHOUT ROWID"_s},
        {u"reading_hour"_s, u"CREATE TABLE IF NOT EXISTS reading_hour "_s +
                                summaryColumns(u"REAL"_s, u"INTEGER"_s) + u" WITHOUT ROWID"_s}};
    s.create << std::pair{u"reading_hour_dirty"_s,
                          u"CREATE TABLE IF NOT EXISTS reading_hour_dirty (station TEXT NOT NULL, point TEXT "
                          "NOT NULL, at INTEGER NOT NULL, PRIMARY KEY (station, point, at)) WITHOUT ROWID"_s}
             << std::pair{u"reading_summary_state"_s,
                          u"CREATE TABLE IF NOT EXISTS reading_summary_state (id INTEGER PRIMARY KEY CHECK "
                          "(id = 1), folding INTEGER, rebuilding INTEGER NOT NULL, rebuild_station TEXT, "
                          "rebuild_point TEXT, rebuild_at INTEGER)"_s};
    s.tableExists = u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"_s;
    s.complete = u"SELECT (SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN (%1)) + "
                 "(SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'reading' AND "
                 "name IN ('reading_summary_inserted', 'reading_summary_updated', "
                 "'reading_summary_deleted'))"_s.arg(quotedNames(s.create));
    s.completeCount = int(s.create.size()) + 3;
    // The hour of a reading, whatever its sign; a row trigger marks it unless the writer is the
    // store's own transaction (folding set), and a mark already there is left as it is, whatever
    // conflict clause the writer's statement carries.
    const auto mark = [](const QString &row) {
        const QString hour =
            u"(CAST(%1.at AS INTEGER) - ((CAST(%1.at AS INTEGER) % 3600000) + 3600000) % 3600000)"_s.arg(row);
        return u"INSERT INTO reading_hour_dirty (station, point, at) SELECT %1.station, %1.point, %2 "
               "WHERE NOT EXISTS (SELECT 1 FROM reading_hour_dirty WHERE station = %1.station AND "
               "point = %1.point AND at = %2); "_s.arg(row, hour);
    };
    const QString unlessFolding =
        u" WHEN (SELECT folding FROM reading_summary_state WHERE id = 1) IS NOT 1 BEGIN "_s;
    s.ensureTracking = {
        u"DROP TRIGGER IF EXISTS reading_summary_inserted"_s,
        u"DROP TRIGGER IF EXISTS reading_summary_updated"_s,
        u"DROP TRIGGER IF EXISTS reading_summary_deleted"_s,
        u"CREATE TRIGGER reading_summary_inserted AFTER INSERT ON reading"_s + unlessFolding +
            mark(u"NEW"_s) + u"END"_s,
        u"CREATE TRIGGER reading_summary_updated AFTER UPDATE ON reading"_s + unlessFolding + mark(u"OLD"_s) +
            mark(u"NEW"_s) + u"END"_s,
        u"CREATE TRIGGER reading_summary_deleted AFTER DELETE ON reading"_s + unlessFolding + mark(u"OLD"_s) +
            u"END"_s,
        u"DELETE FROM reading_hour_dirty"_s,
        u"INSERT INTO reading_summary_state (id, folding, rebuilding) SELECT 1, NULL, EXISTS (SELECT 1 FROM "
        "reading) OR EXISTS (SELECT 1 FROM reading_minute) OR EXISTS (SELECT 1 FROM reading_hour) WHERE true "
        "ON CONFLICT (id) DO UPDATE SET folding = NULL, rebuilding = excluded.rebuilding, rebuild_station = "
        "NULL, rebuild_point = NULL, rebuild_at = NULL"_s};
    s.foldingStart = "UPDATE reading_summary_state SET folding = 1 WHERE id = 1";
    s.foldingEnd = "UPDATE reading_summary_state SET folding = NULL WHERE id = 1";
    catchUpStatements(s, u"?"_s, [](const QString &column) { return column; });
    s.marks = u"SELECT station, point, at FROM reading_hour_dirty ORDER BY station, point, at LIMIT ?"_s;
    s.deleteMark = u"DELETE FROM reading_hour_dirty WHERE station = ? AND point = ? AND at = ?"_s;
    s.insert =
        "INSERT INTO reading (station, point, at, value) VALUES (?1, ?2, ?3, ?4) ON CONFLICT DO NOTHING";
    const QString fold = u"(station, point, at, count, low, high, first, first_at, last, last_at) "
                         "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
                         "ON CONFLICT (station, point, at) DO UPDATE SET "_s +
                         foldSet(u"min"_s, u"max"_s);
    s.foldMinute = (u"INSERT INTO reading_minute AS s "_s + fold).toUtf8();
    s.foldHour = (u"INSERT INTO reading_hour AS s "_s + fold).toUtf8();
    s.select = u"SELECT at, value FROM reading WHERE station = ? AND point = ? AND at >= ? AND at < ? "
               "ORDER BY at LIMIT ?"_s;
    const QString steps =
        u"SELECT at, count, low, high, first, last, first_at, last_at FROM %1 WHERE station = ? "
        "AND point = ? AND at >= ? AND at < ? ORDER BY at LIMIT ?"_s;
    s.selectMinutes = steps.arg(u"reading_minute"_s);
    s.selectHours = steps.arg(u"reading_hour"_s);
    return s;
}

// The summary of one step from the readings a statement stored, folded into the stored step.
QString postgresFold(const QString &name, const QString &table, const QString &step)
{
    return u"%3 AS (INSERT INTO %1 AS s (station, point, at, count, low, high, first, first_at, last, "
           u"last_at) "
           "SELECT station, point, date_bin('%2', at, timestamptz 'epoch'), count(*), min(value), "
           "max(value), "
           "(array_agg(value ORDER BY at))[1], min(at), (array_agg(value ORDER BY at DESC))[1], max(at) "
           "FROM stored GROUP BY 1, 2, 3 ON CONFLICT (station, point, at) DO UPDATE SET "_s.arg(table, step,
                                                                                                name) +
           foldSet(u"least"_s, u"greatest"_s) + u" RETURNING 1)"_s;
}

ReadingStatements postgresStatements()
{
    ReadingStatements s;
    const QString real = u"double precision"_s;
    s.create = {
        {u"reading"_s,
         u"CREATE TABLE IF NOT EXISTS reading (station text NOT NULL, point text NOT NULL, "
         "at timestamptz NOT NULL, value double precision NOT NULL, PRIMARY KEY (station, point, at))"_s},
        {u"reading_minute"_s,
         u"CREATE TABLE IF NOT EXISTS reading_minute "_s + summaryColumns(real, u"timestamptz"_s)},
        {u"reading_hour"_s,
         u"CREATE TABLE IF NOT EXISTS reading_hour "_s + summaryColumns(real, u"timestamptz"_s)}};
    s.create << std::pair{u"reading_hour_dirty"_s,
                          u"CREATE TABLE IF NOT EXISTS reading_hour_dirty (station text NOT NULL, point text "
                          "NOT NULL, at timestamptz NOT NULL, PRIMARY KEY (station, point, at))"_s}
             << std::pair{u"reading_summary_state"_s,
                          u"CREATE TABLE IF NOT EXISTS reading_summary_state (id integer PRIMARY KEY CHECK "
                          "(id = 1), rebuilding integer NOT NULL, rebuild_station text, rebuild_point text, "
                          "rebuild_at timestamptz)"_s};
    s.tableExists = u"SELECT 1 WHERE to_regclass(?) IS NOT NULL"_s;
    const QStringList triggers{u"reading_summary_inserted"_s, u"reading_summary_updated_to"_s,
                               u"reading_summary_updated_from"_s, u"reading_summary_deleted"_s};
    s.complete =
        u"SELECT (SELECT count(*) FROM pg_tables WHERE schemaname = current_schema() AND tablename "
        "IN (%1)) + (SELECT count(*) FROM pg_trigger WHERE tgrelid = to_regclass('reading') AND "
        "tgenabled <> 'D' AND tgname IN ('%2'))"_s.arg(quotedNames(s.create), triggers.join(u"', '"_s));
    s.completeCount = int(s.create.size() + triggers.size());
    // "already exists, skipping" is no news to anyone; two connections never make them at once.
    s.ensureFirst = {u"SET LOCAL client_min_messages = warning"_s, u"SELECT "_s + summaryLock(u""_s)};
    // Readings written by any program but the store's own transactions (which set
    // quorvane.reading_summary for their own) mark their hours, in the writer's transaction. The
    // touch on a mark already there takes its row lock, so a catch-up that takes the mark waits
    // for the writer and then reads its readings. Without the marks' table (dropped by hand)
    // writing goes on, and the summary is rebuilt at the next start.
    s.ensureTracking = {
        u"CREATE OR REPLACE FUNCTION reading_summary_mark() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
        "IF current_setting('quorvane.reading_summary', true) IS DISTINCT FROM 'folded' AND "
        "to_regclass('reading_hour_dirty') IS NOT NULL THEN "
        "INSERT INTO reading_hour_dirty (station, point, at) SELECT DISTINCT station, point, "
        "date_bin('1 hour', at, timestamptz 'epoch') FROM changed_readings "
        "ON CONFLICT (station, point, at) DO UPDATE SET at = EXCLUDED.at; "
        "END IF; RETURN NULL; END $$"_s};
    for (const QString &trigger : triggers)
        s.ensureTracking << u"DROP TRIGGER IF EXISTS %1 ON reading"_s.arg(trigger);
    for (const auto &[name, event, table] :
         {std::tuple{triggers[0], u"INSERT"_s, u"NEW"_s}, std::tuple{triggers[1], u"UPDATE"_s, u"NEW"_s},
          std::tuple{triggers[2], u"UPDATE"_s, u"OLD"_s}, std::tuple{triggers[3], u"DELETE"_s, u"OLD"_s}}) {
        s.ensureTracking << u"CREATE TRIGGER %1 AFTER %2 ON reading REFERENCING %3 TABLE AS changed_readings "
                            "FOR EACH STATEMENT EXECUTE FUNCTION reading_summary_mark()"_s.arg(name, event,
                                                                                               table);
    }
    s.ensureTracking
        << u"DELETE FROM reading_hour_dirty"_s
        << u"INSERT INTO reading_summary_state (id, rebuilding) SELECT 1, CAST(EXISTS (SELECT 1 FROM "
           u"reading) "
           "OR EXISTS (SELECT 1 FROM reading_minute) OR EXISTS (SELECT 1 FROM reading_hour) AS integer) "
           "ON CONFLICT (id) DO UPDATE SET rebuilding = excluded.rebuilding, rebuild_station = NULL, "
           "rebuild_point = NULL, rebuild_at = NULL"_s;
    catchUpStatements(
        s, u"timestamptz 'epoch' + CAST(? AS bigint) * interval '1 millisecond'"_s,
        [](const QString &column) { return u"CAST(extract(epoch FROM %1) * 1000 AS bigint)"_s.arg(column); });
    s.marks = u"DELETE FROM reading_hour_dirty WHERE (station, point, at) IN (SELECT station, point, at FROM "
              "reading_hour_dirty ORDER BY station, point, at LIMIT ?) RETURNING station, point, "
              "CAST(extract(epoch FROM at) * 1000 AS bigint)"_s;
    s.lockSummary = u"SELECT "_s + summaryLock(u""_s);
    // One statement, so one round trip and one implicit transaction: the batch's readings, in the
    // order given, those new to the table stored, and only those folded into both summaries.
    s.insert =
        (u"WITH kept AS (SELECT set_config('quorvane.reading_summary', 'folded', true), %1), "
         "given AS (SELECT g.station, g.point, g.ms, g.value FROM unnest($1::text[], $2::text[], "
         "$3::bigint[], $4::float8[]) WITH ORDINALITY AS g(station, point, ms, value, n) ORDER BY g.n), "
         "stored AS (INSERT INTO reading (station, point, at, value) SELECT station, point, "
         "timestamptz 'epoch' + ms * interval '1 millisecond', value FROM given "
         "WHERE (SELECT count(*) FROM kept) = 1 ON CONFLICT DO NOTHING RETURNING station, point, at, value), "_s
             .arg(summaryLock(u"_shared"_s)) +
         postgresFold(u"minutes"_s, u"reading_minute"_s, u"1 minute"_s) + u", "_s +
         postgresFold(u"hours"_s, u"reading_hour"_s, u"1 hour"_s) +
         u" SELECT (SELECT count(*) FROM stored), (SELECT count(*) FROM minutes), "
         "(SELECT count(*) FROM hours)"_s)
            .toUtf8();
    const QString ms = u"timestamptz 'epoch' + CAST(? AS bigint) * interval '1 millisecond'"_s;
    s.select = u"SELECT CAST(extract(epoch FROM at) * 1000 AS bigint), value FROM reading "
               "WHERE station = ? AND point = ? AND at >= %1 AND at < %1 ORDER BY at LIMIT ?"_s.arg(ms);
    const QString steps =
        u"SELECT CAST(extract(epoch FROM at) * 1000 AS bigint), count, low, high, first, last, "
        "CAST(extract(epoch FROM first_at) * 1000 AS bigint), CAST(extract(epoch FROM last_at) * 1000 AS "
        "bigint) "
        "FROM %1 WHERE station = ? AND point = ? AND at >= %2 AND at < %2 ORDER BY at LIMIT ?"_s;
    s.selectMinutes = steps.arg(u"reading_minute"_s, ms);
    s.selectHours = steps.arg(u"reading_hour"_s, ms);
    return s;
}

} // namespace

const ReadingStatements &readingStatements(StoreEngine engine)
{
    static const ReadingStatements sqlite = sqliteStatements();
    static const ReadingStatements postgres = postgresStatements();
    return engine == StoreEngine::Sqlite ? sqlite : postgres;
}

void StepFold::add(const Reading &reading)
{
    if (count == 0) {
        low = high = first = last = reading.value;
        firstAt = lastAt = reading.atMs;
    } else {
        low = std::min(low, reading.value);
        high = std::max(high, reading.value);
        if (reading.atMs < firstAt) {
            first = reading.value;
            firstAt = reading.atMs;
        }
        if (reading.atMs > lastAt) {
            last = reading.value;
            lastAt = reading.atMs;
        }
    }
    ++count;
}

qint64 stepStart(qint64 atMs, qint64 stepMs)
{
    // Floor, not truncation: a time before 1970 belongs to the step that starts before it.
    qint64 start = atMs - atMs % stepMs;
    if (atMs % stepMs < 0)
        start -= stepMs;
    return start;
}

} // namespace quorvane

#include "ReadingTables.h"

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
    s.tableExists = u"SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"_s;
    s.tablesFound = u"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('reading', "
                    "'reading_minute', 'reading_hour')"_s;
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
    const QString steps = u"SELECT at, count, low, high, first, last FROM %1 WHERE station = ? AND point = ? "
                          "AND at >= ? AND at < ? ORDER BY at LIMIT ?"_s;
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
    s.tableExists = u"SELECT 1 WHERE to_regclass(?) IS NOT NULL"_s;
    s.tablesFound =
        u"SELECT (to_regclass('reading') IS NOT NULL)::int + (to_regclass('reading_minute') IS NOT "
        "NULL)::int + (to_regclass('reading_hour') IS NOT NULL)::int"_s;
    // One statement, so one round trip and one implicit transaction: the batch's readings, in the
    // order given, those new to the table stored, and only those folded into both summaries.
    s.insert =
        (u"WITH given AS (SELECT g.station, g.point, g.ms, g.value FROM unnest($1::text[], $2::text[], "
         "$3::bigint[], $4::float8[]) WITH ORDINALITY AS g(station, point, ms, value, n) ORDER BY g.n), "
         "stored AS (INSERT INTO reading (station, point, at, value) SELECT station, point, "
         "timestamptz 'epoch' + ms * interval '1 millisecond', value FROM given ON CONFLICT DO NOTHING "
         "RETURNING station, point, at, value), "_s +
         postgresFold(u"minutes"_s, u"reading_minute"_s, u"1 minute"_s) + u", "_s +
         postgresFold(u"hours"_s, u"reading_hour"_s, u"1 hour"_s) +
         u" SELECT (SELECT count(*) FROM stored), (SELECT count(*) FROM minutes), "
         "(SELECT count(*) FROM hours)"_s)
            .toUtf8();
    const QString ms = u"timestamptz 'epoch' + CAST(? AS bigint) * interval '1 millisecond'"_s;
    s.select = u"SELECT CAST(extract(epoch FROM at) * 1000 AS bigint), value FROM reading "
               "WHERE station = ? AND point = ? AND at >= %1 AND at < %1 ORDER BY at LIMIT ?"_s.arg(ms);
    const QString steps =
        u"SELECT CAST(extract(epoch FROM at) * 1000 AS bigint), count, low, high, first, last "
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

qint64 stepStart(qint64 atMs, qint64 stepMs)
{
    // Floor, not truncation: a time before 1970 belongs to the step that starts before it.
    qint64 start = atMs - atMs % stepMs;
    if (atMs % stepMs < 0)
        start -= stepMs;
    return start;
}

} // namespace quorvane

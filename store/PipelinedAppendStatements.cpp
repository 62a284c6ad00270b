// PostgreSQL's transaction that appends numbered rows in one round trip: the day locks, the check
// whether the new rows fold into their stored minutes, the insert with the session's mark, and the
// folds of the minutes and hours.
#include "SqlStatements.h"

#include "MinuteSummary.h"

#include <tuple>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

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

} // namespace

QString summaryDayLock(const QString &day)
{
    return QString::fromUtf8(kDayLock).arg(day);
}

PipelinedAppendSql pipelinedAppend()
{
    PipelinedAppendSql q;
    q.lockDays = u"SELECT set_config('plan_cache_mode', 'force_generic_plan', true), %1 FROM (SELECT d FROM "
                 "unnest(CAST($1 AS DATE[])) AS d ORDER BY d) AS days"_s.arg(summaryDayLock(u"d"_s));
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

} // namespace quorvane

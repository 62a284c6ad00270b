// The statements of the raw rows' retention on each engine: the deletes of old rows and readings
// in small steps, what keeps them from touching the summary, and SQLite's vacuum.
#include "SqlStatements.h"

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// What both engines say alike, given how each binds a reading's time.
RetentionSql commonRetention(const QString &at)
{
    RetentionSql r;
    r.readingsBehind =
        u"SELECT EXISTS (SELECT 1 FROM reading_summary_state WHERE id = 1 AND rebuilding <> 0) OR "
        "EXISTS (SELECT 1 FROM reading_hour_dirty WHERE at < %1)"_s.arg(at);
    r.nextPoint = u"SELECT station, point FROM reading WHERE (station, point) > (?, ?) "
                  "ORDER BY station, point LIMIT 1"_s;
    r.deleteReadings = u"DELETE FROM reading WHERE station = ? AND point = ? AND at IN (SELECT at FROM "
                       "reading WHERE station = ? AND point = ? AND at < %1 ORDER BY at LIMIT ?)"_s.arg(at);
    r.oldestRow = QString::fromUtf8("SELECT \"日期\", \"时间\" FROM data WHERE \"日期\" IS NOT NULL AND "
                                    "\"时间\" IS NOT NULL ORDER BY \"日期\", \"时间\" LIMIT 1");
    return r;
}

} // namespace

RetentionSql sqliteRetention()
{
    RetentionSql r = commonRetention(u"?"_s);
    r.session = u"PRAGMA synchronous=NORMAL"_s;
    // Rows above rows_done are not counted yet: only those before the bound hold the deletes up.
    // Found by their rowids (NOT INDEXED), never by a walk of the old rows' index entries.
    r.rowsBehind = QString::fromUtf8(
        "SELECT NOT EXISTS (SELECT 1 FROM data_minute_state WHERE id = 1) OR "
        "EXISTS (SELECT 1 FROM data_minute_state WHERE id = 1 AND rebuild_from IS NOT NULL) OR "
        "EXISTS (SELECT 1 FROM data NOT INDEXED WHERE rowid > (SELECT rows_done FROM data_minute_state WHERE "
        "id = 1) "
        "AND (\"日期\", \"时间\") < (?, ?))");
    r.deleteRows = QString::fromUtf8(
        "DELETE FROM data WHERE rowid IN (SELECT rowid FROM data WHERE (\"日期\", \"时间\") < (?, ?) "
        "ORDER BY \"日期\", \"时间\" LIMIT ?) AND rowid < (SELECT max(rowid) FROM data)");
    r.ownChangesStart = u"UPDATE reading_summary_state SET folding = 1 WHERE id = 1"_s;
    r.ownChangesEnd = u"UPDATE reading_summary_state SET folding = NULL WHERE id = 1"_s;
    r.freePages = u"PRAGMA freelist_count"_s;
    r.incrementalVacuum = u"PRAGMA incremental_vacuum(%1)"_s;
    r.vacuumMode = u"PRAGMA auto_vacuum"_s;
    // Passive: it never waits for the logger, and the file shrinks once the log is copied back.
    r.checkpoint = u"PRAGMA wal_checkpoint(PASSIVE)"_s;
    return r;
}

RetentionSql postgresRetention()
{
    const QString date = u"CAST(? AS DATE)"_s;
    const QString time = u"CAST(? AS TIME)"_s;
    RetentionSql r = commonRetention(u"timestamptz 'epoch' + CAST(? AS bigint) * interval '1 millisecond'"_s);
    r.session = u"SET synchronous_commit = off"_s;
    r.rowsBehind =
        u"SELECT NOT EXISTS (SELECT 1 FROM data_minute_state WHERE id = 1) OR "
        "EXISTS (SELECT 1 FROM data_minute_state WHERE id = 1 AND rebuild_from IS NOT NULL) OR "
        "EXISTS (SELECT 1 FROM data_minute_dirty WHERE (day, minute) < (%1, %2))"_s.arg(date, time);
    r.deleteRows = QString::fromUtf8("DELETE FROM data WHERE ctid = ANY (ARRAY(SELECT ctid FROM data WHERE "
                                     "(\"日期\", \"时间\") < (%1, %2) ORDER BY \"日期\", \"时间\" LIMIT ?))")
                       .arg(date, time);
    // The bound is a whole minute: every row of a minute before it goes, so its mark is only the
    // deletes' own (a mark of another writer's there held the deletes up, see rowsBehind).
    r.clearRowMarks = u"DELETE FROM data_minute_dirty WHERE (day, minute) < (%1, %2)"_s.arg(date, time);
    // Local to the transaction: the triggers on reading mark nothing of it.
    r.ownChangesStart = u"SELECT set_config('quorvane.reading_summary', 'folded', true)"_s;
    return r;
}

} // namespace quorvane

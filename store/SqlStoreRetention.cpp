// The raw rows' retention on the store's connection: old rows of table data and readings of table
// reading removed a short transaction at a time, the summary of their times kept as it stands, and
// SQLite's free pages given back.
#include "SqlMeasurementStore.h"

#include "RangeQuery.h"
#include "ReadingTables.h"
#include "RowReader.h"
#include "StoreLog.h"

#include <QSqlError>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// The most points one step looks at, each a seek of the key: a site of thousands of points is
// walked over several steps.
constexpr int kMostPointsPerStep = 200;

} // namespace

Result<bool> SqlMeasurementStore::readingSummaryInUse()
{
    const Result<bool> found = hasTable(u"reading"_s);
    if (!found || !*found)
        return found;
    const ReadingStatements &sql = readingStatements(m_dialect.engine);
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (Status done = exec(query, sql.complete); !done)
        return done.failure();
    return query.next() && query.value(0).toInt() == sql.completeCount;
}

Result<bool> SqlMeasurementStore::holdsTrue(const QString &text, const QVariantList &values)
{
    QSqlQuery query(m_db);
    if (Status done = run(query, {text, values}); !done)
        return done.failure();
    return query.next() && query.value(0).toBool();
}

Status SqlMeasurementStore::retentionSession()
{
    if (m_retentionSession)
        return {};
    QSqlQuery query(m_db);
    if (Status done = exec(query, m_dialect.retention.session); !done)
        return done;
    m_retentionSession = true;
    return {};
}

Result<RetentionStep> SqlMeasurementStore::deleteRawRows(const QDateTime &before, qint64 most)
{
    if (m_access == StoreAccess::Reading)
        return fail(StoreTr::tr("只读取的连接不删除记录"));
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    if (m_inSnapshot)
        return fail(StoreTr::tr("读取快照中不能删除记录"));
    const RetentionSql &sql = m_dialect.retention;
    if (Status set = retentionSession(); !set)
        return set.failure();
    const QDateTime local = before.toLocalTime();
    const QVariant date = SqlDialect::dateValue(local.date());
    const QVariant time = SqlDialect::timeValue(local.time());
    const QVariant beforeMs = QVariant::fromValue(before.toMSecsSinceEpoch());
    if (m_retentionBound != before) {
        // A new pass walks every point again from the first.
        m_retentionBound = before;
        m_retentionPoint.reset();
    }
    // Looked at before the transaction: a store without them has nothing of them to keep.
    const Result<bool> readingsKept = readingSummaryInUse();
    if (!readingsKept)
        return readingsKept.failure();

    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (Status begun = exec(query, m_dialect.beginWrite); !begun)
        return begun.failure();
    const auto failed = [&](const Failure &why) -> Failure {
        query = QSqlQuery();
        m_db.rollback();
        return dropConnection(why.reason).failure();
    };
    RetentionStep step;
    bool rowsDone = true;
    // Without its summary (a store opened read-only once, a table dropped by hand) no raw row is
    // removed: nothing would keep those times.
    if (!m_summary.available()) {
        step.waitedForSummary = true;
    } else {
        const Result<bool> behind = holdsTrue(sql.rowsBehind, {date, time});
        if (!behind)
            return failed(behind.failure());
        if (*behind) {
            step.waitedForSummary = true;
        } else {
            if (Status done = run(query, {sql.deleteRows, {date, time, QVariant::fromValue(most)}}); !done)
                return failed(done.failure());
            step.rows = std::max(query.numRowsAffected(), 0);
            query.finish();
            rowsDone = step.rows < most;
            if (step.rows > 0 && !sql.clearRowMarks.isEmpty()) {
                if (Status done = run(query, {sql.clearRowMarks, {date, time}}); !done)
                    return failed(done.failure());
                query.finish();
            }
        }
    }
    bool readingsDone = true;
    if (*readingsKept) {
        const Result<bool> behind = holdsTrue(sql.readingsBehind, {beforeMs});
        if (!behind)
            return failed(behind.failure());
        if (*behind) {
            step.waitedForSummary = true;
        } else {
            if (Status done = run(query, {sql.ownChangesStart, {}}); !done)
                return failed(done.failure());
            query.finish();
            readingsDone = false;
            QSqlQuery next(m_db);
            for (int points = 0; points < kMostPointsPerStep && step.readings < most; ++points) {
                // Empty texts, not null ones: a null binds as NULL, after which no key sorts.
                const auto after = m_retentionPoint.value_or(std::pair{u""_s, u""_s});
                if (Status done = run(next, {sql.nextPoint, {after.first, after.second}}); !done)
                    return failed(done.failure());
                if (!next.next()) {
                    m_retentionPoint.reset();
                    readingsDone = true;
                    break;
                }
                const std::pair point{next.value(0).toString(), next.value(1).toString()};
                next.finish();
                const qint64 asked = most - step.readings;
                if (Status done = run(query, {sql.deleteReadings,
                                              {point.first, point.second, point.first, point.second, beforeMs,
                                               QVariant::fromValue(asked)}});
                    !done)
                    return failed(done.failure());
                const qint64 removed = std::max(query.numRowsAffected(), 0);
                query.finish();
                step.readings += removed;
                // A point that gave all it was asked for may hold more: the next step starts on it.
                if (removed < asked)
                    m_retentionPoint = point;
            }
            next = QSqlQuery();
            if (!sql.ownChangesEnd.isEmpty()) {
                if (Status done = run(query, {sql.ownChangesEnd, {}}); !done)
                    return failed(done.failure());
                query.finish();
            }
        }
    }
    query = QSqlQuery();
    if (!m_db.commit()) {
        const QString why = sqlErrorText(m_db.lastError());
        m_db.rollback();
        return dropConnection(why).failure();
    }
    step.finished = rowsDone && readingsDone && !step.waitedForSummary;
    return step;
}

Result<qint64> SqlMeasurementStore::giveBackSpace(qint64 pages)
{
    const RetentionSql &sql = m_dialect.retention;
    if (sql.incrementalVacuum.isEmpty() || m_access == StoreAccess::Reading)
        return qint64(0);
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    if (Status set = retentionSession(); !set)
        return set.failure();
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (Status done = exec(query, sql.vacuumMode); !done)
        return done.failure();
    // A file made before its tables took the incremental mode keeps its free pages for new rows;
    // only a VACUUM with the station stopped converts it.
    if (!query.next() || query.value(0).toInt() != 2)
        return qint64(0);
    query.finish();
    if (sqlite3 *handle = sqliteHandleOf(m_db); handle && pages > 0) {
        // The vacuum frees a page per step of its statement, a step Qt takes for a statement
        // without columns only once: SQLite's own call steps it to its end.
        const QByteArray text = sql.incrementalVacuum.arg(pages).toUtf8();
        if (sqlite3_exec(handle, text.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            return dropConnection(QString::fromUtf8(sqlite3_errmsg(handle))).failure();
    }
    if (Status done = exec(query, sql.freePages); !done)
        return done.failure();
    const qint64 left = query.next() ? query.value(0).toLongLong() : 0;
    query.finish();
    if (left == 0 && !sql.checkpoint.isEmpty()) {
        // The file is cut to its new size when the log is copied back into it.
        if (Status done = exec(query, sql.checkpoint); !done)
            return done.failure();
        while (query.next()) {
        }
    }
    return left;
}

Result<std::optional<QDateTime>> SqlMeasurementStore::rawKeptFrom()
{
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (Status done = exec(query, m_dialect.retention.oldestRow); !done)
        return done.failure();
    if (!query.next())
        return std::optional<QDateTime>();
    return std::optional<QDateTime>(
        QDateTime(SqlDialect::toDate(query.value(0)), SqlDialect::toTime(query.value(1))));
}

} // namespace quorvane

// Table reading on the store's connection: its tables made, batches of readings appended with
// their summary per minute and hour in the same transaction, a point's readings and steps read.
#include "ReadingSummary.h"
#include "ReadingTables.h"
#include "RowReader.h"
#include "SqlMeasurementStore.h"
#include "StoreLog.h"

#include <QSqlError>

#include "SqliteStatement.h"
#include <libpq-fe.h>

#include <sqlite3.h>

#include <map>
#include <tuple>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

bool foldInto(sqlite3 *db, const QByteArray &sql, const StepFolds &folds)
{
    SqliteStatement fold(db, sql);
    if (!fold.prepared())
        return false;
    for (const auto &[key, step] : folds) {
        sqlite3_reset(fold.get());
        fold.bindText(1, std::get<0>(key));
        fold.bindText(2, std::get<1>(key));
        sqlite3_bind_int64(fold.get(), 3, std::get<2>(key));
        sqlite3_bind_int64(fold.get(), 4, step.count);
        sqlite3_bind_double(fold.get(), 5, step.low);
        sqlite3_bind_double(fold.get(), 6, step.high);
        sqlite3_bind_double(fold.get(), 7, step.first);
        sqlite3_bind_int64(fold.get(), 8, step.firstAt);
        sqlite3_bind_double(fold.get(), 9, step.last);
        sqlite3_bind_int64(fold.get(), 10, step.lastAt);
        if (sqlite3_step(fold.get()) != SQLITE_DONE)
            return false;
    }
    return true;
}

// A PostgreSQL array literal of texts, each element quoted.
QByteArray textArray(const QList<StationReading> &readings, bool station)
{
    QByteArray array = "{";
    for (const StationReading &reading : readings) {
        if (array.size() > 1)
            array += ',';
        array += '"';
        for (const char c : (station ? reading.station : reading.reading.point).toUtf8()) {
            if (c == '"' || c == '\\')
                array += '\\';
            array += c;
        }
        array += '"';
    }
    return array + '}';
}

QByteArray numberArray(const QList<StationReading> &readings, bool times)
{
    QByteArray array = "{";
    for (const StationReading &reading : readings) {
        if (array.size() > 1)
            array += ',';
        // Seventeen digits give the double back exactly.
        array += times ? QByteArray::number(reading.reading.atMs)
                       : QByteArray::number(reading.reading.value, 'g', 17);
    }
    return array + '}';
}

int boundedLimit(int limit)
{
    return std::clamp(limit, 0, kMostReadingsRead);
}

// A range's bounds within the times a reading can carry: a server takes no other.
std::pair<qint64, qint64> boundedRange(qint64 fromMs, qint64 toMs)
{
    return {std::max(fromMs, kEarliestReadingMs), std::min(toMs, kLatestReadingMs + 1)};
}

} // namespace

Status SqlMeasurementStore::makeReadingTables()
{
    if (m_readingTablesReady)
        return {};
    if (Status made = m_readingSummary->ensure(); !made)
        return dropConnection(made.error());
    m_readingTablesReady = true;
    return {};
}

Result<bool> SqlMeasurementStore::catchUpReadingSummary(const std::function<bool(qint64, qint64)> &progress)
{
    if (m_access == StoreAccess::Reading)
        return fail(StoreTr::tr("只读取的连接不整理读数汇总"));
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    if (m_inSnapshot)
        return fail(StoreTr::tr("读取快照中不能整理读数汇总"));
    // A store that never took readings has no summary of them to keep.
    const Result<bool> found = hasTable(u"reading"_s);
    if (!found)
        return found.failure();
    if (!*found)
        return true;
    const Result<bool> current = m_readingSummary->catchUp(progress);
    if (current)
        m_readingTablesReady = true;
    return current;
}

Result<bool> SqlMeasurementStore::hasTable(const QString &name)
{
    if (m_tablesFound.contains(name))
        return true;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(readingStatements(m_dialect.engine).tableExists))
        return dropConnection(sqlErrorText(query.lastError())).failure();
    query.addBindValue(name);
    if (!query.exec())
        return dropConnection(sqlErrorText(query.lastError())).failure();
    // A table missing now may be made later by a logging connection: only a found one is kept.
    const bool found = query.next();
    if (found)
        m_tablesFound << name;
    return found;
}

Result<qsizetype> SqlMeasurementStore::appendReadings(const QList<StationReading> &readings)
{
    if (m_access == StoreAccess::Reading)
        return fail(StoreTr::tr("为读取打开的数据库不能写入：%1").arg(location()));
    QList<StationReading> storable;
    storable.reserve(readings.size());
    for (const StationReading &reading : readings) {
        if (isStorableReading(reading))
            storable.append(reading);
    }
    if (storable.size() < readings.size())
        qCWarning(lcStore) << readings.size() - storable.size() << "readings the store cannot keep left out";
    if (storable.isEmpty())
        return qsizetype(0);
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    // Made with the first readings, so that a connection that never gets any costs nothing more.
    if (Status made = makeReadingTables(); !made)
        return made.failure();
    return m_dialect.engine == StoreEngine::Sqlite ? appendReadingsToFile(storable)
                                                   : appendReadingsToServer(storable);
}

Result<qsizetype> SqlMeasurementStore::appendReadingsToFile(const QList<StationReading> &readings)
{
    sqlite3 *db = sqliteHandleOf(m_db);
    if (!db)
        return dropConnection(StoreTr::tr("SQLite 连接不可用：%1").arg(location())).failure();
    const ReadingStatements &statements = readingStatements(m_dialect.engine);
    const auto failed = [&] {
        const QString why = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return dropConnection(why).failure();
    };
    // The flag says to the triggers on reading that these readings are folded here: they leave no
    // mark for the catch-up, which other writers' readings do.
    if (sqlite3_exec(db, m_dialect.beginWrite.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, statements.foldingStart.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed();
    qsizetype stored = 0;
    StepFolds minutes;
    StepFolds hours;
    bool inserted = true;
    {
        // Finalized before a failure closes the connection, which SQLite refuses while a
        // statement is open.
        SqliteStatement insert(db, statements.insert);
        inserted = insert.prepared();
        for (qsizetype i = 0; inserted && i < readings.size(); ++i) {
            const StationReading &reading = readings.at(i);
            sqlite3_reset(insert.get());
            insert.bindText(1, reading.station);
            insert.bindText(2, reading.reading.point);
            sqlite3_bind_int64(insert.get(), 3, reading.reading.atMs);
            sqlite3_bind_double(insert.get(), 4, reading.reading.value);
            inserted = sqlite3_step(insert.get()) == SQLITE_DONE;
            if (!inserted)
                break;
            // Only what this statement stored goes into the summary: a reading offered again
            // must not count twice.
            if (sqlite3_changes(db) == 0)
                continue;
            ++stored;
            const qint64 at = reading.reading.atMs;
            minutes[{reading.station, reading.reading.point, stepStart(at, kMinuteMs)}].add(reading.reading);
            hours[{reading.station, reading.reading.point, stepStart(at, kHourMs)}].add(reading.reading);
        }
    }
    if (!inserted || !foldInto(db, statements.foldMinute, minutes) ||
        !foldInto(db, statements.foldHour, hours) ||
        sqlite3_exec(db, statements.foldingEnd.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed();
    if (sqlite3_exec(db, m_dialect.commit.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return failed();
    return stored;
}

Result<qsizetype> SqlMeasurementStore::appendReadingsToServer(const QList<StationReading> &readings)
{
    pg_conn *handle = postgresHandleOf(m_db);
    if (!handle)
        return dropConnection(StoreTr::tr("PostgreSQL 连接不可用：%1").arg(location())).failure();
    const QByteArray stations = textArray(readings, true);
    const QByteArray points = textArray(readings, false);
    const QByteArray times = numberArray(readings, true);
    const QByteArray values = numberArray(readings, false);
    const char *parameters[] = {stations.constData(), points.constData(), times.constData(),
                                values.constData()};
    PGresult *result = PQexecParams(handle, readingStatements(m_dialect.engine).insert.constData(), 4,
                                    nullptr, parameters, nullptr, nullptr, 0);
    if (!result || PQresultStatus(result) != PGRES_TUPLES_OK || PQntuples(result) != 1) {
        const char *text = result ? PQresultErrorMessage(result) : nullptr;
        const QString why = QString::fromUtf8(text && *text ? text : PQerrorMessage(handle)).trimmed();
        PQclear(result);
        return dropConnection(why).failure();
    }
    const qsizetype stored = QByteArray(PQgetvalue(result, 0, 0)).toLongLong();
    PQclear(result);
    return stored;
}

Result<QList<Reading>> SqlMeasurementStore::readingsOf(const QString &station, const QString &point,
                                                       qint64 fromMs, qint64 toMs, int limit)
{
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    const Result<bool> found = hasTable(u"reading"_s);
    if (!found)
        return found.failure();
    QList<Reading> readings;
    const auto [from, to] = boundedRange(fromMs, toMs);
    if (!*found || from >= to || limit <= 0)
        return readings;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(readingStatements(m_dialect.engine).select))
        return dropConnection(sqlErrorText(query.lastError())).failure();
    for (const QVariant &value :
         {QVariant(station), QVariant(point), QVariant(from), QVariant(to), QVariant(boundedLimit(limit))})
        query.addBindValue(value);
    if (!query.exec())
        return dropConnection(sqlErrorText(query.lastError())).failure();
    while (query.next())
        readings.append(Reading{point, query.value(0).toLongLong(), query.value(1).toDouble()});
    if (query.lastError().isValid())
        return dropConnection(sqlErrorText(query.lastError())).failure();
    return readings;
}

Result<QList<ReadingRun>> SqlMeasurementStore::readingSummary(const QString &station, const QString &point,
                                                              qint64 fromMs, qint64 toMs, ReadingStep step,
                                                              int limit)
{
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    const bool minutes = step == ReadingStep::Minute;
    const Result<bool> found = hasTable(minutes ? u"reading_minute"_s : u"reading_hour"_s);
    if (!found)
        return found.failure();
    QList<ReadingRun> runs;
    const auto [from, to] = boundedRange(fromMs, toMs);
    if (!*found || from >= to || limit <= 0)
        return runs;
    const ReadingStatements &statements = readingStatements(m_dialect.engine);
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(minutes ? statements.selectMinutes : statements.selectHours))
        return dropConnection(sqlErrorText(query.lastError())).failure();
    for (const QVariant &value :
         {QVariant(station), QVariant(point), QVariant(from), QVariant(to), QVariant(boundedLimit(limit))})
        query.addBindValue(value);
    if (!query.exec())
        return dropConnection(sqlErrorText(query.lastError())).failure();
    while (query.next()) {
        runs.append(ReadingRun{query.value(0).toLongLong(), query.value(1).toLongLong(),
                               query.value(2).toDouble(), query.value(3).toDouble(),
                               query.value(4).toDouble(), query.value(5).toDouble(),
                               query.value(6).toLongLong(), query.value(7).toLongLong()});
    }
    if (query.lastError().isValid())
        return dropConnection(sqlErrorText(query.lastError())).failure();
    return runs;
}

} // namespace quorvane

#include "ReadingSpool.h"

#include "SqlDialect.h"
#include "StoreLog.h"

#include <QDir>
#include <QFileInfo>

#include "SqliteStatement.h"

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {} // namespace

ReadingSpool::ReadingSpool(QString path)
    : m_path(std::move(path))
{}

ReadingSpool::~ReadingSpool()
{
    QMutexLocker lock(&m_mutex);
    closeLocked();
}

QString ReadingSpool::besideRows(const QString &rowSpoolPath)
{
    QString base = rowSpoolPath;
    if (base.endsWith(u".spool"_s))
        base.chop(6);
    return base + u".readings.spool"_s;
}

Status ReadingSpool::open()
{
    QMutexLocker lock(&m_mutex);
    return openLocked();
}

QString ReadingSpool::errorLocked() const
{
    return u"%1: %2"_s.arg(m_path, QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "not open"));
}

void ReadingSpool::closeLocked()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

Status ReadingSpool::execLocked(const char *sql)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return {};
    return fail(errorLocked());
}

Status ReadingSpool::openLocked()
{
    if (m_db)
        return {};
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(StoreTr::tr("%1: 无法建立文件夹 %2").arg(m_path, folder));
    if (sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        const QString why = errorLocked();
        closeLocked();
        return fail(why);
    }
    // The spooling thread and the writer each hold the file for one short transaction.
    sqlite3_busy_timeout(m_db, 1000);
    for (const char *statement :
         {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
          "CREATE TABLE IF NOT EXISTS spooled_reading (place INTEGER PRIMARY KEY AUTOINCREMENT, "
          "station TEXT NOT NULL, point TEXT NOT NULL, at INTEGER NOT NULL, value REAL NOT NULL)"}) {
        if (Status done = execLocked(statement); !done) {
            closeLocked();
            return done;
        }
    }
    SqliteStatement count(m_db, "SELECT count(*) FROM spooled_reading");
    if (!count.prepared() || sqlite3_step(count.get()) != SQLITE_ROW) {
        const QString why = errorLocked();
        closeLocked();
        return fail(why);
    }
    m_size = sqlite3_column_int64(count.get(), 0);
    return {};
}

Status ReadingSpool::add(const QList<StationReading> &readings)
{
    if (readings.isEmpty())
        return {};
    QMutexLocker lock(&m_mutex);
    if (Status opened = openLocked(); !opened)
        return opened;
    if (Status begun = execLocked("BEGIN IMMEDIATE"); !begun)
        return begun;
    bool ok = true;
    {
        SqliteStatement insert(m_db,
                               "INSERT INTO spooled_reading (station, point, at, value) VALUES (?, ?, ?, ?)");
        ok = insert.prepared();
        for (qsizetype i = 0; ok && i < readings.size(); ++i) {
            const StationReading &reading = readings.at(i);
            sqlite3_reset(insert.get());
            insert.bindText(1, reading.station);
            insert.bindText(2, reading.reading.point);
            sqlite3_bind_int64(insert.get(), 3, reading.reading.atMs);
            sqlite3_bind_double(insert.get(), 4, reading.reading.value);
            ok = sqlite3_step(insert.get()) == SQLITE_DONE;
        }
    }
    if (!ok || sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        const QString why = errorLocked();
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return fail(why);
    }
    m_size += readings.size();
    return {};
}

Result<std::pair<qint64, QList<StationReading>>> ReadingSpool::oldest(int limit)
{
    QMutexLocker lock(&m_mutex);
    if (Status opened = openLocked(); !opened)
        return opened.failure();
    SqliteStatement select(
        m_db, "SELECT place, station, point, at, value FROM spooled_reading ORDER BY place LIMIT ?");
    if (!select.prepared())
        return fail(errorLocked());
    sqlite3_bind_int(select.get(), 1, limit);
    std::pair<qint64, QList<StationReading>> batch{0, {}};
    int status;
    while ((status = sqlite3_step(select.get())) == SQLITE_ROW) {
        batch.first = sqlite3_column_int64(select.get(), 0);
        batch.second.append(
            StationReading{select.text(1), Reading{select.text(2), sqlite3_column_int64(select.get(), 3),
                                                   sqlite3_column_double(select.get(), 4)}});
    }
    if (status != SQLITE_DONE)
        return fail(errorLocked());
    return batch;
}

Status ReadingSpool::removeThrough(qint64 place)
{
    QMutexLocker lock(&m_mutex);
    if (Status opened = openLocked(); !opened)
        return opened;
    SqliteStatement remove(m_db, "DELETE FROM spooled_reading WHERE place <= ?");
    if (!remove.prepared())
        return fail(errorLocked());
    sqlite3_bind_int64(remove.get(), 1, place);
    if (sqlite3_step(remove.get()) != SQLITE_DONE)
        return fail(errorLocked());
    m_size -= sqlite3_changes(m_db);
    return {};
}

} // namespace quorvane

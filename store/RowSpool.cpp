#include "RowSpool.h"

#include "SqlDialect.h"
#include "StoreLog.h"

#include <QDir>
#include <QFileInfo>

#include "SqliteStatement.h"

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {} // namespace

RowSpool::RowSpool(QString path)
    : m_path(std::move(path))
{}

RowSpool::~RowSpool()
{
    QMutexLocker lock(&m_mutex);
    closeLocked();
}

Status RowSpool::open()
{
    QMutexLocker lock(&m_mutex);
    return openLocked();
}

QString RowSpool::errorLocked() const
{
    return u"%1: %2"_s.arg(m_path, QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "not open"));
}

void RowSpool::closeLocked()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

Status RowSpool::execLocked(const QString &sql)
{
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return {};
    return fail(errorLocked());
}

Status RowSpool::openLocked()
{
    if (m_db)
        return {};
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(StoreTr::tr("%1: 无法建立文件夹 %2").arg(m_path, folder));
    const int status =
        sqlite3_open_v2(QFile::encodeName(m_path).constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (status != SQLITE_OK) {
        const QString why = errorLocked();
        closeLocked();
        return fail(why);
    }
    // Each row is on the disk before it counts as waiting (WAL with full synchronous commits, as
    // a logging store file); the tick and the writer thread never hold the file long, so a short
    // wait for the other's lock is enough.
    sqlite3_busy_timeout(m_db, 1000);
    const QStringList setUp = QStringList(SqlDialect::of(StoreEngine::Sqlite).loggingSession)
                              << u"CREATE TABLE IF NOT EXISTS spooled (place INTEGER PRIMARY KEY "
                                 "AUTOINCREMENT, session TEXT NOT NULL, number INTEGER NOT NULL, day TEXT "
                                 "NOT NULL, time TEXT NOT NULL, smart TEXT NOT NULL, digital TEXT NOT NULL, "
                                 "temperature TEXT NOT NULL)"_s;
    for (const QString &statement : setUp) {
        if (Status done = execLocked(statement); !done) {
            closeLocked();
            return done;
        }
    }
    SqliteStatement count(m_db, "SELECT count(*) FROM spooled");
    if (!count.prepared() || sqlite3_step(count.get()) != SQLITE_ROW) {
        const QString why = errorLocked();
        closeLocked();
        return fail(why);
    }
    m_size = sqlite3_column_int64(count.get(), 0);
    qCDebug(lcStore) << "spool" << m_path << "holds" << m_size.load() << "rows";
    return {};
}

Status RowSpool::add(const QList<SpooledRow> &rows)
{
    if (rows.isEmpty())
        return {};
    QMutexLocker lock(&m_mutex);
    if (Status opened = openLocked(); !opened)
        return opened;
    const SqlDialect &sqlite = SqlDialect::of(StoreEngine::Sqlite);
    if (Status begun = execLocked(sqlite.beginWrite); !begun)
        return begun;
    SqliteStatement insert(m_db,
                           "INSERT INTO spooled (session, number, day, time, smart, digital, temperature) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)");
    bool ok = insert.prepared();
    for (qsizetype i = 0; ok && i < rows.size(); ++i) {
        const SpooledRow &spooled = rows.at(i);
        sqlite3_reset(insert.get());
        insert.bindText(1, spooled.session);
        sqlite3_bind_int64(insert.get(), 2, spooled.number);
        insert.bindText(3, SqlDialect::dateValue(spooled.row.date).toString());
        insert.bindText(4, SqlDialect::timeValue(spooled.row.time).toString());
        insert.bindText(5, spooled.row.smartMeterKwh);
        insert.bindText(6, spooled.row.digitalMeterKwh);
        insert.bindText(7, spooled.row.temperatureC);
        ok = sqlite3_step(insert.get()) == SQLITE_DONE;
    }
    if (!ok ||
        sqlite3_exec(m_db, sqlite.commit.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        const QString why = errorLocked();
        sqlite3_exec(m_db, sqlite.rollback.toUtf8().constData(), nullptr, nullptr, nullptr);
        return fail(why);
    }
    m_size += rows.size();
    return {};
}

Result<QList<std::pair<qint64, SpooledRow>>> RowSpool::oldest(int limit)
{
    QMutexLocker lock(&m_mutex);
    if (Status opened = openLocked(); !opened)
        return opened.failure();
    SqliteStatement select(m_db, "SELECT place, session, number, day, time, smart, digital, temperature "
                                 "FROM spooled ORDER BY place LIMIT ?");
    if (!select.prepared())
        return fail(errorLocked());
    sqlite3_bind_int(select.get(), 1, limit);
    QList<std::pair<qint64, SpooledRow>> rows;
    int status;
    while ((status = sqlite3_step(select.get())) == SQLITE_ROW) {
        SpooledRow spooled;
        spooled.session = select.text(1);
        spooled.number = sqlite3_column_int64(select.get(), 2);
        spooled.row.date = SqlDialect::toDate(select.text(3));
        spooled.row.time = SqlDialect::toTime(select.text(4));
        spooled.row.smartMeterKwh = select.text(5);
        spooled.row.digitalMeterKwh = select.text(6);
        spooled.row.temperatureC = select.text(7);
        rows.append({sqlite3_column_int64(select.get(), 0), spooled});
    }
    if (status != SQLITE_DONE)
        return fail(errorLocked());
    return rows;
}

Status RowSpool::removeThrough(qint64 place)
{
    QMutexLocker lock(&m_mutex);
    if (Status opened = openLocked(); !opened)
        return opened;
    SqliteStatement remove(m_db, "DELETE FROM spooled WHERE place <= ?");
    if (!remove.prepared())
        return fail(errorLocked());
    sqlite3_bind_int64(remove.get(), 1, place);
    if (sqlite3_step(remove.get()) != SQLITE_DONE)
        return fail(errorLocked());
    m_size -= sqlite3_changes(m_db);
    return {};
}

} // namespace quorvane

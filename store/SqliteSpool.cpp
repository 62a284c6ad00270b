#include "SqliteSpool.h"

#include "SqlDialect.h"
#include "StoreLog.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace quorvane {

SqliteSpool::SqliteSpool(QString path, QByteArray table, QByteArray columns)
    : m_path(std::move(path))
    , m_table(std::move(table))
    , m_columns(std::move(columns))
{}

SqliteSpool::~SqliteSpool()
{
    QMutexLocker lock(&m_mutex);
    closeLocked();
}

Status SqliteSpool::open()
{
    QMutexLocker lock(&m_mutex);
    return openLocked();
}

QString SqliteSpool::errorLocked() const
{
    return u"%1: %2"_s.arg(m_path, QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "not open"));
}

void SqliteSpool::closeLocked()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

Status SqliteSpool::execLocked(const QByteArray &sql)
{
    if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return {};
    return fail(errorLocked());
}

Status SqliteSpool::openLocked()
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
    // Each row is on the disk before it counts as spooled (WAL with full synchronous commits, as a
    // logging store file); the threads that use a spool never hold it long, so a short wait for
    // another's lock is enough.
    sqlite3_busy_timeout(m_db, 1000);
    QList<QByteArray> setUp;
    for (const QString &statement : SqlDialect::of(StoreEngine::Sqlite).loggingSession)
        setUp << statement.toUtf8();
    setUp << "CREATE TABLE IF NOT EXISTS " + m_table + " (place INTEGER PRIMARY KEY AUTOINCREMENT, " +
                 m_columns + ")";
    for (const QByteArray &statement : std::as_const(setUp)) {
        if (Status done = execLocked(statement); !done) {
            closeLocked();
            return done;
        }
    }
    SqliteStatement count(m_db, "SELECT count(*) FROM " + m_table);
    if (!count.prepared() || sqlite3_step(count.get()) != SQLITE_ROW) {
        const QString why = errorLocked();
        closeLocked();
        return fail(why);
    }
    m_size = sqlite3_column_int64(count.get(), 0);
    qCDebug(lcStore) << "spool" << m_path << "holds" << m_size.load();
    return {};
}

Status SqliteSpool::addEach(const QByteArray &insert, qsizetype count,
                            const std::function<void(SqliteStatement &, qsizetype)> &bind)
{
    if (count == 0)
        return {};
    QMutexLocker lock(&m_mutex);
    if (Status opened = openLocked(); !opened)
        return opened;
    const SqlDialect &sqlite = SqlDialect::of(StoreEngine::Sqlite);
    if (Status begun = execLocked(sqlite.beginWrite.toUtf8()); !begun)
        return begun;
    bool ok = true;
    {
        SqliteStatement statement(m_db, insert);
        ok = statement.prepared();
        for (qsizetype i = 0; ok && i < count; ++i) {
            sqlite3_reset(statement.get());
            bind(statement, i);
            ok = sqlite3_step(statement.get()) == SQLITE_DONE;
        }
    }
    if (!ok || !execLocked(sqlite.commit.toUtf8())) {
        const QString why = errorLocked();
        sqlite3_exec(m_db, sqlite.rollback.toUtf8().constData(), nullptr, nullptr, nullptr);
        return fail(why);
    }
    m_size += count;
    return {};
}

Status SqliteSpool::eachOldest(const QByteArray &select, int limit,
                               const std::function<void(const SqliteStatement &)> &take)
{
    QMutexLocker lock(&m_mutex);
    if (Status opened = openLocked(); !opened)
        return opened;
    SqliteStatement statement(m_db, select);
    if (!statement.prepared())
        return fail(errorLocked());
    sqlite3_bind_int(statement.get(), 1, limit);
    int status;
    while ((status = sqlite3_step(statement.get())) == SQLITE_ROW)
        take(statement);
    if (status != SQLITE_DONE)
        return fail(errorLocked());
    return {};
}

Status SqliteSpool::removeThrough(qint64 place)
{
    QMutexLocker lock(&m_mutex);
    if (Status opened = openLocked(); !opened)
        return opened;
    SqliteStatement remove(m_db, "DELETE FROM " + m_table + " WHERE place <= ?");
    if (!remove.prepared())
        return fail(errorLocked());
    sqlite3_bind_int64(remove.get(), 1, place);
    if (sqlite3_step(remove.get()) != SQLITE_DONE)
        return fail(errorLocked());
    m_size -= sqlite3_changes(m_db);
    return {};
}

} // namespace quorvane

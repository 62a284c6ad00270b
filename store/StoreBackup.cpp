#include "StoreBackup.h"

#include "SqliteStatement.h"
#include "StoreLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimeZone>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// Pages a step of the copy: a few megabytes, so that a stop is seen within a fraction of a second.
constexpr int kPagesPerStep = 1024;
// How long a step waits for a lock that another connection holds (a checkpoint, a schema change)
// before the copy fails.
constexpr int kBusyWaitMs = 10000;
constexpr int kProblemsKept = 10;

class Connection
{
public:
    Connection() = default;
    ~Connection()
    {
        if (m_db)
            sqlite3_close_v2(m_db);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    Status open(const QString &path, int flags)
    {
        const int status = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
        if (status != SQLITE_OK)
            return fail(error());
        sqlite3_busy_timeout(m_db, kBusyWaitMs);
        return {};
    }
    Status exec(const char *sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            return fail(error());
        return {};
    }
    // Closed now, so that its file is complete and let go before it is renamed.
    Status close()
    {
        const int status = sqlite3_close(m_db);
        if (status != SQLITE_OK)
            return fail(error());
        m_db = nullptr;
        return {};
    }
    QString error() const { return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : u"out of memory"_s; }
    sqlite3 *get() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The lines of PRAGMA integrity_check: "ok" alone for an intact file.
Result<QStringList> integrityOf(sqlite3 *db)
{
    SqliteStatement check(db, "PRAGMA integrity_check");
    if (!check.prepared())
        return fail(QString::fromUtf8(sqlite3_errmsg(db)));
    QStringList lines;
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(check.get())) == SQLITE_ROW) {
        if (lines.size() < kProblemsKept)
            lines << check.text(0);
    }
    if (status != SQLITE_DONE)
        return fail(QString::fromUtf8(sqlite3_errmsg(db)));
    return lines;
}

// The file SQLite makes beside a database while it writes it.
void removeWithCompanions(const QString &path)
{
    for (const char *suffix : {"", "-journal", "-wal", "-shm"})
        ::unlink(QFile::encodeName(path + QLatin1String(suffix)).constData());
}

Status copyInto(const QString &source, const QString &temporary, const std::atomic<bool> *stop)
{
    Connection from;
    if (Status opened = from.open(source, SQLITE_OPEN_READONLY); !opened)
        return fail(StoreTr::tr("无法打开 %1：%2").arg(source, opened.error()));
    Connection to;
    if (Status opened = to.open(temporary, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); !opened)
        return fail(StoreTr::tr("无法写入 %1：%2").arg(temporary, opened.error()));
    // The integrity check of a large copy takes a while: a stop interrupts it too.
    if (stop) {
        sqlite3_progress_handler(
            to.get(), 10000,
            [](void *flag) { return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0; },
            const_cast<std::atomic<bool> *>(stop));
    }
    // One read transaction over every step: each step reads the same snapshot, so rows committed
    // meanwhile neither restart the copy nor reach it half.
    if (Status begun = from.exec("BEGIN"); !begun)
        return fail(StoreTr::tr("无法读取 %1：%2").arg(source, begun.error()));
    if (Status begun = from.exec("SELECT count(*) FROM sqlite_master"); !begun)
        return fail(StoreTr::tr("无法读取 %1：%2").arg(source, begun.error()));
    sqlite3_backup *backup = sqlite3_backup_init(to.get(), "main", from.get(), "main");
    if (!backup)
        return fail(StoreTr::tr("无法写入 %1：%2").arg(temporary, to.error()));
    int status = SQLITE_OK;
    while (status == SQLITE_OK || status == SQLITE_BUSY || status == SQLITE_LOCKED) {
        if (stop && stop->load()) {
            sqlite3_backup_finish(backup);
            return fail(StoreTr::tr("备份已中止"));
        }
        status = sqlite3_backup_step(backup, kPagesPerStep);
        if (status == SQLITE_BUSY || status == SQLITE_LOCKED)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    sqlite3_backup_finish(backup);
    if (status != SQLITE_DONE)
        return fail(StoreTr::tr("无法写入 %1：%2").arg(temporary, QString::fromUtf8(sqlite3_errstr(status))));
    // Only read: its end cannot lose anything.
    (void)from.exec("COMMIT");
    // The copy stands alone: no write-ahead log to carry beside it.
    if (Status single = to.exec("PRAGMA journal_mode=DELETE"); !single)
        return fail(StoreTr::tr("无法写入 %1：%2").arg(temporary, single.error()));
    const Result<QStringList> integrity = integrityOf(to.get());
    if (!integrity)
        return fail(StoreTr::tr("备份 %1 无法检查：%2").arg(temporary, integrity.error()));
    if (*integrity != QStringList{u"ok"_s})
        return fail(StoreTr::tr("备份未通过完整性检查：%1").arg(integrity->join(u"; ")));
    if (Status closed = to.close(); !closed)
        return fail(StoreTr::tr("无法写入 %1：%2").arg(temporary, closed.error()));
    return {};
}

} // namespace

Status backupStore(const QString &source, const QString &target, const std::atomic<bool> *stop)
{
    const QFileInfo sourceFile(source);
    if (!sourceFile.exists())
        return fail(StoreTr::tr("数据库文件不存在：%1").arg(source));
    if (!sourceFile.isFile())
        return fail(StoreTr::tr("数据库路径不是一个文件：%1").arg(source));
    const QByteArray targetPath = QFile::encodeName(target);
    struct stat existing = {};
    if (::lstat(targetPath.constData(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode))
            return fail(StoreTr::tr("%1 不是普通文件，不会被替换").arg(target));
        struct stat store = {};
        if (::stat(QFile::encodeName(source).constData(), &store) == 0 && store.st_dev == existing.st_dev &&
            store.st_ino == existing.st_ino)
            return fail(StoreTr::tr("%1 就是数据库本身").arg(target));
    }
    const QFileInfo targetFile(target);
    const QString folder = targetFile.absolutePath();
    if (!QFileInfo(folder).isDir())
        return fail(StoreTr::tr("文件夹不存在：%1").arg(folder));
    // Hidden beside the target: the same file system, so the rename is atomic.
    const QString temporary =
        QDir(folder).filePath(u".%1.%2.partial"_s.arg(targetFile.fileName())
                                  .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0')));
    if (Status copied = copyInto(source, temporary, stop); !copied) {
        removeWithCompanions(temporary);
        return copied;
    }
    // Looked at again: a FIFO or a device put there meanwhile stays.
    if (::lstat(targetPath.constData(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        removeWithCompanions(temporary);
        return fail(StoreTr::tr("%1 不是普通文件，不会被替换").arg(target));
    }
    if (::rename(QFile::encodeName(temporary).constData(), targetPath.constData()) != 0) {
        const int error = errno;
        removeWithCompanions(temporary);
        return fail(StoreTr::tr("无法写入 %1：%2").arg(target, systemError(error)));
    }
    // The rename itself lasts a power cut once the folder is on the disk.
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return {};
}

Result<StoreCheck> checkStore(const QString &path)
{
    const QFileInfo file(path);
    if (!file.exists())
        return fail(StoreTr::tr("数据库文件不存在：%1").arg(path));
    if (!file.isFile())
        return fail(StoreTr::tr("数据库路径不是一个文件：%1").arg(path));
    Connection db;
    if (Status opened = db.open(path, SQLITE_OPEN_READONLY); !opened)
        return fail(opened.error());
    StoreCheck check;
    const Result<QStringList> integrity = integrityOf(db.get());
    if (!integrity)
        return fail(integrity.error());
    check.intact = *integrity == QStringList{u"ok"_s};
    if (!check.intact)
        check.problems = *integrity;
    // Counts and times as far as the file still gives them.
    const auto number = [&db](const char *sql) -> std::optional<qint64> {
        SqliteStatement query(db.get(), sql);
        if (!query.prepared() || sqlite3_step(query.get()) != SQLITE_ROW ||
            sqlite3_column_type(query.get(), 0) == SQLITE_NULL)
            return std::nullopt;
        return sqlite3_column_int64(query.get(), 0);
    };
    const auto text = [&db](const char *sql) -> QString {
        SqliteStatement query(db.get(), sql);
        if (!query.prepared() || sqlite3_step(query.get()) != SQLITE_ROW)
            return {};
        return query.text(0);
    };
    if (!number("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'data'"))
        return fail(StoreTr::tr("数据库中没有表 data：%1").arg(path));
    check.dataRows = number("SELECT count(*) FROM data").value_or(0);
    check.firstRow = text("SELECT \"日期\" || ' ' || \"时间\" FROM data ORDER BY \"日期\", \"时间\" LIMIT 1");
    check.lastRow =
        text("SELECT \"日期\" || ' ' || \"时间\" FROM data ORDER BY \"日期\" DESC, \"时间\" DESC LIMIT 1");
    if (number("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'reading'")) {
        check.readingRows = number("SELECT count(*) FROM reading").value_or(0);
        if (const auto first = number("SELECT min(at) FROM reading"))
            check.firstReading = QDateTime::fromMSecsSinceEpoch(*first, QTimeZone::utc());
        if (const auto last = number("SELECT max(at) FROM reading"))
            check.lastReading = QDateTime::fromMSecsSinceEpoch(*last, QTimeZone::utc());
    }
    return check;
}

} // namespace quorvane

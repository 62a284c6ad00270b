#include "BusLeftovers.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane::sim {

namespace {

// The entries a bus folder ever holds: the link and the link being moved to a new line.
const QStringList kFolderEntries{QStringLiteral("bus"), QStringLiteral("bus.new")};

// The pid in a bus folder's name "quorvane-bus-<pid>-XXXXXX", 0 when the name carries none.
qint64 pidOfFolderName(const QString &name)
{
    const QString prefix = QString::fromLatin1(kBusFolderPrefix);
    if (!name.startsWith(prefix))
        return 0;
    const qsizetype dash = name.indexOf(u'-', prefix.size());
    if (dash <= prefix.size() || dash == name.size() - 1)
        return 0;
    bool ok = false;
    const qint64 pid = name.mid(prefix.size(), dash - prefix.size()).toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

// The pid a lock file holds, 0 when it holds none this host can judge. Read with QFile: a lock
// file is a small regular file, never a device (checked before).
qint64 pidOfLockFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = file.read(4096).split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0)
        return 0;
    // QLockFile names the host on the third line: a pid of another machine says nothing here.
    const QByteArray host = lines.value(2).trimmed();
    if (!host.isEmpty() && QString::fromLocal8Bit(host) != QSysInfo::machineHostName())
        return 0;
    return pid;
}

bool ownedDirectory(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid();
}

bool regularFile(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

QString busFolderTemplate(const QString &tempDir)
{
    return QStringLiteral("%1/%2%3-XXXXXX")
        .arg(tempDir, QString::fromLatin1(kBusFolderPrefix))
        .arg(::getpid());
}

QStringList lineLockFolders(const QString &tempDir)
{
    return {QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
            QStringLiteral("/var/spool/uucp"), tempDir};
}

bool processAlive(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    // EPERM: it runs under another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

QStringList removeStaleBusFolders(const QString &tempDir)
{
    QStringList removed;
    const QDir dir(tempDir);
    const QStringList names = dir.entryList({QString::fromLatin1(kBusFolderPrefix) + u'*'},
                                            QDir::Dirs | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const qint64 pid = pidOfFolderName(name);
        const QString path = dir.filePath(name);
        if (pid == 0 || processAlive(pid) || !ownedDirectory(path))
            continue;
        const QStringList entries =
            QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // A folder holding more than a link was not left by a bus.
        if (std::any_of(entries.cbegin(), entries.cend(),
                        [](const QString &entry) { return !kFolderEntries.contains(entry); }))
            continue;
        for (const QString &entry : entries)
            ::unlink(QFile::encodeName(path + u'/' + entry).constData());
        if (::rmdir(QFile::encodeName(path).constData()) == 0)
            removed << path;
    }
    return removed;
}

QStringList removeStaleLineLocks(const QStringList &lockFolders)
{
    QStringList removed;
    // QSerialPort names the lock of a port after its path, each '/' made '_'.
    const QString pattern = QStringLiteral("LCK..*_%1*").arg(QString::fromLatin1(kBusFolderPrefix));
    for (const QString &folder : lockFolders) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        for (const QString &name : dir.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System)) {
            const QString path = dir.filePath(name);
            if (!regularFile(path))
                continue;
            const qint64 pid = pidOfLockFile(path);
            if (pid == 0 || processAlive(pid))
                continue;
            if (::unlink(QFile::encodeName(path).constData()) == 0)
                removed << path;
        }
    }
    removed.removeDuplicates();
    return removed;
}

} // namespace quorvane::sim

#include "OutputFile.h"
#include "HistoryText.h"

#include "MeasurementStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvane {

namespace {

constexpr int kMaxLinkHops = 40;

// Writes to a descriptor with write(2), keeping the first failure.
class DescriptorDevice : public QIODevice
{
public:
    explicit DescriptorDevice(int fd)
        : m_fd(fd)
    {
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    int failure() const { return m_failure; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 length) override
    {
        if (m_failure != 0)
            return -1;
        qint64 written = 0;
        while (written < length) {
            const ssize_t n = ::write(m_fd, data + written, size_t(length - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_failure = n < 0 ? errno : EIO;
                setErrorString(qt_error_string(m_failure));
                return -1;
            }
            written += n;
        }
        return written;
    }

private:
    int m_fd;
    int m_failure = 0;
};

// The descriptor a name of the standard streams stands for (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1), or -1. Such a name is written through the descriptor itself: its offset and
// its append mode stay the shell's, whatever file or pipe it is.
int standardDescriptorOf(const QString &path)
{
    if (path == QLatin1String("/dev/stdout"))
        return STDOUT_FILENO;
    if (path == QLatin1String("/dev/stderr"))
        return STDERR_FILENO;
    static const QRegularExpression fdPath(QStringLiteral("^/(?:dev|proc/self)/fd/([0-9]+)$"));
    const QRegularExpressionMatch m = fdPath.match(path);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Follows a chain of symbolic links to the name it ends at (which need not exist yet).
QByteArray finalName(const QByteArray &path)
{
    QByteArray name = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info = {};
        if (::lstat(name.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return name;
        QByteArray target(qsizetype(info.st_size > 0 ? info.st_size : 4096) + 1, Qt::Uninitialized);
        const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size())
            return name;
        target.truncate(n);
        if (!target.startsWith('/')) {
            const qsizetype slash = name.lastIndexOf('/');
            target = (slash >= 0 ? name.left(slash + 1) : QByteArray()) + target;
        }
        name = target;
    }
    return name;
}

// The permissions a new file gets here: 0666 less the process's umask, read without changing it.
mode_t newFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    mode_t mask = 022;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = mode_t(value);
            }
        }
    }
    return 0666 & ~mask;
}

} // namespace

OutputFile::OutputFile(QString path, Reader reader)
    : m_path(std::move(path))
    , m_reader(reader)
{}

OutputFile::~OutputFile()
{
    cancel();
}

QIODevice *OutputFile::device() const
{
    return m_device.get();
}

Failure OutputFile::failure(const QString &what, int code)
{
    Failure reason = fail(HistoryTr::tr("%1 %2：%3").arg(what, m_path, qt_error_string(code)));
    cancel();
    return reason;
}

void OutputFile::keepOff(const QString &databaseFile)
{
    const QByteArray file = QFile::encodeName(QDir::cleanPath(QFileInfo(databaseFile).absoluteFilePath()));
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        m_keptOff << file + suffix;
}

bool OutputFile::isKeptOff(const QByteArray &name) const
{
    // By name for a file not there yet, by device and inode for one reached another way; stat
    // only, nothing is opened.
    const QByteArray absolute =
        QFile::encodeName(QDir::cleanPath(QFileInfo(QFile::decodeName(name)).absoluteFilePath()));
    struct stat target = {};
    const bool exists = ::stat(name.constData(), &target) == 0;
    for (const QByteArray &kept : m_keptOff) {
        if (kept == absolute)
            return true;
        struct stat info = {};
        if (exists && ::stat(kept.constData(), &info) == 0 && info.st_dev == target.st_dev &&
            info.st_ino == target.st_ino)
            return true;
    }
    return false;
}

Status OutputFile::open()
{
    const QString cannotWrite = HistoryTr::tr("无法写入文件");
    const QByteArray path = QFile::encodeName(m_path);
    if (!m_keptOff.isEmpty() && (isKeptOff(path) || isKeptOff(finalName(path))))
        return fail(HistoryTr::tr("%1 %2：这是数据库自身的文件").arg(cannotWrite, m_path));
    if (const int standard = standardDescriptorOf(m_path); standard >= 0) {
        m_fd = ::fcntl(standard, F_DUPFD_CLOEXEC, 0);
        if (m_fd < 0)
            return failure(cannotWrite, errno);
        m_stream = true;
        m_device = std::make_unique<DescriptorDevice>(m_fd);
        return {};
    }

    struct stat info = {};
    const bool exists = ::stat(path.constData(), &info) == 0;
    if (!exists && errno != ENOENT)
        return failure(cannotWrite, errno);
    if (exists && S_ISDIR(info.st_mode))
        return failure(cannotWrite, EISDIR);
    if (exists && !S_ISREG(info.st_mode)) {
        // A device or a FIFO: written in place, never truncated nor replaced.
        int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
        if (m_reader == Reader::DontWait)
            flags |= O_NONBLOCK;
        do {
            m_fd = ::open(path.constData(), flags);
        } while (m_fd < 0 && errno == EINTR);
        if (m_fd < 0)
            return failure(cannotWrite, errno);
        if (m_reader == Reader::DontWait)
            ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
        m_stream = true;
        m_device = std::make_unique<DescriptorDevice>(m_fd);
        return {};
    }

    return openTemporary(path, exists, info);
}

Status OutputFile::openByName()
{
    const QString cannotWrite = HistoryTr::tr("无法写入文件");
    const QByteArray path = QFile::encodeName(m_path);
    if (!m_keptOff.isEmpty() && (isKeptOff(path) || isKeptOff(finalName(path))))
        return fail(HistoryTr::tr("%1 %2：这是数据库自身的文件").arg(cannotWrite, m_path));
    struct stat info = {};
    const bool exists = ::stat(path.constData(), &info) == 0;
    if (!exists && errno != ENOENT)
        return failure(cannotWrite, errno);
    if (exists && S_ISDIR(info.st_mode))
        return failure(cannotWrite, EISDIR);
    if ((exists && !S_ISREG(info.st_mode)) || standardDescriptorOf(m_path) >= 0)
        return fail(HistoryTr::tr("%1 %2：不是普通文件").arg(cannotWrite, m_path));
    return openTemporary(path, exists, info);
}

Status OutputFile::openTemporary(const QByteArray &path, bool exists, const struct stat &info)
{
    const QString cannotWrite = HistoryTr::tr("无法写入文件");
    // A file the process may not write keeps its contents, though its folder would let a
    // rename replace it.
    if (exists && ::access(path.constData(), W_OK) != 0)
        return failure(cannotWrite, errno);
    m_target = finalName(path);
    const qsizetype slash = m_target.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? m_target.left(slash + 1) : QByteArray();
    const QByteArray base = slash >= 0 ? m_target.mid(slash + 1) : m_target;
    m_temporary = folder + '.' + base + ".XXXXXX";
    m_fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
    if (m_fd < 0) {
        const int code = errno;
        m_temporary.clear();
        return failure(cannotWrite, code);
    }
    // The file that takes the place of an older one keeps its permissions.
    ::fchmod(m_fd, exists ? (info.st_mode & 07777) : newFileMode());
    m_device = std::make_unique<DescriptorDevice>(m_fd);
    return {};
}

Status OutputFile::commit()
{
    const QString cannotWrite = HistoryTr::tr("无法写入文件");
    auto *out = static_cast<DescriptorDevice *>(m_device.get());
    if (!out || m_fd < 0)
        return fail(HistoryTr::tr("%1 %2：未打开").arg(cannotWrite, m_path));
    if (out->failure() != 0)
        return failure(cannotWrite, out->failure());
    if (!m_stream && ::fsync(m_fd) != 0)
        return failure(cannotWrite, errno);
    const int fd = m_fd;
    m_fd = -1;
    m_device.reset();
    if (::close(fd) != 0 && errno != EINTR)
        return failure(cannotWrite, errno);
    if (m_stream)
        return {};
    if (::rename(m_temporary.constData(), m_target.constData()) != 0)
        return failure(cannotWrite, errno);
    m_temporary.clear();
    // The rename itself reaches the disk with the folder's entry.
    const qsizetype slash = m_target.lastIndexOf('/');
    const QByteArray folder = slash > 0 ? m_target.left(slash) : QByteArray(slash == 0 ? "/" : ".");
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

void OutputFile::cancel()
{
    m_device.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlink(m_temporary.constData());
        m_temporary.clear();
    }
}

void keepOffStore(OutputFile &file, const ReadingStore &store)
{
    if (store.kind() == QStringLiteral("文件"))
        file.keepOff(store.location());
}

} // namespace quorvane

#pragma once

// What every libFuzzer target here shares: a property that does not hold traps, so libFuzzer keeps
// the input that broke it; and a folder of the target's own for the files an input becomes.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace quorvane::fuzz {

inline void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

inline QByteArray bytesOf(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A folder for this process's files, in memory where the system has one: an input written to a
// file and read again thousands of times a second must not wait for a disk. Made at the first
// call, removed with what it holds when the process exits (libFuzzer ends a timed run by exit());
// a crash leaves it for its input to be looked at.
inline QString scratchFolder(const char *target)
{
    static QString folder;
    if (folder.isEmpty()) {
        const QString base =
            QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        folder = QStringLiteral("%1/%2-%3")
                     .arg(base, QString::fromLatin1(target))
                     .arg(QCoreApplication::applicationPid());
        QDir().mkpath(folder);
        std::atexit([] { QDir(folder).removeRecursively(); });
    }
    return folder;
}

} // namespace quorvane::fuzz

#pragma once

#include "Result.h"

#include <QFile>
#include <QIODevice>
#include <QList>
#include <QString>

#include <memory>

#include <sys/stat.h>

namespace quorvane {

// Where an export goes. A regular file (or a name not taken yet) is written to a temporary file
// in the same folder and renamed over it only once every byte is on the disk, so a failed write
// leaves the older file as it was; a symbolic link to one keeps being the link, its target is
// replaced. Anything else (a device such as /dev/null or a terminal, a FIFO, a link to one, the
// standard output named as /dev/stdout) is written in place as a stream and never replaced.
// Every failure carries the system's own text ("No space left on device").
class OutputFile
{
public:
    enum class Reader
    {
        Wait,    // opening a FIFO waits for its reader, as a shell's redirection does
        DontWait // a FIFO without a reader is refused at once (windows must not hang on it)
    };

    explicit OutputFile(QString path, Reader reader = Reader::Wait);
    // Drops an uncommitted temporary file.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Refuses to write over an SQLite store's own files (the file, its -wal, -shm and -journal),
    // whatever name or link leads there: replacing one destroys the store.
    void keepOff(const QString &databaseFile);

    Status open();
    // As open(), for a writer that writes the file by its name (a zip archive goes back into what
    // it wrote): a regular file or a name not taken yet only, anything else refused by its name.
    // The writer writes temporaryPath(); commit() syncs it and renames it over the target.
    Status openByName();
    QString temporaryPath() const { return QFile::decodeName(m_temporary); }
    // What the output is written to, once open; a write that fails returns -1 and the device
    // keeps the first failure for commit().
    QIODevice *device() const;
    bool isStream() const { return m_stream; }
    // Regular file: synced to the disk and renamed over the target. Stream: closed. A failure with
    // the reason on any failure seen since open, the temporary file then removed.
    Status commit();
    // Gives the output up: a temporary file is removed, the target stays as it was.
    void cancel();

private:
    // The reason "<what> <path>：<system's text>"; the output is given up.
    Failure failure(const QString &what, int code);
    bool isKeptOff(const QByteArray &name) const;
    // The temporary file beside the target (whose stat is info, when it exists).
    Status openTemporary(const QByteArray &path, bool exists, const struct stat &info);

    QString m_path;
    Reader m_reader;
    QList<QByteArray> m_keptOff;
    QByteArray m_target;    // regular: the file the temporary one replaces
    QByteArray m_temporary; // regular: the temporary file beside it
    bool m_stream = false;
    int m_fd = -1;
    std::unique_ptr<QIODevice> m_device;
};

class ReadingStore;
// What an export of the store's rows must never write over: the store's own files.
void keepOffStore(OutputFile &file, const ReadingStore &store);

} // namespace quorvane

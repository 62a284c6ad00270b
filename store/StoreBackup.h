#pragma once

// Copies and checks of an SQLite store made by SQLite alone: its online backup, which reads one
// snapshot of the file while a logger goes on writing it (WAL), and its integrity check.

#include "Result.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <optional>

namespace quorvane {

// What --check-store prints: the integrity check's verdict, the rows of tables data and reading and
// the times they span.
struct StoreCheck
{
    bool intact = false;
    QStringList problems; // PRAGMA integrity_check's lines when it is not "ok" (the first few)
    qint64 dataRows = 0;
    qint64 readingRows = 0;              // 0 too where the store holds no table reading
    QString firstRow, lastRow;           // "yyyy-MM-dd HH:mm:ss" of table data, empty when it has none
    QDateTime firstReading, lastReading; // UTC; invalid when there is none
};

// Copies the SQLite store at source to target: into a temporary file in target's folder, checked
// with PRAGMA integrity_check, then renamed over target, so that target is whole or untouched. A
// target that exists and is not a regular file (a folder, a link, a device, a FIFO) is never
// replaced, nor the source itself. stop, when given and set, ends the copy early (a failure).
Status backupStore(const QString &source, const QString &target, const std::atomic<bool> *stop = nullptr);

// Opens the store read-only and checks it; a failure when it cannot be read at all (then it is
// damaged too, or not an SQLite file).
Result<StoreCheck> checkStore(const QString &path);

} // namespace quorvane

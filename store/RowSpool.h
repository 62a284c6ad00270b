#pragma once

#include "MeasurementStore.h"
#include "Result.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <optional>

struct sqlite3;

namespace quorvane {

// The rows the store does not take yet, kept in a small SQLite file of their own so that a kill
// or a power cut loses none: every row is committed with synchronous=FULL before it counts as
// waiting. Rows leave it oldest first, once the store has committed them. Safe to use from the
// tick's thread and the store's writer thread at once: every call is short and local, never
// waiting on the store.
class RowSpool
{
public:
    explicit RowSpool(QString path);
    ~RowSpool();
    RowSpool(const RowSpool &) = delete;
    RowSpool &operator=(const RowSpool &) = delete;

    QString path() const { return m_path; }
    // Opens (creating the folder, the file and its table) unless open; a later call tries again.
    Status open();

    // Commits rows at the end, in order, all or none.
    Status add(const QList<SpooledRow> &rows);
    // Up to limit rows from the oldest, each with its place in the spool.
    Result<QList<std::pair<qint64, SpooledRow>>> oldest(int limit);
    // Removes the rows up to and including the place given.
    Status removeThrough(qint64 place);

    // Rows in the spool; 0 while it cannot be opened.
    qsizetype size() const { return m_size; }

private:
    Status openLocked();
    Status execLocked(const QString &sql);
    QString errorLocked() const;
    void closeLocked();

    const QString m_path;
    mutable QMutex m_mutex;
    sqlite3 *m_db = nullptr;
    std::atomic<qsizetype> m_size{0};
};

} // namespace quorvane

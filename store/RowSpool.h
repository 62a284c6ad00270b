#pragma once

#include "MeasurementStore.h"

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
    bool open(QString *error);

    // Commits rows at the end, in order, all or none.
    bool add(const QList<SpooledRow> &rows, QString *error);
    // Up to limit rows from the oldest, each with its place in the spool.
    std::optional<QList<std::pair<qint64, SpooledRow>>> oldest(int limit, QString *error);
    // Removes the rows up to and including the place given.
    bool removeThrough(qint64 place, QString *error);

    // Rows in the spool; 0 while it cannot be opened.
    qsizetype size() const { return m_size; }

private:
    bool openLocked(QString *error);
    bool execLocked(const char *sql, QString *error);
    QString errorLocked() const;
    void closeLocked();

    const QString m_path;
    mutable QMutex m_mutex;
    sqlite3 *m_db = nullptr;
    std::atomic<qsizetype> m_size{0};
};

} // namespace quorvane

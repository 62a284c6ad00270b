#pragma once

#include "MeasurementStore.h"
#include "Result.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>

struct sqlite3;

namespace quorvane {

// The readings the store does not hold yet, in a small SQLite file of their own beside the rows'
// spool (WAL, synchronous=FULL), so that a kill or a power cut loses none it took: a batch counts
// as spooled only once its commit returned. Readings leave it oldest first, once the store has
// committed them. Safe to use from the spooling thread and the store's writer at once; every call
// is short and local, never waiting on the store.
class ReadingSpool
{
public:
    explicit ReadingSpool(QString path);
    ~ReadingSpool();
    ReadingSpool(const ReadingSpool &) = delete;
    ReadingSpool &operator=(const ReadingSpool &) = delete;

    // The readings' spool beside the rows' spool at rowSpoolPath.
    static QString besideRows(const QString &rowSpoolPath);

    QString path() const { return m_path; }
    // Opens (creating the folder, the file and its table) unless open; a later call tries again.
    Status open();
    // Commits readings at the end, in order, all or none.
    Status add(const QList<StationReading> &readings);
    // Up to limit readings from the oldest, with the place of the last of them.
    Result<std::pair<qint64, QList<StationReading>>> oldest(int limit);
    // Removes the readings up to and including the place given.
    Status removeThrough(qint64 place);
    // Readings in the spool; 0 while it cannot be opened.
    qsizetype size() const { return m_size; }

private:
    Status openLocked();
    Status execLocked(const char *sql);
    QString errorLocked() const;
    void closeLocked();

    const QString m_path;
    mutable QMutex m_mutex;
    sqlite3 *m_db = nullptr;
    std::atomic<qsizetype> m_size{0};
};

} // namespace quorvane

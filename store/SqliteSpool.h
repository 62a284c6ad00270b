#pragma once

#include "Result.h"
#include "SqliteStatement.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>

struct sqlite3;

namespace quorvane {

// What the logger's spools share: a small SQLite file of their own (WAL, synchronous=FULL), one
// table whose rows are numbered by their place, taken in at the end and leaving from the oldest, so
// that a kill or a power cut loses none it took: what is added counts only once its commit
// returned. Safe to use from several threads at once; every call is short and local, never
// waiting on the store.
class SqliteSpool
{
public:
    SqliteSpool(const SqliteSpool &) = delete;
    SqliteSpool &operator=(const SqliteSpool &) = delete;

    QString path() const { return m_path; }
    // Opens (creating the folder, the file and its table) unless open; a later call tries again.
    Status open();
    // Removes what the spool holds up to and including the place given.
    Status removeThrough(qint64 place);
    // What the spool holds; 0 while it cannot be opened.
    qsizetype size() const { return m_size; }

protected:
    // table is the spool's table, made with columns after its place.
    SqliteSpool(QString path, QByteArray table, QByteArray columns);
    ~SqliteSpool();

    // Runs insert for each of count items, bound by bind, in one transaction: all or none.
    Status addEach(const QByteArray &insert, qsizetype count,
                   const std::function<void(SqliteStatement &, qsizetype)> &bind);
    // Runs select, whose one parameter is a limit, handing each row to take.
    Status eachOldest(const QByteArray &select, int limit,
                      const std::function<void(const SqliteStatement &)> &take);

private:
    Status openLocked();
    Status execLocked(const QByteArray &sql);
    QString errorLocked() const;
    void closeLocked();

    const QString m_path;
    const QByteArray m_table;
    const QByteArray m_columns;
    mutable QMutex m_mutex;
    sqlite3 *m_db = nullptr;
    std::atomic<qsizetype> m_size{0};
};

} // namespace quorvane

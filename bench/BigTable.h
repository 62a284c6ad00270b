#pragma once

// The large table the store and history benchmarks read: one row per second from kFirstDay on.
// On SQLite it is a file kept under the build folder, one per size; on PostgreSQL a database of
// its own per size on the benchmark server. Both are built once, the engine generating the rows
// itself, so that every benchmark measures on the same rows.

#include "MeasurementStore.h"
#include "ServerAddress.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <optional>

namespace quorvane::bench {

constexpr qint64 kRowsPerDay = 86400;
inline const QDate kFirstDay(2024, 1, 1);

QString tableFile(int days);

// Builds the table of that many days in path unless a complete one is already there. Only the
// table: the store adds its (日期, 时间) index when it first opens the file.
bool buildTable(const QString &path, int days);

// The benchmark server: QUORVANE_BENCH_PG, a postgresql:// URI of a database on a server where
// the benchmarks may create databases of their own; empty when there is none.
QString benchServer();
// The same URI naming another database of that server.
QString withDatabase(const QString &uri, const QString &database);
// Creates the database unless it exists. False, with the reason printed, on failure.
bool createServerDatabase(const QString &server, const QString &database);
bool dropServerDatabase(const QString &server, const QString &database);
// Creates database to as a copy of database from, which nobody may be connected to.
bool copyServerDatabase(const QString &server, const QString &from, const QString &to);

// The URI of the database on the server that holds the table of that many days, built (table
// and rows in one transaction, so a table that exists is complete) unless it is already there,
// then vacuumed so that the first read does not pay for setting the rows' hint bits. Only the
// table, as in the file. Empty, with the reason printed, on failure.
QString buildServerTable(const QString &server, int days);
// buildServerTable(), its URI and the address of its database; empty, with the reason printed, on
// failure.
struct ServerTable
{
    QString uri;
    ServerAddress address;
};
std::optional<ServerTable> serverTable(const QString &server, int days);

// Opens the store on a built table once, which adds the store's (日期, 时间) index, brings its
// summary per minute and hour up to date (as a station that has logged the rows has it; the first time
// this takes minutes for a year) and closes it again. False, with the reason printed, on failure.
bool completeThroughStore(MeasurementStore &store);

// count days from day first of the table, with the time window from..to on each.
TimeRange days(int first, int count, QTime from = QTime(0, 0), QTime to = QTime(23, 59, 59));

} // namespace quorvane::bench

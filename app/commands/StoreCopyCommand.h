#pragma once

// --backup and --check-store: a copy of the SQLite store made while a station logs into it, and
// its integrity check with the rows it holds. Over the store alone, no widget library.

#include <QString>

namespace quorvane {

// The exit code: 0 when the copy is in place, 1 when it failed, 2 for a store that is no SQLite
// file (a server's is copied by pg_dump, whose line is printed).
int runBackup(int &argc, char **argv, const QString &database, const QString &target);

// The exit code: 0 when the check passed, 1 when it failed or the store could not be read.
int runCheckStore(int &argc, char **argv, const QString &database);

// The line that copies a server's store, for the operator.
QString pgDumpLine(const QString &database, const QString &target);

} // namespace quorvane

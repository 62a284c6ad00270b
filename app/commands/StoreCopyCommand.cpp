#include "StoreCopyCommand.h"

#include "ConsoleLine.h"
#include "ExitCodes.h"
#include "ExportCsvCommand.h"
#include "StoreBackup.h"

#include <QCoreApplication>

#include <cstdio>

namespace quorvane {

namespace {

bool isServer(const QString &database)
{
    return database.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           database.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

// The store named, or the default one; empty with the reason told when there is none.
QString storeFile(const QString &database)
{
    const Result<QString> resolved = databaseOrDefault(database);
    if (!resolved) {
        writeLine(stderr, resolved.error());
        return {};
    }
    return *resolved;
}

} // namespace

QString pgDumpLine(const QString &database, const QString &target)
{
    const auto quoted = [](QString text) { return '\'' + text.replace('\'', QLatin1String("'\\''")) + '\''; };
    return QString("pg_dump --format=custom --file=%1 %2").arg(quoted(target), quoted(database));
}

int runBackup(int &argc, char **argv, const QString &database, const QString &target)
{
    QCoreApplication app(argc, argv);
    const QString source = storeFile(database);
    if (source.isEmpty())
        return kExitFailure;
    if (isServer(source)) {
        writeLine(stderr, QString("--backup copies an SQLite store; a PostgreSQL server's store is copied by "
                                  "its own tool, while the station logs:\n%1")
                              .arg(pgDumpLine(source, target)));
        return kExitBadArguments;
    }
    if (const Status copied = backupStore(source, target); !copied) {
        writeLine(stderr, QString("Cannot back up %1 to %2: %3").arg(source, target, copied.error()));
        return kExitFailure;
    }
    writeLine(stdout, QString("%1 copied to %2, integrity check ok").arg(source, target));
    return 0;
}

int runCheckStore(int &argc, char **argv, const QString &database)
{
    QCoreApplication app(argc, argv);
    const QString path = storeFile(database);
    if (path.isEmpty())
        return kExitFailure;
    if (isServer(path)) {
        writeLine(stderr,
                  "--check-store checks an SQLite store; a PostgreSQL server checks its own (pg_amcheck)");
        return kExitBadArguments;
    }
    const Result<StoreCheck> checked = checkStore(path);
    if (!checked) {
        writeLine(stderr, QString("%1: integrity check failed: %2").arg(path, checked.error()));
        return kExitFailure;
    }
    const StoreCheck &check = *checked;
    writeLine(stdout, QString("%1: integrity check %2").arg(path, check.intact ? "ok" : "failed"));
    for (const QString &problem : check.problems)
        writeLine(stdout, "  " + problem);
    const QString none = QStringLiteral("no rows");
    writeLine(
        stdout,
        QString("data: %1 rows, %2")
            .arg(check.dataRows)
            .arg(check.firstRow.isEmpty() ? none : QString("%1 to %2").arg(check.firstRow, check.lastRow)));
    const auto utc = [](const QDateTime &at) { return at.toString("yyyy-MM-dd HH:mm:ss.zzz") + " UTC"; };
    writeLine(stdout, QString("reading: %1 rows, %2")
                          .arg(check.readingRows)
                          .arg(check.firstReading.isValid()
                                   ? QString("%1 to %2").arg(utc(check.firstReading), utc(check.lastReading))
                                   : none));
    return check.intact ? 0 : kExitFailure;
}

} // namespace quorvane

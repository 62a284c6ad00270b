/*
 * Starts the periodic copies of an SQLite store, or reports why they cannot be started. The caller
 * tells the outcomes apart by two fields: a null schedule with failure 0 means no backups were
 * asked for, a nonzero failure is the exit code of a refusal.
 */
#include "BackupStart.h"

#include "ConsoleLine.h"
#include "ExitCodes.h"
#include "StoreCopyCommand.h"

#include <QFileInfo>

#include <cstdio>

namespace quorvane {

BackupStart startBackups(const Options &options,
                         const std::function<void(const QString &where, const QString &why)> &failed,
                         const std::function<void(const QString &copy)> &made)
{
    BackupStart start;
    if (options.backupEveryMs <= 0)
        return start;
    const QString &store = options.database;
    if (store.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)) {
        writeLine(stderr, QString("--backup-every copies an SQLite store; a PostgreSQL server's store is "
                                  "copied by its own tool, for instance from cron:\n%1")
                              .arg(pgDumpLine(store, QStringLiteral("quorvane-$(date +%Y%m%d).dump"))));
        start.failure = kExitBadArguments;
        return start;
    }
    // Made absolute so that a later change of working directory cannot point the copies at another
    // file.
    start.schedule = std::make_unique<BackupSchedule>(QFileInfo(store).absoluteFilePath(),
                                                      options.backupEveryMs, options.backupKeep);
    QObject::connect(start.schedule.get(), &BackupSchedule::failed, start.schedule.get(), failed);
    // An empty std::function would throw when called, so it is not connected.
    if (made)
        QObject::connect(start.schedule.get(), &BackupSchedule::backedUp, start.schedule.get(), made);
    // Started after the connections, so that no early signal is missed.
    start.schedule->start();
    return start;
}

} // namespace quorvane

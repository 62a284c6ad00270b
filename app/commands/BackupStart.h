#pragma once

#include "BackupSchedule.h"
#include "Options.h"

#include <functional>
#include <memory>

namespace quorvane {

// The station's backups of --backup-every, started; none when not asked for. A store that is no
// SQLite file is refused with the line that copies a server's store (exit code 2 in failure).
struct BackupStart
{
    std::unique_ptr<BackupSchedule> schedule;
    int failure = 0;
};

// notice gets a line for the operator at each failure (and, headless, each copy made).
BackupStart startBackups(const Options &options,
                         const std::function<void(const QString &where, const QString &why)> &failed,
                         const std::function<void(const QString &copy)> &made = {});

} // namespace quorvane

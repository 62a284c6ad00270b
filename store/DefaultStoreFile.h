#pragma once

#include "Result.h"

#include <QString>

namespace quorvane {

// Where text.db goes when no --database names a store. Beside the executable while its user may
// write into that folder (a build folder: every run of that build logs to the same file), or
// else in the user's data folder, quorvane-station under the generic data location, made when
// missing: an installed program (its folder not writable, or the folder the build installs
// programs into, which root could write but which holds programs only) never fills its
// programs' folder with rows, and SQLite needs the folder writable anyway for its -wal and
// -shm files.
Result<QString> defaultStoreFile(const QString &executableFolder);

} // namespace quorvane

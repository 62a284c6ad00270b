#pragma once

#include <QLoggingCategory>

namespace quorvane {

// The history windows' reasons that no window shows (a page of the grid that cannot be read, a
// count that only sizes a progress bar), off by default.
Q_DECLARE_LOGGING_CATEGORY(lcHistory)

} // namespace quorvane

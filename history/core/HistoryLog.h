#pragma once

#include <QLoggingCategory>

namespace quorvane {

// The history windows' reasons that no window shows: a page of the grid that cannot be read, the
// later days of a query that cannot be counted, a count that only sizes a progress bar. Warnings
// are on; QT_LOGGING_RULES turns them off.
Q_DECLARE_LOGGING_CATEGORY(lcHistory)

} // namespace quorvane

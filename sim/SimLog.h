#pragma once

// The simulated bus logs as quorvane.sim (warnings on by default).

#include <QLoggingCategory>

namespace quorvane::sim {

Q_DECLARE_LOGGING_CATEGORY(lcSim)

} // namespace quorvane::sim

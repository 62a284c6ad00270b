#pragma once

#include <QLoggingCategory>

namespace quorvane {
// The alarms' messages: their hooks' failures, and what befalls their events on the way to the store.
Q_DECLARE_LOGGING_CATEGORY(lcAlarm)
} // namespace quorvane

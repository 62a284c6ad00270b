#include "HistoryLog.h"

namespace quorvane {

Q_LOGGING_CATEGORY(lcHistory, "quorvane.history", QtWarningMsg)

} // namespace quorvane

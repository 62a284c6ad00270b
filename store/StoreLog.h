#pragma once

#include <QLoggingCategory>

namespace quorvane {

Q_DECLARE_LOGGING_CATEGORY(lcStore)

} // namespace quorvane

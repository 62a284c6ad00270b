#pragma once

#include <QCoreApplication>
#include <QLoggingCategory>

namespace quorvane {

Q_DECLARE_LOGGING_CATEGORY(lcStore)

// The translation context of the store's reasons.
struct StoreTr
{
    Q_DECLARE_TR_FUNCTIONS(Store)
};

} // namespace quorvane

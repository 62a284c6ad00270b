#pragma once

#include <QStringView>

#include <optional>

namespace quorvane {

// The number a stored reading text stands for ("12.3", " 25.0", "-3.5"), or none for a text
// that is no finite number (an energy never read is stored empty). The logged "0.0" form is read
// directly: a month of rows is millions of texts, and the general conversion costs more than
// reading the rows.
std::optional<double> readingValue(QStringView text);

} // namespace quorvane

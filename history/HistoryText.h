#pragma once

#include "MeasurementStore.h"

#include <QStringList>

namespace quorvane {

// The columns of table data, in their order, under their names.
const QStringList &measurementColumns();

// A row as the history views show it: the date as "yyyy-MM-dd", the time of day as "HH:mm:ss",
// the readings exactly as stored.
QStringList measurementTexts(const MeasurementRow &row);

} // namespace quorvane

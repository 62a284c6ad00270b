#pragma once

#include "MeasurementStore.h"

#include <QCoreApplication>
#include <QStringList>

namespace quorvane {

// The translation context of the history windows' and the report's texts.
struct HistoryTr
{
    Q_DECLARE_TR_FUNCTIONS(History)
};

// The columns of table data, in their order, under their names (as a CSV file heads them).
const QStringList &measurementColumns();
// The same columns as the grid heads them, in the interface's language.
QStringList measurementHeadings();

// Opens a connection a store factory made; a factory that made none is refused with the reason.
Status openConnection(MeasurementStore *store);
// The reason when a history view has no store to read.
QString noConnection();

// A row as the history views show it: the date as "yyyy-MM-dd", the time of day as "HH:mm:ss",
// the readings exactly as stored.
QStringList measurementTexts(const MeasurementRow &row);

} // namespace quorvane

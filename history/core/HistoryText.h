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

// Opens a connection a store factory made; one it could not make is refused with the factory's
// reason after the words of noConnection().
Result<std::unique_ptr<MeasurementStore>> openConnection(MadeStore made);
// The reason when a history view has no store to read, followed by the reason there is none when
// it is known.
QString noConnection(const QString &why = QString());

// A row as the history views show it: the date as "yyyy-MM-dd", the time of day as "HH:mm:ss",
// the readings exactly as stored.
QStringList measurementTexts(const MeasurementRow &row);

} // namespace quorvane

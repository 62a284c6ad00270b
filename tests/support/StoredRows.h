#pragma once

// Every row of table data in a store file as the store reads it back, for the suites that run the
// station's process and then look at what it logged. A suite that includes this links the store.

#include "MeasurementStore.h"

#include <QDebug>
#include <QList>
#include <QString>

namespace quorvane::test {

// The rows of every date and time, in the store's order; none (and a warning) when it cannot be read.
inline QList<MeasurementRow> storedRows(const QString &file)
{
    QList<MeasurementRow> rows;
    auto store = MeasurementStore::create(file, StoreAccess::Reading);
    const Status opened = store ? (*store)->open() : Status(store.failure());
    if (!opened) {
        qWarning() << "cannot open" << file << opened.error();
        return rows;
    }
    const TimeRange all{QDate(2000, 1, 1), QDate(2100, 1, 1), QTime(0, 0, 0), QTime(23, 59, 59)};
    const Status read = (*store)->forEachRow(all, [&rows](const MeasurementRow &row) {
        rows << row;
        return true;
    });
    if (!read)
        qWarning() << "cannot read" << file << read.error();
    return rows;
}

} // namespace quorvane::test

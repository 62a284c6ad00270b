#pragma once

#include "MeasurementStore.h"
#include "SqliteSpool.h"

#include <QList>

namespace quorvane {

// The readings the store does not hold yet, in a spool file of their own (SqliteSpool) beside the
// rows' spool, so that a kill or a power cut loses none it took: a batch counts as spooled only
// once its commit returned. Readings leave it oldest first, once the store has committed them.
// Used from the spooling thread and the store's writer at once.
class ReadingSpool final : public SqliteSpool
{
public:
    explicit ReadingSpool(QString path);

    // The readings' spool beside the rows' spool at rowSpoolPath.
    static QString besideRows(const QString &rowSpoolPath);

    // Commits readings at the end, in order, all or none.
    Status add(const QList<StationReading> &readings);
    // Up to limit readings from the oldest, with the place of the last of them.
    Result<std::pair<qint64, QList<StationReading>>> oldest(int limit);
};

} // namespace quorvane

#pragma once

#include "MeasurementStore.h"
#include "SqliteSpool.h"

#include <QList>

namespace quorvane {

// The rows the store does not take yet, kept in a spool file of their own (SqliteSpool) so that a
// kill or a power cut loses none: every row is committed before it counts as waiting. Rows leave
// it oldest first, once the store has committed them. Used from the tick's thread and the store's
// writer thread at once.
class RowSpool final : public SqliteSpool
{
public:
    explicit RowSpool(QString path);

    // Commits rows at the end, in order, all or none.
    Status add(const QList<SpooledRow> &rows);
    // Up to limit rows from the oldest, each with its place in the spool.
    Result<QList<std::pair<qint64, SpooledRow>>> oldest(int limit);
};

} // namespace quorvane

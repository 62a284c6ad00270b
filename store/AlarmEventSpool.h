#pragma once

#include "AlarmEvent.h"
#include "SqliteSpool.h"

#include <QList>

namespace quorvane {

// The alarm events the store does not hold yet, in a spool file of their own beside the rows'
// spool (SqliteSpool), so that a kill or a power cut loses none it took. Events leave it oldest
// first, once the store has committed them.
class AlarmEventSpool final : public SqliteSpool
{
public:
    explicit AlarmEventSpool(QString path);

    // The events' spool beside the rows' spool at rowSpoolPath.
    static QString besideRows(const QString &rowSpoolPath);

    // Commits events at the end, in order, all or none.
    Status add(const QList<AlarmEvent> &events);
    // Up to limit events from the oldest, with the place of the last of them.
    Result<std::pair<qint64, QList<AlarmEvent>>> oldest(int limit);
};

} // namespace quorvane

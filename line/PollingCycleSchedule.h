#pragma once

#include "DeviceDiagnostics.h"
#include "LinePlan.h"
#include "LineScheduler.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace quorvane {

// The station's half-second walk of the line (the module at the second tick of each two seconds,
// the meters at the fourth) as one fixed schedule of the line's scheduler, with what the port side
// sends for each of its devices. Started when automatic mode starts, it asks in the walk's order
// and at its times: no back-off, no gap, and a reply timeout of one second, the time until the
// walk's next request can leave.
struct PollingCycleSchedule
{
    struct Request
    {
        QString lineSettings;
        QByteArray frame;
        // The devices the request reads: both meters by the one broadcast read, else one.
        QList<PolledDevice> asked;
    };

    static constexpr qint64 kTickMs = 500;
    static constexpr qint64 kSlotTimeoutMs = 2 * kTickMs;

    LineSchedule schedule;
    QList<Request> requests; // one per device of the schedule, in its order
};

// The walk from where it stands: `triggerCount` as the cycle counter holds it now (nothing resets
// it when automatic mode stops, so a restart goes on from there) and `nextMeter` whose meter turn
// comes next when the meters are asked one at a time.
PollingCycleSchedule pollingCycleSchedule(const LinePlan &plan, int triggerCount = 0,
                                          PolledDevice nextMeter = PolledDevice::SmartMeter);

} // namespace quorvane

#include "PollingCycle.h"

namespace quorvane {

PollingCycle::Request PollingCycle::tick()
{
    ++m_triggerCount;
    if (m_triggerCount > kTriggerMax)
        m_triggerCount = 0;
    switch (m_triggerCount) {
    case 0:
        return Request::Meter;
    case 2:
        return Request::Temperature;
    default:
        return Request::None;
    }
}

void PollingCycle::watchdogTick()
{
    ++m_watchdogCount;
    if (m_watchdogCount > kWatchdogWarnAt)
        m_watchdogCount = 0;
}

} // namespace quorvane

#include "PollingCycleSchedule.h"

#include "PollingCycle.h"
#include "Requests.h"

namespace quorvane {

namespace {

// The walk ticks every half second and its counter runs 1, 2, 3, 0: a kind of request at the
// tick of count 2 and the next at count 0, each once per walk.
constexpr int kWalkTicks = PollingCycle::kTriggerMax + 1;
constexpr qint64 kWalkMs = kWalkTicks * PollingCycleSchedule::kTickMs;
constexpr int kModuleCount = 2;
constexpr int kMetersCount = 0;

// How long from now until the tick at which the counter, going on from `count`, holds `wanted`.
qint64 untilCount(int count, int wanted)
{
    const int ticks = ((wanted - count) % kWalkTicks + kWalkTicks) % kWalkTicks;
    return (ticks == 0 ? kWalkTicks : ticks) * PollingCycleSchedule::kTickMs;
}

// The three devices keep their section names as the names of the site's devices.
QString deviceName(PolledDevice device)
{
    switch (device) {
    case PolledDevice::SmartMeter:
        return QStringLiteral("smart_meter");
    case PolledDevice::DigitalMeter:
        return QStringLiteral("digital_meter");
    case PolledDevice::TemperatureModule:
        break;
    }
    return QStringLiteral("temperature_module");
}

ScheduledDevice fixedDevice(const QString &name, qint64 everyMs, qint64 firstAfterMs)
{
    return {.name = name,
            .everyMs = everyMs,
            .timeoutMs = PollingCycleSchedule::kSlotTimeoutMs,
            .firstAfterMs = firstAfterMs,
            .backsOff = false};
}

} // namespace

PollingCycleSchedule pollingCycleSchedule(const LinePlan &plan, int triggerCount, PolledDevice nextMeter)
{
    const qint64 moduleFirstMs = untilCount(triggerCount, kModuleCount);
    const qint64 metersFirstMs = untilCount(triggerCount, kMetersCount);
    PollingCycleSchedule cycle;
    const QString meterSettings = QString::fromLatin1(MeterLineSettings);
    cycle.schedule.devices.append(
        fixedDevice(deviceName(PolledDevice::TemperatureModule), kWalkMs, moduleFirstMs));
    cycle.requests.append(
        {QString::fromLatin1(TempLineSettings), plan.moduleRequest(), {PolledDevice::TemperatureModule}});
    if (plan.pairedMeters()) {
        cycle.schedule.devices.append(fixedDevice(QStringLiteral("meters"), kWalkMs, metersFirstMs));
        cycle.requests.append({meterSettings,
                               plan.meterRequest(PolledDevice::SmartMeter),
                               {PolledDevice::SmartMeter, PolledDevice::DigitalMeter}});
        return cycle;
    }
    // Each meter has every other meter turn of the walk.
    const PolledDevice meters[] = {PolledDevice::SmartMeter, PolledDevice::DigitalMeter};
    const PolledDevice first = nextMeter == PolledDevice::DigitalMeter ? nextMeter : PolledDevice::SmartMeter;
    for (int i = 0; i < 2; ++i) {
        const qint64 firstMs = metersFirstMs + (meters[i] == first ? 0 : kWalkMs);
        cycle.schedule.devices.append(fixedDevice(deviceName(meters[i]), 2 * kWalkMs, firstMs));
        cycle.requests.append({meterSettings, plan.meterRequest(meters[i]), {meters[i]}});
    }
    return cycle;
}

} // namespace quorvane

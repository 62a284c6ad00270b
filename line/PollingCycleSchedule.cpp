#include "PollingCycleSchedule.h"

#include "PollingCycle.h"
#include "Requests.h"

namespace quorvane {

namespace {

// The walk ticks every half second and its counter runs 1, 2, 3, 0: a kind of request at the
// tick of count 2 and the next at count 0, each once per walk.
constexpr qint64 kWalkMs = (PollingCycle::kTriggerMax + 1) * PollingCycleSchedule::kTickMs;
constexpr qint64 kModuleFirstMs = 2 * PollingCycleSchedule::kTickMs;
constexpr qint64 kMetersFirstMs = 4 * PollingCycleSchedule::kTickMs;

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

PollingCycleSchedule pollingCycleSchedule(const LinePlan &plan)
{
    PollingCycleSchedule cycle;
    const QString meterSettings = QString::fromLatin1(MeterLineSettings);
    cycle.schedule.devices.append(
        fixedDevice(deviceName(PolledDevice::TemperatureModule), kWalkMs, kModuleFirstMs));
    cycle.requests.append(
        {QString::fromLatin1(TempLineSettings), plan.moduleRequest(), {PolledDevice::TemperatureModule}});
    if (plan.pairedMeters()) {
        cycle.schedule.devices.append(fixedDevice(QStringLiteral("meters"), kWalkMs, kMetersFirstMs));
        cycle.requests.append({meterSettings,
                               plan.meterRequest(PolledDevice::SmartMeter),
                               {PolledDevice::SmartMeter, PolledDevice::DigitalMeter}});
        return cycle;
    }
    // Each meter has every other meter turn of the walk, the smart meter first.
    const PolledDevice meters[] = {PolledDevice::SmartMeter, PolledDevice::DigitalMeter};
    for (int i = 0; i < 2; ++i) {
        cycle.schedule.devices.append(
            fixedDevice(deviceName(meters[i]), 2 * kWalkMs, kMetersFirstMs + i * kWalkMs));
        cycle.requests.append({meterSettings, plan.meterRequest(meters[i]), {meters[i]}});
    }
    return cycle;
}

} // namespace quorvane

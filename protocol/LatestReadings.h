#pragma once

#include <QString>

namespace quorvane {

// The texts last shown in the three value boxes; empty until the first reply of that device.
struct LatestReadings
{
    QString SmartMeterKwh;
    QString DigitalMeterKwh;
    QString TemperatureC;
};

} // namespace quorvane

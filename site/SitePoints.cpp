#include "SitePoints.h"

namespace quorvane {

QList<SitePoint> sitePoints(const Site &site)
{
    QList<SitePoint> points;
    const auto add = [&points](const QString &device, const QString &quantity, const QString &unit) {
        points.append({device + QLatin1Char('.') + quantity, device, quantity, unit});
    };
    add(kLegacyDeviceNames[0], QStringLiteral("energy"), QStringLiteral("kWh"));
    add(kLegacyDeviceNames[1], QStringLiteral("energy"), QStringLiteral("kWh"));
    add(kLegacyDeviceNames[2], QStringLiteral("temperature"), QStringLiteral("°C"));
    for (const SiteMeter &meter : site.meters) {
        for (const MeterQuantity &quantity : meter.points)
            add(meter.name, quantity.name, quantity.unit);
    }
    for (const SiteModbusDevice &device : site.modbus) {
        for (qsizetype i = 0; i < device.points.size(); ++i)
            add(device.name, device.points[i].first,
                i < device.parsedPoints.size() ? device.parsedPoints[i].unit : QString());
    }
    return points;
}

} // namespace quorvane

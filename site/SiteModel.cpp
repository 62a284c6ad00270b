#include "SiteModel.h"

namespace quorvane {

const SiteLine *Site::lineNamed(const QString &name) const
{
    for (const SiteLine &line : lines) {
        if (line.name == name)
            return &line;
    }
    return nullptr;
}

QList<SitePoint> stationPoints(const Site &site)
{
    QList<SitePoint> points{
        {QStringLiteral("smart_meter.energy"), QStringLiteral("smart_meter"), QStringLiteral("energy"),
         QStringLiteral("kWh")},
        {QStringLiteral("digital_meter.energy"), QStringLiteral("digital_meter"), QStringLiteral("energy"),
         QStringLiteral("kWh")},
        {QStringLiteral("temperature_module.temperature"), QStringLiteral("temperature_module"),
         QStringLiteral("temperature"), QStringLiteral("°C")},
    };
    for (const SiteMeter &meter : site.meters) {
        for (const MeterQuantity &point : meter.points)
            points.append({meter.name + '.' + point.name, meter.name, point.name, point.unit});
    }
    for (const SiteModbusDevice &device : site.modbus) {
        for (qsizetype i = 0; i < device.points.size(); ++i) {
            const QString &quantity = device.points[i].first;
            const QString unit = i < device.parsedPoints.size() ? device.parsedPoints[i].unit : QString();
            points.append({device.name + '.' + quantity, device.name, quantity, unit});
        }
    }
    return points;
}

QList<SitePoint> sitePoints(const Site &site)
{
    return site.configured ? stationPoints(site) : QList<SitePoint>{};
}

} // namespace quorvane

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

QList<SitePointUnit> sitePointUnits(const Site &site)
{
    QList<SitePointUnit> points{{QStringLiteral("smart_meter.energy"), QStringLiteral("kWh")},
                                {QStringLiteral("digital_meter.energy"), QStringLiteral("kWh")},
                                {QStringLiteral("temperature_module.temperature"), QStringLiteral("°C")}};
    for (const SiteMeter &meter : site.meters) {
        for (const MeterQuantity &quantity : meter.points)
            points.append({meter.name + u'.' + quantity.name, quantity.unit});
    }
    for (const SiteModbusDevice &device : site.modbus) {
        for (qsizetype i = 0; i < device.points.size(); ++i) {
            const QString unit = i < device.parsedPoints.size() ? device.parsedPoints.at(i).unit : QString();
            points.append({device.name + u'.' + device.points.at(i).first, unit});
        }
    }
    return points;
}

} // namespace quorvane

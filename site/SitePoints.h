#pragma once

#include "SiteModel.h"

#include <QList>
#include <QString>

namespace quorvane {

// One point of the site as the history and the outputs name it: "DEVICE.QUANTITY", its device,
// its quantity and its unit as the site has it (a meter quantity's from the quantity table, an
// identifier's and a Modbus point's as written; empty for a power factor).
struct SitePoint
{
    QString point;
    QString device;
    QString quantity;
    QString unit;

    friend bool operator==(const SitePoint &, const SitePoint &) = default;
};

// Every point of the site: the main window's three first (smart_meter.energy,
// digital_meter.energy, temperature_module.temperature), then the site's meters and Modbus
// devices in file order, each device's points in the order it is asked for them.
QList<SitePoint> sitePoints(const Site &site);

} // namespace quorvane

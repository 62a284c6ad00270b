#pragma once

#include "Options.h"
#include "SitePolling.h"

#include <QStringList>

namespace quorvane {

// The site's devices that are not asked yet: those on the first line, which the main window's walk
// of its three devices still has to itself. Each as "[meter.NAME]" or "[modbus.NAME]".
QStringList devicesOnTheFirstLine(const Site &site);

// Starts polling the site's further lines, each at its own port or at the one portOf gives (a
// simulated line). The operator is told, once, of devices on the first line that are not asked.
Status startSitePolling(const Site &site, SitePolling *polling, const SitePolling::PortOf &portOf = {});

class MeasurementLogger;
class Station;

// What befalls the site's readings on their way to table reading, said on the site's category
// (standard error): the rows' own failures are the main window's and the headless log's already.
void reportReadingTrouble(MeasurementLogger *logger);

// With a site configured, each value the main window's Station reads joins the site's stream as
// the point smart_meter.energy, digital_meter.energy or temperature_module.temperature, at the
// time its reply was taken. Without one, nothing: the station runs as it always has.
void joinMainWindowPoints(const Site &site, Station *station, SitePolling *polling);

} // namespace quorvane

#pragma once

#include "Options.h"
#include "SitePolling.h"

#include <QStringList>

namespace quorvane {

class MeasurementLogger;
class Station;

// The site's devices on the first line whose reply the walk's idle time cannot wait for as long
// as their timeout_ms says, each as "[meter.NAME]" or "[modbus.NAME]".
QStringList waitsCutOnTheFirstLine(const Site &site);

// Hands the site's devices on the first line to the Station, which asks them between the walk's
// requests, and starts polling the site's further lines, each at its own port or at the one
// portOf gives (a simulated line). Their readings and states join the polling's stream.
Status startSitePolling(const Site &site, Station *station, SitePolling *polling,
                        const SitePolling::PortOf &portOf = {});

// What befalls the site's readings on their way to table reading, said on the site's category
// (standard error): the rows' own failures are the main window's and the headless log's already.
void reportReadingTrouble(MeasurementLogger *logger);

// With a site configured, each value the main window's Station reads joins the site's stream as
// the point smart_meter.energy, digital_meter.energy or temperature_module.temperature, at the
// time its reply was taken. Without one, nothing: the station runs as it always has.
void joinMainWindowPoints(const Site &site, Station *station, SitePolling *polling);

} // namespace quorvane

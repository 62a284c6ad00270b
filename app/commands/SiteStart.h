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

} // namespace quorvane

#pragma once

#include "SiteFeed.h"

#include <QByteArray>

namespace quorvane {

// The Prometheus text of every point and device of the site, from one snapshot of the site's
// feed, served after the main window's families on /metrics. A point that is stale (or never
// read) has no value sample at all, so that absent() alerts fire, while its age goes on; each
// device's requests and their outcomes are counters labelled with the station, the device and
// its line.
QByteArray siteMetricsText(const SiteSnapshot &site);

} // namespace quorvane

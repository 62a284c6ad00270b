#pragma once

#include "Options.h"
#include "Result.h"
#include "SiteSimulator.h"

#include <QString>

#include <memory>

namespace quorvane {

// The simulated bus, started before the station opens its port: on the first line the bus that
// answers the fixed requests, or a site when asked for or when the configuration asks the line for
// more than they do, with the site's devices of that line; every further line of the site on a
// line of its own, its port in options replaced by the simulated one. Sets device to the first
// line, which the station opens.
Result<std::unique_ptr<sim::SiteSimulator>> startSimulator(Options *options, QString *device);

} // namespace quorvane

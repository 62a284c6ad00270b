#pragma once

#include "BusSimulator.h"
#include "Options.h"
#include "Result.h"

#include <QString>

#include <memory>

namespace quorvane {

// The simulated bus, started before the station opens its port: the bus that answers the fixed
// requests, or a site when asked for or when the configuration asks the line for more than they do.
// Sets device to the line the station opens.
Result<std::unique_ptr<sim::BusSimulator>> startSimulator(const Options &options, QString *device);

} // namespace quorvane

#pragma once

#include "MeasurementStore.h"
#include "Options.h"
#include "SiteSimulator.h"

#include <QString>

#include <memory>

namespace quorvane {

// What a logging station needs before its loop runs: the logger's store and the line, the
// simulated bus's when asked for.
struct StationStart
{
    std::unique_ptr<MeasurementStore> store;
    std::unique_ptr<sim::SiteSimulator> simulator;
    QString device;
    int failure = 0; // the exit code when something could not be had
};

// Resolves the store text in options (see resolveDatabase) and makes the logger's store and the line;
// what cannot be had is told on standard error, with the exit code in failure.
StationStart startStation(Options *options);

} // namespace quorvane

#include "StationStart.h"

#include "ConsoleLine.h"
#include "ExitCodes.h"
#include "SimulatorStart.h"
#include "StationStores.h"

namespace quorvane {

StationStart startStation(Options *options)
{
    StationStart start;
    Result<std::unique_ptr<MeasurementStore>> store = loggingStore(options);
    if (!store) {
        writeLine(stderr, store.error());
        start.failure = kExitBadArguments;
        return start;
    }
    start.store = std::move(store).value();
    start.device = options->port;
    if (!options->simulate)
        return start;
    Result<std::unique_ptr<sim::SiteSimulator>> simulator = startSimulator(options, &start.device);
    if (!simulator) {
        writeLine(stderr, simulator.error());
        start.failure = kExitFailure;
        return start;
    }
    start.simulator = std::move(simulator).value();
    return start;
}

} // namespace quorvane

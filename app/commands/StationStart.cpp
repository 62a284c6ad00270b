#include "StationStart.h"

#include "ExitCodes.h"
#include "SimulatorStart.h"
#include "StationStores.h"

namespace quorvane {

StationStart startStation(Options *options)
{
    StationStart start;
    start.store = loggingStore(options);
    if (!start.store) {
        start.failure = kExitBadArguments;
        return start;
    }
    start.device = options->port;
    if (options->simulate && !(start.simulator = startSimulator(options, &start.device)))
        start.failure = kExitFailure;
    return start;
}

} // namespace quorvane

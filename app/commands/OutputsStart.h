#pragma once

#include "EnergyFeed.h"
#include "HttpOutput.h"
#include "MeasurementStore.h"
#include "ModbusTcpOutput.h"
#include "MqttOutput.h"
#include "Options.h"
#include "SiteFeed.h"
#include "StationFeed.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace quorvane {

class AlarmMonitor;
class MeasurementLogger;
class SitePolling;
class Station;

// The outputs for the site's other systems, each on a thread of its own, and the feed they take
// the station's readings and rows from; nothing, not even the feed, when no output is on. Declared
// after the station and its logger, so the outputs end before them, and the feed after the outputs.
struct Outputs
{
    const AlarmMonitor *alarms = nullptr; // the station's alarms, given before the outputs start
    std::unique_ptr<StationFeed> feed;
    std::unique_ptr<SiteFeed> siteFeed; // every point of the site, the main window's three too
    // Today's and this month's energy of the meters, for the status page, /api/energy and MQTT.
    std::unique_ptr<EnergyFeed> energy;
    std::unique_ptr<MqttOutput> mqtt;
    std::unique_ptr<ModbusTcpOutput> modbusTcp;
    std::unique_ptr<HttpOutput> http;

    // The site's readings and its pollers' reports into the site's feed; nothing without one.
    void takeSite(SitePolling *polling);
    // The outputs' parts of the headless diagnostics line.
    std::vector<std::function<QString()>> diagnostics() const;
    // The site's further lines feed the site's feed; nothing when no output is on.
    void joinSite(SitePolling *polling) const;
    // What waits is sent within a bound; then the outputs end.
    void stop();
};

// Starts the outputs the command line asks for: 0, or the exit code once the reason is told.
int startOutputs(const Options &options, Station *station, MeasurementLogger *logger,
                 const StoreFactory &historyStore, Outputs *outputs);

} // namespace quorvane

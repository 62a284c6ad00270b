#include "OutputsStart.h"

#include "ConsoleLine.h"
#include "ExitCodes.h"
#include "MeasurementLogger.h"
#include "SiteDevices.h"
#include "SitePolling.h"
#include "Station.h"

#include <QDateTime>
#include <QObject>

#include <cstdio>
#include <optional>

namespace quorvane {

std::vector<std::function<QString()>> Outputs::diagnostics() const
{
    std::vector<std::function<QString()>> parts;
    if (mqtt)
        parts.push_back([output = mqtt.get()] { return output->diagnosticsLine(); });
    return parts;
}

void Outputs::joinSite(SitePolling *polling) const
{
    if (!siteFeed)
        return;
    QObject::connect(polling, &SitePolling::readingsTaken, siteFeed.get(), &SiteFeed::takeReadings);
    QObject::connect(polling, &SitePolling::deviceChanged, siteFeed.get(), &SiteFeed::takeDevice);
}

void Outputs::stop()
{
    if (mqtt)
        mqtt->stop();
    if (energy)
        energy->stop();
}

int startOutputs(const Options &options, Station *station, MeasurementLogger *logger,
                 const StoreFactory &historyStore, Outputs *outputs)
{
    const bool any = options.mqtt || options.modbusTcpPort != 0 || options.httpPort != 0;
    if (!any)
        return 0;
    std::optional<MqttSettings> mqtt;
    if (options.mqtt) {
        mqtt = MqttSettings{*options.mqtt, {}, options.mqttCaFile};
        const Result<QByteArray> password = readMqttPassword(options.mqttPasswordFile);
        if (!password) {
            writeLine(stderr, password.error());
            return kExitBadArguments;
        }
        mqtt->password = *password;
        if (!mqtt->password.isEmpty() && mqtt->address.user.isEmpty())
            writeLine(stderr,
                      QString("%1 is not used: the --mqtt address names no user").arg(kMqttPasswordVariable));
    }
    outputs->feed = std::make_unique<StationFeed>(station, logger);
    const Site &site = options.config.site;
    outputs->siteFeed = std::make_unique<SiteFeed>(site, linePlanOf(options.config));
    SiteFeed *siteFeed = outputs->siteFeed.get();
    // With a site, the main window's readings reach the site's feed in the site's one stream
    // (joinSite); without one, straight from the station, as the same points.
    if (station && !site.configured) {
        QObject::connect(
            station, &Station::valueRead, siteFeed,
            [siteFeed](PolledDevice device, double value, const QDateTime &at) {
                siteFeed->takeReadings({Reading{legacyPointOf(device), at.toMSecsSinceEpoch(), value}});
            });
    }
    // The main window's devices as the station counts them, taken with the station's feed.
    QObject::connect(outputs->feed.get(), &StationFeed::refreshed, siteFeed,
                     [feed = outputs->feed.get(), siteFeed] {
                         const FeedSnapshot taken = feed->snapshot();
                         for (const PolledDevice device : kPolledDevices)
                             siteFeed->takeLegacyDevice(device, taken.counters(device));
                     });
    // One computation of the meters' energy for every output, on a connection of its own.
    if (mqtt || options.httpPort != 0)
        outputs->energy = std::make_unique<EnergyFeed>(site, historyStore);
    if (mqtt)
        outputs->mqtt = std::make_unique<MqttOutput>(outputs->feed.get(), std::move(*mqtt), siteFeed,
                                                     outputs->energy.get(), outputs->alarms);
    const auto sayOnStandardError = [](const QString &line) {
        writeLine(stderr, QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss ") + line);
    };
    if (options.modbusTcpPort != 0) {
        modbustcp::PointMap map;
        map.site = siteFeed;
        map.points = site.registerMap; // none without a configured site
        outputs->modbusTcp =
            std::make_unique<ModbusTcpOutput>(outputs->feed.get(), options.modbusTcpHost,
                                              options.modbusTcpPort, modbustcp::ModbusTcpLimits{}, map);
        QObject::connect(outputs->modbusTcp.get(), &ModbusTcpOutput::said, sayOnStandardError);
        outputs->modbusTcp->start();
    }
    if (options.httpPort != 0) {
        outputs->http =
            std::make_unique<HttpOutput>(outputs->feed.get(), historyStore, HttpLimits{},
                                         outputs->siteFeed.get(), outputs->energy.get(), outputs->alarms);
        if (Status started = outputs->http->start(options.httpHost, options.httpPort); !started) {
            writeLine(stderr, started.error());
            return kExitFailure;
        }
    }
    return 0;
}

} // namespace quorvane

#include "SiteStart.h"

#include "MeasurementLogger.h"
#include "SiteDevices.h"
#include "Station.h"

#include <QLoggingCategory>

namespace quorvane {

namespace {
Q_LOGGING_CATEGORY(lcSite, "quorvane.site", QtInfoMsg)
} // namespace

QStringList waitsCutOnTheFirstLine(const Site &site)
{
    QStringList devices;
    for (const SiteMeter &meter : site.meters) {
        if (meter.line == kFirstLineName && meter.timeoutMs > FirstLineSite::kLongestWaitMs)
            devices << "[meter." + meter.name + "]";
    }
    for (const SiteModbusDevice &device : site.modbus) {
        if (device.line == kFirstLineName && device.timeoutMs > FirstLineSite::kLongestWaitMs)
            devices << "[modbus." + device.name + "]";
    }
    return devices;
}

void reportReadingTrouble(MeasurementLogger *logger)
{
    QObject::connect(logger, &MeasurementLogger::readingsFailed, logger,
                     [](const QString &where, const QString &why) {
                         qCWarning(lcSite).noquote()
                             << QString("table reading of %1 refuses readings (%2); they wait in their spool")
                                    .arg(where, why);
                     });
    QObject::connect(logger, &MeasurementLogger::readingsRecovered, logger,
                     [] { qCInfo(lcSite).noquote() << "table reading takes readings again"; });
    QObject::connect(logger, &MeasurementLogger::readingsGivenUp, logger,
                     [](qint64 total) {
                         qCWarning(lcSite).noquote()
                             << QString("%1 readings given up so far: their queue was full").arg(total);
                     });
    QObject::connect(
        logger, &MeasurementLogger::readingSpoolFailed, logger, [](const QString &spool, const QString &why) {
            qCWarning(lcSite).noquote()
                << QString("the readings' spool %1 cannot be written (%2); readings wait in memory only")
                       .arg(spool, why);
        });
}

void joinMainWindowPoints(const Site &site, Station *station, SitePolling *polling)
{
    if (!site.configured)
        return;
    QObject::connect(
        station, &Station::valueRead, polling,
        [polling](PolledDevice device, double value, const QDateTime &at) {
            polling->joinReadings({Reading{legacyPointOf(device), at.toMSecsSinceEpoch(), value}});
        });
}

Status startSitePolling(const Site &site, Station *station, SitePolling *polling,
                        const SitePolling::PortOf &portOf)
{
    Result<std::vector<std::unique_ptr<LineDevice>>> firstLine = lineDevicesOf(site, kFirstLineName);
    if (!firstLine)
        return firstLine.failure();
    if (!firstLine->empty()) {
        SiteLine line;
        for (const SiteLine &each : site.lines) {
            if (each.name == kFirstLineName)
                line = each;
        }
        if (const Status shared = station->shareLine(line.gapMs, line.echo, std::move(*firstLine)); !shared)
            return shared;
        FirstLineSite *devices = station->siteDevices();
        QObject::connect(devices, &FirstLineSite::readingsTaken, polling, &SitePolling::joinReadings);
        QObject::connect(devices, &FirstLineSite::deviceChanged, polling,
                         [polling](int device, DeviceHealth health, const PolledCounts &counts) {
                             polling->joinDeviceChange(kFirstLineName, device, health, counts);
                         });
        if (const QStringList cut = waitsCutOnTheFirstLine(site); !cut.isEmpty())
            qCInfo(lcSite).noquote()
                << QString("%1 on the first line: a reply is waited for at most %2 ms there, between "
                           "the requests of the main window's devices; give a slow device a line of "
                           "its own with line=")
                       .arg(cut.join(", "))
                       .arg(FirstLineSite::kLongestWaitMs);
    }
    return polling->start(
        site, portOf ? portOf : [](const SiteLine &line) { return line.port; });
}

} // namespace quorvane

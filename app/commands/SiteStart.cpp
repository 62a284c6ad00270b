#include "SiteStart.h"

#include "MeasurementLogger.h"
#include "SiteDevices.h"
#include "Station.h"

#include <QLoggingCategory>

namespace quorvane {

namespace {
Q_LOGGING_CATEGORY(lcSite, "quorvane.site", QtInfoMsg)
} // namespace

QStringList devicesOnTheFirstLine(const Site &site)
{
    QStringList devices;
    for (const SiteMeter &meter : site.meters) {
        if (meter.line == kFirstLineName)
            devices << "[meter." + meter.name + "]";
    }
    for (const SiteModbusDevice &device : site.modbus) {
        if (device.line == kFirstLineName)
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

Status startSitePolling(const Site &site, SitePolling *polling, const SitePolling::PortOf &portOf)
{
    if (const QStringList waiting = devicesOnTheFirstLine(site); !waiting.isEmpty())
        qCWarning(lcSite).noquote()
            << QString("%1 on the first line: not asked yet, as the main window's walk has "
                       "that line to itself; give them a line of their own with line=")
                   .arg(waiting.join(", "));
    return polling->start(
        site, portOf ? portOf : [](const SiteLine &line) { return line.port; });
}

} // namespace quorvane

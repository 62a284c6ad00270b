#include "SiteStart.h"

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

Status startSitePolling(const Site &site, SitePolling *polling, const SitePolling::PortOf &portOf)
{
    if (const QStringList waiting = devicesOnTheFirstLine(site); !waiting.isEmpty())
        qCWarning(lcSite).noquote() << QString("%1 on the first line: not asked yet, as the main window's walk has "
                                               "that line to itself; give them a line of their own with line=")
                                           .arg(waiting.join(", "));
    return polling->start(site, portOf ? portOf : [](const SiteLine &line) { return line.port; });
}

} // namespace quorvane

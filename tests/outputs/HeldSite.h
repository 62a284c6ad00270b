#pragma once

// A site's simulated devices in the test's own process, their values held still so that what a
// client of the station reads is known, and the site file the station is started with, its PORT
// replaced by the simulated further line "east".

#include "Result.h"
#include "SiteSimulator.h"
#include "StationConfig.h"

#include <QFile>

#include <memory>

namespace quorvane::test {

inline Result<std::unique_ptr<sim::SiteSimulator>> startHeldSite(const QByteArray &site, const QString &file)
{
    const auto config = parseStationConfig(QStringLiteral("site.ini"), site);
    if (!config)
        return config.failure();
    auto made = sim::SiteSimulator::create(config->site);
    if (!made)
        return made.failure();
    std::unique_ptr<sim::SiteSimulator> simulator = std::move(made).value();
    if (const Status started = simulator->start(); !started)
        return started.failure();
    simulator->setMoving(false);
    if (!simulator->setValue("M01.energy", 1234.5) || !simulator->setValue("M01.voltage_a", 231.5) ||
        !simulator->setValue("T1.temperature", 21.5))
        return fail(QStringLiteral("the simulator does not hold the site's points"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(QByteArray(site).replace("PORT", simulator->devicePath("east").toUtf8())) < 0)
        return fail(QStringLiteral("cannot write ") + file);
    return simulator;
}

} // namespace quorvane::test

#include "SimulatorStart.h"

#include "ConsoleLine.h"
#include "StationConfig.h"

#include <algorithm>

#include <cstdio>

namespace quorvane {

namespace {

// The simulated bus as the real line the configuration describes: each meter at its address (the
// built-in ones where none is set, so meters asked by broadcast collide as on a real pair) in its
// protocol, the module at its slave and register.
sim::SiteLayout siteOf(const LinePlan &plan)
{
    const auto meter = [](const PlannedMeter &planned, const char *builtIn) {
        sim::SiteMeter out;
        out.address = planned.address ? planned.address->wireBytes()
                                      : MeterAddress::fromDigits(QString::fromLatin1(builtIn))->wireBytes();
        out.protocol = planned.protocol == MeterProtocol::Dlt645_2007 ? sim::MeterProtocol::Dlt2007
                                                                      : sim::MeterProtocol::Dlt1997;
        return out;
    };
    sim::SiteLayout site;
    site.meters = {meter(plan.smartMeter, "000000000001"), meter(plan.digitalMeter, "000000000002")};
    site.slave = plan.moduleSlave;
    site.firstRegister = plan.moduleRegister;
    return site;
}

} // namespace

Result<std::unique_ptr<sim::SiteSimulator>> startSimulator(Options *options, QString *device)
{
    Result<std::unique_ptr<sim::SiteSimulator>> made = sim::SiteSimulator::create(options->config.site);
    if (!made)
        return fail("Cannot start the simulated bus: " + made.error());
    std::unique_ptr<sim::SiteSimulator> simulator = std::move(*made);
    sim::BusSimulator &first = simulator->firstLine();
    const LinePlan plan = linePlanOf(options->config);
    if (options->simulateSite || plan != LinePlan{}) {
        const sim::SiteLayout site = siteOf(plan);
        first.setSiteLayout(site);
        for (int i = 0; i < site.meters.size(); ++i) {
            const PlannedMeter &planned = i == 0 ? plan.smartMeter : plan.digitalMeter;
            QByteArray digits = site.meters[i].address;
            std::reverse(digits.begin(), digits.end());
            writeLine(stderr, QString("Simulated site: %1 meter at %2 (%3)%4")
                                  .arg(i == 0 ? "smart" : "digital", QString::fromLatin1(digits.toHex()),
                                       protocolName(planned.protocol),
                                       planned.address ? "" : ", asked by the broadcast read"));
        }
    }
    if (const Status started = simulator->start(); !started)
        return fail("Cannot start the simulated bus: " + started.error());
    simulator->setMoving(true);
    *device = first.devicePath();
    // The further lines of the site are simulated too: their ports become the simulated ones.
    for (SiteLine &line : options->config.site.lines) {
        if (line.name == kFirstLineName)
            continue;
        line.port = simulator->devicePath(line.name);
        writeLine(stderr, QString("Simulated line %1 at %2").arg(line.name, line.port));
    }
    return simulator;
}

} // namespace quorvane

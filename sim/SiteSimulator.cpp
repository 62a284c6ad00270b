#include "SiteSimulator.h"

namespace quorvane::sim {

Result<std::unique_ptr<SiteSimulator>> SiteSimulator::create(const Site &site)
{
    std::unique_ptr<SiteSimulator> simulator(new SiteSimulator);
    QStringList names{kFirstLineName};
    for (const SiteLine &line : site.lines) {
        if (!names.contains(line.name))
            names << line.name;
    }
    for (const QString &name : std::as_const(names)) {
        Line line;
        line.name = name;
        line.bus = std::make_unique<BusSimulator>();
        line.bus->setLegacyDevices(name == kFirstLineName);
        if (const SiteLine *configured = site.lineNamed(name))
            line.bus->setEcho(configured->echo);
        Result<SiteLineDevices> devices = SiteLineDevices::forLine(site, name, SiteLineDevices::Clock::now());
        if (!devices)
            return devices.failure();
        line.devices = devices->deviceNames();
        line.bus->setSiteDevices(std::move(*devices));
        simulator->m_lines.push_back(std::move(line));
    }
    return simulator;
}

SiteSimulator::~SiteSimulator()
{
    stop();
}

Status SiteSimulator::start()
{
    for (Line &line : m_lines) {
        if (Status started = line.bus->start(); !started) {
            stop();
            return fail(QStringLiteral("line %1: %2").arg(line.name, started.error()));
        }
    }
    return {};
}

void SiteSimulator::stop()
{
    for (Line &line : m_lines)
        line.bus->stop();
}

QStringList SiteSimulator::lineNames() const
{
    QStringList names;
    for (const Line &line : m_lines)
        names << line.name;
    return names;
}

QString SiteSimulator::devicePath(const QString &name) const
{
    for (const Line &line : m_lines) {
        if (line.name == name)
            return line.bus->devicePath();
    }
    return {};
}

QStringList SiteSimulator::deviceNames() const
{
    QStringList names;
    for (const Line &line : m_lines)
        names << line.devices;
    return names;
}

QStringList SiteSimulator::pointNames() const
{
    QStringList names;
    for (const Line &line : m_lines)
        line.bus->withSiteDevices([&](SiteLineDevices &devices) { names << devices.pointNames(); });
    return names;
}

bool SiteSimulator::hasDevice(const QString &device) const
{
    return !lineOf(device).isEmpty();
}

QString SiteSimulator::lineOf(const QString &device) const
{
    for (const Line &line : m_lines) {
        if (line.devices.contains(device))
            return line.name;
    }
    return {};
}

template <typename F> bool SiteSimulator::onDevice(const QString &device, F &&f) const
{
    for (const Line &line : m_lines) {
        if (!line.devices.contains(device))
            continue;
        line.bus->withSiteDevices([&](SiteLineDevices &devices) { f(devices, devices.indexOf(device)); });
        return true;
    }
    return false;
}

template <typename F> bool SiteSimulator::onPoint(const QString &point, F &&f) const
{
    const QString device = point.section(QLatin1Char('.'), 0, 0);
    return onDevice(device, [&](SiteLineDevices &devices, int) { f(devices); });
}

bool SiteSimulator::setSilent(const QString &device, bool silent)
{
    return onDevice(device, [&](SiteLineDevices &devices, int at) { devices.setSilent(at, silent); });
}

bool SiteSimulator::setGarbling(const QString &device, bool garbling)
{
    return onDevice(device, [&](SiteLineDevices &devices, int at) { devices.setGarbling(at, garbling); });
}

bool SiteSimulator::setLatency(const QString &device, std::chrono::milliseconds latency)
{
    return onDevice(device, [&](SiteLineDevices &devices, int at) { devices.setLatency(at, latency); });
}

std::optional<std::chrono::milliseconds> SiteSimulator::latency(const QString &device) const
{
    std::optional<std::chrono::milliseconds> out;
    onDevice(device, [&](SiteLineDevices &devices, int at) { out = devices.latency(at); });
    return out;
}

std::optional<DeviceCounters> SiteSimulator::counters(const QString &device) const
{
    std::optional<DeviceCounters> out;
    onDevice(device, [&](SiteLineDevices &devices, int at) { out = devices.counters(at); });
    return out;
}

void SiteSimulator::setMoving(bool moving)
{
    for (Line &line : m_lines)
        line.bus->setMoving(moving);
}

bool SiteSimulator::setValue(const QString &point, double value)
{
    bool set = false;
    onPoint(point, [&](SiteLineDevices &devices) { set = devices.setValue(point, value); });
    return set;
}

std::optional<SiteSimulator::Sent> SiteSimulator::lastSent(const QString &point) const
{
    std::optional<Sent> out;
    onPoint(point, [&](SiteLineDevices &devices) { out = devices.lastSent(point); });
    return out;
}

QList<SiteSimulator::Sent> SiteSimulator::sent(const QString &point) const
{
    QList<Sent> out;
    onPoint(point, [&](SiteLineDevices &devices) { out = devices.sent(point); });
    return out;
}

} // namespace quorvane::sim

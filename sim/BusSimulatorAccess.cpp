#include "BusSimulatorPrivate.h"

// The public face's settings, faults and counters: each one call on the devices under their lock,
// or one command to the bus thread.

namespace quorvane::sim {

void BusSimulator::setSmartMeterHundredths(qint64 hundredthsKwh)
{
    m_d->withDevices([&](auto &devices) { return devices.setSmartMeterHundredths(hundredthsKwh); });
}

void BusSimulator::setDigitalMeterHundredths(qint64 hundredthsKwh)
{
    m_d->withDevices([&](auto &devices) { return devices.setDigitalMeterHundredths(hundredthsKwh); });
}

void BusSimulator::setTemperatureTenths(qint16 tenthsC)
{
    m_d->withDevices([&](auto &devices) { return devices.setTemperatureTenths(tenthsC); });
}

qint64 BusSimulator::smartMeterHundredths() const
{
    return m_d->withDevices([&](auto &devices) { return devices.smartMeterHundredths(); });
}

qint64 BusSimulator::digitalMeterHundredths() const
{
    return m_d->withDevices([&](auto &devices) { return devices.digitalMeterHundredths(); });
}

qint16 BusSimulator::temperatureTenths() const
{
    return m_d->withDevices([&](auto &devices) { return devices.temperatureTenths(); });
}

void BusSimulator::setMoving(bool moving)
{
    m_d->withDevices([&](auto &devices) {
        m_d->site.setMoving(moving, Clock::now());
        return devices.setMoving(moving, Clock::now());
    });
}

bool BusSimulator::isMoving() const
{
    return m_d->withDevices([&](auto &devices) { return devices.isMoving(); });
}

void BusSimulator::setMeterPreamble(Device meter, int count)
{
    m_d->withDevices([&](auto &devices) { return devices.setMeterPreamble(meter, count); });
}

void BusSimulator::setSiteDevices(SiteLineDevices siteDevices)
{
    m_d->withDevices([&](auto &) { m_d->site = std::move(siteDevices); });
}

void BusSimulator::withSiteDevices(const std::function<void(SiteLineDevices &)> &f)
{
    m_d->withDevices([&](auto &) { f(m_d->site); });
}

void BusSimulator::setEcho(bool echo)
{
    m_d->runCommand(Command::Echo, echo ? QByteArray("1") : QByteArray());
}

void BusSimulator::setLegacyDevices(bool present)
{
    m_d->withDevices([&](auto &) { m_d->legacy = present; });
}

void BusSimulator::setSilent(Device device, bool silent)
{
    m_d->withDevices([&](auto &devices) { return devices.setSilent(device, silent); });
}

bool BusSimulator::isSilent(Device device) const
{
    return m_d->withDevices([&](auto &devices) { return devices.isSilent(device); });
}

void BusSimulator::setSiteLayout(const std::optional<SiteLayout> &layout)
{
    m_d->withDevices([&](auto &devices) { return devices.setSiteLayout(layout); });
}

std::optional<SiteLayout> BusSimulator::siteLayout() const
{
    return m_d->withDevices([&](auto &devices) { return devices.siteLayout(); });
}

void BusSimulator::corruptNextReply(Device device)
{
    m_d->withDevices([&](auto &devices) { return devices.corruptNextReply(device); });
}

void BusSimulator::truncateNextReply(Device device)
{
    m_d->withDevices([&](auto &devices) { return devices.truncateNextReply(device); });
}

void BusSimulator::injectNoise(const QByteArray &bytes)
{
    m_d->runCommand(Command::Noise, bytes);
}

void BusSimulator::hangUp()
{
    m_d->runCommand(Command::HangUp);
}

Status BusSimulator::reconnect()
{
    {
        std::lock_guard lock(m_d->mutex);
        if (m_d->linkPath.isEmpty())
            return fail(QStringLiteral("the simulator was never started"));
    }
    return m_d->runCommand(Command::Reconnect)->status;
}

bool BusSimulator::isConnected() const
{
    std::lock_guard lock(m_d->mutex);
    return !m_d->slavePath.isEmpty();
}

DeviceCounters BusSimulator::counters(Device device) const
{
    return m_d->withDevices([&](auto &devices) { return devices.counters(device); });
}

int BusSimulator::unrecognisedRequests() const
{
    return m_d->withDevices([&](auto &devices) { return devices.unrecognisedRequests(); });
}

void BusSimulator::resetCounters()
{
    m_d->withDevices([&](auto &devices) { return devices.resetCounters(); });
}

} // namespace quorvane::sim

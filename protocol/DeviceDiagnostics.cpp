#include "DeviceDiagnostics.h"

#include <QStringList>

namespace quorvane {

void DeviceDiagnostics::requestSent(PolledDevice device, const QDateTime &at)
{
    Q_UNUSED(at);
    Entry &e = entry(device);
    // A new request ends the slot of the device's request before it, if nothing else did.
    endSlot(e);
    ++e.counters.requestsSent;
    e.awaiting = true;
}

void DeviceDiagnostics::goodReply(PolledDevice device, const QDateTime &at)
{
    Entry &e = entry(device);
    e.counters.lastGoodReply = at;
    if (!e.awaiting)
        return;
    ++e.counters.goodReplies;
    e.awaiting = false;
}

void DeviceDiagnostics::badFrame(PolledDevice device)
{
    // A damaged frame answers nothing: the slot stays open and may still get its reply.
    Entry &e = entry(device);
    if (e.awaiting)
        e.damaged = true;
}

void DeviceDiagnostics::errorReply(PolledDevice device)
{
    Entry &e = entry(device);
    if (!e.awaiting)
        return;
    ++e.counters.errorReplies;
    e.awaiting = false;
}

void DeviceDiagnostics::slotEnded(PolledDevice device)
{
    endSlot(entry(device));
}

void DeviceDiagnostics::endSlot(Entry &e)
{
    if (e.awaiting)
        ++(e.damaged ? e.counters.badFrames : e.counters.missingReplies);
    e.awaiting = false;
    e.damaged = false;
}

const DeviceCounters &DeviceDiagnostics::counters(PolledDevice device) const
{
    return entry(device).counters;
}

bool DeviceDiagnostics::awaiting(PolledDevice device) const
{
    return entry(device).awaiting;
}

QString DeviceDiagnostics::summaryLine() const
{
    QStringList parts;
    for (const PolledDevice device : kPolledDevices) {
        const DeviceCounters &c = counters(device);
        const QString last = c.lastGoodReply.isValid()
                                 ? c.lastGoodReply.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                 : QStringLiteral("never");
        parts << QStringLiteral("%1: sent %2, good %3, bad %4, error %5, missing %6, last good %7")
                     .arg(polledDeviceName(device))
                     .arg(c.requestsSent)
                     .arg(c.goodReplies)
                     .arg(c.badFrames)
                     .arg(c.errorReplies)
                     .arg(c.missingReplies)
                     .arg(last);
    }
    return QStringLiteral("diagnostics ") + parts.join(QStringLiteral("; "));
}

QString polledDeviceName(PolledDevice device)
{
    switch (device) {
    case PolledDevice::SmartMeter:
        return QStringLiteral("smart meter");
    case PolledDevice::DigitalMeter:
        return QStringLiteral("digital meter");
    case PolledDevice::TemperatureModule:
        return QStringLiteral("temperature module");
    }
    return {};
}

} // namespace quorvane

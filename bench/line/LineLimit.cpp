#include "LineLimit.h"

#include "SiteDevices.h"
#include "SiteLineDevices.h"

namespace quorvane::bench {

namespace {

// "1200,e,8,1": a start bit, the data bits, a parity bit unless "n", the stop bits. Read here from
// the station's own settings text rather than from the simulator, whose pacing is what is checked.
struct WireSettings
{
    int baud = 0;
    int bitsPerCharacter = 0;
    sim::LineSettings seen;
};

WireSettings wireSettingsOf(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    WireSettings wire;
    wire.baud = parts.value(0).toInt();
    const bool parity = parts.value(1) != QLatin1String("n");
    wire.bitsPerCharacter = 1 + parts.value(2).toInt() + (parity ? 1 : 0) + parts.value(3).toInt();
    wire.seen = sim::settingsSeenAt(wire.baud);
    return wire;
}

} // namespace

Result<QList<PollOnLine>> pollsOnLine(const Site &site, const QString &line, int latencyMs)
{
    Result<std::vector<std::unique_ptr<LineDevice>>> devices = lineDevicesOf(site, line);
    if (!devices)
        return devices.failure();
    Result<sim::SiteLineDevices> far =
        sim::SiteLineDevices::forLine(site, line, sim::SiteLineDevices::Clock::now());
    if (!far)
        return far.failure();
    const SiteLine *lineSettings = site.lineNamed(line);
    const int gapMs = lineSettings ? lineSettings->gapMs : SiteLine::kDefaultGapMs;
    QList<PollOnLine> polls;
    for (const std::unique_ptr<LineDevice> &device : *devices) {
        const WireSettings wire = wireSettingsOf(device->lineSettings());
        if (wire.baud <= 0)
            return fail(QStringLiteral("%1: line settings %2").arg(device->name(), device->lineSettings()));
        PollOnLine poll;
        poll.device = device->name();
        const int index = far->indexOf(device->name());
        double bytesMs = 0;
        for (const QByteArray &request : device->requests()) {
            const QList<int> heard = far->hear(request, far->seenAt(wire.seen));
            if (!heard.contains(index))
                return fail(QStringLiteral("%1: the simulator does not take its request").arg(poll.device));
            const auto reply =
                far->answer(index, request, far->seenAt(wire.seen), sim::SiteLineDevices::Clock::now());
            if (!reply)
                return fail(QStringLiteral("%1: the simulator does not answer its request").arg(poll.device));
            poll.points += int(reply->values.size());
            ++poll.requests;
            poll.requestBytes += request.size();
            poll.replyBytes += reply->bytes.size();
            bytesMs +=
                double(request.size() + reply->bytes.size()) * wire.bitsPerCharacter * 1000.0 / wire.baud;
        }
        poll.lineMs = bytesMs + double(poll.requests) * (latencyMs + gapMs);
        polls << poll;
    }
    return polls;
}

double roundMs(const QList<PollOnLine> &polls)
{
    double total = 0;
    for (const PollOnLine &poll : polls)
        total += poll.lineMs;
    return total;
}

QString meterSections(const QString &line, const QString &prefix, int count, const QString &quantities)
{
    QString text;
    for (int i = 1; i <= count; ++i)
        text += QStringLiteral("[meter.%1%2]\nline=%3\naddress=00002027%4\nprotocol=dlt645-2007\nread=%5\n\n")
                    .arg(prefix)
                    .arg(i, 2, 10, QLatin1Char('0'))
                    .arg(line)
                    .arg(i, 4, 10, QLatin1Char('0'))
                    .arg(quantities);
    return text;
}

QString modbusSections(const QString &line, const QString &prefix, int count, int points)
{
    QString text;
    for (int i = 1; i <= count; ++i) {
        text += QStringLiteral("[modbus.%1%2]\nline=%3\nslave=%4\n")
                    .arg(prefix)
                    .arg(i, 2, 10, QLatin1Char('0'))
                    .arg(line)
                    .arg(i);
        for (int point = 0; point < points; ++point)
            text += QStringLiteral("point.r%1=holding %2 int16 0.1\n").arg(point).arg(100 + point);
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace quorvane::bench

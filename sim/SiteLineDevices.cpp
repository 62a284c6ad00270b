#include "SiteLineDevices.h"

#include "DeviceFrames.h"
#include "SimLog.h"
#include "SiteFrames.h"

#include <QRandomGenerator>

namespace quorvane::sim {

namespace {

constexpr int kModbusMaxRegisters = 125;
constexpr quint8 kModbusReadInputRegisters = 0x04;
// A meter writes FE wake-up bytes before its frame.
constexpr int kPreamble1997 = 2;
constexpr int kPreamble2007 = 4;

// "9600,n,8,1": the baud rate and the parity; 8 data bits and one stop bit on every line here.
LineSettings lineSettingsOf(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    LineSettings line;
    line.baud = parts.value(0).toInt();
    const QString parity = parts.value(1);
    line.parity = parity == QLatin1String("e")   ? Parity::Even
                  : parity == QLatin1String("o") ? Parity::Odd
                                                 : Parity::None;
    return line;
}

std::chrono::milliseconds drawnLatency(const QString &name)
{
    QRandomGenerator random(quint32(qHash(name, 0x1A7E)));
    const auto span = SiteLineDevices::kMostDefaultLatency - SiteLineDevices::kLeastDefaultLatency;
    return SiteLineDevices::kLeastDefaultLatency +
           std::chrono::milliseconds(random.bounded(int(span.count()) + 1));
}

// The nameplate's 12 digits as they travel, A0 (the last two digits) first.
QByteArray wireAddress(const QString &digits)
{
    const QByteArray plate = QByteArray::fromHex(digits.toLatin1());
    QByteArray wire;
    for (qsizetype i = plate.size() - 1; i >= 0; --i)
        wire.append(plate.at(i));
    return wire;
}

std::optional<DltFrame> dltFrameIn(const QByteArray &bytes)
{
    qsizetype start = 0;
    while (start < bytes.size() && bytes.at(start) == char(0xFE))
        ++start;
    if (start >= bytes.size() || bytes.at(start) != char(0x68))
        return std::nullopt;
    return parseDltFrame(bytes.mid(start));
}

quint32 identifierIn(const QByteArray &data, int size)
{
    quint32 identifier = 0;
    for (int i = 0; i < size; ++i)
        identifier |= quint32(quint8(data.at(i))) << (8 * i);
    return identifier;
}

// One bit of the last data byte flipped: the frame still looks whole, its check fails.
QByteArray garbled(QByteArray bytes)
{
    if (bytes.size() >= 3)
        bytes[bytes.size() - 3] = char(bytes.at(bytes.size() - 3) ^ 0x10);
    return bytes;
}

} // namespace

Result<SiteLineDevices> SiteLineDevices::forLine(const Site &site, const QString &line,
                                                 Clock::time_point start)
{
    SiteLineDevices devices;
    for (const quorvane::SiteMeter &meter : site.meters) {
        if (meter.line != line)
            continue;
        Entry entry;
        entry.name = meter.name;
        entry.meter = true;
        entry.address = wireAddress(meter.address);
        entry.edition2007 = meter.protocol == quorvane::MeterProtocol::Dlt645_2007;
        entry.line = lineSettingsOf(meter.lineSettings);
        entry.latency = drawnLatency(meter.name);
        const auto add = [&](const Result<SimMeterQuantity> &quantity) -> Status {
            if (!quantity)
                return fail(QStringLiteral("meter %1: %2").arg(meter.name, quantity.error()));
            const double highest = BcdValue{largestBcdCount(*quantity), false}.value(quantity->decimals);
            const QString point = meter.name + QLatin1Char('.') + quantity->name;
            entry.quantities.append(
                {*quantity, PointWalk(point, quantity->name, quantity->unit,
                                      quantity->signBit ? -highest : 0.0, highest, start)});
            return {};
        };
        for (const QString &name : meter.quantities) {
            if (Status added = add(namedQuantityOf(name, entry.edition2007)); !added)
                return added.failure();
        }
        for (const auto &[name, text] : meter.identifiers) {
            if (Status added = add(identifierQuantityOf(name, text, entry.edition2007)); !added)
                return added.failure();
        }
        devices.m_devices.append(std::move(entry));
    }
    for (const SiteModbusDevice &device : site.modbus) {
        if (device.line != line)
            continue;
        Entry entry;
        entry.name = device.name;
        entry.meter = false;
        entry.slave = device.slave;
        entry.line = lineSettingsOf(device.lineSettings);
        entry.latency = drawnLatency(device.name);
        for (const auto &[name, text] : device.points) {
            const Result<SimRegisterPoint> point = registerPointOf(name, text);
            if (!point)
                return fail(QStringLiteral("Modbus device %1: %2").arg(device.name, point.error()));
            entry.registers.append(
                {*point, PointWalk(device.name + QLatin1Char('.') + name, name, point->unit,
                                   qMin(registerPointLowest(*point), registerPointHighest(*point)),
                                   qMax(registerPointLowest(*point), registerPointHighest(*point)), start)});
        }
        devices.m_devices.append(std::move(entry));
    }
    for (const Entry &entry : std::as_const(devices.m_devices)) {
        for (const MeterPoint &one : entry.quantities)
            devices.m_sent.append({entry.name + QLatin1Char('.') + one.quantity.name, {}});
        for (const RegisterPoint &one : entry.registers)
            devices.m_sent.append({entry.name + QLatin1Char('.') + one.point.name, {}});
    }
    return devices;
}

LineSettings SiteLineDevices::seenAt(LineSettings seen) const
{
    std::optional<Parity> shared;
    for (const Entry &device : m_devices) {
        if (device.line.baud != seen.baud)
            continue;
        if (shared && *shared != device.line.parity)
            return seen;
        shared = device.line.parity;
    }
    if (shared)
        seen.parity = *shared;
    return seen;
}

QStringList SiteLineDevices::deviceNames() const
{
    QStringList names;
    for (const Entry &device : m_devices)
        names << device.name;
    return names;
}

QStringList SiteLineDevices::pointNames() const
{
    QStringList names;
    for (const SentLog &log : m_sent)
        names << log.point;
    return names;
}

int SiteLineDevices::indexOf(const QString &device) const
{
    for (qsizetype i = 0; i < m_devices.size(); ++i) {
        if (m_devices.at(i).name == device)
            return int(i);
    }
    return -1;
}

bool SiteLineDevices::meantFor(const Entry &device, const QByteArray &request) const
{
    if (!device.meter) {
        const auto modbus = parseModbusRequest(request);
        return modbus && modbus->slave == device.slave;
    }
    const auto frame = dltFrameIn(request);
    if (!frame)
        return false;
    const bool addressed = frame->address == device.address || frame->address == dltBroadcastAddress() ||
                           frame->address == dlt2007WildcardAddress();
    if (!addressed)
        return false;
    // Only a read of the meter's own edition: the other edition's control codes mean nothing to it.
    if (device.edition2007)
        return (frame->control == kDlt2007ControlRead && frame->data.size() >= 4) ||
               frame->control == kDlt2007ControlReadAddress;
    return frame->control == kDltControlRead && frame->data.size() == 2;
}

QList<int> SiteLineDevices::hear(const QByteArray &request, LineSettings settings, bool *addressed)
{
    QList<int> heard;
    bool anyone = false;
    for (qsizetype i = 0; i < m_devices.size(); ++i) {
        Entry &device = m_devices[i];
        if (!meantFor(device, request))
            continue;
        anyone = true;
        ++device.counters.requestsSeen;
        if (device.silent || settings != device.line) {
            ++device.counters.requestsDeclined;
            qCDebug(lcSim) << device.name << "lets it pass"
                           << (device.silent ? "(silenced)" : "(line settings)");
            continue;
        }
        heard.append(int(i));
    }
    if (addressed)
        *addressed = anyone;
    return heard;
}

std::optional<SiteLineDevices::Reply> SiteLineDevices::answer(int index, const QByteArray &request,
                                                              LineSettings settings, Clock::time_point now)
{
    Entry &device = m_devices[index];
    // The station may have switched the line while the device made its reply ready.
    if (device.silent || settings != device.line) {
        ++device.counters.requestsDeclined;
        qCDebug(lcSim) << device.name << "lets it pass before replying";
        return std::nullopt;
    }
    Reply reply = device.meter ? meterReply(device, request, now) : modbusReply(device, request, now);
    reply.device = index;
    reply.line = device.line;
    if (device.garbling) {
        reply.bytes = garbled(reply.bytes);
        reply.values.clear();
    }
    return reply;
}

SiteLineDevices::Reply SiteLineDevices::meterReply(Entry &device, const QByteArray &request,
                                                   Clock::time_point now)
{
    const DltFrame frame = *dltFrameIn(request);
    const int preamble = device.edition2007 ? kPreamble2007 : kPreamble1997;
    Reply reply;
    if (device.edition2007 && frame.control == kDlt2007ControlReadAddress) {
        reply.bytes = encodeMeterAddressReply(device.address, true, preamble);
        return reply;
    }
    const quint32 identifier = identifierIn(frame.data, device.edition2007 ? 4 : 2);
    if (!device.edition2007 && identifier == kDltIdentifierAddress) {
        reply.bytes = encodeMeterAddressReply(device.address, false, preamble);
        return reply;
    }
    for (MeterPoint &one : device.quantities) {
        if (one.quantity.identifier != identifier)
            continue;
        const BcdValue value = bcdValueOf(one.quantity, one.walk.valueAt(now));
        const QByteArray data =
            identifierField(identifier, device.edition2007) + bcdBytes(one.quantity, value);
        reply.bytes = encodeDltFrame(device.address,
                                     device.edition2007 ? kDlt2007ControlReadReply : kDltControlReadReply,
                                     data, preamble);
        reply.values.append(
            {device.name + QLatin1Char('.') + one.quantity.name, value.value(one.quantity.decimals)});
        return reply;
    }
    reply.bytes =
        encodeDltFrame(device.address, device.edition2007 ? kDlt2007ControlReadError : kDltControlReadError,
                       QByteArray(1, char(kDltErrorUnknownIdentifier)), preamble);
    return reply;
}

SiteLineDevices::Reply SiteLineDevices::modbusReply(Entry &device, const QByteArray &request,
                                                    Clock::time_point now)
{
    const ModbusRequest modbus = *parseModbusRequest(request);
    const quint8 slave = quint8(device.slave);
    Reply reply;
    if (modbus.function != kModbusReadHoldingRegisters && modbus.function != kModbusReadInputRegisters) {
        reply.bytes = encodeModbusException(modbus.function, kModbusIllegalFunction, slave);
        return reply;
    }
    if (modbus.count == 0 || modbus.count > kModbusMaxRegisters) {
        reply.bytes = encodeModbusException(modbus.function, kModbusIllegalDataValue, slave);
        return reply;
    }
    const bool input = modbus.function == kModbusReadInputRegisters;
    const int first = modbus.first;
    const int last = first + modbus.count - 1;
    QList<std::optional<quint16>> registers(modbus.count);
    for (RegisterPoint &one : device.registers) {
        const int pointFirst = one.point.first;
        const int pointLast = pointFirst + one.point.registerCount() - 1;
        if (one.point.input != input || pointLast < first || pointFirst > last)
            continue;
        const RegisterValue value = registerValueOf(one.point, one.walk.valueAt(now));
        for (int r = pointFirst; r <= pointLast; ++r) {
            if (r >= first && r <= last)
                registers[r - first] = value.registers.at(r - pointFirst);
        }
        if (pointFirst >= first && pointLast <= last)
            reply.values.append({device.name + QLatin1Char('.') + one.point.name, value.value});
    }
    QList<quint16> words;
    for (const auto &word : std::as_const(registers)) {
        if (!word) {
            // A register no point covers: the whole request is refused, as a device does.
            reply.values.clear();
            reply.bytes = encodeModbusException(modbus.function, kModbusIllegalDataAddress, slave);
            return reply;
        }
        words.append(*word);
    }
    reply.bytes = encodeRegisterReadReply(slave, modbus.function, words);
    return reply;
}

void SiteLineDevices::noteSent(const Reply &reply, qint64 startedMs, qint64 atMs, bool intact)
{
    ++m_devices[reply.device].counters.repliesSent;
    if (!intact)
        return;
    for (const auto &[point, value] : reply.values) {
        std::deque<Sent> &values = logOf(point).values;
        values.push_back({value, atMs, startedMs});
        while (qsizetype(values.size()) > kSentKept)
            values.pop_front();
    }
}

SiteLineDevices::SentLog &SiteLineDevices::logOf(const QString &point)
{
    for (SentLog &log : m_sent) {
        if (log.point == point)
            return log;
    }
    m_sent.append({point, {}});
    return m_sent.last();
}

void SiteLineDevices::setMoving(bool moving, Clock::time_point now)
{
    for (Entry &device : m_devices) {
        for (MeterPoint &one : device.quantities)
            one.walk.setMoving(moving, now);
        for (RegisterPoint &one : device.registers)
            one.walk.setMoving(moving, now);
    }
}

bool SiteLineDevices::setValue(const QString &point, double value)
{
    for (Entry &device : m_devices) {
        for (MeterPoint &one : device.quantities) {
            if (device.name + QLatin1Char('.') + one.quantity.name == point) {
                one.walk.setValue(value);
                return true;
            }
        }
        for (RegisterPoint &one : device.registers) {
            if (device.name + QLatin1Char('.') + one.point.name == point) {
                one.walk.setValue(value);
                return true;
            }
        }
    }
    return false;
}

std::optional<SiteLineDevices::Sent> SiteLineDevices::lastSent(const QString &point) const
{
    for (const SentLog &log : m_sent) {
        if (log.point == point && !log.values.empty())
            return log.values.back();
    }
    return std::nullopt;
}

QList<SiteLineDevices::Sent> SiteLineDevices::sent(const QString &point) const
{
    for (const SentLog &log : m_sent) {
        if (log.point == point)
            return QList<Sent>(log.values.begin(), log.values.end());
    }
    return {};
}

} // namespace quorvane::sim

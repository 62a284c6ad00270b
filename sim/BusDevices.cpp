#include "BusDevices.h"

#include "DeviceFrames.h"
#include "SimLog.h"

namespace quorvane::sim {

namespace {

using std::chrono::milliseconds;

// Movement: energies step one hundredth of a kWh at a time, the temperature one tenth of a degree,
// back and forth between 24.0 and 27.0 °C, so it crosses 25.6 °C about every minute.
constexpr milliseconds kSmartMeterStep{700};
constexpr milliseconds kDigitalMeterStep{1100};
constexpr milliseconds kTemperatureStep{1000};
constexpr qint16 kTemperatureLow = 240;
constexpr qint16 kTemperatureHigh = 270;
// One full sweep down and up; more steps than this after a long pause change nothing new.
constexpr qint64 kTemperatureSweep = 2 * (kTemperatureHigh - kTemperatureLow);

// A read addressed to the meter (its own address or the broadcast): of the total energy, or of an
// identifier the meter does not keep, which it answers with an error reply.
std::optional<BusDevices::Request> classifyMeterRequest(const QByteArray &bytes, const QByteArray &address)
{
    if (isMeterReadRequest(bytes, address))
        return BusDevices::Request::ReadEnergy;
    qsizetype start = 0;
    while (start < bytes.size() && bytes.at(start) == char(0xFE))
        ++start;
    const auto frame = parseDltFrame(bytes.mid(start));
    if (!frame || bytes.at(start) != char(0x68))
        return std::nullopt;
    const bool addressed = frame->address == address || frame->address == dltBroadcastAddress();
    if (addressed && frame->control == kDltControlRead)
        return BusDevices::Request::OtherRead;
    return std::nullopt;
}

// What the module answers to a request for slave 3 of the fixed eight-byte shape: the registers
// asked for when they lie within 0035h..0036h, an exception otherwise.
QByteArray moduleReply(const ModbusRequest &request, qint16 tenths, quint16 secondRegister, quint8 slave,
                       int firstRegister)
{
    if (request.function != kModbusReadHoldingRegisters)
        return encodeModbusException(request.function, kModbusIllegalFunction, slave);
    if (request.count == 0 || request.count > 125)
        return encodeModbusException(request.function, kModbusIllegalDataValue, slave);
    const int last = int(request.first) + int(request.count) - 1;
    if (request.first < firstRegister || last > firstRegister + 1)
        return encodeModbusException(request.function, kModbusIllegalDataAddress, slave);
    const quint16 registers[2] = {static_cast<quint16>(tenths), secondRegister};
    QList<quint16> values;
    for (int r = request.first; r <= last; ++r)
        values.append(registers[r - firstRegister]);
    return encodeRegistersReply(slave, values);
}

QByteArray identifierBytes(quint32 identifier, int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char((identifier >> (8 * i)) & 0xFF));
    return bytes;
}

// Flips one bit of a value byte, so that only the checksum or CRC gives the fault away.
QByteArray corrupted(QByteArray reply, Device device, int preamble)
{
    qsizetype at = 0;
    char mask = 0;
    if (device == Device::TemperatureModule) {
        at = reply.size() >= 7 ? 4 : 2; // low byte of the temperature register, or the exception code
        mask = 0x04;
    } else {
        const int length = static_cast<quint8>(reply.at(preamble + 9));
        at = preamble + 10 + (length >= 4 ? 3 : 0); // second energy byte, or the error word
        mask = 0x10;
    }
    if (at < reply.size())
        reply[at] = char(reply.at(at) ^ mask);
    return reply;
}

} // namespace

QByteArray BusDevices::meterAddress(Device meter)
{
    return QByteArray::fromHex(meter == Device::SmartMeter ? "341200002320" : "785600002320");
}

LineSettings BusDevices::lineOf(Device device)
{
    return device == Device::TemperatureModule ? kModuleLine : kMeterLine;
}

const char *BusDevices::nameOf(Device device)
{
    switch (device) {
    case Device::SmartMeter:
        return "smart meter";
    case Device::DigitalMeter:
        return "digital meter";
    case Device::TemperatureModule:
        return "temperature module";
    }
    return "?";
}

BusDevices::BusDevices(Clock::time_point start)
    : m_smartSince(start)
    , m_digitalSince(start)
    , m_temperatureSince(start)
{}

QList<BusDevices::Heard> BusDevices::hear(const QByteArray &request, LineSettings settings)
{
    QList<Heard> heard;
    bool addressed = false;
    auto consider = [&](Device device, Request kind) {
        addressed = true;
        State &state = m_devices[index(device)];
        ++state.counters.requestsSeen;
        if (state.silent || settings != lineOf(device)) {
            ++state.counters.requestsDeclined;
            qCDebug(lcSim) << nameOf(device) << "lets it pass"
                           << (state.silent ? "(silenced)" : "(line settings)");
            return;
        }
        heard.append({device, kind});
    };
    for (const Device meter : {Device::SmartMeter, Device::DigitalMeter}) {
        if (!m_site) {
            if (const auto kind = classifyMeterRequest(request, meterAddress(meter)))
                consider(meter, *kind);
        } else if (const SiteMeter *site = siteMeter(meter)) {
            if (const auto kind = classifySiteRequest(request, *site))
                consider(meter, *kind);
        }
    }
    const auto modbus = parseModbusRequest(request);
    const int slave = m_site ? m_site->slave : kTemperatureSlave;
    if (modbus && modbus->slave == slave)
        consider(Device::TemperatureModule, Request::Modbus);
    if (!addressed)
        ++m_unrecognised;
    return heard;
}

std::optional<BusDevices::Reply> BusDevices::answer(const Heard &heard, const QByteArray &request,
                                                    LineSettings settings, Clock::time_point now)
{
    const Device device = heard.device;
    State &state = m_devices[index(device)];
    // Checked again: the station may have switched the line while the device turned around.
    if (state.silent || settings != lineOf(device)) {
        ++state.counters.requestsDeclined;
        qCDebug(lcSim) << nameOf(device) << "lets it pass before replying";
        return std::nullopt;
    }
    advance(device, now);
    QByteArray bytes;
    if (device == Device::TemperatureModule) {
        const auto modbus = parseModbusRequest(request);
        if (!modbus)
            return std::nullopt;
        bytes = m_site ? moduleReply(*modbus, m_temperatureTenths, m_secondRegister, quint8(m_site->slave),
                                     m_site->firstRegister)
                       : moduleReply(*modbus, m_temperatureTenths, m_secondRegister, kTemperatureSlave,
                                     kTemperatureFirstRegister);
    } else if (m_site) {
        bytes = siteReply(device, heard.request, state.preamble);
    } else {
        const qint64 value = device == Device::SmartMeter ? m_smartHundredths : m_digitalHundredths;
        bytes = heard.request == Request::ReadEnergy
                    ? encodeMeterReadReply(meterAddress(device), value, state.preamble)
                    : encodeMeterErrorReply(meterAddress(device), kDltErrorUnknownIdentifier, state.preamble);
    }
    if (state.corruptNext) {
        state.corruptNext = false;
        bytes = corrupted(bytes, device, device == Device::TemperatureModule ? 0 : state.preamble);
    }
    if (state.truncateNext) {
        state.truncateNext = false;
        bytes.truncate(bytes.size() / 2);
    }
    return Reply{device, bytes, lineOf(device)};
}

QList<BusDevices::Reply> BusDevices::feed(const QByteArray &request, LineSettings settings,
                                          Clock::time_point now)
{
    QList<Reply> replies;
    const QList<Heard> heard = hear(request, settings);
    for (const Heard &one : heard) {
        if (auto reply = answer(one, request, settings, now))
            replies.append(std::move(*reply));
    }
    if (collide(heard) && replies.size() > 1)
        return {collided(replies)};
    return replies;
}

bool BusDevices::collide(const QList<Heard> &heard) const
{
    if (!m_site)
        return false;
    int meters = 0;
    for (const Heard &one : heard)
        meters += one.device == Device::TemperatureModule ? 0 : 1;
    return meters > 1;
}

BusDevices::Reply BusDevices::collided(const QList<Reply> &replies)
{
    Reply merged = replies.value(0);
    for (qsizetype r = 1; r < replies.size(); ++r) {
        const QByteArray &other = replies.at(r).bytes;
        for (qsizetype i = 0; i < other.size(); ++i) {
            if (i < merged.bytes.size())
                merged.bytes[i] = char(merged.bytes.at(i) & other.at(i));
            else
                merged.bytes.append(other.at(i));
        }
    }
    // Frames alike enough to survive the AND (the same address and reading) still do not come
    // out whole: the drivers fight over every bit, and the receiver misses one.
    if (parseDltFrame(merged.bytes) && merged.bytes.size() >= 2)
        merged.bytes[merged.bytes.size() - 2] = char(merged.bytes.at(merged.bytes.size() - 2) ^ 0x01);
    return merged;
}

const SiteMeter *BusDevices::siteMeter(Device device) const
{
    if (!m_site || device == Device::TemperatureModule)
        return nullptr;
    const qsizetype at = device == Device::SmartMeter ? 0 : 1;
    return at < m_site->meters.size() ? &m_site->meters.at(at) : nullptr;
}

std::optional<BusDevices::Request> BusDevices::classifySiteRequest(const QByteArray &bytes,
                                                                   const SiteMeter &meter) const
{
    qsizetype start = 0;
    while (start < bytes.size() && bytes.at(start) == char(0xFE))
        ++start;
    if (start >= bytes.size() || bytes.at(start) != char(0x68))
        return std::nullopt;
    const auto frame = parseDltFrame(bytes.mid(start));
    if (!frame)
        return std::nullopt;
    const bool broadcast =
        frame->address == dltBroadcastAddress() || frame->address == dlt2007WildcardAddress();
    if (frame->address != meter.address && !broadcast)
        return std::nullopt;
    if (meter.protocol == MeterProtocol::Dlt1997) {
        if (frame->control != kDltControlRead)
            return std::nullopt;
        if (frame->data == identifierBytes(kDltIdentifierTotalEnergy, 2))
            return Request::ReadEnergy;
        if (frame->data == identifierBytes(kDltIdentifierAddress, 2) && broadcast)
            return Request::ReadAddress;
        return Request::OtherRead;
    }
    if (frame->control == kDlt2007ControlReadAddress && frame->data.isEmpty() && broadcast)
        return Request::ReadAddress;
    if (frame->control != kDlt2007ControlRead)
        return std::nullopt;
    return frame->data == identifierBytes(kDlt2007IdentifierTotalEnergy, 4) ? Request::ReadEnergy
                                                                            : Request::OtherRead;
}

QByteArray BusDevices::siteReply(Device device, Request request, int preamble) const
{
    const SiteMeter *meter = siteMeter(device);
    if (!meter)
        return {};
    const qint64 value = device == Device::SmartMeter ? m_smartHundredths : m_digitalHundredths;
    const bool edition2007 = meter->protocol == MeterProtocol::Dlt2007;
    switch (request) {
    case Request::ReadEnergy:
        return edition2007 ? encodeMeter2007ReadReply(meter->address, value, preamble)
                           : encodeMeterReadReply(meter->address, value, preamble);
    case Request::ReadAddress:
        return encodeMeterAddressReply(meter->address, edition2007, preamble);
    case Request::OtherRead:
    case Request::Modbus:
        break;
    }
    return edition2007 ? encodeMeter2007ErrorReply(meter->address, kDltErrorUnknownIdentifier, preamble)
                       : encodeMeterErrorReply(meter->address, kDltErrorUnknownIdentifier, preamble);
}

void BusDevices::noteReplySent(Device device)
{
    ++m_devices[index(device)].counters.repliesSent;
}

void BusDevices::setMoving(bool moving, Clock::time_point now)
{
    if (moving && !m_moving)
        m_smartSince = m_digitalSince = m_temperatureSince = now;
    m_moving = moving;
}

void BusDevices::setMeterPreamble(Device meter, int count)
{
    if (meter == Device::TemperatureModule)
        return;
    m_devices[index(meter)].preamble = qBound(0, count, 4);
}

void BusDevices::resetCounters()
{
    for (State &state : m_devices)
        state.counters = {};
    m_unrecognised = 0;
}

void BusDevices::advance(Device device, Clock::time_point now)
{
    if (!m_moving)
        return;
    switch (device) {
    case Device::SmartMeter: {
        const qint64 steps = (now - m_smartSince) / kSmartMeterStep;
        m_smartHundredths = (m_smartHundredths + steps) % (kDltMaxHundredths + 1);
        m_smartSince += steps * kSmartMeterStep;
        break;
    }
    case Device::DigitalMeter: {
        const qint64 steps = (now - m_digitalSince) / kDigitalMeterStep;
        m_digitalHundredths = (m_digitalHundredths + steps) % (kDltMaxHundredths + 1);
        m_digitalSince += steps * kDigitalMeterStep;
        break;
    }
    case Device::TemperatureModule: {
        const qint64 steps = (now - m_temperatureSince) / kTemperatureStep;
        m_temperatureSince += steps * kTemperatureStep;
        for (qint64 i = 0; i < qMin(steps, kTemperatureSweep); ++i) {
            if (m_temperatureTenths >= kTemperatureHigh)
                m_temperatureDirection = -1;
            else if (m_temperatureTenths <= kTemperatureLow)
                m_temperatureDirection = 1;
            m_temperatureTenths = qint16(m_temperatureTenths + m_temperatureDirection);
        }
        break;
    }
    }
}

} // namespace quorvane::sim

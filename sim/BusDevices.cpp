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
QByteArray moduleReply(const ModbusRequest &request, qint16 tenths, quint16 secondRegister)
{
    if (request.function != kModbusReadHoldingRegisters)
        return encodeModbusException(request.function, kModbusIllegalFunction);
    if (request.count == 0 || request.count > 125)
        return encodeModbusException(request.function, kModbusIllegalDataValue);
    const int last = int(request.first) + int(request.count) - 1;
    if (request.first < kTemperatureFirstRegister || last > kTemperatureFirstRegister + 1)
        return encodeModbusException(request.function, kModbusIllegalDataAddress);
    const quint16 registers[2] = {static_cast<quint16>(tenths), secondRegister};
    QList<quint16> values;
    for (int r = request.first; r <= last; ++r)
        values.append(registers[r - kTemperatureFirstRegister]);
    return encodeRegistersReply(kTemperatureSlave, values);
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
        if (const auto kind = classifyMeterRequest(request, meterAddress(meter)))
            consider(meter, *kind);
    }
    const auto modbus = parseModbusRequest(request);
    if (modbus && modbus->slave == kTemperatureSlave)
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
        bytes = moduleReply(*modbus, m_temperatureTenths, m_secondRegister);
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
    for (const Heard &heard : hear(request, settings)) {
        if (auto reply = answer(heard, request, settings, now))
            replies.append(std::move(*reply));
    }
    return replies;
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

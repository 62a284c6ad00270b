#include "DeviceFrames.h"

namespace quorvane::sim {

namespace {

constexpr char kDltStart = 0x68;
constexpr char kDltEnd = 0x16;
constexpr char kDltPreamble = char(0xFE);
constexpr quint8 kDltShift = 0x33;
// 68, six address bytes, 68, control, length: the bytes before the data field.
constexpr int kDltHeaderSize = 10;
constexpr qint64 kEnergyModulus = kDltMaxHundredths + 1;

quint8 byteAt(const QByteArray &bytes, qsizetype i)
{
    return static_cast<quint8>(bytes.at(i));
}

void appendWord(QByteArray &frame, quint16 value)
{
    frame.append(char(value >> 8));
    frame.append(char(value & 0xFF));
}

quint16 wordAt(const QByteArray &bytes, qsizetype i)
{
    return quint16((byteAt(bytes, i) << 8) | byteAt(bytes, i + 1));
}

} // namespace

QByteArray dlt2007WildcardAddress()
{
    return QByteArray(6, char(0xAA));
}

QByteArray dltBroadcastAddress()
{
    return QByteArray(6, char(0x99));
}

quint16 modbusCrc16(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<quint8>(c);
        for (int bit = 0; bit < 8; ++bit) {
            const bool carry = crc & 1;
            crc >>= 1;
            if (carry)
                crc ^= 0xA001;
        }
    }
    return crc;
}

QByteArray withModbusCrc(const QByteArray &frame)
{
    const quint16 crc = modbusCrc16(frame);
    QByteArray out = frame;
    out.append(char(crc & 0xFF));
    out.append(char(crc >> 8));
    return out;
}

bool hasValidModbusCrc(const QByteArray &frame)
{
    if (frame.size() < 3)
        return false;
    const quint16 crc = modbusCrc16(frame.first(frame.size() - 2));
    return byteAt(frame, frame.size() - 2) == (crc & 0xFF) && byteAt(frame, frame.size() - 1) == (crc >> 8);
}

quint8 dlt645Checksum(const QByteArray &bytes)
{
    quint8 sum = 0;
    for (const char c : bytes)
        sum = quint8(sum + static_cast<quint8>(c));
    return sum;
}

QByteArray energyToBcd(qint64 hundredthsKwh)
{
    qint64 value = ((hundredthsKwh % kEnergyModulus) + kEnergyModulus) % kEnergyModulus;
    QByteArray bcd;
    for (int i = 0; i < 4; ++i) {
        const int low = int(value % 10);
        value /= 10;
        const int high = int(value % 10);
        value /= 10;
        bcd.append(char((high << 4) | low));
    }
    return bcd;
}

std::optional<qint64> bcdToEnergy(const QByteArray &bcdLowFirst)
{
    if (bcdLowFirst.size() != 4)
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = bcdLowFirst.size() - 1; i >= 0; --i) {
        const quint8 b = byteAt(bcdLowFirst, i);
        if ((b >> 4) > 9 || (b & 0x0F) > 9)
            return std::nullopt;
        value = value * 100 + (b >> 4) * 10 + (b & 0x0F);
    }
    return value;
}

QByteArray encodeDltFrame(const QByteArray &address6, quint8 control, const QByteArray &plainData,
                          int preambleCount)
{
    QByteArray body;
    body.append(kDltStart);
    body.append(address6);
    body.append(kDltStart);
    body.append(char(control));
    body.append(char(plainData.size()));
    for (const char c : plainData)
        body.append(char(quint8(static_cast<quint8>(c) + kDltShift)));
    body.append(char(dlt645Checksum(body)));
    body.append(kDltEnd);
    return QByteArray(qMax(0, preambleCount), kDltPreamble) + body;
}

QByteArray encodeMeterReadReply(const QByteArray &address6, qint64 hundredthsKwh, int preambleCount)
{
    // The identifier travels low byte first, like every multi-byte field of the standard.
    QByteArray data;
    data.append(char(kDltIdentifierTotalEnergy & 0xFF));
    data.append(char(kDltIdentifierTotalEnergy >> 8));
    data.append(energyToBcd(hundredthsKwh));
    return encodeDltFrame(address6, kDltControlReadReply, data, preambleCount);
}

QByteArray encodeMeterErrorReply(const QByteArray &address6, quint8 errorWord, int preambleCount)
{
    return encodeDltFrame(address6, kDltControlReadError, QByteArray(1, char(errorWord)), preambleCount);
}

QByteArray encodeMeter2007ReadReply(const QByteArray &address6, qint64 hundredthsKwh, int preambleCount)
{
    QByteArray data;
    for (int shift = 0; shift < 32; shift += 8)
        data.append(char((kDlt2007IdentifierTotalEnergy >> shift) & 0xFF));
    data.append(energyToBcd(hundredthsKwh));
    return encodeDltFrame(address6, kDlt2007ControlReadReply, data, preambleCount);
}

QByteArray encodeMeter2007ErrorReply(const QByteArray &address6, quint8 errorByte, int preambleCount)
{
    return encodeDltFrame(address6, kDlt2007ControlReadError, QByteArray(1, char(errorByte)), preambleCount);
}

QByteArray encodeMeterAddressReply(const QByteArray &address6, bool edition2007, int preambleCount)
{
    if (edition2007)
        return encodeDltFrame(address6, kDlt2007ControlReadAddressReply, address6, preambleCount);
    QByteArray data;
    data.append(char(kDltIdentifierAddress & 0xFF));
    data.append(char(kDltIdentifierAddress >> 8));
    data.append(address6);
    return encodeDltFrame(address6, kDltControlReadReply, data, preambleCount);
}

QByteArray encodeRegistersReply(quint8 slave, const QList<quint16> &registers)
{
    QByteArray frame;
    frame.append(char(slave));
    frame.append(char(kModbusReadHoldingRegisters));
    frame.append(char(registers.size() * 2));
    for (const quint16 value : registers)
        appendWord(frame, value);
    return withModbusCrc(frame);
}

QByteArray encodeTemperatureReply(qint16 tenthsC, quint16 secondRegister)
{
    return encodeRegistersReply(kTemperatureSlave, {static_cast<quint16>(tenthsC), secondRegister});
}

QByteArray encodeModbusException(quint8 function, quint8 code, quint8 slave)
{
    QByteArray frame;
    frame.append(char(slave));
    frame.append(char(function | 0x80));
    frame.append(char(code));
    return withModbusCrc(frame);
}

std::optional<DltFrame> parseDltFrame(const QByteArray &bytes)
{
    for (qsizetype start = bytes.indexOf(kDltStart); start >= 0;
         start = bytes.indexOf(kDltStart, start + 1)) {
        if (bytes.size() - start < kDltHeaderSize + 2)
            return std::nullopt;
        if (bytes.at(start + 7) != kDltStart)
            continue;
        const int length = byteAt(bytes, start + 9);
        const qsizetype checksumAt = start + kDltHeaderSize + length;
        if (checksumAt + 1 >= bytes.size() || bytes.at(checksumAt + 1) != kDltEnd)
            continue;
        if (dlt645Checksum(bytes.mid(start, checksumAt - start)) != byteAt(bytes, checksumAt))
            continue;
        DltFrame frame;
        frame.address = bytes.mid(start + 1, 6);
        frame.control = byteAt(bytes, start + 8);
        for (qsizetype i = start + kDltHeaderSize; i < checksumAt; ++i)
            frame.data.append(char(quint8(byteAt(bytes, i) - kDltShift)));
        return frame;
    }
    return std::nullopt;
}

bool isMeterReadRequest(const QByteArray &bytes, const QByteArray &address6)
{
    qsizetype start = 0;
    while (start < bytes.size() && bytes.at(start) == kDltPreamble)
        ++start;
    if (start >= bytes.size() || bytes.at(start) != kDltStart)
        return false;
    const auto frame = parseDltFrame(bytes.mid(start));
    if (!frame)
        return false;
    // Nothing but the frame itself may follow the preamble.
    if (bytes.size() - start != kDltHeaderSize + frame->data.size() + 2)
        return false;
    const bool addressed = frame->address == address6 || frame->address == dltBroadcastAddress();
    QByteArray identifier;
    identifier.append(char(kDltIdentifierTotalEnergy & 0xFF));
    identifier.append(char(kDltIdentifierTotalEnergy >> 8));
    return addressed && frame->control == kDltControlRead && frame->data == identifier;
}

std::optional<ModbusRequest> parseModbusRequest(const QByteArray &bytes)
{
    if (bytes.size() != 8 || !hasValidModbusCrc(bytes))
        return std::nullopt;
    ModbusRequest request;
    request.slave = byteAt(bytes, 0);
    request.function = byteAt(bytes, 1);
    request.first = wordAt(bytes, 2);
    request.count = wordAt(bytes, 4);
    return request;
}

bool isTemperatureRequest(const QByteArray &bytes)
{
    const auto request = parseModbusRequest(bytes);
    return request && request->slave == kTemperatureSlave &&
           request->function == kModbusReadHoldingRegisters && request->first == kTemperatureFirstRegister &&
           request->count == kTemperatureRegisterCount;
}

} // namespace quorvane::sim

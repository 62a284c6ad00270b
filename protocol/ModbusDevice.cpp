#include "ModbusDevice.h"

#include "FrameChecks.h"

namespace quorvane {

namespace {

constexpr quint8 kExceptionFlag = 0x80;
constexpr int kHeaderBytes = 3; // slave, function, byte count
constexpr int kCrcBytes = 2;

QString hexByte(quint8 byte)
{
    return QString::number(byte, 16).rightJustified(2, u'0').toUpper() + u'h';
}

quint8 byteAt(QByteArrayView bytes, qsizetype i)
{
    return quint8(bytes[i]);
}

} // namespace

QString modbusExceptionName(quint8 code)
{
    switch (code) {
    case 0x01:
        return QStringLiteral("illegal function");
    case 0x02:
        return QStringLiteral("illegal data address");
    case 0x03:
        return QStringLiteral("illegal data value");
    case 0x04:
        return QStringLiteral("server device failure");
    case 0x05:
        return QStringLiteral("acknowledge");
    case 0x06:
        return QStringLiteral("server device busy");
    case 0x08:
        return QStringLiteral("memory parity error");
    case 0x0A:
        return QStringLiteral("gateway path unavailable");
    case 0x0B:
        return QStringLiteral("gateway target device failed to respond");
    default:
        return QStringLiteral("unknown exception");
    }
}

Result<ModbusRtuDevice> ModbusRtuDevice::make(int slave, QList<ModbusPoint> points, int bridgedGap)
{
    if (slave < 1 || slave > 247)
        return fail(QStringLiteral("slave %1 is outside 1 to 247").arg(slave));
    if (points.isEmpty())
        return fail(QStringLiteral("slave %1 has no point to read").arg(slave));
    if (points.size() > kMaxPoints)
        return fail(QStringLiteral("slave %1 has %2 points, more than %3")
                        .arg(slave)
                        .arg(points.size())
                        .arg(kMaxPoints));
    for (const ModbusPoint &point : points) {
        if (point.lastRegister() > 0xFFFF)
            return fail(QStringLiteral("register %1 with %2 goes past 65535")
                            .arg(point.firstRegister)
                            .arg(modbusTypeName(point.type)));
    }
    QList<ModbusRead> reads = planModbusReads(points, bridgedGap);
    return ModbusRtuDevice(slave, std::move(points), std::move(reads));
}

QByteArray ModbusRtuDevice::request(qsizetype read) const
{
    const ModbusRead &planned = m_reads.at(read);
    QByteArray frame;
    frame.append(char(m_slave)).append(char(planned.function()));
    frame.append(char(planned.firstRegister >> 8)).append(char(planned.firstRegister & 0xFF));
    frame.append(char(planned.count >> 8)).append(char(planned.count & 0xFF));
    const quint16 crc = modbusCrc16(frame);
    frame.append(char(crc & 0xFF)).append(char(crc >> 8));
    return frame;
}

qsizetype ModbusRtuDevice::replyLength(qsizetype read, QByteArrayView soFar) const
{
    const quint8 function = m_reads.at(read).function();
    if (soFar.size() < 2)
        return kExceptionReplyBytes;
    const quint8 answered = byteAt(soFar, 1);
    if (answered == (function | kExceptionFlag))
        return kExceptionReplyBytes;
    if (answered != function)
        return soFar.size();
    if (soFar.size() < kHeaderBytes)
        return kExceptionReplyBytes;
    return kHeaderBytes + byteAt(soFar, 2) + kCrcBytes;
}

Result<QList<ModbusPointReading>> ModbusRtuDevice::readReply(qsizetype read, QByteArrayView reply) const
{
    const ModbusRead &planned = m_reads.at(read);
    const quint8 function = planned.function();

    // Only the function byte says how long a frame is; another function's frame has no length
    // known here, so it is refused as it stands, unchecked.
    if (reply.size() >= 2) {
        const quint8 answered = byteAt(reply, 1);
        if (answered != function && answered != (function | kExceptionFlag))
            return fail(
                QStringLiteral("reply to function %1, not %2").arg(hexByte(answered), hexByte(function)));
    }
    const qsizetype expected = replyLength(read, reply);
    if (reply.size() < expected)
        return fail(QStringLiteral("reply too short: %1 bytes of %2").arg(reply.size()).arg(expected));
    const bool exception = byteAt(reply, 1) != function;
    const int byteCount = exception ? 0 : byteAt(reply, 2);
    const auto wrongByteCount = [&] {
        return fail(QStringLiteral("byte count %1 in a reply of %2 bytes, %3 registers asked make %4")
                        .arg(byteCount)
                        .arg(reply.size())
                        .arg(planned.count)
                        .arg(2 * planned.count));
    };
    if (reply.size() > expected) {
        if (exception)
            return fail(QStringLiteral("exception reply of %1 bytes, not 5").arg(reply.size()));
        return wrongByteCount();
    }
    const quint16 crc = modbusCrc16(reply.first(reply.size() - kCrcBytes).toByteArray());
    const quint16 sent = quint16(byteAt(reply, reply.size() - 2) | (byteAt(reply, reply.size() - 1) << 8));
    if (crc != sent)
        return fail(QStringLiteral("bad CRC: %1 bytes end in %2 %3, their CRC is %4 %5")
                        .arg(reply.size())
                        .arg(hexByte(quint8(sent & 0xFF)), hexByte(quint8(sent >> 8)),
                             hexByte(quint8(crc & 0xFF)), hexByte(quint8(crc >> 8))));
    if (byteAt(reply, 0) != m_slave)
        return fail(QStringLiteral("reply from slave %1, not %2").arg(byteAt(reply, 0)).arg(m_slave));
    if (exception) {
        const quint8 code = byteAt(reply, 2);
        return fail(QStringLiteral("exception %1 (%2) to function %3")
                        .arg(hexByte(code), modbusExceptionName(code), hexByte(function)));
    }
    if (byteCount != 2 * planned.count)
        return wrongByteCount();

    const auto registerAt = [&](int reg) {
        const qsizetype at = kHeaderBytes + 2 * (reg - planned.firstRegister);
        return quint16((byteAt(reply, at) << 8) | byteAt(reply, at + 1));
    };
    QList<ModbusPointReading> readings;
    readings.reserve(planned.points.size());
    for (const int index : planned.points) {
        const ModbusPoint &point = m_points.at(index);
        const quint16 first = registerAt(point.firstRegister);
        const quint16 second = point.registerCount() == 2 ? registerAt(point.firstRegister + 1) : 0;
        const Result<double> value = modbusPointValue(point, first, second);
        ModbusPointReading reading;
        reading.point = index;
        if (value)
            reading.value = *value;
        else
            reading.refusal = value.error();
        readings.append(reading);
    }
    return readings;
}

} // namespace quorvane

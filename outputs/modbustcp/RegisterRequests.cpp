#include "RegisterRequests.h"

namespace quorvane::modbustcp {

namespace {

constexpr quint8 kReadHoldingRegisters = 0x03;
constexpr quint8 kReadInputRegisters = 0x04;
constexpr quint8 kExceptionBit = 0x80;
constexpr int kMaxReadCount = 125; // the registers of one answer's 250 data bytes

QByteArray exception(quint8 function, ModbusException code)
{
    return QByteArray(1, char(function | kExceptionBit)).append(char(code));
}

} // namespace

QByteArray answerRequest(const QByteArray &pdu, const QList<quint16> &image)
{
    if (pdu.isEmpty())
        return {};
    const quint8 function = quint8(pdu[0]);
    if (function == 0 || (function & kExceptionBit) != 0)
        return {};
    if (function != kReadHoldingRegisters && function != kReadInputRegisters)
        return exception(function, kIllegalFunction);
    // Function, first register and count, each register a big-endian word.
    if (pdu.size() != 5)
        return exception(function, kIllegalDataValue);
    const int first = (quint8(pdu[1]) << 8) | quint8(pdu[2]);
    const int count = (quint8(pdu[3]) << 8) | quint8(pdu[4]);
    if (count < 1 || count > kMaxReadCount)
        return exception(function, kIllegalDataValue);
    if (first + count > image.size())
        return exception(function, kIllegalDataAddress);
    QByteArray answer;
    answer.reserve(2 + 2 * count);
    answer.append(char(function)).append(char(2 * count));
    for (int i = first; i < first + count; ++i)
        answer.append(char(image[i] >> 8)).append(char(image[i] & 0xFF));
    return answer;
}

} // namespace quorvane::modbustcp

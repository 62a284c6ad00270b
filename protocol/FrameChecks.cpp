#include "FrameChecks.h"

namespace quorvane {

quint16 modbusCrc16(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

quint8 dlt645Checksum(const QByteArray &bytes)
{
    unsigned sum = 0;
    for (const char byte : bytes)
        sum += quint8(byte);
    return quint8(sum);
}

std::optional<qint64> bcdLowFirst(QByteArrayView bytes, quint8 offset)
{
    Q_ASSERT(bytes.size() <= 9);
    qint64 value = 0;
    for (qsizetype i = bytes.size() - 1; i >= 0; --i) {
        const quint8 bcd = quint8(quint8(bytes[i]) - offset);
        const int high = bcd >> 4;
        const int low = bcd & 0x0F;
        if (high > 9 || low > 9)
            return std::nullopt;
        value = value * 100 + high * 10 + low;
    }
    return value;
}

} // namespace quorvane

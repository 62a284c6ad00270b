#include "SiteFrames.h"

#include "DeviceFrames.h"

#include <bit>
#include <cmath>
#include <limits>

namespace quorvane::sim {

namespace {

qint64 powerOfTen(int exponent)
{
    qint64 value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

// Rounded to a whole count and held within the type's range, in doubles first so that no value
// beyond a 64-bit integer is ever converted.
qint64 roundedWithin(double raw, qint64 lowest, qint64 highest)
{
    return std::llround(qBound(double(lowest), raw, double(highest)));
}

} // namespace

double BcdValue::value(int decimals) const
{
    const double magnitude = double(counts) / double(powerOfTen(decimals));
    return negative ? -magnitude : magnitude;
}

qint64 largestBcdCount(const SimMeterQuantity &quantity)
{
    if (quantity.signBit && quantity.digits % 2 == 0)
        return 8 * powerOfTen(quantity.digits - 1) - 1;
    return powerOfTen(quantity.digits) - 1;
}

BcdValue bcdValueOf(const SimMeterQuantity &quantity, double value)
{
    BcdValue out;
    if (!quantity.signBit)
        value = qMax(0.0, value);
    out.counts =
        roundedWithin(std::fabs(value) * double(powerOfTen(quantity.decimals)), 0, largestBcdCount(quantity));
    out.negative = value < 0 && out.counts != 0;
    return out;
}

QByteArray bcdBytes(const SimMeterQuantity &quantity, const BcdValue &value)
{
    const int size = (quantity.digits + 1) / 2;
    QByteArray bytes(size, '\0');
    qint64 rest = value.counts;
    for (int i = 0; i < size; ++i) {
        const int low = int(rest % 10);
        rest /= 10;
        const int high = int(rest % 10);
        rest /= 10;
        bytes[i] = char((high << 4) | low);
    }
    if (value.negative)
        bytes[size - 1] = char(quint8(bytes.at(size - 1)) | 0x80);
    return bytes;
}

QByteArray identifierField(quint32 identifier, bool edition2007)
{
    QByteArray bytes;
    for (int i = 0; i < (edition2007 ? 4 : 2); ++i)
        bytes.append(char((identifier >> (8 * i)) & 0xFF));
    return bytes;
}

double registerPointLowest(const SimRegisterPoint &point)
{
    const double scale = std::fabs(point.scale());
    switch (point.type) {
    case RegisterType::Int16:
        return -32768.0 * scale;
    case RegisterType::Int32:
        return -2147483648.0 * scale;
    case RegisterType::Float32:
        return -1e6 * scale;
    case RegisterType::Uint16:
    case RegisterType::Uint32:
        break;
    }
    return 0.0;
}

double registerPointHighest(const SimRegisterPoint &point)
{
    const double scale = std::fabs(point.scale());
    switch (point.type) {
    case RegisterType::Int16:
        return 32767.0 * scale;
    case RegisterType::Uint16:
        return 65535.0 * scale;
    case RegisterType::Int32:
        return 2147483647.0 * scale;
    case RegisterType::Uint32:
        return 4294967295.0 * scale;
    case RegisterType::Float32:
        return 1e6 * scale;
    }
    return 0.0;
}

RegisterValue registerValueOf(const SimRegisterPoint &point, double value)
{
    // Kept within the type at the scale's own sign: a negative scale turns the range over.
    const double raw = value / point.scale();
    RegisterValue out;
    quint32 bits = 0;
    const double factor = double(point.scaleDigits);
    const double divisor = double(powerOfTen(point.scaleDecimals));
    switch (point.type) {
    case RegisterType::Int16: {
        const qint64 n = roundedWithin(raw, -32768, 32767);
        bits = quint16(qint16(n));
        out.value = double(n) * factor / divisor;
        break;
    }
    case RegisterType::Uint16: {
        const qint64 n = roundedWithin(raw, 0, 65535);
        bits = quint32(n);
        out.value = double(n) * factor / divisor;
        break;
    }
    case RegisterType::Int32: {
        const qint64 n =
            roundedWithin(raw, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
        bits = quint32(qint32(n));
        out.value = double(n) * factor / divisor;
        break;
    }
    case RegisterType::Uint32: {
        const qint64 n = roundedWithin(raw, 0, std::numeric_limits<quint32>::max());
        bits = quint32(n);
        out.value = double(n) * factor / divisor;
        break;
    }
    case RegisterType::Float32: {
        const float f = float(raw);
        bits = std::bit_cast<quint32>(f);
        out.value = double(f) * factor / divisor;
        break;
    }
    }
    if (point.registerCount() == 1) {
        out.registers = {quint16(bits)};
    } else {
        const quint16 high = quint16(bits >> 16);
        const quint16 low = quint16(bits & 0xFFFF);
        out.registers = point.lowWordFirst ? QList<quint16>{low, high} : QList<quint16>{high, low};
    }
    return out;
}

QByteArray encodeRegisterReadReply(quint8 slave, quint8 function, const QList<quint16> &registers)
{
    QByteArray frame;
    frame.append(char(slave));
    frame.append(char(function));
    frame.append(char(registers.size() * 2));
    for (const quint16 value : registers) {
        frame.append(char(value >> 8));
        frame.append(char(value & 0xFF));
    }
    return withModbusCrc(frame);
}

QByteArray overlaidFrames(const QList<QByteArray> &frames)
{
    QByteArray merged = frames.value(0);
    for (qsizetype f = 1; f < frames.size(); ++f) {
        const QByteArray &other = frames.at(f);
        for (qsizetype i = 0; i < other.size(); ++i) {
            if (i < merged.size())
                merged[i] = char(merged.at(i) & other.at(i));
            else
                merged.append(other.at(i));
        }
    }
    // The drivers fight over every bit: a frame that survives the AND whole still loses one, so
    // no check holds.
    if (frames.size() > 1 && frames.contains(merged) && merged.size() >= 2)
        merged[merged.size() - 2] = char(merged.at(merged.size() - 2) ^ 0x01);
    return merged;
}

} // namespace quorvane::sim

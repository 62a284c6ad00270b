// libFuzzer target: arbitrary line bytes, cut into reads of varying sizes, into one reply decoder,
// and the reading texts of arbitrary values. Every property that must hold traps when it does not.
#include "ReplyDecoder.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace quorvane;

namespace {

void check(bool holds)
{
    if (!holds)
        __builtin_trap();
}

// Decimal digits of a magnitude, written without the code under test.
std::string digitsOf(unsigned __int128 value)
{
    std::string digits;
    do {
        digits.insert(digits.begin(), char('0' + int(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

// The "0.0" text of a number of tenths, by a second route.
std::string expectedTenths(__int128 tenths)
{
    const bool negative = tenths < 0;
    const unsigned __int128 magnitude = negative ? (unsigned __int128)(-tenths) : (unsigned __int128)tenths;
    return (negative ? "-" : "") + digitsOf(magnitude / 10) + "." + digitsOf(magnitude % 10);
}

__int128 roundedTenths(__int128 hundredths)
{
    return hundredths >= 0 ? (hundredths + 5) / 10 : -((-hundredths + 5) / 10);
}

bool isUpperHex(const QString &text)
{
    for (const QChar c : text) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
            return false;
    }
    return true;
}

void checkFormatting(qint64 value)
{
    check(formatTenths(value).toStdString() == expectedTenths(value));
    check(formatHundredthsAsTenths(value).toStdString() == expectedTenths(roundedTenths(value)));
}

// The reference checks, written apart from the decoder's and in another form: CRC-16/MODBUS as
// the standard states it, the generator 8005h taken most significant bit first over each byte's
// bits mirrored, and the remainder mirrored at the end; the decoder runs the mirrored generator
// A001h over the bytes as they are.
quint16 mirrored(quint32 value, int bits)
{
    quint32 result = 0;
    for (int bit = 0; bit < bits; ++bit)
        result |= ((value >> bit) & 1U) << (bits - 1 - bit);
    return quint16(result);
}

quint16 referenceCrc(const QByteArray &bytes)
{
    quint32 remainder = 0xFFFF;
    for (const char byte : bytes) {
        remainder ^= quint32(mirrored(quint8(byte), 8)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            remainder =
                (remainder & 0x8000U) ? ((remainder << 1) ^ 0x8005U) & 0xFFFFU : (remainder << 1) & 0xFFFFU;
    }
    return mirrored(remainder, 16);
}

// Whether the line holds a valid temperature reply with this first register.
bool lineHoldsTemperature(const QByteArray &line, quint16 reg)
{
    const QByteArray head = QByteArray::fromHex("030304") + char(reg >> 8) + char(reg & 0xFF);
    for (qsizetype i = line.indexOf(head); i >= 0 && i + 9 <= line.size(); i = line.indexOf(head, i + 1)) {
        const quint16 crc = referenceCrc(line.mid(i, 7));
        if (quint8(line[i + 7]) == (crc & 0xFF) && quint8(line[i + 8]) == (crc >> 8))
            return true;
    }
    return false;
}

// Whether the line holds a valid read reply from this address with these energy bytes.
bool lineHoldsMeterReply(const QByteArray &line, const MeterReply &reply)
{
    const QByteArray head = char(0x68) + reply.address + char(0x68) + char(0x81);
    for (qsizetype i = line.indexOf(head); i >= 0 && i + 12 <= line.size(); i = line.indexOf(head, i + 1)) {
        const int length = quint8(line[i + 9]);
        if (length < 6 || i + 12 + length > line.size())
            continue;
        if (line.mid(i + 10, 2) != QByteArray::fromHex("43C3") || line.mid(i + 12, 4) != reply.energyBytes)
            continue;
        unsigned sum = 0;
        for (qsizetype k = i; k < i + 10 + length; ++k)
            sum += quint8(line[k]);
        if (quint8(line[i + 10 + length]) == quint8(sum) && line[i + 11 + length] == 0x16)
            return true;
    }
    return false;
}

void checkReplies(const DecodedReplies &out, const QByteArray &line)
{
    check(out.smartMeter.has_value() == out.digitalMeter.has_value());
    if (out.smartMeter) {
        for (const MeterReply *reply : {&*out.smartMeter, &*out.digitalMeter}) {
            check(reply->address.size() == 6);
            check(reply->energyBytes.size() == 4);
            check(reply->hundredthsKwh >= 0 && reply->hundredthsKwh <= 99999999);
            const QString trace = meterTraceDigits(*reply);
            check(trace.size() == 8 && isUpperHex(trace));
            checkFormatting(reply->hundredthsKwh);
        }
        check(out.smartMeter->address != out.digitalMeter->address);
        // No reading is made up: each one stands in the line as a valid frame.
        check(lineHoldsMeterReply(line, *out.smartMeter));
        check(lineHoldsMeterReply(line, *out.digitalMeter));
    }
    if (out.temperature) {
        check(out.temperature->tenthsC == qint16(out.temperature->reg));
        check(lineHoldsTemperature(line, out.temperature->reg));
        const QString trace = temperatureTraceDigits(*out.temperature);
        check(trace.size() == 4 && isUpperHex(trace));
        check(trace.toUInt(nullptr, 16) == out.temperature->reg);
        checkFormatting(out.temperature->tenthsC);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char *>(data), qsizetype(size));

    // Reads of 1 to 64 bytes, their lengths drawn from the bytes themselves so that mutations
    // also move the cuts; then the whole input once more as a single read.
    ReplyDecoder decoder;
    qsizetype pos = 0;
    unsigned cut = 0;
    while (pos < line.size()) {
        cut = cut * 31 + quint8(line[pos]) + 7;
        const qsizetype length = qMin<qsizetype>(1 + cut % 64, line.size() - pos);
        checkReplies(decoder.feed(line.mid(pos, length)), line);
        check(decoder.buffered() <= ReplyDecoder::kMaxBuffered);
        pos += length;
    }
    ReplyDecoder whole;
    checkReplies(whole.feed(line), line);
    check(whole.buffered() <= ReplyDecoder::kMaxBuffered);

    // The check functions over arbitrary bytes, and the formatting of arbitrary values.
    (void)modbusCrc16(line);
    (void)dlt645Checksum(line);
    for (size_t i = 0; i + sizeof(qint64) <= size && i < 64; i += sizeof(qint64)) {
        qint64 value;
        std::memcpy(&value, data + i, sizeof value);
        checkFormatting(value);
        checkFormatting(value % 100000000);
        MeterReply reply;
        reply.energyBytes = line.mid(qsizetype(i), 4);
        check(meterTraceDigits(reply).size() == 8);
        TemperatureReply temperature;
        temperature.reg = quint16(value);
        check(temperatureTraceDigits(temperature).size() == 4);
    }
    return 0;
}

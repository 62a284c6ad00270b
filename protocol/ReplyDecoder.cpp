#include "ReplyDecoder.h"

#include "Dlt645Layout.h"

#include <QLoggingCategory>

#include <algorithm>

namespace quorvane {

Q_LOGGING_CATEGORY(lcDecode, "quorvane.decode", QtWarningMsg)

namespace {

// The meters' DL/T 645-1997 frames (Dlt645Layout.h), named as the meter's beside the module's below.
using dlt645::kAddressBytes;
using dlt645::kDataOffset;
using dlt645::kFrameEnd;
using dlt645::kFrameStart;
using dlt645::kLongestFrame;
constexpr int kMeterHeader = dlt645::kHeader;
constexpr int kMeterTrailer = dlt645::kTrailer;
constexpr int kMaxMeterData = dlt645::kMaxData;
constexpr quint8 kReplyDirection = 0x80; // control bit 7: sent by the meter
constexpr quint8 kReadReply = 0x81;      // normal reply to "read data"
constexpr quint8 kErrorReply = 0x40;     // control bit 6: error reply (C1h, D1h)
constexpr int kEnergyData = 6;           // identifier 9010 (two bytes) and four energy bytes
constexpr quint8 kEnergyIdLow = 0x10 + 0x33;
constexpr quint8 kEnergyIdHigh = 0x90 + 0x33;

// Modbus RTU replies of the module (slave 3 unless set otherwise) to function 3: 03 03 04, two
// registers, CRC (low byte first); an exception is 03 83, the exception code, CRC.
constexpr quint8 kReadHolding = 0x03;
constexpr quint8 kReadHoldingException = 0x83;
constexpr quint8 kTwoRegisterBytes = 0x04;
constexpr int kTemperatureFrame = 9;
constexpr int kExceptionFrame = 5;

// A candidate waits only while it is shorter than the longest frame, so what is kept for the next
// read always fits; the bound below is a safety net, not the mechanism.
static_assert(kLongestFrame < ReplyDecoder::kMaxBuffered);

enum class Verdict
{
    NoFrame,    // cannot start a valid frame: drop the first byte
    Incomplete, // could still become a valid frame: wait for more bytes
    Damaged,    // has the full shape of a frame, but a check fails: drop the first byte
    Valid,
};

enum class Kind
{
    Meter,
    Temperature,
    ModbusException
};

struct Candidate
{
    Verdict verdict = Verdict::NoFrame;
    Kind kind = Kind::Meter;
    int size = 0;
};

inline quint8 at(const char *p, qsizetype i)
{
    return static_cast<quint8>(p[i]);
}

bool sumMatches(const char *p, qsizetype n, quint8 expected)
{
    return dlt645Checksum(QByteArray::fromRawData(p, n)) == expected;
}

Candidate examineMeter(const char *p, qsizetype n)
{
    if (n > 7 && at(p, 7) != kFrameStart)
        return {};
    if (n > 9 && at(p, 9) > kMaxMeterData) // a length no meter sends: the first 68 was noise
        return {};
    if (n < kMeterHeader)
        return {Verdict::Incomplete};
    const int size = kMeterHeader + at(p, 9) + kMeterTrailer;
    if (n < size)
        return {Verdict::Incomplete};
    const bool intact = sumMatches(p, size - kMeterTrailer, at(p, size - 2)) && at(p, size - 1) == kFrameEnd;
    return {intact ? Verdict::Valid : Verdict::Damaged, Kind::Meter, size};
}

Candidate examineModbus(const char *p, qsizetype n)
{
    if (n < 2)
        return {Verdict::Incomplete};
    int size = 0;
    Kind kind = Kind::Temperature;
    if (at(p, 1) == kReadHolding) {
        if (n > 2 && at(p, 2) != kTwoRegisterBytes)
            return {};
        size = kTemperatureFrame;
    } else if (at(p, 1) == kReadHoldingException) {
        size = kExceptionFrame;
        kind = Kind::ModbusException;
    } else {
        return {};
    }
    if (n < size)
        return {Verdict::Incomplete};
    const quint16 crc = modbusCrc16(QByteArray::fromRawData(p, size - 2));
    const bool intact = at(p, size - 2) == (crc & 0xFF) && at(p, size - 1) == (crc >> 8);
    return {intact ? Verdict::Valid : Verdict::Damaged, kind, size};
}

// What the bytes p[0..n) can be, judged by their first byte and as much of the rest as is there.
// A 68h that is also the module's slave address is first taken for a meter frame.
Candidate examine(const char *p, qsizetype n, quint8 module)
{
    if (at(p, 0) == kFrameStart) {
        const Candidate meter = examineMeter(p, n);
        if (meter.verdict != Verdict::NoFrame || module != kFrameStart)
            return meter;
    }
    if (at(p, 0) == module)
        return examineModbus(p, n);
    return {}; // FE preamble bytes are dropped like any other byte before a frame
}

// Energy of a read reply of identifier 9010, or nothing when the frame carries no such reading.
std::optional<qint64> energyOf(const char *frame)
{
    const int length = at(frame, 9);
    const char *data = frame + kMeterHeader;
    if (at(frame, 8) != kReadReply || length < kEnergyData)
        return std::nullopt;
    if (at(data, 0) != kEnergyIdLow || at(data, 1) != kEnergyIdHigh)
        return std::nullopt;
    // Four BCD bytes XXXXXX.XX, low byte first, each sent plus 33h.
    return bcdLowFirst(QByteArrayView(data + 2, 4), kDataOffset);
}

} // namespace

DecodedReplies ReplyDecoder::feed(const QByteArray &bytes)
{
    DecodedReplies out;
    if (bytes.isEmpty())
        return out;
    m_buffer.append(bytes);

    const char *p = m_buffer.constData();
    const qsizetype n = m_buffer.size();
    qsizetype pos = 0;
    qsizetype damagedEnd = 0; // a damaged frame counts once, not again for a start found inside it
    while (pos < n) {
        const Candidate c = examine(p + pos, n - pos, m_module);
        if (c.verdict == Verdict::NoFrame) {
            ++pos;
            continue;
        }
        if (c.verdict == Verdict::Damaged) {
            // A valid frame may start inside the damaged one, so only its first byte goes.
            qCDebug(lcDecode) << "damaged frame" << QByteArray(p + pos, c.size).toHex(' ');
            if (pos >= damagedEnd) {
                out.badFrames.append(c.kind == Kind::Meter ? (m_pendingMeter ? PolledDevice::DigitalMeter
                                                                             : PolledDevice::SmartMeter)
                                                           : PolledDevice::TemperatureModule);
                damagedEnd = pos + c.size;
            }
            breakPair();
            ++pos;
            continue;
        }
        if (c.verdict == Verdict::Incomplete) {
            // Keep waiting for the rest, unless a complete valid frame already starts further on:
            // then the waiting start was noise (a frame being completed would not contain one),
            // and the frame behind it must not wait for it.
            qsizetype next = pos + 1;
            while (next < n && examine(p + next, n - next, m_module).verdict != Verdict::Valid)
                ++next;
            if (next == n)
                break;
            qCDebug(lcDecode) << "dropped" << next - pos << "bytes before a frame";
            pos = next;
            continue;
        }

        const char *frame = p + pos;
        pos += c.size;
        switch (c.kind) {
        case Kind::Temperature: {
            TemperatureReply reply;
            reply.reg = quint16(at(frame, 3) << 8 | at(frame, 4));
            reply.tenthsC = qint16(reply.reg);
            qCDebug(lcDecode) << "temperature register" << temperatureTraceDigits(reply);
            breakPair();
            out.temperature = reply;
            break;
        }
        case Kind::ModbusException:
            qCDebug(lcDecode) << "module exception" << at(frame, 2);
            out.errorReplies.append(PolledDevice::TemperatureModule);
            breakPair();
            break;
        case Kind::Meter: {
            if (!(at(frame, 8) & kReplyDirection)) {
                qCDebug(lcDecode) << "frame sent by the station, control" << at(frame, 8);
                break;
            }
            MeterReply reply;
            reply.address = QByteArray(frame + 1, kAddressBytes);
            const std::optional<qint64> energy = energyOf(frame);
            if (energy) {
                reply.energyBytes = QByteArray(frame + kMeterHeader + 2, 4);
                reply.hundredthsKwh = *energy;
            }
            qCDebug(lcDecode) << "meter reply" << reply.address.toHex() << "control" << at(frame, 8)
                              << (energy ? meterTraceDigits(reply) : QStringLiteral("no reading"));
            if (at(frame, 8) & kErrorReply)
                out.errorReplies.append(meterInTurn(reply.address));
            meterTurn(reply, energy.has_value(), out);
            break;
        }
        }
    }

    m_buffer.remove(0, pos);
    if (m_buffer.size() > kMaxBuffered)
        m_buffer.remove(0, m_buffer.size() - kMaxBuffered);

    if (m_pendingMeter && ++m_pendingAge > 1) {
        qCDebug(lcDecode) << "lone meter reply discarded";
        breakPair();
    }
    return out;
}

void ReplyDecoder::meterTurn(const MeterReply &reply, bool hasReading, DecodedReplies &out)
{
    if (m_pendingMeter && m_pendingMeter->address != reply.address) {
        if (m_pendingHasReading && hasReading) {
            out.smartMeter = *m_pendingMeter;
            out.digitalMeter = reply;
        }
        breakPair();
        return;
    }
    m_pendingMeter = reply;
    m_pendingHasReading = hasReading;
    m_pendingAge = 0;
}

PolledDevice ReplyDecoder::meterInTurn(const QByteArray &address) const
{
    return m_pendingMeter && m_pendingMeter->address != address ? PolledDevice::DigitalMeter
                                                                : PolledDevice::SmartMeter;
}

void ReplyDecoder::breakPair()
{
    m_pendingMeter.reset();
    m_pendingHasReading = false;
    m_pendingAge = 0;
}

void ReplyDecoder::reset()
{
    m_buffer.clear();
    breakPair();
}

QString formatHundredthsAsTenths(qint64 hundredths)
{
    // Integer division truncates toward zero; the dropped digit decides the rounding away from it.
    qint64 tenths = hundredths / 10;
    const qint64 dropped = hundredths % 10;
    if (dropped >= 5)
        ++tenths;
    else if (dropped <= -5)
        --tenths;
    return formatTenths(tenths);
}

QString formatTenths(qint64 tenths)
{
    // The magnitude in unsigned arithmetic, so the most negative value has one as well.
    const quint64 magnitude = tenths < 0 ? 0 - quint64(tenths) : quint64(tenths);
    QString text = QString::number(magnitude / 10) + QLatin1Char('.') + QString::number(magnitude % 10);
    if (tenths < 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString meterTraceDigits(const MeterReply &reply)
{
    QByteArray highestFirst(reply.energyBytes);
    std::reverse(highestFirst.begin(), highestFirst.end());
    return QString::fromLatin1(highestFirst.toHex().toUpper());
}

QString temperatureTraceDigits(const TemperatureReply &reply)
{
    return QStringLiteral("%1").arg(reply.reg, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace quorvane

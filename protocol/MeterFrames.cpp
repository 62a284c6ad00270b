#include "MeterFrames.h"

#include "Dlt645Layout.h"
#include "FrameChecks.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>

namespace quorvane {

Q_LOGGING_CATEGORY(lcMeterFrames, "quorvane.decode.meter", QtWarningMsg)

namespace {

// The translation context of the refusals.
struct FramesTr
{
    Q_DECLARE_TR_FUNCTIONS(MeterFrames)
};

constexpr int kAddressDigits = 12;
using dlt645::kAddressBytes;
using dlt645::kDataOffset;
using dlt645::kFrameEnd;
using dlt645::kFrameStart;
using dlt645::kHeader;
using dlt645::kLongestFrame;
using dlt645::kMaxData;
using dlt645::kTrailer;
constexpr quint8 kWakeUp = 0xFE;
constexpr int kWakeUpBytes = 4;
// What waits for the next read is shorter than the longest frame; the bound is a safety net.
static_assert(kLongestFrame < MeterFrameReader::kMaxBuffered);

using dlt645::kErrorReply1997;
using dlt645::kErrorReply2007;
using dlt645::kRead1997;
using dlt645::kRead2007;
using dlt645::kReadAddress2007;
using dlt645::kReadAddressReply2007;
using dlt645::kReadReply1997;
using dlt645::kReadReply2007;

constexpr char kBroadcast1997 = char(0x99); // all nines: every meter of the line
constexpr char kWildcard2007 = char(0xAA);  // all AA: whichever meter is on the line

// A data identifier as sent: lowest byte first, `bytes` of them.
QByteArray identifierBytes(quint32 identifier, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((identifier >> (8 * i)) & 0xFF));
    return out;
}

inline quint8 at(const char *p, qsizetype i)
{
    return static_cast<quint8>(p[i]);
}

enum class Verdict
{
    NoFrame,     // the bytes cannot start a frame: drop the first
    Incomplete,  // could still become a frame: wait for more bytes
    BadLength,   // header of a frame, but a data length no meter sends
    BadChecksum, // full shape, sum byte wrong
    BadEnd,      // full shape, no end byte
    Intact,
};

struct Candidate
{
    Verdict verdict = Verdict::NoFrame;
    int size = 0;
};

Candidate examine(const char *p, qsizetype n)
{
    if (at(p, 0) != kFrameStart)
        return {}; // FE preamble bytes go like any other byte before a frame
    if (n > 7 && at(p, 7) != kFrameStart)
        return {};
    if (n < kHeader)
        return {Verdict::Incomplete};
    if (at(p, 9) > kMaxData)
        return {Verdict::BadLength};
    const int size = kHeader + at(p, 9) + kTrailer;
    if (n < size)
        return {Verdict::Incomplete, size};
    if (dlt645Checksum(QByteArray::fromRawData(p, size - kTrailer)) != at(p, size - 2))
        return {Verdict::BadChecksum, size};
    if (at(p, size - 1) != kFrameEnd)
        return {Verdict::BadEnd, size};
    return {Verdict::Intact, size};
}

enum class Content
{
    Meaningful,
    BadLength,
    BadBcd
};

// The data field of an intact frame, 33h taken off, read as its control code says.
Content interpret(const char *p, MeterFrame &frame)
{
    QByteArray address(p + 1, kAddressBytes);
    std::reverse(address.begin(), address.end());
    frame.address = QString::fromLatin1(address.toHex().toUpper());
    frame.control = at(p, 8);

    const int length = at(p, 9);
    QByteArray data(p + kHeader, length);
    for (char &byte : data)
        byte = char(quint8(byte) - kDataOffset);
    const auto identifier = [&](int bytes) {
        quint32 id = 0;
        for (int i = bytes - 1; i >= 0; --i)
            id = id << 8 | quint8(data[i]);
        return id;
    };
    const auto bcd = [&](int from, int bytes) {
        return bcdLowFirst(QByteArrayView(data).sliced(from, bytes), 0);
    };
    const auto energy = [&](MeterProtocol protocol, int from) {
        const std::optional<qint64> hundredths = bcd(from, 4);
        if (!hundredths)
            return Content::BadBcd;
        frame.kind = MeterFrameKind::Energy;
        frame.protocol = protocol;
        frame.hundredthsKwh = *hundredths;
        return Content::Meaningful;
    };
    const auto reportedAddress = [&](MeterProtocol protocol, int from) {
        const std::optional<qint64> digits = bcd(from, kAddressBytes);
        if (!digits)
            return Content::BadBcd;
        frame.kind = MeterFrameKind::Address;
        frame.protocol = protocol;
        frame.reportedAddress = QString::number(*digits).rightJustified(kAddressDigits, u'0');
        return Content::Meaningful;
    };
    const auto error = [&](MeterProtocol protocol) {
        if (length != 1)
            return Content::BadLength;
        frame.kind = MeterFrameKind::Error;
        frame.protocol = protocol;
        frame.error = quint8(data[0]);
        return Content::Meaningful;
    };

    switch (frame.control) {
    case kReadReply1997:
        if (length < 2)
            return Content::BadLength;
        frame.identifier = identifier(2);
        frame.data = data.sliced(2);
        if (*frame.identifier == kEnergyId1997)
            return length == 2 + 4 ? energy(MeterProtocol::Dlt645_1997, 2) : Content::BadLength;
        if (*frame.identifier == kAddressId1997)
            return length == 2 + kAddressBytes ? reportedAddress(MeterProtocol::Dlt645_1997, 2)
                                               : Content::BadLength;
        return Content::Meaningful;
    case kReadReply2007:
        if (length < 4)
            return Content::BadLength;
        frame.identifier = identifier(4);
        frame.data = data.sliced(4);
        if (*frame.identifier == kEnergyId2007)
            return length == 4 + 4 ? energy(MeterProtocol::Dlt645_2007, 4) : Content::BadLength;
        return Content::Meaningful;
    case kReadAddressReply2007:
        return length == kAddressBytes ? reportedAddress(MeterProtocol::Dlt645_2007, 0) : Content::BadLength;
    case kErrorReply1997:
        return error(MeterProtocol::Dlt645_1997);
    case kErrorReply2007:
        return error(MeterProtocol::Dlt645_2007);
    default:
        return Content::Meaningful;
    }
}

} // namespace

Result<MeterAddress> MeterAddress::fromDigits(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return fail(
                FramesTr::tr("表地址 \"%1\" 的第 %2 个字符 \"%3\" 不是数字 0-9").arg(text).arg(i + 1).arg(c));
    }
    if (text.size() != kAddressDigits)
        return fail(FramesTr::tr("表地址 \"%1\" 应为 12 位数字，实际为 %2 位").arg(text).arg(text.size()));
    return MeterAddress(text);
}

QByteArray MeterAddress::wireBytes() const
{
    QByteArray bytes = QByteArray::fromHex(m_digits.toLatin1());
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

QByteArray encodeMeterFrame(const QByteArray &addressBytes, quint8 control, const QByteArray &plainData,
                            MeterPreamble preamble)
{
    Q_ASSERT(addressBytes.size() == kAddressBytes && plainData.size() <= kMaxData);
    QByteArray frame;
    frame.append(char(kFrameStart)).append(addressBytes).append(char(kFrameStart));
    frame.append(char(control)).append(char(plainData.size()));
    for (const char byte : plainData)
        frame.append(char(quint8(byte) + kDataOffset));
    frame.append(char(dlt645Checksum(frame))).append(char(kFrameEnd));
    if (preamble == MeterPreamble::WakeUp)
        frame.prepend(QByteArray(kWakeUpBytes, char(kWakeUp)));
    return frame;
}

QByteArray meterEnergyRequest(MeterProtocol protocol, const MeterAddress &address, MeterPreamble preamble)
{
    return meterReadRequest(protocol, address,
                            protocol == MeterProtocol::Dlt645_1997 ? kEnergyId1997 : kEnergyId2007, preamble);
}

QByteArray meterReadRequest(MeterProtocol protocol, const MeterAddress &address, quint32 identifier,
                            MeterPreamble preamble)
{
    Q_ASSERT(protocol == MeterProtocol::Dlt645_2007 || identifier <= 0xFFFF);
    if (protocol == MeterProtocol::Dlt645_1997)
        return encodeMeterFrame(address.wireBytes(), kRead1997, identifierBytes(identifier, 2), preamble);
    return encodeMeterFrame(address.wireBytes(), kRead2007, identifierBytes(identifier, 4), preamble);
}

QByteArray meterEnergyBroadcastRequest(MeterProtocol protocol, MeterPreamble preamble)
{
    if (protocol == MeterProtocol::Dlt645_1997)
        return encodeMeterFrame(QByteArray(kAddressBytes, kBroadcast1997), kRead1997,
                                identifierBytes(kEnergyId1997, 2), preamble);
    return encodeMeterFrame(QByteArray(kAddressBytes, kWildcard2007), kRead2007,
                            identifierBytes(kEnergyId2007, 4), preamble);
}

QByteArray meterAddressRequest(MeterProtocol protocol, MeterPreamble preamble)
{
    if (protocol == MeterProtocol::Dlt645_1997)
        return encodeMeterFrame(QByteArray(kAddressBytes, kBroadcast1997), kRead1997,
                                identifierBytes(kAddressId1997, 2), preamble);
    return encodeMeterFrame(QByteArray(kAddressBytes, kWildcard2007), kReadAddress2007, QByteArray(),
                            preamble);
}

QList<MeterFrame> MeterFrameReader::feed(const QByteArray &bytes)
{
    QList<MeterFrame> frames;
    m_buffer.append(bytes);
    const char *p = m_buffer.constData();
    const qsizetype n = m_buffer.size();
    qsizetype pos = 0;
    qsizetype intactAhead = 0; // where the next intact frame starts, once a waiting start made us look
    while (pos < n) {
        const Candidate c = examine(p + pos, n - pos);
        switch (c.verdict) {
        case Verdict::NoFrame:
            ++pos;
            continue;
        case Verdict::BadLength:
        case Verdict::BadChecksum:
        case Verdict::BadEnd:
            // A valid frame may start inside the damaged one, so only its first byte goes.
            qCDebug(lcMeterFrames) << "damaged frame at" << pos;
            if (c.verdict == Verdict::BadLength)
                ++m_faults.length;
            else if (c.verdict == Verdict::BadChecksum)
                ++m_faults.checksum;
            else
                ++m_faults.endByte;
            ++pos;
            continue;
        case Verdict::Incomplete:
            // Waits for the rest, unless an intact frame already starts further on: a frame being
            // completed would not hold one, so this start was noise.
            if (intactAhead <= pos) {
                intactAhead = pos + 1;
                while (intactAhead < n &&
                       examine(p + intactAhead, n - intactAhead).verdict != Verdict::Intact)
                    ++intactAhead;
                if (intactAhead == n)
                    break;
            }
            ++pos;
            continue;
        case Verdict::Intact: {
            MeterFrame frame;
            switch (interpret(p + pos, frame)) {
            case Content::Meaningful:
                frames.append(frame);
                break;
            case Content::BadLength:
                ++m_faults.length;
                break;
            case Content::BadBcd:
                ++m_faults.bcd;
                break;
            }
            pos += c.size;
            continue;
        }
        }
        break; // only a start that waits for the next read gets here
    }

    m_buffer.remove(0, pos);
    if (m_buffer.size() > kMaxBuffered)
        m_buffer.remove(0, m_buffer.size() - kMaxBuffered);
    return frames;
}

void MeterFrameReader::reset()
{
    m_buffer.clear();
    m_faults = {};
}

Result<QByteArray> modbusReadRequest(int slave, quint16 firstRegister)
{
    if (slave < 1 || slave > 247)
        return fail(FramesTr::tr("Modbus 从站地址 %1 无效：应为 1 至 247").arg(slave));
    QByteArray frame;
    frame.append(char(slave)).append(char(0x03));
    frame.append(char(firstRegister >> 8)).append(char(firstRegister & 0xFF));
    frame.append(char(0x00)).append(char(0x02));
    const quint16 crc = modbusCrc16(frame);
    frame.append(char(crc & 0xFF)).append(char(crc >> 8));
    return frame;
}

ModbusReplyCheck checkModbusReadReply(const QByteArray &frame, int slave)
{
    const auto byte = [&](qsizetype i) { return quint8(frame[i]); };
    ModbusReplyCheck shape;
    if (frame.size() == 9 && byte(1) == 0x03 && byte(2) == 0x04)
        shape = ModbusReplyCheck::Registers;
    else if (frame.size() == 5 && byte(1) == 0x83)
        shape = ModbusReplyCheck::Exception;
    else
        return ModbusReplyCheck::Malformed;
    const quint16 crc = modbusCrc16(frame.first(frame.size() - 2));
    if (byte(frame.size() - 2) != (crc & 0xFF) || byte(frame.size() - 1) != (crc >> 8))
        return ModbusReplyCheck::Damaged;
    if (byte(0) != slave)
        return ModbusReplyCheck::WrongSlave;
    return shape;
}

} // namespace quorvane

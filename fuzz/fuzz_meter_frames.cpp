// libFuzzer target: arbitrary line bytes, cut into reads of varying sizes, into the addressed
// meters' frame reader; each read reply found read as a value of its meter, in formats of every
// length its data could hold; and a frame built from the input's bytes, which the reader must
// give back.
#include "Dlt645Meter.h"
#include "FrameChecks.h"
#include "FuzzCheck.h"
#include "MeterFrames.h"

#include <algorithm>
#include <cmath>

using namespace quorvane;
using quorvane::fuzz::check;

namespace {

constexpr int kAddressBytes = 6;
constexpr int kMaxData = 200;

bool isDigits(const QString &text, qsizetype size)
{
    return text.size() == size &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

bool isUpperHex(const QString &text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); });
}

// The sum of a frame, by a second route.
quint8 referenceSum(const QByteArray &bytes, qsizetype from, qsizetype count)
{
    unsigned sum = 0;
    for (qsizetype i = from; i < from + count; ++i)
        sum += quint8(bytes[i]);
    return quint8(sum);
}

// Whether the line holds an intact frame with this address field and control code.
bool lineHoldsFrame(const QByteArray &line, const MeterFrame &frame)
{
    QByteArray address = QByteArray::fromHex(frame.address.toLatin1());
    std::reverse(address.begin(), address.end());
    const QByteArray head = char(0x68) + address + char(0x68) + char(frame.control);
    for (qsizetype i = line.indexOf(head); i >= 0 && i + 12 <= line.size(); i = line.indexOf(head, i + 1)) {
        const int length = quint8(line[i + 9]);
        if (length > kMaxData || i + 12 + length > line.size())
            continue;
        if (referenceSum(line, i, 10 + length) == quint8(line[i + 10 + length]) &&
            line[i + 11 + length] == 0x16)
            return true;
    }
    return false;
}

void checkFrame(const MeterFrame &frame, const QByteArray &line)
{
    check(frame.address.size() == 2 * kAddressBytes && isUpperHex(frame.address));
    check(lineHoldsFrame(line, frame));
    switch (frame.kind) {
    case MeterFrameKind::Energy:
        check(frame.protocol.has_value());
        check(frame.identifier ==
              (frame.protocol == MeterProtocol::Dlt645_1997 ? kEnergyId1997 : kEnergyId2007));
        check(frame.hundredthsKwh >= 0 && frame.hundredthsKwh <= 99999999);
        break;
    case MeterFrameKind::Address:
        check(frame.protocol.has_value());
        check(isDigits(frame.reportedAddress, 12));
        check(MeterAddress::fromDigits(frame.reportedAddress).ok());
        break;
    case MeterFrameKind::Error:
        check(frame.protocol.has_value());
        break;
    case MeterFrameKind::Other:
        check(!frame.protocol.has_value());
        break;
    }
}

// A read reply read as the value of its own meter and identifier: a value only where the data is
// the format's length, within the format's digits.
void checkReading(const MeterFrame &frame, const QByteArray &line)
{
    if (!frame.identifier || (frame.control != 0x81 && frame.control != 0x91))
        return;
    const Result<MeterAddress> address = MeterAddress::fromDigits(frame.address);
    if (!address)
        return;
    const MeterProtocol protocol =
        frame.control == 0x81 ? MeterProtocol::Dlt645_1997 : MeterProtocol::Dlt645_2007;
    const Dlt645Meter meter(protocol, *address);
    for (int digits = 1; digits <= BcdFormat::kMaxDigits; ++digits) {
        const int decimals = int(quint8(line.isEmpty() ? 0 : line[digits % line.size()])) % digits;
        for (const bool signBit : {false, true}) {
            for (const bool exactLength : {false, true}) {
                const MeterQuantity quantity{QStringLiteral("q"), protocol,
                                             *frame.identifier,   BcdFormat{digits, decimals, signBit},
                                             QString(),           exactLength};
                const Result<double> value = meter.readFrame(quantity, frame);
                check(value.ok() == value.error().isEmpty());
                if (!value)
                    continue;
                check(exactLength ? frame.data.size() == quantity.format.bytes()
                                  : frame.data.size() >= quantity.format.bytes());
                check(std::isfinite(*value) && std::abs(*value) < std::pow(10.0, digits - decimals));
                check(signBit || *value >= 0);
            }
        }
    }
}

bool faultsGrew(const MeterFrameFaults &before, const MeterFrameFaults &after)
{
    return after.checksum >= before.checksum && after.endByte >= before.endByte &&
           after.length >= before.length && after.bcd >= before.bcd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray line = fuzz::bytesOf(data, size);

    // Reads of 1 to 64 bytes, their lengths drawn from the bytes themselves so that mutations
    // also move the cuts; then the whole input as one read.
    MeterFrameReader reader;
    qsizetype pos = 0;
    unsigned cut = 0;
    qsizetype frames = 0;
    while (pos < line.size()) {
        cut = cut * 31 + quint8(line[pos]) + 7;
        const qsizetype length = qMin<qsizetype>(1 + cut % 64, line.size() - pos);
        const MeterFrameFaults before = reader.faults();
        for (const MeterFrame &frame : reader.feed(line.mid(pos, length))) {
            checkFrame(frame, line);
            checkReading(frame, line);
            ++frames;
        }
        check(faultsGrew(before, reader.faults()));
        check(reader.buffered() <= MeterFrameReader::kMaxBuffered);
        pos += length;
    }
    // A frame is at least 12 bytes, and no byte is part of two.
    check(frames <= line.size() / 12);
    MeterFrameReader whole;
    bool meterFrame = false;
    for (const MeterFrame &frame : whole.feed(line)) {
        checkFrame(frame, line);
        meterFrame = meterFrame || (frame.control & 0x80);
    }
    // Any meter's frame ends the wait for a reply; so does a value read from the bytes.
    const Dlt645Meter meter(MeterProtocol::Dlt645_2007,
                            *MeterAddress::fromDigits(QStringLiteral("000102030425")));
    const bool complete = meter.replyComplete(line);
    check(!meterFrame || complete);
    const Result<MeterQuantity> voltage =
        namedMeterQuantity(QStringLiteral("voltage_a"), MeterProtocol::Dlt645_2007);
    check(voltage.ok());
    check(!meter.readReply(*voltage, line).ok() || complete);
    check(whole.buffered() <= MeterFrameReader::kMaxBuffered);
    whole.reset();
    check(whole.buffered() == 0 && whole.faults().total() == 0);

    // A frame encoded from the input (address, control, data) after the input's own bytes as
    // noise: the reader finds it, with its address and control code, unless its contents are
    // refused, and then it counts one fault more.
    if (size >= kAddressBytes + 1) {
        const QByteArray address = line.first(kAddressBytes);
        const quint8 control = quint8(line[kAddressBytes]);
        const QByteArray plain = line.mid(kAddressBytes + 1, kMaxData);
        const bool wakeUp = control & 1;
        const QByteArray encoded =
            encodeMeterFrame(address, control, plain, wakeUp ? MeterPreamble::WakeUp : MeterPreamble::None);
        check(encoded.size() == 12 + plain.size() + (wakeUp ? 4 : 0));
        check(dlt645Checksum(encoded.sliced(wakeUp ? 4 : 0, encoded.size() - 2 - (wakeUp ? 4 : 0))) ==
              quint8(encoded[encoded.size() - 2]));
        MeterFrameReader alone;
        const QList<MeterFrame> found = alone.feed(encoded);
        check(found.size() + alone.faults().total() == 1);
        if (!found.isEmpty()) {
            QByteArray reversed = address;
            std::reverse(reversed.begin(), reversed.end());
            check(found.first().address == QString::fromLatin1(reversed.toHex().toUpper()));
            check(found.first().control == control);
            checkFrame(found.first(), encoded);
        }
        check(alone.buffered() == 0);
    }
    return 0;
}

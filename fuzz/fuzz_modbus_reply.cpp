// libFuzzer target: a Modbus device made from the input's first bytes (slave, a few points), then
// arbitrary reply bytes read against each of its planned reads, prefix by prefix as they would
// arrive; a reply built from the input's bytes, which must be read; and the input as a point's text.
#include "FuzzCheck.h"
#include "ModbusDevice.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

using namespace quorvane;
using quorvane::fuzz::check;

namespace {

constexpr int kMaxPoints = 8;
constexpr int kPointBytes = 3;

// The CRC, by a second route: a lookup table.
quint16 referenceCrc(QByteArrayView bytes)
{
    static const auto table = [] {
        std::array<quint16, 256> entries{};
        for (unsigned n = 0; n < 256; ++n) {
            unsigned value = n;
            for (int k = 0; k < 8; ++k)
                value = (value >> 1) ^ ((value & 1u) ? 0xA001u : 0u);
            entries[n] = quint16(value);
        }
        return entries;
    }();
    quint16 crc = 0xFFFF;
    for (const char byte : bytes)
        crc = quint16((crc >> 8) ^ table[(crc ^ quint8(byte)) & 0xFF]);
    return crc;
}

QByteArray withCrc(QByteArray frame)
{
    const quint16 crc = referenceCrc(frame);
    return frame.append(char(crc & 0xFF)).append(char(crc >> 8));
}

quint16 wordAt(QByteArrayView reply, qsizetype at)
{
    return quint16((quint8(reply[at]) << 8) | quint8(reply[at + 1]));
}

// A point's value at scale 1, from the reply's bytes by plain arithmetic.
std::optional<double> referenceValue(const ModbusPoint &point, const ModbusRead &read, QByteArrayView reply)
{
    const qsizetype at = 3 + 2 * (point.firstRegister - read.firstRegister);
    const quint16 first = wordAt(reply, at);
    const quint16 second = point.registerCount() == 2 ? wordAt(reply, at + 2) : 0;
    const bool abcd = point.order == ModbusWordOrder::HighWordFirst;
    const quint32 bits = abcd ? (quint32(first) << 16 | second) : (quint32(second) << 16 | first);
    switch (point.type) {
    case ModbusValueType::Int16:
        return first >= 0x8000 ? double(int(first) - 0x10000) : double(first);
    case ModbusValueType::Uint16:
        return double(first);
    case ModbusValueType::Int32:
        return bits >= 0x80000000u ? double(qint64(bits) - (qint64(1) << 32)) : double(bits);
    case ModbusValueType::Uint32:
        return double(bits);
    case ModbusValueType::Float32: {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value))
            return std::nullopt;
        return double(value);
    }
    }
    return std::nullopt;
}

void checkReadings(const ModbusRtuDevice &device, qsizetype read, QByteArrayView reply)
{
    const Result<QList<ModbusPointReading>> readings = device.readReply(read, reply);
    if (!readings) {
        check(!readings.error().isEmpty());
        return;
    }
    // Only an intact reply of this slave to this read is read.
    const ModbusRead &planned = device.reads()[read];
    check(reply.size() == 5 + 2 * planned.count);
    check(quint8(reply[0]) == device.slave());
    check(quint8(reply[1]) == planned.function());
    check(quint8(reply[2]) == 2 * planned.count);
    check(referenceCrc(reply.first(reply.size() - 2)) ==
          quint16(quint8(reply[reply.size() - 2]) | quint8(reply[reply.size() - 1]) << 8));
    check(readings->size() == planned.points.size());
    for (qsizetype i = 0; i < readings->size(); ++i) {
        const ModbusPointReading &reading = readings->at(i);
        check(reading.point == planned.points[i]);
        const std::optional<double> expected = referenceValue(device.points()[reading.point], planned, reply);
        check(reading.value.has_value() == expected.has_value());
        check(reading.value.has_value() != !reading.refusal.isEmpty());
        if (expected)
            check(*reading.value == *expected);
    }
}

void checkArrival(const ModbusRtuDevice &device, qsizetype read, QByteArrayView reply)
{
    // The first prefix taken for complete is never refused as too short.
    for (qsizetype n = 0; n <= reply.size(); ++n) {
        const QByteArrayView soFar = reply.first(n);
        const qsizetype length = device.replyLength(read, soFar);
        check(length >= 2 && length <= ModbusRtuDevice::kMaxReplyBytes);
        if (device.replyComplete(read, soFar)) {
            const Result<QList<ModbusPointReading>> readings = device.readReply(read, soFar);
            check(readings.ok() || !readings.error().contains(QStringLiteral("too short")));
            checkReadings(device, read, soFar);
            return;
        }
    }
    checkReadings(device, read, reply);
}

std::optional<ModbusRtuDevice> deviceOf(QByteArrayView input, qsizetype *used)
{
    if (input.size() < 2)
        return std::nullopt;
    const int slave = 1 + quint8(input[0]) % 247;
    const int count = 1 + quint8(input[1]) % kMaxPoints;
    QList<ModbusPoint> points;
    qsizetype pos = 2;
    for (int i = 0; i < count && pos + kPointBytes <= input.size(); ++i, pos += kPointBytes) {
        const quint8 shape = quint8(input[pos]);
        ModbusPoint point;
        point.kind = (shape & 1) ? ModbusRegisterKind::Input : ModbusRegisterKind::Holding;
        point.type = ModbusValueType((shape >> 1) % 5);
        point.order = (shape & 0x10) ? ModbusWordOrder::LowWordFirst : ModbusWordOrder::HighWordFirst;
        // Registers near each other mostly, so that reads share points; now and then the top.
        const quint16 reg = quint16(quint8(input[pos + 1]) << 8 | quint8(input[pos + 2]));
        point.firstRegister = (shape & 0x20) ? reg : quint16(reg % 64);
        if (point.lastRegister() > 0xFFFF)
            point.firstRegister = 0xFFFE;
        points.append(point);
    }
    *used = pos;
    Result<ModbusRtuDevice> device = ModbusRtuDevice::make(slave, points);
    if (points.isEmpty()) {
        check(!device.ok());
        return std::nullopt;
    }
    check(device.ok());
    return std::move(device).value();
}

void checkPlan(const ModbusRtuDevice &device)
{
    QList<int> seen(device.points().size(), 0);
    for (const ModbusRead &read : device.reads()) {
        check(read.count >= 1 && read.count <= kModbusMaxReadRegisters);
        check(read.firstRegister + read.count - 1 <= 0xFFFF);
        for (const int index : read.points) {
            const ModbusPoint &point = device.points()[index];
            check(point.kind == read.kind);
            check(point.firstRegister >= read.firstRegister);
            check(point.lastRegister() < read.firstRegister + read.count);
            ++seen[index];
        }
    }
    for (const int times : seen)
        check(times == 1);
}

void checkPointText(const QByteArray &bytes)
{
    const QString text = QString::fromUtf8(bytes);
    const Result<ModbusPoint> point = parseModbusPoint(text);
    if (!point) {
        check(!point.error().isEmpty());
        return;
    }
    check(point->lastRegister() <= 0xFFFF);
    check(point->unit.size() <= ModbusPoint::kMaxUnitLength);
    check(point->scale.digits != 0);
    const Result<ModbusPoint> again = parseModbusPoint(point->text());
    check(again.ok() && *again == *point);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytesOf(data, size);
    checkPointText(input.left(ModbusPoint::kMaxTextLength + 8));

    qsizetype used = 0;
    const std::optional<ModbusRtuDevice> device = deviceOf(input, &used);
    if (!device)
        return 0;
    checkPlan(*device);
    const QByteArrayView reply = QByteArrayView(input).sliced(used);
    for (qsizetype read = 0; read < device->reads().size(); ++read) {
        checkArrival(*device, read, reply);

        // The same bytes as the registers of an intact reply: always read, each value as sent.
        const ModbusRead &planned = device->reads()[read];
        QByteArray registers =
            reply.first(std::min<qsizetype>(reply.size(), 2 * planned.count)).toByteArray();
        registers.append(QByteArray(2 * planned.count - registers.size(), '\0'));
        const QByteArray intact = withCrc(QByteArray(1, char(device->slave())) + char(planned.function()) +
                                          char(2 * planned.count) + registers);
        check(device->request(read).size() == 8);
        check(device->replyComplete(read, intact));
        check(!device->replyComplete(read, QByteArrayView(intact).first(intact.size() - 1)));
        check(device->readReply(read, intact).ok());
        checkReadings(*device, read, intact);
    }
    return 0;
}

// The Modbus RTU device kind: the requests of a device's read plan, the values its replies carry
// (every type and word order, scaled), the refusal of every faulty reply with its reason, and when
// a reply arriving in pieces is complete. Frames come from ModbusTestFrames.h, not from the
// product's encoder.
#include "ModbusDevice.h"
#include "ModbusTestFrames.h"
#include "Requests.h"
#include "ResultVerify.h"

#include <QStringList>
#include <QTest>

#include <cstring>
#include <limits>

using namespace quorvane;
using namespace Qt::StringLiterals;
using namespace modbustest;

namespace {

ModbusRtuDevice deviceOf(int slave, const QStringList &texts)
{
    QList<ModbusPoint> points;
    for (const QString &text : texts) {
        const Result<ModbusPoint> point = parseModbusPoint(text);
        if (!point)
            qFatal("point \"%s\": %s", qPrintable(text), qPrintable(point.error()));
        points.append(*point);
    }
    Result<ModbusRtuDevice> device = ModbusRtuDevice::make(slave, points);
    if (!device)
        qFatal("device: %s", qPrintable(device.error()));
    return std::move(device).value();
}

double decimal(const char *text)
{
    return QByteArray(text).toDouble();
}

float floatOfBits(quint32 bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QString exact(double value)
{
    return QString::number(value, 'g', 17);
}

} // namespace

class ModbusDeviceTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldBuildRequestOfEachRead_data();
    void shouldBuildRequestOfEachRead();
    void shouldReadValueOfEachType_data();
    void shouldReadValueOfEachType();
    void shouldReadEveryPointOfOneReply();
    void shouldGiveNoReadingForFloatThatIsNoNumber_data();
    void shouldGiveNoReadingForFloatThatIsNoNumber();
    void shouldRefuseFaultyReply_data();
    void shouldRefuseFaultyReply();
    void shouldTellWhenReplyIsComplete_data();
    void shouldTellWhenReplyIsComplete();
    void shouldRefuseDevice_data();
    void shouldRefuseDevice();
};

void ModbusDeviceTest::shouldBuildRequestOfEachRead_data()
{
    QTest::addColumn<int>("slave");
    QTest::addColumn<QStringList>("points");
    QTest::addColumn<QList<QByteArray>>("requests");

    QTest::newRow("the station's fixed module request")
        << 3 << QStringList{u"holding 53 int32"_s}
        << QList<QByteArray>{QByteArray::fromHex(TempRequestFrame)};
    QTest::newRow("two registers of slave 1 from 0")
        << 1 << QStringList{u"holding 0 uint32"_s}
        << QList<QByteArray>{QByteArray::fromHex("010300000002C40B")};
    QTest::newRow("three registers of slave 17 from 006Bh, as the standard's example")
        << 17 << QStringList{u"holding 0x6B uint16"_s, u"holding 0x6C float32"_s}
        << QList<QByteArray>{QByteArray::fromHex("1103006B00037687")};
    QTest::newRow("input registers by function 04")
        << 1 << QStringList{u"input 8 uint16"_s} << QList<QByteArray>{readRequest(1, 0x04, 8, 1)};
    QTest::newRow("one request per read, holding first")
        << 247 << QStringList{u"input 100 float32"_s, u"holding 0 uint16"_s, u"holding 50 uint16"_s}
        << QList<QByteArray>{readRequest(247, 0x03, 0, 1), readRequest(247, 0x03, 50, 1),
                             readRequest(247, 0x04, 100, 2)};
    QTest::newRow("the top of the map")
        << 9 << QStringList{u"input 65534 uint32"_s} << QList<QByteArray>{readRequest(9, 0x04, 65534, 2)};
}

void ModbusDeviceTest::shouldBuildRequestOfEachRead()
{
    QFETCH(int, slave);
    QFETCH(QStringList, points);
    QFETCH(QList<QByteArray>, requests);

    const ModbusRtuDevice device = deviceOf(slave, points);
    QCOMPARE(device.reads().size(), requests.size());
    for (qsizetype i = 0; i < requests.size(); ++i)
        QCOMPARE(device.request(i).toHex(' '), requests[i].toHex(' '));
}

void ModbusDeviceTest::shouldReadValueOfEachType_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<QByteArray>("registers");
    QTest::addColumn<double>("value");

    QTest::newRow("int16 negative") << u"holding 10 int16"_s << int16Words(-2) << -2.0;
    QTest::newRow("int16 lowest") << u"holding 10 int16"_s << int16Words(-32768) << -32768.0;
    QTest::newRow("int16 negative tenths") << u"holding 10 int16 0.1 °C"_s << int16Words(-235) << -23.5;
    QTest::newRow("uint16 highest") << u"holding 10 uint16"_s << words({0xFFFF}) << 65535.0;
    QTest::newRow("uint16 hundredths") << u"input 10 uint16 0.01 V"_s << words({12345}) << decimal("123.45");
    QTest::newRow("uint16 tenths that are not exact in binary")
        << u"input 10 uint16 0.1"_s << words({3}) << decimal("0.3");
    QTest::newRow("int32 negative, abcd")
        << u"holding 10 int32"_s << int32Words(-123456789, false) << -123456789.0;
    QTest::newRow("int32 negative, cdab")
        << u"holding 10 int32 cdab"_s << int32Words(-123456789, true) << -123456789.0;
    QTest::newRow("int32 cdab, thousandths")
        << u"holding 10 int32 cdab 0.001 kWh"_s << int32Words(-1, true) << decimal("-0.001");
    QTest::newRow("int32 abcd, hundredths")
        << u"holding 10 int32 0.01"_s << int32Words(-123456789, false) << decimal("-1234567.89");
    QTest::newRow("uint32 highest, abcd")
        << u"holding 10 uint32"_s << uint32Words(0xFFFFFFFFu, false) << 4294967295.0;
    QTest::newRow("uint32 abcd") << u"holding 10 uint32 abcd"_s << uint32Words(0x12345678u, false)
                                 << 305419896.0;
    QTest::newRow("uint32 cdab") << u"holding 10 uint32 cdab"_s << uint32Words(0x12345678u, true)
                                 << 305419896.0;
    QTest::newRow("uint32 65536 in cdab is not 1")
        << u"holding 10 uint32 cdab"_s << words({0x0000, 0x0001}) << 65536.0;
    QTest::newRow("uint32 65536 in abcd is not 1")
        << u"holding 10 uint32"_s << words({0x0001, 0x0000}) << 65536.0;
    QTest::newRow("uint32 scaled by 100")
        << u"holding 10 uint32 cdab 100 Wh"_s << uint32Words(42, true) << 4200.0;
    QTest::newRow("float32 negative, abcd") << u"input 10 float32"_s << float32Words(-2.5f, false) << -2.5;
    QTest::newRow("float32, cdab") << u"input 10 float32 cdab"_s << float32Words(1234.5678f, true)
                                   << double(1234.5678f);
    QTest::newRow("float32 tenths") << u"input 10 float32 abcd 0.1"_s << float32Words(235.0f, false) << 23.5;
    QTest::newRow("float32 negative scale")
        << u"input 10 float32 cdab -1"_s << float32Words(7.25f, true) << -7.25;
    QTest::newRow("float32 smallest, cdab")
        << u"input 10 float32 cdab"_s << float32Words(std::numeric_limits<float>::denorm_min(), true)
        << double(std::numeric_limits<float>::denorm_min());
    QTest::newRow("not-a-number bits read in the other order are a number")
        << u"input 10 float32 cdab"_s << words({0x7FC0, 0x0000}) << double(floatOfBits(0x00007FC0u));
    QTest::newRow("float32 highest") << u"input 10 float32"_s
                                     << float32Words(std::numeric_limits<float>::max(), false)
                                     << double(std::numeric_limits<float>::max());
}

void ModbusDeviceTest::shouldReadValueOfEachType()
{
    QFETCH(QString, point);
    QFETCH(QByteArray, registers);
    QFETCH(double, value);

    const ModbusRtuDevice device = deviceOf(7, {point});
    QCOMPARE(device.reads().size(), 1);
    const auto function = device.reads().first().function();
    const Result<QList<ModbusPointReading>> readings = device.readReply(0, readReply(7, function, registers));
    QVERIFY_OK(readings);
    QCOMPARE(readings->size(), 1);
    QCOMPARE(readings->first().point, 0);
    QVERIFY2(readings->first().value.has_value(), qPrintable(readings->first().refusal));
    QVERIFY2(*readings->first().value == value,
             qPrintable(u"%1, not %2"_s.arg(exact(*readings->first().value), exact(value))));
}

void ModbusDeviceTest::shouldReadEveryPointOfOneReply()
{
    // Registers 100 to 106 in one read: a gap at 103-104 bridged, 101-102 shared by two points,
    // listed out of register order.
    const ModbusRtuDevice device = deviceOf(12, {u"holding 105 float32"_s, u"holding 100 int16 0.1 °C"_s,
                                                 u"holding 101 uint32 cdab"_s, u"holding 102 uint16"_s});
    QCOMPARE(device.reads().size(), 1);
    QCOMPARE(device.request(0).toHex(), readRequest(12, 0x03, 100, 7).toHex());

    const QByteArray data = int16Words(-17) + uint32Words(0x00030002u, true) + words({0xDEAD, 0xBEEF}) +
                            float32Words(-0.75f, false);
    const Result<QList<ModbusPointReading>> readings = device.readReply(0, readReply(12, 0x03, data));
    QVERIFY_OK(readings);

    QList<int> order;
    QList<double> values;
    for (const ModbusPointReading &reading : *readings) {
        QVERIFY2(reading.value.has_value(), qPrintable(reading.refusal));
        order.append(reading.point);
        values.append(*reading.value);
    }
    QCOMPARE(order, (QList<int>{1, 2, 3, 0}));
    QCOMPARE(values, (QList<double>{decimal("-1.7"), 196610.0, 3.0, -0.75}));
}

void ModbusDeviceTest::shouldGiveNoReadingForFloatThatIsNoNumber_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<QByteArray>("registers");
    QTest::addColumn<QString>("refusal");

    QTest::newRow("quiet NaN, abcd") << u"input 0 float32"_s << words({0x7FC0, 0x0000})
                                     << u"7FC00000h is not a number"_s;
    QTest::newRow("quiet NaN, cdab") << u"input 0 float32 cdab"_s << words({0x0000, 0x7FC0})
                                     << u"7FC00000h is not a number"_s;
    QTest::newRow("signalling NaN") << u"input 0 float32"_s << words({0x7F80, 0x0001}) << u"not a number"_s;
    QTest::newRow("negative NaN") << u"input 0 float32 cdab"_s << words({0x0000, 0xFFC0})
                                  << u"not a number"_s;
    QTest::newRow("infinity") << u"input 0 float32"_s
                              << float32Words(std::numeric_limits<float>::infinity(), false)
                              << u"7F800000h is infinite"_s;
    QTest::newRow("minus infinity, cdab")
        << u"input 0 float32 cdab 0.1"_s << float32Words(-std::numeric_limits<float>::infinity(), true)
        << u"FF800000h is infinite"_s;
}

void ModbusDeviceTest::shouldGiveNoReadingForFloatThatIsNoNumber()
{
    QFETCH(QString, point);
    QFETCH(QByteArray, registers);
    QFETCH(QString, refusal);

    // The float's neighbour in the same reply still gives its reading.
    const ModbusRtuDevice device = deviceOf(2, {point, u"input 2 uint16"_s});
    QCOMPARE(device.reads().size(), 1);
    const Result<QList<ModbusPointReading>> readings =
        device.readReply(0, readReply(2, 0x04, registers + words({321})));
    QVERIFY_OK(readings);
    QCOMPARE(readings->size(), 2);
    QCOMPARE(readings->at(0).point, 0);
    QVERIFY(!readings->at(0).value.has_value());
    QVERIFY2(readings->at(0).refusal.contains(refusal), qPrintable(readings->at(0).refusal));
    QCOMPARE(readings->at(1).point, 1);
    QCOMPARE(readings->at(1).value, std::optional<double>(321.0));
}

void ModbusDeviceTest::shouldRefuseFaultyReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("reason");

    // Asked: slave 5, function 03, two registers from 20.
    const QByteArray good = readReply(5, 0x03, uint32Words(1, false));
    QByteArray crcFlipped = good;
    crcFlipped[crcFlipped.size() - 1] = char(crcFlipped.back() ^ 0x01);
    QByteArray dataFlipped = good;
    dataFlipped[4] = char(dataFlipped[4] ^ 0x10);
    QByteArray crcSwapped = good;
    std::swap(crcSwapped[crcSwapped.size() - 1], crcSwapped[crcSwapped.size() - 2]);

    QTest::newRow("empty") << QByteArray() << u"too short: 0 bytes of 5"_s;
    QTest::newRow("slave and function only") << good.left(2) << u"too short: 2 bytes of 5"_s;
    QTest::newRow("four bytes") << good.left(4) << u"too short: 4 bytes of 9"_s;
    QTest::newRow("cut before its CRC") << good.left(7) << u"too short: 7 bytes of 9"_s;
    QTest::newRow("cut in its CRC") << good.left(8) << u"too short: 8 bytes of 9"_s;
    QTest::newRow("CRC changed") << crcFlipped << u"bad CRC"_s;
    QTest::newRow("CRC bytes swapped") << crcSwapped << u"bad CRC"_s;
    QTest::newRow("a register byte changed") << dataFlipped << u"bad CRC"_s;
    QTest::newRow("a byte too many") << good + char(0) << u"byte count 4 in a reply of 10 bytes"_s;
    QTest::newRow("another slave") << readReply(6, 0x03, uint32Words(1, false))
                                   << u"reply from slave 6, not 5"_s;
    QTest::newRow("broadcast address")
        << readReply(0, 0x03, uint32Words(1, false)) << u"reply from slave 0, not 5"_s;
    QTest::newRow("exception 02 named")
        << exceptionReply(5, 0x03, 0x02) << u"exception 02h (illegal data address) to function 03h"_s;
    QTest::newRow("exception 01 named") << exceptionReply(5, 0x03, 0x01) << u"01h (illegal function)"_s;
    QTest::newRow("exception 06 named") << exceptionReply(5, 0x03, 0x06) << u"06h (server device busy)"_s;
    QTest::newRow("exception 0B named")
        << exceptionReply(5, 0x03, 0x0B) << u"0Bh (gateway target device failed to respond)"_s;
    QTest::newRow("exception of an unknown code")
        << exceptionReply(5, 0x03, 0x55) << u"55h (unknown exception)"_s;
    QTest::newRow("exception from another slave") << exceptionReply(9, 0x03, 0x02) << u"slave 9, not 5"_s;
    QTest::newRow("exception to another function")
        << exceptionReply(5, 0x04, 0x01) << u"reply to function 84h, not 03h"_s;
    QTest::newRow("another function")
        << readReply(5, 0x04, uint32Words(1, false)) << u"function 04h, not 03h"_s;
    QTest::newRow("a write's echo") << withCrc(QByteArray::fromHex("0506001400FF"))
                                    << u"function 06h, not 03h"_s;
    QTest::newRow("one register where two were asked")
        << readReply(5, 0x03, words({1}))
        << u"byte count 2 in a reply of 7 bytes, 2 registers asked make 4"_s;
    QTest::newRow("three registers where two were asked")
        << readReply(5, 0x03, words({1, 2, 3})) << u"byte count 6 in a reply of 11 bytes"_s;
    QTest::newRow("byte count short of the data it carries")
        << withCrc(QByteArray::fromHex("050304000000010000")) << u"byte count 4 in a reply of 11 bytes"_s;
    QTest::newRow("the request echoed") << readRequest(5, 0x03, 20, 2) << u"byte count 0"_s;
}

void ModbusDeviceTest::shouldRefuseFaultyReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, reason);

    const ModbusRtuDevice device = deviceOf(5, {u"holding 20 uint32"_s});
    const Result<QList<ModbusPointReading>> readings = device.readReply(0, reply);
    QVERIFY2(!readings.ok(), "a faulty reply gave readings");
    QVERIFY2(readings.error().contains(reason), qPrintable(readings.error()));
}

void ModbusDeviceTest::shouldTellWhenReplyIsComplete_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("completeAt");

    QTest::newRow("registers") << readReply(5, 0x03, uint32Words(7, false)) << 9;
    QTest::newRow("exception") << exceptionReply(5, 0x03, 0x02) << 5;
    QTest::newRow("another function: nothing to wait for") << readReply(5, 0x04, uint32Words(7, false)) << 2;
    QTest::newRow("a byte count of 250") << readReply(5, 0x03, QByteArray(250, '\x11')) << 255;
    QTest::newRow("the largest byte count is still bounded")
        << readReply(5, 0x03, QByteArray(255, '\x22')) << ModbusRtuDevice::kMaxReplyBytes;
}

void ModbusDeviceTest::shouldTellWhenReplyIsComplete()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, completeAt);

    const ModbusRtuDevice device = deviceOf(5, {u"holding 20 uint32"_s});
    for (qsizetype n = 0; n <= reply.size(); ++n) {
        const QByteArray soFar = reply.first(n);
        QVERIFY(device.replyLength(0, soFar) <= ModbusRtuDevice::kMaxReplyBytes);
        QVERIFY2(device.replyComplete(0, soFar) == (n >= completeAt),
                 qPrintable(u"%1 of %2 bytes"_s.arg(n).arg(reply.size())));
    }
    // Complete, the frame is read, never refused as too short.
    const Result<QList<ModbusPointReading>> readings = device.readReply(0, reply.first(completeAt));
    QVERIFY2(readings.ok() || !readings.error().contains(u"too short"_s), qPrintable(readings.error()));
}

void ModbusDeviceTest::shouldRefuseDevice_data()
{
    QTest::addColumn<int>("slave");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("reason");

    QTest::newRow("broadcast slave 0") << 0 << 1 << u"slave 0 is outside 1 to 247"_s;
    QTest::newRow("slave 248") << 248 << 1 << u"slave 248 is outside 1 to 247"_s;
    QTest::newRow("slave 256 would wrap to 0") << 256 << 1 << u"slave 256"_s;
    QTest::newRow("negative slave") << -1 << 1 << u"slave -1"_s;
    QTest::newRow("no point") << 1 << 0 << u"no point"_s;
    QTest::newRow("more points than bounded") << 1 << ModbusRtuDevice::kMaxPoints + 1 << u"257 points"_s;
}

void ModbusDeviceTest::shouldRefuseDevice()
{
    QFETCH(int, slave);
    QFETCH(int, points);
    QFETCH(QString, reason);

    QList<ModbusPoint> list;
    for (int i = 0; i < points; ++i) {
        ModbusPoint point;
        point.firstRegister = quint16(i);
        list.append(point);
    }
    const Result<ModbusRtuDevice> device = ModbusRtuDevice::make(slave, list);
    QVERIFY(!device.ok());
    QVERIFY2(device.error().contains(reason), qPrintable(device.error()));
}

QTEST_APPLESS_MAIN(ModbusDeviceTest)
#include "tst_modbusdevice.moc"

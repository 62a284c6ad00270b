// The devices of the bus on their own, without a line: which requests they take up under which
// settings, what they reply, and the faults they can be told to show.
#include "BusDevices.h"
#include "DeviceFrames.h"

#include <QTest>

using namespace quorvane::sim;
using Clock = BusDevices::Clock;

namespace {

const Clock::time_point kStart{};

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Reads of the total energy (identifier 9010): to the broadcast address as the station sends it,
// and to each meter's own address.
const QByteArray kBroadcastRead = hex("FEFEFEFE6899999999999968010243C36F16");
QByteArray readAddressedTo(Device meter)
{
    return encodeDltFrame(BusDevices::meterAddress(meter), kDltControlRead, hex("1090"), 4);
}
const QByteArray kTemperatureRead = hex("030300350002D5E7");

// Smart meter at 1234.56 kWh, digital meter at 7.89 kWh, 25.3 °C.
constexpr qint64 kSmart = 123456;
constexpr qint64 kDigital = 789;
constexpr qint16 kTenths = 253;
const QByteArray kSmartReply = hex("FEFE6834120000232068810643C3896745334E16");
QByteArray digitalReply()
{
    return encodeMeterReadReply(BusDevices::meterAddress(Device::DigitalMeter), kDigital, 2);
}
const QByteArray kTemperatureReply = hex("03030400FD00004803");

// Devices holding the values above, standing still.
BusDevices fixedDevices()
{
    BusDevices devices(kStart);
    devices.setMoving(false, kStart);
    devices.setSmartMeterHundredths(kSmart);
    devices.setDigitalMeterHundredths(kDigital);
    devices.setTemperatureTenths(kTenths);
    return devices;
}

QByteArray joined(const QList<BusDevices::Reply> &replies)
{
    QByteArray bytes;
    for (const BusDevices::Reply &reply : replies)
        bytes += reply.bytes;
    return bytes;
}

QList<Device> repliers(const QList<BusDevices::Reply> &replies)
{
    QList<Device> devices;
    for (const BusDevices::Reply &reply : replies)
        devices << reply.device;
    return devices;
}

// Whether the frame's own check (DL/T 645 checksum or Modbus CRC) holds.
bool checkHolds(Device device, const QByteArray &frame)
{
    if (device == Device::TemperatureModule)
        return hasValidModbusCrc(frame);
    const qsizetype start = frame.indexOf(char(0x68));
    return quint8(frame.at(frame.size() - 2)) == dlt645Checksum(frame.mid(start, frame.size() - 2 - start));
}

// Site layouts: a 1997 smart meter and a 2007 digital meter (nameplates 000000000001 and
// 112233445566), two meters of one protocol, one meter alone.
const QByteArray kPlate1 = hex("010000000000");
const QByteArray kPlate2 = hex("020000000000");
const QByteArray kPlate112233445566 = hex("665544332211");
SiteLayout mixedSite()
{
    return SiteLayout{{{kPlate1, MeterProtocol::Dlt1997}, {kPlate112233445566, MeterProtocol::Dlt2007}}};
}
SiteLayout twoSite(MeterProtocol protocol)
{
    return SiteLayout{{{kPlate1, protocol}, {kPlate2, protocol}}};
}
SiteLayout oneSite(MeterProtocol protocol)
{
    return SiteLayout{{{protocol == MeterProtocol::Dlt1997 ? kPlate1 : kPlate112233445566, protocol}}};
}

const QList<Device> kAllDevices{Device::SmartMeter, Device::DigitalMeter, Device::TemperatureModule};

} // namespace

class TestBusDevices : public QObject
{
    Q_OBJECT

private slots:
    void shouldAnswerRequestMeantForDevice_data();
    void shouldAnswerRequestMeantForDevice();
    void shouldLetRequestPassUnderOtherSettings_data();
    void shouldLetRequestPassUnderOtherSettings();
    void shouldIgnoreGarbledAndPartialRequests_data();
    void shouldIgnoreGarbledAndPartialRequests();
    void shouldStaySilentWhileSilenced_data();
    void shouldStaySilentWhileSilenced();
    void shouldCorruptOrTruncateOnlyNextReply_data();
    void shouldCorruptOrTruncateOnlyNextReply();
    void shouldKeepFaultForReplyWhenSettingsChangeDuringTurnaround();
    void shouldSendMeterPreambleWithinBounds_data();
    void shouldSendMeterPreambleWithinBounds();
    void shouldMoveValuesWithTimeOfReply();
    void shouldAnswerSiteRequestsOnlyAtOwnAddress_data();
    void shouldAnswerSiteRequestsOnlyAtOwnAddress();
    void shouldGarbleBroadcastRepliesOfTwoSiteMeters_data();
    void shouldGarbleBroadcastRepliesOfTwoSiteMeters();
};

void TestBusDevices::shouldAnswerRequestMeantForDevice_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<LineSettings>("settings");
    QTest::addColumn<QList<Device>>("answering");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("broadcast read: smart meter first, then digital meter")
        << kBroadcastRead << kMeterLine << QList<Device>{Device::SmartMeter, Device::DigitalMeter}
        << kSmartReply + digitalReply();
    QTest::newRow("smart meter's own address") << readAddressedTo(Device::SmartMeter) << kMeterLine
                                               << QList<Device>{Device::SmartMeter} << kSmartReply;
    QTest::newRow("digital meter's own address") << readAddressedTo(Device::DigitalMeter) << kMeterLine
                                                 << QList<Device>{Device::DigitalMeter} << digitalReply();
    QTest::newRow("identifier 9020 to the digital meter: error reply")
        << encodeDltFrame(BusDevices::meterAddress(Device::DigitalMeter), kDltControlRead, hex("2090"))
        << kMeterLine << QList<Device>{Device::DigitalMeter} << hex("FEFE6878560000232068C10135D816");
    QTest::newRow("temperature read")
        << kTemperatureRead << kModuleLine << QList<Device>{Device::TemperatureModule} << kTemperatureReply;
    QTest::newRow("function 4 to slave 3: illegal function")
        << withModbusCrc(hex("030400350002")) << kModuleLine << QList<Device>{Device::TemperatureModule}
        << encodeModbusException(0x04, kModbusIllegalFunction);
    QTest::newRow("another meter's address")
        << encodeDltFrame(hex("010000002320"), kDltControlRead, hex("1090"), 4) << kMeterLine
        << QList<Device>{} << QByteArray();
    QTest::newRow("slave 4") << withModbusCrc(hex("040300350002")) << kModuleLine << QList<Device>{}
                             << QByteArray();
}

void TestBusDevices::shouldAnswerRequestMeantForDevice()
{
    QFETCH(QByteArray, request);
    QFETCH(LineSettings, settings);
    QFETCH(QList<Device>, answering);
    QFETCH(QByteArray, expected);
    BusDevices devices = fixedDevices();

    const QList<BusDevices::Reply> replies = devices.feed(request, settings, kStart);
    QCOMPARE(repliers(replies), answering);
    QCOMPARE(joined(replies).toHex(' '), expected.toHex(' '));
    for (const BusDevices::Reply &reply : replies)
        QCOMPARE(reply.line, BusDevices::lineOf(reply.device));
    for (const Device device : kAllDevices) {
        const int expectedCount = answering.contains(device) ? 1 : 0;
        QCOMPARE(devices.counters(device).requestsSeen, expectedCount);
        QCOMPARE(devices.counters(device).requestsDeclined, 0);
    }
    QCOMPARE(devices.unrecognisedRequests(), answering.isEmpty() ? 1 : 0);
}

void TestBusDevices::shouldLetRequestPassUnderOtherSettings_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<LineSettings>("settings");
    QTest::addColumn<QList<Device>>("addressed");
    const QList<Device> meters{Device::SmartMeter, Device::DigitalMeter};
    const QList<Device> module{Device::TemperatureModule};
    QTest::newRow("meter read at 9600 8N1") << kBroadcastRead << kModuleLine << meters;
    QTest::newRow("meter read at 1200 8N1") << kBroadcastRead << LineSettings{1200, Parity::None} << meters;
    QTest::newRow("meter read at 2400 8E1") << kBroadcastRead << LineSettings{2400, Parity::Even} << meters;
    QTest::newRow("meter read at an unknown rate") << kBroadcastRead << settingsSeenAt(0) << meters;
    QTest::newRow("temperature read at 1200 8E1") << kTemperatureRead << kMeterLine << module;
    QTest::newRow("temperature read at 9600 8E1")
        << kTemperatureRead << LineSettings{9600, Parity::Even} << module;
    QTest::newRow("temperature read at 19200 8N1") << kTemperatureRead << settingsSeenAt(19200) << module;
}

void TestBusDevices::shouldLetRequestPassUnderOtherSettings()
{
    QFETCH(QByteArray, request);
    QFETCH(LineSettings, settings);
    QFETCH(QList<Device>, addressed);
    BusDevices devices = fixedDevices();

    // Let pass on arrival, so no device holds the line for a turnaround.
    QCOMPARE(devices.hear(request, settings).size(), 0);
    for (const Device device : kAllDevices) {
        const int expectedCount = addressed.contains(device) ? 1 : 0;
        QCOMPARE(devices.counters(device).requestsSeen, expectedCount);
        QCOMPARE(devices.counters(device).requestsDeclined, expectedCount);
        QCOMPARE(devices.counters(device).repliesSent, 0);
    }
    QCOMPARE(devices.unrecognisedRequests(), 0);
}

void TestBusDevices::shouldIgnoreGarbledAndPartialRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<LineSettings>("settings");
    QTest::newRow("meter read cut after its address") << kBroadcastRead.left(11) << kMeterLine;
    QTest::newRow("meter read without its end byte") << kBroadcastRead.chopped(1) << kMeterLine;
    QTest::newRow("meter read with a bit flipped in the identifier")
        << hex("FEFEFEFE6899999999999968010243C26F16") << kMeterLine;
    QTest::newRow("meter read with checksum one off")
        << hex("FEFEFEFE6899999999999968010243C37016") << kMeterLine;
    QTest::newRow("temperature read without its last CRC byte") << kTemperatureRead.chopped(1) << kModuleLine;
    QTest::newRow("temperature read with a bit flipped in the register")
        << hex("030300340002D5E7") << kModuleLine;
    QTest::newRow("temperature read with a stray byte after it")
        << kTemperatureRead + hex("00") << kModuleLine;
    QTest::newRow("line noise") << hex("FF00557F80AA") << kModuleLine;
    QTest::newRow("a lone preamble") << hex("FEFEFEFE") << kMeterLine;
}

void TestBusDevices::shouldIgnoreGarbledAndPartialRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(LineSettings, settings);
    BusDevices devices = fixedDevices();

    QCOMPARE(devices.feed(request, settings, kStart).size(), 0);
    for (const Device device : kAllDevices)
        QCOMPARE(devices.counters(device).requestsSeen, 0);
    QCOMPARE(devices.unrecognisedRequests(), 1);

    // Nothing of it lingers: the next whole request is answered as ever.
    QCOMPARE(joined(devices.feed(kTemperatureRead, kModuleLine, kStart)).toHex(' '),
             kTemperatureReply.toHex(' '));
}

void TestBusDevices::shouldStaySilentWhileSilenced_data()
{
    QTest::addColumn<Device>("silenced");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<LineSettings>("settings");
    QTest::addColumn<QList<Device>>("answering");
    QTest::newRow("smart meter silent")
        << Device::SmartMeter << kBroadcastRead << kMeterLine << QList<Device>{Device::DigitalMeter};
    QTest::newRow("digital meter silent")
        << Device::DigitalMeter << kBroadcastRead << kMeterLine << QList<Device>{Device::SmartMeter};
    QTest::newRow("module silent") << Device::TemperatureModule << kTemperatureRead << kModuleLine
                                   << QList<Device>{};
}

void TestBusDevices::shouldStaySilentWhileSilenced()
{
    QFETCH(Device, silenced);
    QFETCH(QByteArray, request);
    QFETCH(LineSettings, settings);
    QFETCH(QList<Device>, answering);
    BusDevices devices = fixedDevices();

    devices.setSilent(silenced, true);
    QCOMPARE(repliers(devices.feed(request, settings, kStart)), answering);
    QCOMPARE(devices.counters(silenced).requestsSeen, 1);
    QCOMPARE(devices.counters(silenced).requestsDeclined, 1);

    devices.setSilent(silenced, false);
    QVERIFY(repliers(devices.feed(request, settings, kStart)).contains(silenced));
    QCOMPARE(devices.counters(silenced).requestsDeclined, 1);
}

void TestBusDevices::shouldCorruptOrTruncateOnlyNextReply_data()
{
    QTest::addColumn<Device>("device");
    QTest::addColumn<bool>("truncate");
    for (const Device device : kAllDevices) {
        const char *name = BusDevices::nameOf(device);
        QTest::addRow("%s corrupted", name) << device << false;
        QTest::addRow("%s truncated", name) << device << true;
    }
}

void TestBusDevices::shouldCorruptOrTruncateOnlyNextReply()
{
    QFETCH(Device, device);
    QFETCH(bool, truncate);
    const bool module = device == Device::TemperatureModule;
    const QByteArray request = module ? kTemperatureRead : readAddressedTo(device);
    const LineSettings settings = module ? kModuleLine : kMeterLine;
    BusDevices devices = fixedDevices();
    const QByteArray good = joined(devices.feed(request, settings, kStart));
    QVERIFY(checkHolds(device, good));

    if (truncate)
        devices.truncateNextReply(device);
    else
        devices.corruptNextReply(device);
    const QByteArray bad = joined(devices.feed(request, settings, kStart));
    if (truncate) {
        QCOMPARE(bad.toHex(' '), good.left(good.size() / 2).toHex(' '));
    } else {
        // The frame keeps its shape: one bit of one value byte differs, and only the check tells.
        QCOMPARE(bad.size(), good.size());
        int differing = 0;
        for (qsizetype i = 0; i < good.size(); ++i)
            differing += qPopulationCount(quint8(good.at(i) ^ bad.at(i)));
        QCOMPARE(differing, 1);
        QVERIFY(!checkHolds(device, bad));
    }

    QCOMPARE(joined(devices.feed(request, settings, kStart)).toHex(' '), good.toHex(' '));
}

void TestBusDevices::shouldKeepFaultForReplyWhenSettingsChangeDuringTurnaround()
{
    BusDevices devices = fixedDevices();
    devices.corruptNextReply(Device::SmartMeter);

    // Heard at the meters' settings; by the end of the turnaround the station is at the module's.
    const QList<BusDevices::Heard> heard = devices.hear(kBroadcastRead, kMeterLine);
    QCOMPARE(heard.size(), 2);
    for (const BusDevices::Heard &one : heard)
        QVERIFY(!devices.answer(one, kBroadcastRead, kModuleLine, kStart));
    QCOMPARE(devices.counters(Device::SmartMeter).requestsSeen, 1);
    QCOMPARE(devices.counters(Device::SmartMeter).requestsDeclined, 1);
    QCOMPARE(devices.counters(Device::DigitalMeter).requestsDeclined, 1);

    // The corruption was never sent, so the next reply carries it.
    const QByteArray next = joined(devices.feed(readAddressedTo(Device::SmartMeter), kMeterLine, kStart));
    QCOMPARE(next.size(), kSmartReply.size());
    QVERIFY(next != kSmartReply);
    QVERIFY(!checkHolds(Device::SmartMeter, next));
}

void TestBusDevices::shouldSendMeterPreambleWithinBounds_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("sent");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("four") << 4 << 4;
    QTest::newRow("six: at most four") << 6 << 4;
    QTest::newRow("negative: none") << -1 << 0;
}

void TestBusDevices::shouldSendMeterPreambleWithinBounds()
{
    QFETCH(int, count);
    QFETCH(int, sent);
    BusDevices devices = fixedDevices();
    devices.setMeterPreamble(Device::DigitalMeter, count);
    devices.setMeterPreamble(Device::TemperatureModule, count);

    const QList<BusDevices::Reply> replies = devices.feed(kBroadcastRead, kMeterLine, kStart);
    QCOMPARE(replies.size(), 2);
    QCOMPARE(replies.at(0).bytes.toHex(' '), kSmartReply.toHex(' '));
    QCOMPARE(replies.at(1).bytes.toHex(' '),
             encodeMeterReadReply(BusDevices::meterAddress(Device::DigitalMeter), kDigital, sent).toHex(' '));
    QCOMPARE(joined(devices.feed(kTemperatureRead, kModuleLine, kStart)).toHex(' '),
             kTemperatureReply.toHex(' '));
}

void TestBusDevices::shouldMoveValuesWithTimeOfReply()
{
    using std::chrono::milliseconds;
    BusDevices devices(kStart);
    devices.setSmartMeterHundredths(kSmart);
    devices.setDigitalMeterHundredths(kDigital);
    devices.setTemperatureTenths(268);

    // A value steps on only when its device answers: 7 s later, the smart meter is 10 steps of
    // 700 ms on; the others have not been asked.
    const auto later = kStart + milliseconds(7000);
    QVERIFY(!devices.feed(readAddressedTo(Device::SmartMeter), kMeterLine, later).isEmpty());
    QCOMPARE(devices.smartMeterHundredths(), kSmart + 10);
    QCOMPARE(devices.digitalMeterHundredths(), kDigital);
    QCOMPARE(devices.temperatureTenths(), qint16(268));

    // The digital meter steps every 1.1 s, and the reply carries the new value.
    const QList<BusDevices::Reply> replies =
        devices.feed(readAddressedTo(Device::DigitalMeter), kMeterLine, later);
    QCOMPARE(devices.digitalMeterHundredths(), kDigital + 6);
    QCOMPARE(
        joined(replies).toHex(' '),
        encodeMeterReadReply(BusDevices::meterAddress(Device::DigitalMeter), kDigital + 6, 2).toHex(' '));

    // The temperature turns back at 27.0 °C: 26.8 up to 27.0, then down to 26.7 after five seconds.
    devices.feed(kTemperatureRead, kModuleLine, kStart + milliseconds(5000));
    QCOMPARE(devices.temperatureTenths(), qint16(267));

    // Standing still, time changes nothing; moving again counts from then.
    devices.setMoving(false, later);
    devices.feed(readAddressedTo(Device::SmartMeter), kMeterLine, later + milliseconds(70000));
    QCOMPARE(devices.smartMeterHundredths(), kSmart + 10);
    const auto restart = later + milliseconds(100000);
    devices.setMoving(true, restart);
    devices.feed(readAddressedTo(Device::SmartMeter), kMeterLine, restart + milliseconds(1400));
    QCOMPARE(devices.smartMeterHundredths(), kSmart + 12);
}

void TestBusDevices::shouldAnswerSiteRequestsOnlyAtOwnAddress_data()
{
    QTest::addColumn<SiteLayout>("site");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<LineSettings>("settings");
    QTest::addColumn<QList<Device>>("answering");
    QTest::addColumn<QByteArray>("expected");
    const QList<Device> smart{Device::SmartMeter};
    const QList<Device> digital{Device::DigitalMeter};
    const QList<Device> module{Device::TemperatureModule};
    QTest::newRow("1997 energy read to its own address")
        << mixedSite() << hex("FEFE6801000000000068010243C3DA16") << kMeterLine << smart
        << hex("FEFE6801000000000068810643C389674533C616");
    QTest::newRow("2007 energy read to its own address")
        << mixedSite() << hex("FEFE68665544332211681104333334331716") << kMeterLine << digital
        << hex("FEFE6866554433221168910833333433BC3A3333F716");
    QTest::newRow("2007 read of identifier 00020000: error D1")
        << mixedSite() << hex("FEFE68665544332211681104333335331816") << kMeterLine << digital
        << hex("FEFE6866554433221168D101353C16");
    QTest::newRow("1997 read to the 2007 meter's address: silent")
        << mixedSite() << encodeDltFrame(kPlate112233445566, kDltControlRead, hex("1090"), 2) << kMeterLine
        << QList<Device>{} << QByteArray();
    QTest::newRow("2007 read to the 1997 meter's address: silent")
        << mixedSite() << encodeDltFrame(kPlate1, kDlt2007ControlRead, hex("00000100"), 2) << kMeterLine
        << QList<Device>{} << QByteArray();
    QTest::newRow("the default bus's smart meter address: silent")
        << mixedSite() << readAddressedTo(Device::SmartMeter) << kMeterLine << QList<Device>{}
        << QByteArray();
    QTest::newRow("nameplate 000000000002, not fitted: silent")
        << mixedSite() << encodeDltFrame(kPlate2, kDltControlRead, hex("1090"), 2) << kMeterLine
        << QList<Device>{} << QByteArray();
    QTest::newRow("1997 broadcast, one 1997 meter: a valid reply")
        << mixedSite() << hex("FEFE6899999999999968010243C36F16") << kMeterLine << smart
        << hex("FEFE6801000000000068810643C389674533C616");
    QTest::newRow("1997 read address, one meter")
        << oneSite(MeterProtocol::Dlt1997) << hex("FEFE6899999999999968010265F3C116") << kMeterLine << smart
        << hex("FEFE6801000000000068810865F3343333333333E516");
    QTest::newRow("2007 read address, one meter")
        << oneSite(MeterProtocol::Dlt2007) << hex("FEFE68AAAAAAAAAAAA681300DF16") << kMeterLine << smart
        << hex("FEFE686655443322116893069988776655446516");
    SiteLayout moved = mixedSite();
    moved.slave = 5;
    moved.firstRegister = 0x40;
    QTest::newRow("module at slave 5, register 0040")
        << moved << hex("050300400002C45B") << kModuleLine << module << hex("05030400FD00002E03");
    QTest::newRow("module at slave 5 asked for 0035: illegal data address")
        << moved << hex("050300350002D581") << kModuleLine << module << hex("0583028130");
    QTest::newRow("module at slave 5, slave 3 asked: silent")
        << moved << kTemperatureRead << kModuleLine << QList<Device>{} << QByteArray();
    QTest::newRow("site module left at slave 3, register 0035")
        << mixedSite() << kTemperatureRead << kModuleLine << module << kTemperatureReply;
}

void TestBusDevices::shouldAnswerSiteRequestsOnlyAtOwnAddress()
{
    QFETCH(SiteLayout, site);
    QFETCH(QByteArray, request);
    QFETCH(LineSettings, settings);
    QFETCH(QList<Device>, answering);
    QFETCH(QByteArray, expected);
    BusDevices devices = fixedDevices();
    devices.setSiteLayout(site);

    const QList<BusDevices::Reply> replies = devices.feed(request, settings, kStart);
    QCOMPARE(repliers(replies), answering);
    QCOMPARE(joined(replies).toHex(' '), expected.toHex(' '));
    for (const BusDevices::Reply &reply : replies)
        QVERIFY(checkHolds(reply.device, reply.bytes));
    QCOMPARE(devices.unrecognisedRequests(), answering.isEmpty() ? 1 : 0);
}

void TestBusDevices::shouldGarbleBroadcastRepliesOfTwoSiteMeters_data()
{
    QTest::addColumn<SiteLayout>("site");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");
    // 000000000001 at 1234.56 kWh, 000000000002 at 7.89 kWh: the replies ANDed byte by byte.
    QTest::newRow("1997 energy broadcast")
        << twoSite(MeterProtocol::Dlt1997) << hex("FEFE6899999999999968010243C36F16")
        << hex("FEFE6800000000000068810643C3882201338216");
    QTest::newRow("1997 energy read to AA..AA")
        << twoSite(MeterProtocol::Dlt1997)
        << encodeDltFrame(dlt2007WildcardAddress(), kDltControlRead, hex("1090"), 2)
        << hex("FEFE6800000000000068810643C3882201338216");
    QTest::newRow("1997 read address")
        << twoSite(MeterProtocol::Dlt1997) << hex("FEFE6899999999999968010265F3C116")
        << hex("FEFE6800000000000068810865F3343333333333E516");
    QTest::newRow("2007 read address")
        << twoSite(MeterProtocol::Dlt2007) << hex("FEFE68AAAAAAAAAAAA681300DF16")
        << hex("FEFE680000000000006893063433333333339D16");
}

void TestBusDevices::shouldGarbleBroadcastRepliesOfTwoSiteMeters()
{
    QFETCH(SiteLayout, site);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    BusDevices devices = fixedDevices();
    devices.setSiteLayout(site);

    const QList<BusDevices::Reply> replies = devices.feed(request, kMeterLine, kStart);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.first().bytes.toHex(' '), expected.toHex(' '));
    QVERIFY(!checkHolds(Device::SmartMeter, replies.first().bytes));
    QVERIFY(!parseDltFrame(replies.first().bytes));
    QCOMPARE(devices.counters(Device::SmartMeter).requestsSeen, 1);
    QCOMPARE(devices.counters(Device::DigitalMeter).requestsSeen, 1);
}

QTEST_GUILESS_MAIN(TestBusDevices)
#include "tst_bus_devices.moc"

// The devices of the simulated bus answer the station's requests with the frames and values a
// real bus would carry, over a real pseudo-terminal.
#include "BusOnLine.h"
#include "DeviceFrames.h"

#include <QSerialPort>
#include <QTest>

using namespace quorvane::sim;

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a typing slip here gives a
// shorter or shifted frame instead of an error.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The data 43 C3 is the identifier 10 90 with 33h added to each byte, and 6F is the low byte of
// the sum 56Fh, taken from the first 68 through C3. The six 99 bytes are the broadcast address, so
// both meters answer.
const QByteArray kMeterRequest = hex("FEFEFEFE6899999999999968010243C36F16");
const QByteArray kTempRequest = hex("030300350002D5E7");
constexpr int kPreamble = 2;

// The energy takes four BCD bytes whatever its value, so a reply with this preamble is 20 bytes
// long: 2 FE, 10 of head, 6 of data, checksum and end byte. Tests lean on that when they split two
// joined replies at the size of one.
QByteArray smartReply(qint64 hundredths)
{
    return encodeMeterReadReply(BusSimulator::smartMeterAddress(), hundredths, kPreamble);
}

QByteArray digitalReply(qint64 hundredths)
{
    return encodeMeterReadReply(BusSimulator::digitalMeterAddress(), hundredths, kPreamble);
}

} // namespace

// Each test sets values on m_sim, writes a raw request through m_station and compares the bytes
// read back with a frame from the encoders or a literal. The counters of m_sim then tell which
// device took the request. Qt Test runs init and cleanup around every data row, so the counters
// start anew for each row. The meter tests rely on openBus leaving the line at the meters'
// settings; a test that reads the temperature module has to switch to 9600 first.
class TestBusReplies : public BusOnLine
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shouldAnswerMeterReadWithSmartMeterFirst_data();
    void shouldAnswerMeterReadWithSmartMeterFirst();
    void shouldAnswerMeterAddressedByItsOwnAddress_data();
    void shouldAnswerMeterAddressedByItsOwnAddress();
    void shouldSendMeterPreambleAsSet();
    void shouldAnswerTemperatureRead_data();
    void shouldAnswerTemperatureRead();
    void shouldAnswerOtherModbusRequestsAsModuleDoes_data();
    void shouldAnswerOtherModbusRequestsAsModuleDoes();
    void shouldIgnoreOtherSlavesAndBrokenFrames_data();
    void shouldIgnoreOtherSlavesAndBrokenFrames();
    void shouldMoveValuesWhenMoving();
    void shouldServeSerialPortThroughDevicePath();
    void shouldCollideSiteBroadcastRepliesOnLine();
};

void TestBusReplies::init()
{
    openBus();
}

void TestBusReplies::cleanup()
{
    takeDown();
}

void TestBusReplies::shouldAnswerMeterReadWithSmartMeterFirst_data()
{
    QTest::addColumn<qint64>("smart");
    QTest::addColumn<qint64>("digital");
    QTest::newRow("1234.56 and 7.89") << qint64(123456) << qint64(789);
    QTest::newRow("zero and 999999.99") << qint64(0) << qint64(99999999);
    // 100000.01 kWh is 10000001 hundredths, BCD 01 00 00 10, which travels as 34 33 33 43 once 33h
    // is added to each byte.
    QTest::newRow("zero bytes 100000.01 and 10203.04") << qint64(10000001) << qint64(1020304);
}

void TestBusReplies::shouldAnswerMeterReadWithSmartMeterFirst()
{
    QFETCH(qint64, smart);
    QFETCH(qint64, digital);
    m_sim->setSmartMeterHundredths(smart);
    m_sim->setDigitalMeterHundredths(digital);

    QVERIFY(m_station.write(kMeterRequest));
    // The order of this sum is part of the check: the digital meter's frame must follow the smart
    // meter's without a byte between them.
    const QByteArray expected = smartReply(smart) + digitalReply(digital);
    const QByteArray got = m_station.readExactly(expected.size());
    QCOMPARE(got.toHex(' '), expected.toHex(' '));

    // Read back as the decoder would: two frames, the smart meter's first, carrying the set values.
    const auto first = parseDltFrame(got.first(smartReply(smart).size()));
    const auto second = parseDltFrame(got.mid(smartReply(smart).size()));
    QVERIFY(first && second);
    QCOMPARE(first->address, BusSimulator::smartMeterAddress());
    // The parser has already taken 33h off each data byte. The first two are the identifier 10 90,
    // so the energy starts at offset 2.
    QCOMPARE(bcdToEnergy(first->data.mid(2)), std::optional<qint64>(smart));
    QCOMPARE(second->address, BusSimulator::digitalMeterAddress());
    QCOMPARE(bcdToEnergy(second->data.mid(2)), std::optional<qint64>(digital));

    QCOMPARE(m_sim->repliesSent(Device::SmartMeter), 1);
    // The digital meter's count may rise a moment after the station has read its last byte, so it
    // is polled. The smart meter's reply went out before that and can be compared at once.
    QTRY_COMPARE(m_sim->repliesSent(Device::DigitalMeter), 1);
    QCOMPARE(m_sim->requestsSeen(Device::TemperatureModule), 0);
    QCOMPARE(m_sim->smartMeterHundredths(), smart);
    QCOMPARE(m_sim->digitalMeterHundredths(), digital);
}

void TestBusReplies::shouldAnswerMeterAddressedByItsOwnAddress_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("answering");
    QTest::addColumn<QByteArray>("expected");
    const qint64 smart = 123456;
    const qint64 digital = 789;
    QTest::newRow("smart meter's address")
        << encodeDltFrame(BusSimulator::smartMeterAddress(), 0x01, QByteArray::fromHex("1090"), 4) << 1
        << smartReply(smart);
    QTest::newRow("digital meter's address")
        << encodeDltFrame(BusSimulator::digitalMeterAddress(), 0x01, QByteArray::fromHex("1090"), 4) << 1
        << digitalReply(digital);
    // The identifier goes out low byte first, hence 2090 for 9020. Both meters hear the broadcast,
    // so two error frames are expected, again the smart meter's first.
    QTest::newRow("identifier 9020 to broadcast gets error replies")
        << encodeDltFrame(dltBroadcastAddress(), 0x01, QByteArray::fromHex("2090"), 4) << 2
        << encodeMeterErrorReply(BusSimulator::smartMeterAddress(), kDltErrorUnknownIdentifier, kPreamble) +
               encodeMeterErrorReply(BusSimulator::digitalMeterAddress(), kDltErrorUnknownIdentifier,
                                     kPreamble);
}

void TestBusReplies::shouldAnswerMeterAddressedByItsOwnAddress()
{
    QFETCH(QByteArray, request);
    QFETCH(int, answering);
    QFETCH(QByteArray, expected);
    m_sim->setSmartMeterHundredths(123456);
    m_sim->setDigitalMeterHundredths(789);

    QVERIFY(m_station.write(request));
    QCOMPARE(m_station.readExactly(expected.size()).toHex(' '), expected.toHex(' '));
    // Only the meters addressed have seen the request; once they have replied nothing more may come.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->repliesSent(Device::SmartMeter) +
                                  m_sim->repliesSent(Device::DigitalMeter),
                              answering, StationSide::kGenerousMs);
    // The sum does not say which meter answered; the address inside the frame compared above does.
    QCOMPARE(m_sim->requestsSeen(Device::SmartMeter) + m_sim->requestsSeen(Device::DigitalMeter), answering);
    // This has to come after the wait for the reply count. Read earlier, an empty buffer would
    // prove nothing about a second reply still on its way.
    QCOMPARE(m_station.readAvailable().toHex(' '), QByteArray());
}

void TestBusReplies::shouldSendMeterPreambleAsSet()
{
    m_sim->setSmartMeterHundredths(1);
    m_sim->setDigitalMeterHundredths(2);
    m_sim->setMeterPreamble(Device::SmartMeter, 0);
    m_sim->setMeterPreamble(Device::DigitalMeter, 4);
    QVERIFY(m_station.write(kMeterRequest));
    // Without a preamble the first reply is 18 bytes, with four FE the second is 22. Together that
    // is 40, the same as two replies with the usual two FE, so the bytes and not the length show
    // whether each setting reached its own meter.
    const QByteArray expected = encodeMeterReadReply(BusSimulator::smartMeterAddress(), 1, 0) +
                                encodeMeterReadReply(BusSimulator::digitalMeterAddress(), 2, 4);
    QCOMPARE(m_station.readExactly(expected.size()).toHex(' '), expected.toHex(' '));
}

void TestBusReplies::shouldAnswerTemperatureRead_data()
{
    QTest::addColumn<qint16>("tenths");
    QTest::newRow("25.3") << qint16(253);
    QTest::newRow("25.6") << qint16(256);
    QTest::newRow("26.0") << qint16(260);
    QTest::newRow("1.5") << qint16(15);
    QTest::newRow("0") << qint16(0);
    // Negative values travel in two's complement: -10 is sent as the register FFF6.
    QTest::newRow("-1.0") << qint16(-10);
}

void TestBusReplies::shouldAnswerTemperatureRead()
{
    QFETCH(qint16, tenths);
    m_sim->setTemperatureTenths(tenths);
    QVERIFY(m_station.setBaud(9600));
    QVERIFY(m_station.write(kTempRequest));
    QCOMPARE(m_station.readExactly(9).toHex(' '), encodeTemperatureReply(tenths).toHex(' '));
    QTRY_COMPARE(m_sim->repliesSent(Device::TemperatureModule), 1);
    // A device counts a request addressed to it as seen even when it declines it over the line
    // settings. Zero therefore means that the meter did not take this frame for its own, not
    // merely that it kept silent.
    QCOMPARE(m_sim->requestsSeen(Device::SmartMeter), 0);
    QCOMPARE(m_sim->temperatureTenths(), tenths);
}

void TestBusReplies::shouldAnswerOtherModbusRequestsAsModuleDoes_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("registers 0040..0041: illegal address")
        << withModbusCrc(hex("030300400002")) << encodeModbusException(0x03, kModbusIllegalDataAddress);
    QTest::newRow("registers 0035..0037: one too many")
        << withModbusCrc(hex("030300350003")) << encodeModbusException(0x03, kModbusIllegalDataAddress);
    QTest::newRow("register 0034 below the range")
        << withModbusCrc(hex("030300340001")) << encodeModbusException(0x03, kModbusIllegalDataAddress);
    // The start register is valid here, so the zero count alone decides the answer, and it brings
    // a different exception from a read outside 0035..0036.
    QTest::newRow("no registers: illegal value")
        << withModbusCrc(hex("030300350000")) << encodeModbusException(0x03, kModbusIllegalDataValue);
    QTest::newRow("function 4: illegal function")
        << withModbusCrc(hex("030400350002")) << encodeModbusException(0x04, kModbusIllegalFunction);
    // 253 must stay equal to the temperature the test sets before it writes the request. The next
    // row expects 0 because the second register does not carry the temperature.
    QTest::newRow("register 0035 alone")
        << withModbusCrc(hex("030300350001")) << encodeRegistersReply(3, {253});
    QTest::newRow("register 0036 alone")
        << withModbusCrc(hex("030300360001")) << encodeRegistersReply(3, {0});
}

void TestBusReplies::shouldAnswerOtherModbusRequestsAsModuleDoes()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, expected);
    m_sim->setTemperatureTenths(253);
    QVERIFY(m_station.setBaud(9600));
    QVERIFY(m_station.write(request));
    QCOMPARE(m_station.readExactly(expected.size()).toHex(' '), expected.toHex(' '));
    // An exception counts as a reply too, so the same count holds for the refused and the answered
    // rows.
    QTRY_COMPARE(m_sim->repliesSent(Device::TemperatureModule), 1);
    QCOMPARE(m_station.readAvailable().toHex(' '), QByteArray());
}

void TestBusReplies::shouldIgnoreOtherSlavesAndBrokenFrames_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("baud");
    QTest::newRow("slave 4") << withModbusCrc(hex("040300350002")) << 9600;
    QTest::newRow("temperature request with bad CRC") << hex("030300350002D5E8") << 9600;
    QTest::newRow("meter request with bad checksum") << hex("FEFEFEFE6899999999999968010243C37016") << 1200;
    // This frame is well formed, but its address belongs to neither meter, so it is counted as
    // unrecognised just like a damaged one.
    QTest::newRow("meter request to another address")
        << encodeDltFrame(hex("010000000000"), 0x01, hex("1090"), 4) << 1200;
}

void TestBusReplies::shouldIgnoreOtherSlavesAndBrokenFrames()
{
    QFETCH(QByteArray, request);
    QFETCH(int, baud);
    QVERIFY(m_station.setBaud(baud));
    QVERIFY(m_station.write(request));
    // Waiting for this count makes the zeros below meaningful. At 1200 baud the 18 bytes of a
    // meter request take 18 * 11 / 1200 = 0.165 s to cross the line, and checks made sooner would
    // pass before any device had the frame.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->unrecognisedRequests(), 1, StationSide::kGenerousMs);
    for (const Device device : {Device::SmartMeter, Device::DigitalMeter, Device::TemperatureModule})
        QCOMPARE(m_sim->requestsSeen(device), 0);

    // The bus answers the next proper request, and nothing stands before its reply.
    QVERIFY(m_station.setBaud(9600));
    QVERIFY(m_station.write(kTempRequest));
    // Exactly nine bytes are taken from the front, so a stray byte left by the ignored request
    // would shift the reply and fail the comparison.
    QCOMPARE(m_station.readExactly(9).toHex(' '),
             encodeTemperatureReply(m_sim->temperatureTenths()).toHex(' '));
}

void TestBusReplies::shouldMoveValuesWhenMoving()
{
    // At the top of its sweep the temperature turns down; the energies only grow.
    m_sim->setTemperatureTenths(270);
    m_sim->setSmartMeterHundredths(500);
    // This is the highest value the register holds, so the next step upwards rolls it over to a
    // small number.
    m_sim->setDigitalMeterHundredths(99999999);
    m_sim->setMoving(true);

    QVERIFY(m_station.setBaud(9600));
    qint16 temperature = 270;
    QElapsedTimer clock;
    clock.start();
    // Polling goes on until the first change, and the comparison after the loop asks for exactly
    // 269. The polls must therefore stay closer together than the temperature's steps, or a value
    // could be skipped. The 30 s limit ends the loop if nothing moves.
    while (temperature == 270 && clock.elapsed() < 30000) {
        QVERIFY(m_station.write(kTempRequest));
        const QByteArray reply = m_station.readExactly(9);
        QCOMPARE(reply.size(), 9);
        QVERIFY(hasValidModbusCrc(reply));
        // The high byte comes first: 01 0D is 269. Where char is signed, a low byte of 80h or more
        // would be negative without the quint8 cast and would overwrite the high byte in the OR.
        temperature = qint16((quint8(reply.at(3)) << 8) | quint8(reply.at(4)));
    }
    QCOMPARE(temperature, qint16(269));
    // This holds as long as no further step falls between the reply and this line, so nothing slow
    // should be put in between.
    QCOMPARE(m_sim->temperatureTenths(), temperature);

    QVERIFY(m_station.setBaud(1200));
    QVERIFY(m_station.write(kMeterRequest));
    const QByteArray replies = m_station.readExactly(2 * smartReply(0).size());
    const auto smart = parseDltFrame(replies.first(smartReply(0).size()));
    const auto digital = parseDltFrame(replies.mid(smartReply(0).size()));
    QVERIFY(smart && digital);
    // A second and more has passed: both meters have counted on, the digital one rolling over.
    QVERIFY(*bcdToEnergy(smart->data.mid(2)) > 500);
    QVERIFY(*bcdToEnergy(digital->data.mid(2)) < 1000);
    QCOMPARE(bcdToEnergy(smart->data.mid(2)), std::optional<qint64>(m_sim->smartMeterHundredths()));
}

void TestBusReplies::shouldServeSerialPortThroughDevicePath()
{
    // The station reaches the line through QSerialPort on the link's path.
    m_station.close();
    m_sim->setTemperatureTenths(256);
    QSerialPort port(m_sim->devicePath());
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    // QSerialPort defaults to eight data bits, no parity and one stop bit, which is what the
    // module uses, so the baud rate is all that has to be set.
    QVERIFY(port.setBaudRate(9600));
    QCOMPARE(port.write(kTempRequest), qint64(kTempRequest.size()));
    QVERIFY(port.waitForBytesWritten(StationSide::kGenerousMs));
    QByteArray got;
    // The reply may arrive in pieces, so reading goes on until nine bytes are there or a wait
    // times out. A short reply then shows in the comparison below.
    while (got.size() < 9 && port.waitForReadyRead(StationSide::kGenerousMs))
        got += port.readAll();
    QCOMPARE(got.toHex(' '), encodeTemperatureReply(256).toHex(' '));
}

void TestBusReplies::shouldCollideSiteBroadcastRepliesOnLine()
{
    // Two 1997 meters, nameplates 000000000001 and 000000000002, at 1234.56 and 7.89 kWh.
    m_sim->setSmartMeterHundredths(123456);
    m_sim->setDigitalMeterHundredths(789);
    // Addresses are stored low byte first, so nameplate 000000000002 is written 020000000000. The
    // first entry drives Device::SmartMeter's counters and the second Device::DigitalMeter's.
    m_sim->setSiteLayout(SiteLayout{
        {{hex("010000000000"), MeterProtocol::Dlt1997}, {hex("020000000000"), MeterProtocol::Dlt1997}}});

    // Addressed: only the meter at 000000000002 answers, with a frame that holds.
    QVERIFY(m_station.write(hex("FEFE6802000000000068010243C3DB16")));
    QCOMPARE(m_station.readExactly(20).toHex(' '),
             hex("FEFE6802000000000068810643C3BC3A3333BB16").toHex(' '));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->repliesSent(Device::DigitalMeter), 1, StationSide::kGenerousMs);
    QCOMPARE(m_sim->requestsSeen(Device::SmartMeter), 0);

    // Broadcast: both drive the pair at once and the station hears one garbled frame.
    const QByteArray garbled = hex("FEFE6800000000000068810643C3882201338216");
    QVERIFY(m_station.write(hex("FEFE6899999999999968010243C36F16")));
    const QByteArray heard = m_station.readExactly(garbled.size());
    QCOMPARE(heard.toHex(' '), garbled.toHex(' '));
    // The garbled bytes from 68 through 33 add up to 33Bh, so a valid checksum would be 3B and the
    // 82 on the line makes the parser refuse the frame.
    QVERIFY(!parseDltFrame(heard));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->repliesSent(Device::SmartMeter), 1, StationSide::kGenerousMs);
    // One reply to the addressed request and one to the broadcast; the counts run on within a
    // test.
    QCOMPARE(m_sim->repliesSent(Device::DigitalMeter), 2);
    QCOMPARE(m_station.readAvailable().toHex(' '), QByteArray());
}

QTEST_GUILESS_MAIN(TestBusReplies)
#include "tst_bus_replies.moc"

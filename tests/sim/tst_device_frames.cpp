// Frames of the simulated devices, checked against values worked out by hand from the protocols.
#include "DeviceFrames.h"

#include <QTest>

using namespace quorvane::sim;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

const QByteArray kSmartAddress = hex("010000000000");
// By index, 0 to 3 are FE, 4 is the first 68, 5 to 10 the address, 11 the second 68, 12 the
// control code, 13 the length, 14 and 15 the identifier, 16 the checksum and 17 the end byte.
// Tests below cut and alter the frame by these positions.
const QByteArray kMeterRequest = hex("FEFEFEFE6899999999999968010243C36F16");
const QByteArray kTempRequest = hex("030300350002D5E7");

} // namespace

// These tests call the frame functions directly, with no bus, line or clock. Encoders are compared
// with literal bytes, so a mistake shared by an encoder and its decoder cannot hide, and several
// results are then decoded again to show that both directions agree. The recognisers are given the
// station's own requests and variants that differ in one respect, so each row shows which
// condition rejects it.
class TestDeviceFrames : public QObject
{
    Q_OBJECT

private slots:
    void shouldComputeModbusCrcKnownAnswers_data();
    void shouldComputeModbusCrcKnownAnswers();
    void shouldAppendCrcLowByteFirst();
    void shouldRejectFramesWithBadCrc();

    void shouldComputeMeterChecksumOfRequest();

    void shouldEncodeEnergyAsBcdLowByteFirst_data();
    void shouldEncodeEnergyAsBcdLowByteFirst();
    void shouldRollEnergyOverLikeAMeterRegister();
    void shouldRefuseBcdWithNibbleAboveNine();

    void shouldEncodeMeterReadReply_data();
    void shouldEncodeMeterReadReply();
    void shouldEncodeMeterErrorReply();

    void shouldEncodeTemperatureReply_data();
    void shouldEncodeTemperatureReply();
    void shouldEncodeModbusException();

    void shouldRecogniseMeterReadRequest_data();
    void shouldRecogniseMeterReadRequest();
    void shouldParseDltFrameAfterNoise();

    void shouldRecogniseTemperatureRequest_data();
    void shouldRecogniseTemperatureRequest();
    void shouldParseModbusRequestFields();
};

void TestDeviceFrames::shouldComputeModbusCrcKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint16>("crc");
    // Sent as D5 E7: the low byte D5 first.
    QTest::newRow("temperature request") << hex("030300350002") << quint16(0xE7D5);
    // The classic example of the Modbus over serial line guide, read of 2 registers from 0000h of slave 1.
    QTest::newRow("slave 1 read 0000 x2") << hex("010300000002") << quint16(0x0BC4);
    // With no bytes to work on, the result is the CRC's starting value.
    QTest::newRow("empty") << QByteArray() << quint16(0xFFFF);
    // CRC-16/MODBUS check value of the ASCII digits 1 to 9.
    QTest::newRow("check string") << QByteArray("123456789") << quint16(0x4B37);
}

void TestDeviceFrames::shouldComputeModbusCrcKnownAnswers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint16, crc);
    QCOMPARE(modbusCrc16(bytes), crc);
}

void TestDeviceFrames::shouldAppendCrcLowByteFirst()
{
    QCOMPARE(withModbusCrc(hex("030300350002")), kTempRequest);
    // 25.3 degrees is 253 tenths, or 00FDh. Register values go high byte first, while the CRC at
    // the end goes low byte first.
    QCOMPARE(encodeTemperatureReply(253).toHex(' '), hex("03030400FD00004803").toHex(' '));
    QVERIFY(hasValidModbusCrc(kTempRequest));
}

void TestDeviceFrames::shouldRejectFramesWithBadCrc()
{
    // The right CRC bytes in the wrong order must fail, or a sender that swaps them would go
    // unnoticed.
    QByteArray swapped = hex("030300350002E7D5");
    QVERIFY(!hasValidModbusCrc(swapped));
    // Two bytes can hold no more than a CRC with no frame in front of it, so such input is
    // refused.
    QVERIFY(!hasValidModbusCrc(hex("0303")));
    QByteArray flipped = kTempRequest;
    // Index 3 is the low byte of the start register. Changing 35 to 36 leaves the old CRC behind,
    // which no longer fits.
    flipped[3] = char(0x36);
    QVERIFY(!hasValidModbusCrc(flipped));
}

void TestDeviceFrames::shouldComputeMeterChecksumOfRequest()
{
    // Bytes 5 to 16 of the meter request: from the first 68 through the identifier.
    QCOMPARE(dlt645Checksum(kMeterRequest.mid(4, 12)), quint8(0x6F));
    QCOMPARE(dlt645Checksum(QByteArray()), quint8(0));
    // FFh + 02h is 101h, and the checksum keeps the low byte, 01. An empty range adds up to 0.
    QCOMPARE(dlt645Checksum(hex("FF02")), quint8(0x01));
}

void TestDeviceFrames::shouldEncodeEnergyAsBcdLowByteFirst_data()
{
    QTest::addColumn<qint64>("hundredths");
    QTest::addColumn<QByteArray>("bcd");
    QTest::newRow("zero") << qint64(0) << hex("00000000");
    QTest::newRow("1234.56") << qint64(123456) << hex("56341200");
    QTest::newRow("999999.99") << qint64(99999999) << hex("99999999");
    QTest::newRow("0.01") << qint64(1) << hex("01000000");
    // The eight digits 10 00 00 01 are taken in pairs from the right, giving 01 00 00 10. The zero
    // bytes inside must survive, so the result cannot be handled as a zero-terminated string.
    QTest::newRow("zero bytes inside 100000.01") << qint64(10000001) << hex("01000010");
    QTest::newRow("zero bytes 10203.04") << qint64(1020304) << hex("04030201");
    QTest::newRow("all digits 987654.32") << qint64(98765432) << hex("32547698");
    QTest::newRow("zero bytes 80906.07") << qint64(8090607) << hex("07060908");
}

void TestDeviceFrames::shouldEncodeEnergyAsBcdLowByteFirst()
{
    QFETCH(qint64, hundredths);
    QFETCH(QByteArray, bcd);
    // Comparing as hex makes a failure print readable bytes.
    QCOMPARE(energyToBcd(hundredths).toHex(), bcd.toHex());
    QCOMPARE(bcdToEnergy(bcd), std::optional<qint64>(hundredths));
}

// The register has eight digits, so energies count modulo 100000000: 100000123 leaves 123, which
// is BCD 23 01 00 00. Below zero the count wraps to the top, and as C++ gives -1 for -1 %
// 100000000, a plain remainder would not be enough.
void TestDeviceFrames::shouldRollEnergyOverLikeAMeterRegister()
{
    QCOMPARE(energyToBcd(100000000).toHex(), QByteArray("00000000"));
    QCOMPARE(energyToBcd(100000123).toHex(), QByteArray("23010000"));
    QCOMPARE(energyToBcd(-1).toHex(), QByteArray("99999999"));
}

void TestDeviceFrames::shouldRefuseBcdWithNibbleAboveNine()
{
    // The first row has the bad nibble in the low half of a byte and the second in the high half.
    // The third has valid digits but three bytes instead of four, which is refused as well.
    QCOMPARE(bcdToEnergy(hex("0A000000")), std::nullopt);
    QCOMPARE(bcdToEnergy(hex("000000F0")), std::nullopt);
    QCOMPARE(bcdToEnergy(hex("000000")), std::nullopt);
}

void TestDeviceFrames::shouldEncodeMeterReadReply_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<qint64>("hundredths");
    QTest::addColumn<int>("preamble");
    QTest::addColumn<QByteArray>("frame");
    // 1234.56 kWh: BCD 56 34 12 00, each plus 33h: 89 67 45 33.
    // Checksum: 68+01+68+81+06+43+C3+89+67+45+33 = 3C6h -> C6.
    QTest::newRow("1234.56 address 01") << kSmartAddress << qint64(123456) << 0
                                        << hex("68010000000000688106"
                                               "43C3"
                                               "89674533"
                                               "C6"
                                               "16");
    // 0 kWh: data 43 C3 33 33 33 33; sum 68+02+68+81+06+43+C3+33*4 = 32Bh -> 2B.
    QTest::newRow("zero address 02") << hex("020000000000") << qint64(0) << 0
                                     << hex("68020000000000688106"
                                            "43C3"
                                            "33333333"
                                            "2B"
                                            "16");
    // 999999.99 kWh: energy bytes CC each; sum 68+99*6+68+81+06+43+C3+CC*4 = 923h -> 23.
    QTest::newRow("999999.99 broadcast address, 4 FE") << dltBroadcastAddress() << qint64(99999999) << 4
                                                       << hex("FEFEFEFE"
                                                              "68999999999999688106"
                                                              "43C3"
                                                              "CCCCCCCC"
                                                              "23"
                                                              "16");
}

void TestDeviceFrames::shouldEncodeMeterReadReply()
{
    QFETCH(QByteArray, address);
    QFETCH(qint64, hundredths);
    QFETCH(int, preamble);
    QFETCH(QByteArray, frame);
    QCOMPARE(encodeMeterReadReply(address, hundredths, preamble).toHex(' '), frame.toHex(' '));

    // The expected literal is parsed, not the encoder's output, so the decoder is tested on its
    // own. The row with four FE also shows that it skips a preamble.
    const auto parsed = parseDltFrame(frame);
    QVERIFY(parsed.has_value());
    QCOMPARE(parsed->address, address);
    QCOMPARE(parsed->control, kDltControlReadReply);
    QCOMPARE(bcdToEnergy(parsed->data.mid(2)), std::optional<qint64>(hundredths));
}

void TestDeviceFrames::shouldEncodeMeterErrorReply()
{
    // Error word 02 plus 33h; sum 68+01+68+C1+01+35 = 1C8h -> C8.
    QCOMPARE(encodeMeterErrorReply(kSmartAddress).toHex(' '), hex("68010000000000"
                                                                  "68C10135C816")
                                                                  .toHex(' '));
}

void TestDeviceFrames::shouldEncodeTemperatureReply_data()
{
    QTest::addColumn<qint16>("tenths");
    QTest::addColumn<quint16>("second");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("25.3") << qint16(253) << quint16(0) << hex("03030400FD0000");
    QTest::newRow("25.6") << qint16(256) << quint16(0)
                          << hex("0303040100"
                                 "0000");
    QTest::newRow("26.0 low byte below 10h") << qint16(260) << quint16(0) << hex("03030401040000");
    QTest::newRow("1.5") << qint16(15) << quint16(0) << hex("030304000F0000");
    // -10 as a 16-bit value is 65536 - 10 = 65526, or FFF6h.
    QTest::newRow("-1.0 two's complement") << qint16(-10) << quint16(0) << hex("030304FFF60000");
    QTest::newRow("second register kept") << qint16(0) << quint16(0x1234) << hex("03030400001234");
}

void TestDeviceFrames::shouldEncodeTemperatureReply()
{
    QFETCH(qint16, tenths);
    QFETCH(quint16, second);
    QFETCH(QByteArray, body);
    const QByteArray frame = encodeTemperatureReply(tenths, second);
    // Nine bytes are slave, function, byte count, two registers of two bytes each and the CRC. The
    // body columns hold the first seven, and the CRC is checked separately.
    QCOMPARE(frame.size(), 9);
    QCOMPARE(frame.first(7).toHex(' '), body.toHex(' '));
    QVERIFY(hasValidModbusCrc(frame));
}

void TestDeviceFrames::shouldEncodeModbusException()
{
    // Illegal data address for function 3 from slave 3: 03 83 02, CRC 3161h sent low byte first.
    const QByteArray frame = encodeModbusException(kModbusReadHoldingRegisters, kModbusIllegalDataAddress);
    QCOMPARE(frame.toHex(' '), hex("0383026131").toHex(' '));
    // The third argument is the slave address, here 11h. The function comes back with its top bit
    // set, 04h to 84h, and first(3) leaves the CRC out of the comparison.
    QCOMPARE(encodeModbusException(0x04, kModbusIllegalFunction, 0x11).first(3), hex("118401"));
}

void TestDeviceFrames::shouldRecogniseMeterReadRequest_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<bool>("isRead");
    // The request carries the broadcast address while the meter's own is 01, so a match on either
    // has to be accepted.
    QTest::newRow("station request, broadcast") << kMeterRequest << kSmartAddress << true;
    QTest::newRow("no preamble") << kMeterRequest.mid(4) << kSmartAddress << true;
    QTest::newRow("own address") << encodeDltFrame(kSmartAddress, 0x01, hex("1090"), 2) << kSmartAddress
                                 << true;
    QTest::newRow("other meter's address")
        << encodeDltFrame(hex("020000000000"), 0x01, hex("1090"), 2) << kSmartAddress << false;
    // The frame is valid and reaches the meter, but the identifier is not the energy's, so it is
    // not a read request. In the bus tests such a request gets an error reply instead.
    QTest::newRow("other identifier 9020")
        << encodeDltFrame(dltBroadcastAddress(), 0x01, hex("2090"), 4) << kSmartAddress << false;
    QTest::newRow("reply control code")
        << encodeDltFrame(dltBroadcastAddress(), 0x81, hex("1090")) << kSmartAddress << false;
    // A copy is altered because the constant is shared by other rows. Index 16 is the checksum,
    // which goes from 6F to 70.
    QByteArray badSum = kMeterRequest;
    badSum[16] = char(0x70);
    QTest::newRow("bad checksum") << badSum << kSmartAddress << false;
    QTest::newRow("no end byte") << kMeterRequest.first(17) << kSmartAddress << false;
    // The recogniser wants the frame to fill the buffer exactly, apart from leading FE bytes. One
    // byte after the end or one foreign byte before the preamble is enough to refuse it, whereas
    // parseDltFrame skips noise in front.
    QTest::newRow("trailing byte") << kMeterRequest + hex("00") << kSmartAddress << false;
    QTest::newRow("noise before preamble") << hex("00") + kMeterRequest << kSmartAddress << false;
    QTest::newRow("temperature request") << kTempRequest << kSmartAddress << false;
}

void TestDeviceFrames::shouldRecogniseMeterReadRequest()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, address);
    QFETCH(bool, isRead);
    QCOMPARE(isMeterReadRequest(bytes, address), isRead);
}

void TestDeviceFrames::shouldParseDltFrameAfterNoise()
{
    // A stray 68 in the noise must not hide the frame behind it.
    const QByteArray reply = encodeMeterReadReply(kSmartAddress, 123456, 2);
    // The noise has a 68 at index 0 and another at index 3. The bytes seven places after them,
    // where a frame has its second 68, are 01 and 00, so both are false starts and the search has
    // to go on to the real frame at index 6.
    const auto parsed = parseDltFrame(hex("6800FF68") + reply);
    QVERIFY(parsed.has_value());
    QCOMPARE(parsed->address, kSmartAddress);
    // 33h has been taken off each byte: identifier 10 90, then 56 34 12 00 for 1234.56 kWh.
    QCOMPARE(parsed->data, hex("109056341200"));
}

void TestDeviceFrames::shouldRecogniseTemperatureRequest_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("isRead");
    QTest::newRow("station request") << kTempRequest << true;
    QTest::newRow("bad CRC") << hex("030300350002D5E8") << false;
    // The CRC is recomputed for this row and the three after it, so they fail on their fields and
    // not on a broken checksum.
    QTest::newRow("other register") << withModbusCrc(hex("030300360002")) << false;
    // The module does answer a read of one register, but this function recognises just the
    // station's standard request for two registers from 0035.
    QTest::newRow("one register") << withModbusCrc(hex("030300350001")) << false;
    QTest::newRow("other slave") << withModbusCrc(hex("040300350002")) << false;
    QTest::newRow("function 4") << withModbusCrc(hex("030400350002")) << false;
    QTest::newRow("short") << kTempRequest.first(7) << false;
    QTest::newRow("meter request") << kMeterRequest << false;
}

void TestDeviceFrames::shouldRecogniseTemperatureRequest()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, isRead);
    QCOMPARE(isTemperatureRequest(bytes), isRead);
}

void TestDeviceFrames::shouldParseModbusRequestFields()
{
    // Function 6 is not a read, which shows that the parser splits the fields without judging
    // them. Both 16-bit fields are high byte first, so AB CD becomes ABCDh.
    const auto request = parseModbusRequest(withModbusCrc(hex("0306ABCD1234")));
    QVERIFY(request.has_value());
    QCOMPARE(request->slave, quint8(3));
    QCOMPARE(request->function, quint8(6));
    QCOMPARE(request->first, quint16(0xABCD));
    QCOMPARE(request->count, quint16(0x1234));
}

// This main creates no application object, which is enough as long as the tests call plain
// functions. A test that needs an event loop would need another macro.
QTEST_APPLESS_MAIN(TestDeviceFrames)
#include "tst_device_frames.moc"

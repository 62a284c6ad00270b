// Which whole frames are readings: valid read replies of both meters and valid temperature replies,
// and nothing else (error replies, exceptions, other data, wrong check bytes).
#include "DecoderTestSupport.h"

#include <QTest>

using namespace quorvane;
using namespace decodertest;

// The frames written as hex fix the wire format without the simulator's encoders, so an error
// shared by encoder and decoder cannot hide there. The simulated frames then cover more values,
// and the remaining tests demand that no reading comes out.
class ReplyFramesTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldDecodeTemperatureWrittenAsHex_data();
    void shouldDecodeTemperatureWrittenAsHex();
    void shouldDecodeMeterPairWrittenAsHex();
    void shouldDecodeTemperatureOfSimulatedModule_data();
    void shouldDecodeTemperatureOfSimulatedModule();
    void shouldDecodeBothMetersOfSimulatedPair_data();
    void shouldDecodeBothMetersOfSimulatedPair();
    void shouldReadEnergyFromLongerReadReply();
    void shouldTakeNoReadingFromFrame_data();
    void shouldTakeNoReadingFromFrame();
    void shouldUpdateNeitherMeterWhenOneReplyCarriesNoReading_data();
    void shouldUpdateNeitherMeterWhenOneReplyCarriesNoReading();
    void shouldRejectAnySingleByteCorruption_data();
    void shouldRejectAnySingleByteCorruption();
};

void ReplyFramesTest::shouldDecodeTemperatureWrittenAsHex_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("reg");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QString>("text");
    // The bytes are slave 03, function 03, four data bytes, the registers 00FDh and 0000h, then
    // the CRC. 00FDh is 253 tenths, so 25.3.
    QTest::newRow("25.3 degC") << hex("03030400FD00004803") << 0x00FD << u"00FD"_qs << u"25.3"_qs;
    QTest::newRow("26.0 degC, low byte below 10h")
        << hex("0303040104000099CE") << 0x0104 << u"0104"_qs << u"26.0"_qs;
    // The register is signed: FFF6h is 65526, and 65526 - 65536 = -10 tenths.
    QTest::newRow("-1.0 degC") << hex("030304FFF6000009D5") << 0xFFF6 << u"FFF6"_qs << u"-1.0"_qs;
    QTest::newRow("1.5 degC, high byte zero")
        << hex("030304000F0000E9F0") << 0x000F << u"000F"_qs << u"1.5"_qs;
    // 1234h in the second register changes the CRC but must not change the reading.
    QTest::newRow("second register ignored")
        << hex("03030400FD12344574") << 0x00FD << u"00FD"_qs << u"25.3"_qs;
}

void ReplyFramesTest::shouldDecodeTemperatureWrittenAsHex()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, reg);
    QFETCH(QString, trace);
    QFETCH(QString, text);
    ReplyDecoder decoder;
    const DecodedReplies out = decoder.feed(frame);
    // QVERIFY leaves the function when it fails, so the optional is dereferenced below only when
    // it holds a value.
    QVERIFY(out.temperature.has_value());
    QCOMPARE(out.temperature->reg, quint16(reg));
    QCOMPARE(temperatureTraceDigits(*out.temperature), trace);
    QCOMPARE(formatTenths(out.temperature->tenthsC), text);
    QVERIFY(!out.smartMeter && !out.digitalMeter);
    // A decoded frame must be taken out of the buffer whole, with its CRC.
    QCOMPARE(decoder.buffered(), 0);
}

void ReplyFramesTest::shouldDecodeMeterPairWrittenAsHex()
{
    // Smart meter 01..: 1234.56 kWh (energy bytes 89 67 45 33); digital meter 02..: 0.00 kWh.
    ReplyDecoder decoder;
    // 43 C3 is the identifier 10 90 with 33h added to each byte, and 89 67 45 33 is 56 34 12 00 in
    // the same way. The checksum is the sum from the first 68 to the last data byte modulo 256:
    // the first frame adds up to 3C6h, so C6, the second to 32Bh, so 2B. The FE bytes are not part
    // of it.
    const DecodedReplies out = decoder.feed(hex("FEFEFEFE"
                                                "6801000000000068810643C389674533C616"
                                                "FEFEFEFE"
                                                "6802000000000068810643C3333333332B16"));
    QVERIFY(out.smartMeter.has_value());
    QVERIFY(out.digitalMeter.has_value());
    // The address is kept in the order of the wire, with the byte that follows the first 68 in
    // front.
    QCOMPARE(out.smartMeter->address, hex("010000000000"));
    QCOMPARE(out.smartMeter->energyBytes, hex("89674533"));
    QCOMPARE(out.smartMeter->hundredthsKwh, qint64(123456));
    QCOMPARE(meterTraceDigits(*out.smartMeter), u"33456789"_qs);
    QCOMPARE(formatHundredthsAsTenths(out.smartMeter->hundredthsKwh), u"1234.6"_qs);
    QCOMPARE(out.digitalMeter->address, hex("020000000000"));
    QCOMPARE(meterTraceDigits(*out.digitalMeter), u"33333333"_qs);
    QCOMPARE(formatHundredthsAsTenths(out.digitalMeter->hundredthsKwh), u"0.0"_qs);
    QVERIFY(!out.temperature);
    QCOMPARE(decoder.buffered(), 0);
}

void ReplyFramesTest::shouldDecodeTemperatureOfSimulatedModule_data()
{
    QTest::addColumn<int>("tenths");
    QTest::addColumn<QString>("trace");
    QTest::addColumn<QString>("text");
    QTest::newRow("0.0") << 0 << u"0000"_qs << u"0.0"_qs;
    QTest::newRow("1.5") << 15 << u"000F"_qs << u"1.5"_qs;
    QTest::newRow("25.3") << 253 << u"00FD"_qs << u"25.3"_qs;
    // 256 is 0100h. The zero low byte is data and must not be taken for the end of anything.
    QTest::newRow("25.6, low byte zero") << 256 << u"0100"_qs << u"25.6"_qs;
    QTest::newRow("26.0") << 260 << u"0104"_qs << u"26.0"_qs;
    QTest::newRow("-0.5") << -5 << u"FFFB"_qs << u"-0.5"_qs;
    QTest::newRow("-1.0") << -10 << u"FFF6"_qs << u"-1.0"_qs;
    // -400 is FE70h, so the register holds an FE that is data and not a preamble byte.
    QTest::newRow("-40.0") << -400 << u"FE70"_qs << u"-40.0"_qs;
    // This row and the next are the limits of qint16. One step further, 7FFFh turns into 8000h and
    // the sign changes.
    QTest::newRow("largest") << 32767 << u"7FFF"_qs << u"3276.7"_qs;
    QTest::newRow("smallest") << -32768 << u"8000"_qs << u"-3276.8"_qs;
}

void ReplyFramesTest::shouldDecodeTemperatureOfSimulatedModule()
{
    QFETCH(int, tenths);
    QFETCH(QString, trace);
    QFETCH(QString, text);
    ReplyDecoder decoder;
    // The column is an int, but every row fits in qint16, so the cast loses nothing.
    const DecodedReplies out = decoder.feed(temperatureReply(qint16(tenths)));
    QVERIFY(out.temperature.has_value());
    QCOMPARE(out.temperature->tenthsC, qint16(tenths));
    QCOMPARE(temperatureTraceDigits(*out.temperature), trace);
    QCOMPARE(formatTenths(out.temperature->tenthsC), text);
}

void ReplyFramesTest::shouldDecodeBothMetersOfSimulatedPair_data()
{
    QTest::addColumn<qint64>("smart");
    QTest::addColumn<qint64>("digital");
    QTest::addColumn<int>("preamble");
    QTest::addColumn<QString>("smartTrace");
    QTest::addColumn<QString>("smartText");
    QTest::addColumn<QString>("digitalTrace");
    QTest::addColumn<QString>("digitalText");
    QTest::newRow("1234.56 and zero")
        << qint64(123456) << qint64(0) << 0 << u"33456789"_qs << u"1234.6"_qs << u"33333333"_qs << u"0.0"_qs;
    // 1000001 is stored as 01 00 00 01 and 10000 as 00 01 00 00, highest byte first. The zero
    // bytes travel as 33h.
    QTest::newRow("zero bytes inside") << qint64(1000001) << qint64(10000) << 4 << u"34333334"_qs
                                       << u"10000.0"_qs << u"33343333"_qs << u"100.0"_qs;
    // Adding 33h raises each decimal digit by 3, and 9 + 3 = Ch never carries into the next digit.
    // The trace can therefore be read digit by digit: 12345678 becomes 456789AB.
    QTest::newRow("all digits") << qint64(12345678) << qint64(98765432) << 4 << u"456789AB"_qs
                                << u"123456.8"_qs << u"CBA98765"_qs << u"987654.3"_qs;
    // Both values round up to 1000000.0, and only the last trace digit, C against 8, tells them
    // apart.
    QTest::newRow("largest register") << qint64(99999999) << qint64(99999995) << 2 << u"CCCCCCCC"_qs
                                      << u"1000000.0"_qs << u"CCCCCCC8"_qs << u"1000000.0"_qs;
    // The two sides of the rounding limit sit in one pair, so a mix-up of the meters would show as
    // well.
    QTest::newRow("half rounds up, below half down")
        << qint64(5) << qint64(4) << 1 << u"33333338"_qs << u"0.1"_qs << u"33333337"_qs << u"0.0"_qs;
    QTest::newRow("long preamble") << qint64(250) << qint64(7525) << 12 << u"33333583"_qs << u"2.5"_qs
                                   << u"3333A858"_qs << u"75.3"_qs;
}

void ReplyFramesTest::shouldDecodeBothMetersOfSimulatedPair()
{
    QFETCH(qint64, smart);
    QFETCH(qint64, digital);
    QFETCH(int, preamble);
    QFETCH(QString, smartTrace);
    QFETCH(QString, smartText);
    QFETCH(QString, digitalTrace);
    QFETCH(QString, digitalText);
    ReplyDecoder decoder;
    // Both replies go in with a single feed, and that call must return both meters at once.
    const DecodedReplies out = decoder.feed(meterPair(smart, digital, preamble));
    QVERIFY(out.smartMeter.has_value());
    QVERIFY(out.digitalMeter.has_value());
    QCOMPARE(out.smartMeter->address, kSmartAddress);
    QCOMPARE(out.smartMeter->hundredthsKwh, smart);
    QCOMPARE(meterTraceDigits(*out.smartMeter), smartTrace);
    QCOMPARE(formatHundredthsAsTenths(out.smartMeter->hundredthsKwh), smartText);
    QCOMPARE(out.digitalMeter->address, kDigitalAddress);
    QCOMPARE(out.digitalMeter->hundredthsKwh, digital);
    QCOMPARE(meterTraceDigits(*out.digitalMeter), digitalTrace);
    QCOMPARE(formatHundredthsAsTenths(out.digitalMeter->hundredthsKwh), digitalText);
    QVERIFY(!out.temperature);
    QCOMPARE(decoder.buffered(), 0);
}

void ReplyFramesTest::shouldReadEnergyFromLongerReadReply()
{
    // Identifier 9010, four energy bytes, then two more data bytes a meter may append.
    const QByteArray plain = hex("1090"
                                 "56341200"
                                 "0102");
    ReplyDecoder decoder;
    const DecodedReplies out =
        decoder.feed(sim::encodeDltFrame(kSmartAddress, sim::kDltControlReadReply, plain) + digitalReply(42));
    QVERIFY(out.smartMeter.has_value());
    QCOMPARE(out.smartMeter->hundredthsKwh, qint64(123456));
    QCOMPARE(meterTraceDigits(*out.smartMeter), u"33456789"_qs);
    // The digital reply stands directly behind the longer frame, so this value shows that the
    // extra bytes did not hide it.
    QCOMPARE(out.digitalMeter->hundredthsKwh, qint64(42));
}

void ReplyFramesTest::shouldTakeNoReadingFromFrame_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QByteArray badCrc = temperatureReply(253);
    // Index 7 of the nine bytes is the first CRC byte; the data in front of it stay right.
    badCrc[7] = char(badCrc[7] ^ 0x01);
    QByteArray badData = temperatureReply(253);
    // Index 4 is the low byte of the first register. It changes from FDh to FEh while the CRC
    // still belongs to the old value.
    badData[4] = char(0xFE);
    QTest::newRow("temperature with wrong CRC") << badCrc;
    QTest::newRow("temperature with changed register") << badData;
    QTest::newRow("temperature truncated") << temperatureReply(253).left(8);
    QTest::newRow("exception illegal address")
        << sim::encodeModbusException(sim::kModbusReadHoldingRegisters, sim::kModbusIllegalDataAddress);
    QTest::newRow("exception illegal function")
        << sim::encodeModbusException(sim::kModbusReadHoldingRegisters, sim::kModbusIllegalFunction);
    // One or three registers make a valid frame with a correct CRC, but its byte count is 2 or 6,
    // and a temperature reply carries 4.
    QTest::newRow("one register") << sim::encodeRegistersReply(sim::kTemperatureSlave, {253});
    QTest::newRow("three registers") << sim::encodeRegistersReply(sim::kTemperatureSlave, {253, 0, 0});
    QTest::newRow("another slave") << sim::encodeRegistersReply(0x04, {253, 0});
    // The request begins with 03 03 like a reply, but its third byte is 00 where a reply has the
    // byte count 04.
    QTest::newRow("temperature request") << hex("030300350002D5E7");
    // The control byte is 01 here; a read reply has 81h.
    QTest::newRow("meter request") << hex("FEFEFEFE6899999999999968010243C36F16");
    // A smart meter reply alone is valid, yet nothing is handed out until the digital reply has
    // come as well.
    QTest::newRow("lone meter reply") << smartReply(123456);
    QTest::newRow("error replies of both meters")
        << sim::encodeMeterErrorReply(kSmartAddress) + sim::encodeMeterErrorReply(kDigitalAddress);
    QTest::newRow("empty read") << QByteArray();
}

void ReplyFramesTest::shouldTakeNoReadingFromFrame()
{
    QFETCH(QByteArray, bytes);
    ReplyDecoder decoder;
    QVERIFY(nothingDecoded(decoder.feed(bytes)));
    // A second read must not bring out a reading late. In the truncated temperature row this zero
    // byte takes the place of the missing CRC byte.
    QVERIFY(nothingDecoded(decoder.feed(QByteArray(1, '\0'))));
}

void ReplyFramesTest::shouldUpdateNeitherMeterWhenOneReplyCarriesNoReading_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The encoder computes length and checksum for whatever data it gets, so in the rows using
    // these helpers the frame itself is sound and only its content is unusable.
    const auto smartFrame = [](quint8 control, const char *plainHex) {
        return sim::encodeDltFrame(kSmartAddress, control, hex(plainHex));
    };
    const auto digitalFrame = [](quint8 control, const char *plainHex) {
        return sim::encodeDltFrame(kDigitalAddress, control, hex(plainHex));
    };
    QByteArray badChecksum = digitalReply(123456);
    // Without a preamble a reply has 18 bytes: ten up to the length, six of data at 10 to 15, the
    // checksum at 16 and the end byte at 17.
    badChecksum[16] = char(badChecksum[16] + 1);
    QByteArray badEnd = digitalReply(123456);
    badEnd[17] = char(0x17);
    QByteArray badEnergy = smartReply(123456);
    // Index 13 is the second energy byte. The checksum is left as it was and no longer fits.
    badEnergy[13] = char(badEnergy[13] + 1);

    QTest::newRow("smart error reply") << sim::encodeMeterErrorReply(kSmartAddress) + digitalReply(123456);
    QTest::newRow("digital error reply") << smartReply(123456) + sim::encodeMeterErrorReply(kDigitalAddress);
    // The energy is packed decimal, so a nibble of Ah is no digit, although the checksum is right.
    QTest::newRow("smart nibble above 9") << smartFrame(0x81, "10900A000000") + digitalReply(123456);
    QTest::newRow("digital nibble above 9") << smartReply(123456) + digitalFrame(0x81, "1090000000A0");
    // F0h + 33h is 123h and travels as 23h. Taking 33h off again has to wrap within the byte to
    // give F0h back; only then is the bad nibble seen.
    QTest::newRow("digital top nibble above 9") << smartReply(123456) + digitalFrame(0x81, "1090000000F0");
    QTest::newRow("smart other identifier") << smartFrame(0x81, "209056341200") + digitalReply(123456);
    // The first 16 bytes end with the last energy byte, so checksum and end byte are still to
    // come.
    QTest::newRow("digital data too short")
        << smartReply(123456) + digitalFrame(0x81, "109056341200").left(16);
    // The identifier takes two of the five bytes, which leaves three for an energy that needs
    // four.
    QTest::newRow("digital length 5") << smartReply(123456) + digitalFrame(0x81, "1090563412");
    QTest::newRow("digital wrong checksum") << smartReply(123456) + badChecksum;
    QTest::newRow("digital wrong end byte") << smartReply(123456) + badEnd;
    QTest::newRow("smart energy changed") << badEnergy + digitalReply(123456);
    // Only the end byte is missing, and the read that follows in the test supplies 00h in place of
    // 16h.
    QTest::newRow("digital truncated") << smartReply(123456) + digitalReply(123456).left(17);
}

void ReplyFramesTest::shouldUpdateNeitherMeterWhenOneReplyCarriesNoReading()
{
    QFETCH(QByteArray, bytes);
    ReplyDecoder decoder;
    const DecodedReplies out = decoder.feed(bytes);
    QVERIFY(nothingDecoded(out));
    // The read after it brings no second reply, so nothing may pair up late either.
    QVERIFY(nothingDecoded(decoder.feed(hex("00"))));
}

void ReplyFramesTest::shouldRejectAnySingleByteCorruption_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("meter pair") << meterPair(12345678, 98765432);
    QTest::newRow("meter pair of zeros") << meterPair(0, 0);
    QTest::newRow("temperature") << temperatureReply(253);
    QTest::newRow("negative temperature") << temperatureReply(-10);
}

// Each byte is changed in turn, with one low, middle or top bit flipped or all eight. A changed
// byte always shifts the checksum modulo 256, and CRC-16 catches every error within eight
// neighbouring bits. In a meter pair either reply may be the damaged one, and the sound one must
// then stay silent too.
void ReplyFramesTest::shouldRejectAnySingleByteCorruption()
{
    QFETCH(QByteArray, bytes);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        for (const int flip : {0x01, 0x10, 0x80, 0xFF}) {
            QByteArray corrupted = bytes;
            corrupted[i] = char(corrupted[i] ^ flip);
            // A new decoder for every case keeps bytes or a waiting reply of the last one from
            // completing this one.
            ReplyDecoder decoder;
            const DecodedReplies out = decoder.feed(corrupted);
            if (!nothingDecoded(out))
                QFAIL(qPrintable(
                    QStringLiteral("byte %1 changed by %2 still gave a reading").arg(i).arg(flip)));
        }
    }
}

QTEST_APPLESS_MAIN(ReplyFramesTest)
#include "tst_replyframes.moc"

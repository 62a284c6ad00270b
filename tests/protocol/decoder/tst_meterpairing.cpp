// The two meters answer one broadcast in turn: the first reply of a pair is the smart meter, the
// second the digital meter, and only a pair of consecutive read replies updates them.
#include "DecoderTestSupport.h"

#include <QTest>

using namespace quorvane;
using namespace decodertest;

namespace {

// Differs from both shared addresses, so a reply from it is never mistaken for the same meter
// answering twice.
const QByteArray kThirdAddress = QByteArray::fromHex("030000000000");

// Returns a copy with one byte changed and the length kept, so only the check can reveal the
// damage. The second byte from the end is the checksum of a meter reply, which stands before the
// closing 16, and the low CRC byte of a temperature reply. XOR with a value other than 0 always
// changes it. The reply must have at least two bytes.
QByteArray damagedReply(const QByteArray &reply)
{
    QByteArray damaged = reply;
    damaged[damaged.size() - 2] = char(damaged[damaged.size() - 2] ^ 0x5A);
    return damaged;
}

} // namespace

// Feeds simulator frames to a fresh ReplyDecoder and checks which energies come out, and on which
// read. A first meter reply yields nothing by itself; it waits inside the decoder until a second
// one completes the pair, and then both energies appear in the result of that one feed. The slots
// vary what comes between the two replies, how the bytes are cut into reads and which meter
// answers. Small distinct energies such as 1, 2 and 3 show which replies were paired.
class MeterPairingTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldTakeFirstReplyAsSmartMeterAndSecondAsDigital_data();
    void shouldTakeFirstReplyAsSmartMeterAndSecondAsDigital();
    void shouldPairReplyWithOneCompletedByNextRead();
    void shouldDiscardLoneReplyAfterNextRead();
    void shouldCountOnlyReadsWithBytes();
    void shouldBreakPairOn_data();
    void shouldBreakPairOn();
    void shouldKeepPairAcross_data();
    void shouldKeepPairAcross();
    void shouldLetErrorReplyTakeItsMetersTurn();
    void shouldStartPairAnewWhenSameMeterAnswersTwice();
    void shouldReportLastPairOfRead();
    void shouldLeaveOddReplyWaitingForNextRead();
    void shouldDecodeTemperatureAndPairOfOneRead();
};

void MeterPairingTest::shouldTakeFirstReplyAsSmartMeterAndSecondAsDigital_data()
{
    QTest::addColumn<QByteArray>("firstAddress");
    QTest::addColumn<QByteArray>("secondAddress");
    QTest::newRow("smart address first") << kSmartAddress << kDigitalAddress;
    // The digital meter's address comes first here, yet its 111 must still be reported as the
    // smart meter's energy.
    QTest::newRow("the other meter first") << kDigitalAddress << kSmartAddress;
}

void MeterPairingTest::shouldTakeFirstReplyAsSmartMeterAndSecondAsDigital()
{
    // The order on the line decides, not the address.
    QFETCH(QByteArray, firstAddress);
    QFETCH(QByteArray, secondAddress);
    ReplyDecoder decoder;
    const DecodedReplies out = decoder.feed(sim::encodeMeterReadReply(firstAddress, 111, 4) +
                                            sim::encodeMeterReadReply(secondAddress, 222, 4));
    // QVERIFY leaves the slot when it fails, so the optional is not read while empty.
    QVERIFY(out.smartMeter.has_value());
    QCOMPARE(out.smartMeter->address, firstAddress);
    QCOMPARE(out.smartMeter->hundredthsKwh, qint64(111));
    QCOMPARE(out.digitalMeter->address, secondAddress);
    QCOMPARE(out.digitalMeter->hundredthsKwh, qint64(222));
}

void MeterPairingTest::shouldPairReplyWithOneCompletedByNextRead()
{
    ReplyDecoder decoder;
    // The lone reply is held back, not reported as half a pair.
    QVERIFY(nothingDecoded(decoder.feed(smartReply(123456, 4))));
    const DecodedReplies out = decoder.feed(digitalReply(654321, 4));
    QVERIFY(out.smartMeter.has_value());
    QCOMPARE(out.smartMeter->hundredthsKwh, qint64(123456));
    QCOMPARE(out.digitalMeter->hundredthsKwh, qint64(654321));
}

void MeterPairingTest::shouldDiscardLoneReplyAfterNextRead()
{
    ReplyDecoder decoder;
    QVERIFY(nothingDecoded(decoder.feed(smartReply(1))));
    // One stray byte is enough to make this a read of its own. It uses up the single read that the
    // waiting reply 1 may outlast, so reply 1 is dropped.
    QVERIFY(nothingDecoded(decoder.feed(hex("00"))));
    QVERIFY(nothingDecoded(decoder.feed(digitalReply(2))));
    // The late reply opened a pair of its own.
    const DecodedReplies out = decoder.feed(sim::encodeMeterReadReply(kThirdAddress, 3));
    // Had reply 1 still been waiting, reply 2 would have completed a pair 1/2 in the read before.
    // Instead 2 became the first of the pair 2/3.
    QVERIFY(out.smartMeter.has_value());
    QCOMPARE(out.smartMeter->hundredthsKwh, qint64(2));
    QCOMPARE(out.digitalMeter->hundredthsKwh, qint64(3));
}

void MeterPairingTest::shouldCountOnlyReadsWithBytes()
{
    ReplyDecoder decoder;
    QVERIFY(nothingDecoded(decoder.feed(smartReply(1))));
    // An empty read does not age the waiting reply: 1 is still there for 2 to complete.
    QVERIFY(nothingDecoded(decoder.feed(QByteArray())));
    const DecodedReplies out = decoder.feed(digitalReply(2));
    QVERIFY(out.smartMeter.has_value());
    QCOMPARE(out.digitalMeter->hundredthsKwh, qint64(2));
}

void MeterPairingTest::shouldBreakPairOn_data()
{
    QTest::addColumn<QByteArray>("between");
    QTest::newRow("temperature reply") << temperatureReply(253);
    QTest::newRow("module exception")
        << sim::encodeModbusException(sim::kModbusReadHoldingRegisters, sim::kModbusIllegalDataAddress);
    // If the damaged reply were accepted it would pair with reply 1 and report 1/5. It must break
    // the pair instead of being skipped like noise.
    QTest::newRow("damaged meter reply") << damagedReply(sim::encodeMeterReadReply(kThirdAddress, 5));
    QTest::newRow("damaged temperature reply") << damagedReply(temperatureReply(253));
}

void MeterPairingTest::shouldBreakPairOn()
{
    QFETCH(QByteArray, between);
    // The break has to work both when it arrives in the same read as the first reply and when it
    // comes with the next one.
    for (const bool separateReads : {false, true}) {
        ReplyDecoder decoder;
        const QList<QByteArray> reads = separateReads
                                            ? QList<QByteArray>{smartReply(1), between + digitalReply(2)}
                                            : QList<QByteArray>{smartReply(1) + between + digitalReply(2)};
        const Yield yield = feedAll(decoder, reads);
        // Reply 2 follows the break, so it must not complete a pair with reply 1.
        QVERIFY(yield.smart.isEmpty());
        QVERIFY(yield.digital.isEmpty());
        // The reply after the break opens the next pair.
        const DecodedReplies out = decoder.feed(sim::encodeMeterReadReply(kThirdAddress, 3));
        // Reply 2 was kept, not thrown away with the break: it is now the first of the pair 2/3.
        QVERIFY(out.smartMeter.has_value());
        QCOMPARE(out.smartMeter->hundredthsKwh, qint64(2));
        QCOMPARE(out.digitalMeter->hundredthsKwh, qint64(3));
    }
}

void MeterPairingTest::shouldKeepPairAcross_data()
{
    QTest::addColumn<QByteArray>("between");
    QTest::newRow("noise") << hex("0011223344556677");
    QTest::newRow("preamble") << QByteArray(8, char(0xFE));
    // A request has the same outline as a reply, but it is no meter's answer and so takes no turn
    // in the pair.
    QTest::newRow("echoed meter request") << hex("FEFEFEFE6899999999999968010243C36F16");
    QTest::newRow("echoed temperature request") << hex("030300350002D5E7");
    // The decoder has to give up this 68 and search on from the very next bytes. The real reply
    // starts two bytes later, and skipping a whole frame's length would swallow it.
    QTest::newRow("68 that starts nothing") << hex("6800");
}

void MeterPairingTest::shouldKeepPairAcross()
{
    QFETCH(QByteArray, between);
    ReplyDecoder decoder;
    const DecodedReplies out = decoder.feed(smartReply(1) + between + digitalReply(2));
    QVERIFY(out.smartMeter.has_value());
    QCOMPARE(out.smartMeter->hundredthsKwh, qint64(1));
    QCOMPARE(out.digitalMeter->hundredthsKwh, qint64(2));
}

void MeterPairingTest::shouldLetErrorReplyTakeItsMetersTurn()
{
    ReplyDecoder decoder;
    // The smart meter refuses: the digital meter's energy must not be taken for the smart meter's.
    QVERIFY(nothingDecoded(decoder.feed(sim::encodeMeterErrorReply(kSmartAddress) + digitalReply(2))));
    // The next broadcast, answered by both, pairs again.
    const DecodedReplies out = decoder.feed(meterPair(10, 20));
    QVERIFY(out.smartMeter.has_value());
    // This also shows that reply 2 is not left waiting: otherwise it would pair with 10 and be
    // reported as the smart meter's energy.
    QCOMPARE(out.smartMeter->hundredthsKwh, qint64(10));
    QCOMPARE(out.digitalMeter->hundredthsKwh, qint64(20));
}

void MeterPairingTest::shouldStartPairAnewWhenSameMeterAnswersTwice()
{
    // The digital meter stayed silent for one broadcast: the smart meter's second reply opens the pair.
    ReplyDecoder decoder;
    QVERIFY(nothingDecoded(decoder.feed(smartReply(1))));
    // Reply 3 comes from the address that is already waiting, so it replaces reply 1. Pairing by
    // order alone would report 1/3 and leave 4 over.
    const DecodedReplies out = decoder.feed(smartReply(3) + digitalReply(4));
    QVERIFY(out.smartMeter.has_value());
    QCOMPARE(out.smartMeter->hundredthsKwh, qint64(3));
    QCOMPARE(out.digitalMeter->hundredthsKwh, qint64(4));
}

void MeterPairingTest::shouldReportLastPairOfRead()
{
    ReplyDecoder decoder;
    // A result has room for one value per meter, so the later pair overwrites the earlier and 1/2
    // is not reported.
    const DecodedReplies out = decoder.feed(meterPair(1, 2) + meterPair(3, 4));
    QVERIFY(out.smartMeter.has_value());
    QCOMPARE(out.smartMeter->hundredthsKwh, qint64(3));
    QCOMPARE(out.digitalMeter->hundredthsKwh, qint64(4));
}

void MeterPairingTest::shouldLeaveOddReplyWaitingForNextRead()
{
    ReplyDecoder decoder;
    // Completing a pair clears the turn, so the third reply opens a new pair and does not alter
    // the result of this read.
    const DecodedReplies first = decoder.feed(meterPair(1, 2) + sim::encodeMeterReadReply(kThirdAddress, 3));
    QVERIFY(first.smartMeter.has_value());
    QCOMPARE(first.smartMeter->hundredthsKwh, qint64(1));
    QCOMPARE(first.digitalMeter->hundredthsKwh, qint64(2));
    const DecodedReplies second = decoder.feed(smartReply(4));
    QVERIFY(second.smartMeter.has_value());
    // Reply 4 carries the smart meter's address but comes second, so it counts as the digital
    // meter's energy.
    QCOMPARE(second.smartMeter->hundredthsKwh, qint64(3));
    QCOMPARE(second.digitalMeter->hundredthsKwh, qint64(4));
}

void MeterPairingTest::shouldDecodeTemperatureAndPairOfOneRead()
{
    ReplyDecoder decoder;
    const DecodedReplies out =
        decoder.feed(temperatureReply(15) + meterPair(5, 6, 4) + temperatureReply(-5).left(5));
    QVERIFY(out.temperature.has_value());
    // The unfinished reply must not replace the complete one, so this read reports 15.
    QCOMPARE(out.temperature->tenthsC, qint16(15));
    QVERIFY(out.smartMeter.has_value());
    QCOMPARE(out.smartMeter->hundredthsKwh, qint64(5));
    QCOMPARE(out.digitalMeter->hundredthsKwh, qint64(6));
    // The remaining bytes make sense only when joined to the five kept from the read before. The
    // negative value also checks that the sign survives.
    const DecodedReplies rest = decoder.feed(temperatureReply(-5).mid(5));
    QVERIFY(rest.temperature.has_value());
    QCOMPARE(rest.temperature->tenthsC, qint16(-5));
}

QTEST_APPLESS_MAIN(MeterPairingTest)
#include "tst_meterpairing.moc"

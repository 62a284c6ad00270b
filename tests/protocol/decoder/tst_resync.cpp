// Frames however they are cut into reads: split at any byte, cut at the 50-byte read limit,
// behind noise, FE preambles and truncated frames, with the buffer bounded under endless noise.
#include "DecoderTestSupport.h"

#include <QRandomGenerator>
#include <QTest>

using namespace quorvane;
using namespace decodertest;

namespace {

// A start byte, both 68s and the largest length a read reply may carry: it waits for 200 more bytes.
const QByteArray kWaitingMeterStart = hex("68AAAAAAAAAAAA6881C8");

} // namespace

// The byte count from buffered() is checked beside the readings, because a decoder can give every
// reading and still hold on to bytes that no frame needs.
class ResyncTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldCompleteFrameSplitAtEveryCut_data();
    void shouldCompleteFrameSplitAtEveryCut();
    void shouldDecodeFramesArrivingByteByByte();
    void shouldDecodeEveryReplyOfStationReadsOfFiftyBytes_data();
    void shouldDecodeEveryReplyOfStationReadsOfFiftyBytes();
    void shouldFindFrameBehindNoise_data();
    void shouldFindFrameBehindNoise();
    void shouldNotLetWaitingNoiseDelayLaterReplies();
    void shouldDropMeterStartWithImpossibleLength();
    void shouldKeepOnlyTheUnfinishedFrame();
    void shouldKeepBufferBoundedUnderNoise_data();
    void shouldKeepBufferBoundedUnderNoise();
    void shouldForgetWaitingBytesAndReplyOnReset();
};

void ResyncTest::shouldCompleteFrameSplitAtEveryCut_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::newRow("temperature") << temperatureReply(260);
    QTest::newRow("negative temperature") << temperatureReply(-10);
    QTest::newRow("meter pair") << meterPair(123456, 98765432);
    QTest::newRow("meter pair with preambles") << meterPair(1000001, 0, 4);
}

void ResyncTest::shouldCompleteFrameSplitAtEveryCut()
{
    QFETCH(QByteArray, stream);
    // One feed of the whole stream sets what every cut must reproduce. The check that it decodes
    // something keeps the loop from comparing nothing with nothing.
    ReplyDecoder whole;
    const DecodedReplies expected = whole.feed(stream);
    QVERIFY(!nothingDecoded(expected));
    // The cut runs from 1 to size - 1, so neither part is empty.
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        ReplyDecoder decoder;
        const DecodedReplies first = decoder.feed(stream.left(cut));
        // For a meter pair this also covers cuts behind the complete smart reply: it is held back
        // until the digital reply is whole.
        QVERIFY2(nothingDecoded(first), qPrintable(QStringLiteral("cut %1").arg(cut)));
        QVERIFY(decoder.buffered() <= cut);
        const DecodedReplies second = decoder.feed(stream.mid(cut));
        QVERIFY2(!nothingDecoded(second), qPrintable(QStringLiteral("cut %1").arg(cut)));
        QCOMPARE(second.temperature.has_value(), expected.temperature.has_value());
        // The values are read only for the kind of reply the stream holds; the has_value
        // comparisons already demand that both runs agree on it.
        if (expected.temperature)
            QCOMPARE(second.temperature->tenthsC, expected.temperature->tenthsC);
        QCOMPARE(second.smartMeter.has_value(), expected.smartMeter.has_value());
        if (expected.smartMeter) {
            QCOMPARE(second.smartMeter->hundredthsKwh, expected.smartMeter->hundredthsKwh);
            QCOMPARE(second.smartMeter->address, kSmartAddress);
            QCOMPARE(second.digitalMeter->hundredthsKwh, expected.digitalMeter->hundredthsKwh);
            QCOMPARE(second.digitalMeter->address, kDigitalAddress);
        }
        QCOMPARE(decoder.buffered(), 0);
    }
}

void ResyncTest::shouldDecodeFramesArrivingByteByByte()
{
    const QList<qint16> temperatures{253, -10, 0, 32767};
    // One decoder takes all four frames, so each must leave it ready for the next.
    ReplyDecoder decoder;
    for (const qint16 tenths : temperatures) {
        const QByteArray frame = temperatureReply(tenths);
        for (qsizetype i = 0; i < frame.size(); ++i) {
            const DecodedReplies out = decoder.feed(frame.mid(i, 1));
            // The reading must come with the last CRC byte, neither earlier nor in a later read.
            QCOMPARE(out.temperature.has_value(), i == frame.size() - 1);
            if (out.temperature)
                QCOMPARE(out.temperature->tenthsC, tenths);
        }
    }
    QCOMPARE(decoder.buffered(), 0);
}

void ResyncTest::shouldDecodeEveryReplyOfStationReadsOfFiftyBytes_data()
{
    QTest::addColumn<int>("preamble");
    QTest::newRow("no preamble") << 0;
    QTest::newRow("four FE") << 4;
    // Two replies of 18 bytes with twelve FE each make 60 bytes. The read takes 50 and leaves 10,
    // which the next read delivers in front of the 9 bytes of the temperature reply.
    QTest::newRow("twelve FE, pairs above 50 bytes") << 12;
}

void ResyncTest::shouldDecodeEveryReplyOfStationReadsOfFiftyBytes()
{
    // Automatic mode: each read takes at most 50 of the bytes waiting, which are the reply to the
    // request before; what it leaves waits for the next read, in front of the next reply.
    QFETCH(int, preamble);
    // The three lists run in parallel: entry i of each belongs to cycle i, so they must stay
    // equally long.
    const QList<qint16> temperatures{0, 15, 253, 256, 260, -10};
    const QList<qint64> smart{0, 1000001, 12345678, 99999999, 5, 123456};
    const QList<qint64> digital{10000, 0, 98765432, 99999999, 4, 654321};
    QByteArray waiting;
    QList<QByteArray> reads;
    // Takes up to 50 bytes from the front of waiting. When fewer are there, left and remove both
    // stop at the end, so the read is merely shorter.
    const auto read = [&] {
        reads.append(waiting.left(50));
        waiting.remove(0, 50);
    };
    for (int i = 0; i < temperatures.size(); ++i) {
        waiting += temperatureReply(temperatures[i]);
        read();
        waiting += meterPair(smart[i], digital[i], preamble);
        read();
    }
    // The last cycle may leave the tail of its pair behind; without these extra reads its digital
    // reply would stay incomplete.
    while (!waiting.isEmpty())
        read();
    ReplyDecoder decoder;
    const Yield yield = feedAll(decoder, reads);
    // The lists are compared whole, so a lost, doubled or swapped reading fails.
    QCOMPARE(yield.temperatures, temperatures);
    QCOMPARE(yield.smart, smart);
    QCOMPARE(yield.digital, digital);
    QCOMPARE(decoder.buffered(), 0);
}

void ResyncTest::shouldFindFrameBehindNoise_data()
{
    QTest::addColumn<QByteArray>("noise");
    // None of these bytes is 68h or 03h, the two values a frame can start with.
    QTest::newRow("bytes that start nothing") << hex("0001021516FF7F33C3");
    QTest::newRow("preamble bytes only") << QByteArray(40, char(0xFE));
    QTest::newRow("lone 68") << hex("68");
    QTest::newRow("68 68 68 68") << hex("68686868");
    // The eighth byte would have to be the second 68, but there the temperature reply begins with
    // 03, which rules the start out.
    QTest::newRow("68 without second 68") << hex("68010203040506");
    // The length claims 200 bytes, more than the replies behind it bring, so the decoder must look
    // past a start that could still be completed.
    QTest::newRow("meter start waiting for 200 bytes") << kWaitingMeterStart;
    // C9h is 201, one more than a read reply may carry, so this start can be given up at once.
    QTest::newRow("meter start with impossible length") << hex("68AAAAAAAAAAAA6881C9");
    QTest::newRow("lone 03") << hex("03");
    QTest::newRow("03 03") << hex("0303");
    QTest::newRow("03 03 04") << hex("030304");
    // With the reply behind it this fills nine bytes: 03 03 pass for the second register and 04 01
    // for the CRC. When that CRC fails, the search must resume inside those nine bytes, or the
    // real reply is lost.
    QTest::newRow("03 03 04 and one register") << hex("03030400FD");
    // This looks like the start of an exception, whose code and CRC would then be taken from the
    // first three bytes of the real reply.
    QTest::newRow("03 83") << hex("0383");
    QTest::newRow("truncated temperature reply") << temperatureReply(999).left(6);
    QTest::newRow("truncated meter reply") << smartReply(777777, 4).left(16);
    // The bytes up to 35 add up to 1C8h, so the right checksum would be C8; C9 is one too high.
    QTest::newRow("error reply with wrong checksum") << hex("6801000000000068C10135C916");
    QTest::newRow("temperature request") << hex("030300350002D5E7");
    QTest::newRow("meter request") << hex("FEFEFEFE6899999999999968010243C36F16");
}

void ResyncTest::shouldFindFrameBehindNoise()
{
    QFETCH(QByteArray, noise);
    // In the same read as the replies, and in the read before them.
    for (const bool separateRead : {false, true}) {
        ReplyDecoder decoder;
        // Noise meets the temperature reply first, so that is the reply a false start would
        // swallow.
        const QByteArray replies = temperatureReply(260) + meterPair(123456, 1);
        DecodedReplies out;
        if (separateRead) {
            decoder.feed(noise);
            out = decoder.feed(replies);
        } else {
            out = decoder.feed(noise + replies);
        }
        QVERIFY2(out.temperature.has_value(), separateRead ? "separate read" : "same read");
        QCOMPARE(out.temperature->tenthsC, qint16(260));
        QVERIFY2(out.smartMeter.has_value(), separateRead ? "separate read" : "same read");
        QCOMPARE(out.smartMeter->hundredthsKwh, qint64(123456));
        QCOMPARE(out.digitalMeter->hundredthsKwh, qint64(1));
        // The false start must be gone as well once the replies behind it are decoded.
        QCOMPARE(decoder.buffered(), 0);
    }
}

void ResyncTest::shouldNotLetWaitingNoiseDelayLaterReplies()
{
    // The waiting start could swallow the next 200 bytes as its data; each reply must still be
    // decoded in the read that completes it.
    ReplyDecoder decoder;
    QVERIFY(nothingDecoded(decoder.feed(kWaitingMeterStart)));
    // All ten bytes are kept, since at this point they may still be a real frame.
    QCOMPARE(decoder.buffered(), kWaitingMeterStart.size());
    for (int cycle = 0; cycle < 10; ++cycle) {
        const DecodedReplies afterMeterRequest = decoder.feed(temperatureReply(qint16(cycle)));
        QVERIFY(afterMeterRequest.temperature.has_value());
        QCOMPARE(afterMeterRequest.temperature->tenthsC, qint16(cycle));
        const DecodedReplies afterTemperatureRequest = decoder.feed(meterPair(cycle, 100 + cycle, 4));
        QVERIFY(afterTemperatureRequest.smartMeter.has_value());
        QCOMPARE(afterTemperatureRequest.smartMeter->hundredthsKwh, qint64(cycle));
        QCOMPARE(afterTemperatureRequest.digitalMeter->hundredthsKwh, qint64(100 + cycle));
        // Decoding a reply also drops what lies before it, so nothing of the waiting start may be
        // left after the first cycle, and later cycles begin with an empty buffer.
        QCOMPARE(decoder.buffered(), 0);
    }
}

void ResyncTest::shouldDropMeterStartWithImpossibleLength()
{
    ReplyDecoder decoder;
    QVERIFY(nothingDecoded(decoder.feed(hex("68AAAAAAAAAAAA6881C9"))));
    // Only the second 68 may still start a frame.
    QCOMPARE(decoder.buffered(), 3);
    // Behind the three bytes kept from before, this makes 13. The old 68 then finds AA where its
    // second 68 should stand and is dropped, which leaves the ten new bytes.
    QVERIFY(nothingDecoded(decoder.feed(hex("68AAAAAAAAAAAA6881C8"))));
    QCOMPARE(decoder.buffered(), 10);
}

void ResyncTest::shouldKeepOnlyTheUnfinishedFrame()
{
    const QByteArray next = temperatureReply(-10);
    // Every unfinished length from 1 to 8 bytes is tried. Even a lone 03 must be kept, as it may
    // be the first byte of a reply.
    for (qsizetype kept = 1; kept < next.size(); ++kept) {
        ReplyDecoder decoder;
        const DecodedReplies out = decoder.feed(hex("FE00FF") + meterPair(1, 2, 4) + next.left(kept));
        QVERIFY(out.smartMeter.has_value());
        QVERIFY(!out.temperature);
        QCOMPARE(decoder.buffered(), kept);
    }
    ReplyDecoder decoder;
    // An FE starts no frame, so preamble bytes need not wait for what follows them.
    decoder.feed(QByteArray(4, char(0xFE)));
    QCOMPARE(decoder.buffered(), 0);
}

void ResyncTest::shouldKeepBufferBoundedUnderNoise_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<bool>("random");
    // The pattern is empty here and must not be indexed; random picks the other branch, so the
    // modulo by its size is not evaluated.
    QTest::newRow("random bytes") << QByteArray() << true;
    QTest::newRow("68 only") << hex("68") << false;
    QTest::newRow("03 only") << hex("03") << false;
    QTest::newRow("FE only") << hex("FE") << false;
    QTest::newRow("waiting meter starts") << kWaitingMeterStart << false;
    // 64h announces 100 data bytes, and seven of the eight 68s in front of the control byte are
    // false starts.
    QTest::newRow("meter starts with address 68") << hex("68686868686868688164") << false;
    QTest::newRow("03 03 04 repeated") << hex("030304") << false;
    // Within a read, 68h follows each checksum where the end byte 16h should be, so sound
    // checksums alone must not give a reading.
    QTest::newRow("pair without end bytes") << smartReply(1).chopped(1) + digitalReply(2).chopped(1) << false;
}

void ResyncTest::shouldKeepBufferBoundedUnderNoise()
{
    QFETCH(QByteArray, pattern);
    QFETCH(bool, random);
    // The fixed seed repeats the same bytes in every run, so a failure can be reproduced and no
    // run fails by a chance match of the check bytes.
    QRandomGenerator generator(1997);
    ReplyDecoder decoder;
    int maxBuffered = 0;
    for (int read = 0; read < 4000; ++read) {
        // The upper bound is exclusive, so a read has 1 to 300 bytes and can be longer than the
        // longest frame. The bytes are uninitialised until the loop below fills them.
        QByteArray bytes(generator.bounded(1, 301), Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = random ? char(generator.bounded(256)) : pattern[(read + i) % pattern.size()];
        const DecodedReplies out = decoder.feed(bytes);
        QVERIFY(nothingDecoded(out));
        QVERIFY(decoder.buffered() <= ReplyDecoder::kMaxBuffered);
        // The longest frame has 10 bytes up to its length, 200 of data, the checksum and the end
        // byte, 212 in all. One byte short of that gives the 211 checked after the loop.
        maxBuffered = qMax(maxBuffered, decoder.buffered());
    }
    // Never more than one frame of the longest kind less its last byte.
    QVERIFY2(maxBuffered <= 211, qPrintable(QString::number(maxBuffered)));
    // And the line recovers as soon as the devices answer.
    const DecodedReplies out = decoder.feed(temperatureReply(253) + meterPair(123456, 0, 4));
    // The noise may have left a start still waiting in the buffer, and the reply must be found
    // behind it in this first read.
    QVERIFY(out.temperature.has_value());
    QCOMPARE(out.temperature->tenthsC, qint16(253));
    QVERIFY(out.smartMeter.has_value());
    QCOMPARE(out.smartMeter->hundredthsKwh, qint64(123456));
    QCOMPARE(out.digitalMeter->hundredthsKwh, qint64(0));
}

void ResyncTest::shouldForgetWaitingBytesAndReplyOnReset()
{
    ReplyDecoder decoder;
    decoder.feed(smartReply(1) + hex("68AAAA"));
    // Only 68 AA AA is counted. The complete smart reply has left the byte buffer and is held
    // apart from it, so buffered() alone does not show that the decoder is empty, and reset has to
    // clear both.
    QCOMPARE(decoder.buffered(), 3);
    decoder.reset();
    QCOMPARE(decoder.buffered(), 0);
    // The waiting smart meter reply is gone: a digital reply alone pairs with nothing.
    QVERIFY(nothingDecoded(decoder.feed(digitalReply(2))));
}

QTEST_APPLESS_MAIN(ResyncTest)
#include "tst_resync.moc"

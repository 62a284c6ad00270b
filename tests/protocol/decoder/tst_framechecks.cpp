// The check bytes of both protocols: CRC-16/MODBUS and the DL/T 645 sum, by known answers and
// against the simulator's own, separately written, implementations.
#include "DecoderTestSupport.h"
#include "ReplyDecoder.h"

#include <QRandomGenerator>
#include <QTest>

using namespace quorvane;
using decodertest::hex;

// Tests modbusCrc16 and dlt645Checksum in two ways. Fixed tables pin the results for known frames
// and edge cases, and a loop over generated bytes compares each function with its namesake in the
// sim namespace. The tables matter even when that loop passes, because two implementations could
// agree on the same wrong answer.
class FrameChecksTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldComputeModbusCrcKnownAnswers_data();
    void shouldComputeModbusCrcKnownAnswers();
    void shouldComputeDltChecksumKnownAnswers_data();
    void shouldComputeDltChecksumKnownAnswers();
    void shouldAgreeWithSimulatorOnArbitraryBytes();
};

void FrameChecksTest::shouldComputeModbusCrcKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("crc");
    // The CRC travels low byte first, so the value E7D5 stands on the line as D5 E7.
    QTest::newRow("temperature request, sent D5 E7") << hex("030300350002") << 0xE7D5;
    QTest::newRow("check string 123456789") << QByteArray("123456789") << 0x4B37;
    // With no bytes to work on, the CRC register keeps its starting value.
    QTest::newRow("empty is the initial value") << QByteArray() << 0xFFFF;
    QTest::newRow("reply 25.3 degC") << hex("03030400FD0000") << 0x0348;
    QTest::newRow("reply 26.0 degC") << hex("03030401040000") << 0xCE99;
    QTest::newRow("exception illegal address") << hex("038302") << 0x3161;
}

void FrameChecksTest::shouldComputeModbusCrcKnownAnswers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, crc);
    // The column is an int so that rows can take plain literals; the cast gives both sides of
    // QCOMPARE the same type.
    QCOMPARE(modbusCrc16(bytes), quint16(crc));
}

void FrameChecksTest::shouldComputeDltChecksumKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("sum");
    // The sum runs from the first 68 up to the byte before the checksum; the FE preamble is not
    // part of it. Here it comes to 1391, and 1391 - 5 * 256 = 111, which is 6F.
    QTest::newRow("meter request") << hex("68999999999999680102"
                                          "43C3")
                                   << 0x6F;
    QTest::newRow("read reply 1234.56 kWh") << hex("6801000000000068810643C389674533") << 0xC6;
    QTest::newRow("error reply") << hex("6801000000000068C10135") << 0xC8;
    // FF + 02 = 257, and only the low eight bits stay: 01.
    QTest::newRow("sum wraps at 256") << hex("FF02") << 0x01;
    QTest::newRow("empty") << QByteArray() << 0;
}

void FrameChecksTest::shouldComputeDltChecksumKnownAnswers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, sum);
    QCOMPARE(dlt645Checksum(bytes), quint8(sum));
}

void FrameChecksTest::shouldAgreeWithSimulatorOnArbitraryBytes()
{
    // The fixed seed produces the same arrays on every run, so a failure can be repeated.
    QRandomGenerator random(645);
    for (int round = 0; round < 500; ++round) {
        // The upper bound is exclusive: lengths run from 0 to 299, so empty input can occur. The
        // contents are undefined until the loop below has written each byte.
        QByteArray bytes(random.bounded(0, 300), Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        // The unqualified name is the decoder's function, the sim one the simulator's.
        QCOMPARE(modbusCrc16(bytes), sim::modbusCrc16(bytes));
        QCOMPARE(dlt645Checksum(bytes), sim::dlt645Checksum(bytes));
    }
}

QTEST_APPLESS_MAIN(FrameChecksTest)
#include "tst_framechecks.moc"

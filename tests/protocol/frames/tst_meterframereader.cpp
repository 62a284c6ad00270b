// The meter frame reader: replies of both editions by known answers written as hex, frames cut at
// every byte, noise and wake-up bytes around them, and the count of refused frames by cause.
#include "MeterFrames.h"

#include <QRandomGenerator>
#include <QTest>

using namespace quorvane;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// One line per frame, so a table compares all that the reader made of it at once.
QString describe(const MeterFrame &frame)
{
    static const char *const kinds[] = {"energy", "address", "error", "other"};
    QString text = QString::fromLatin1(kinds[int(frame.kind)]) + u' ';
    text += !frame.protocol                                 ? QStringLiteral("-")
            : *frame.protocol == MeterProtocol::Dlt645_1997 ? QStringLiteral("1997")
                                                            : QStringLiteral("2007");
    text += QStringLiteral(" %1 c%2").arg(frame.address).arg(frame.control, 2, 16, QLatin1Char('0'));
    if (frame.identifier)
        text += QStringLiteral(" id%1").arg(*frame.identifier, 0, 16);
    switch (frame.kind) {
    case MeterFrameKind::Energy:
        text += u'=' + QString::number(frame.hundredthsKwh);
        break;
    case MeterFrameKind::Address:
        text += u'=' + frame.reportedAddress;
        break;
    case MeterFrameKind::Error:
        text += QStringLiteral("=%1").arg(frame.error, 2, 16, QLatin1Char('0'));
        break;
    case MeterFrameKind::Other:
        break;
    }
    return text;
}

QStringList describeAll(const QList<MeterFrame> &frames)
{
    QStringList lines;
    for (const MeterFrame &frame : frames)
        lines.append(describe(frame));
    return lines;
}

MeterFrameFaults faults(int checksum, int endByte, int length, int bcd)
{
    return MeterFrameFaults{checksum, endByte, length, bcd};
}

// Replies, written as the meters send them (33h added to each data byte).
const QByteArray kEnergy1997 = hex("6801000000000068810643C389674533C616");      // meter 1, 1234.56 kWh
const QByteArray kEnergy2007 = hex("6825040302010068910833333433753945338B16");  // 1206.42 kWh
const QByteArray kError2007 = hex("6825040302010068D101370816");                 // error byte 04
const QByteArray kAddress2007 = hex("68250403020100689306583736353433F916");     // 000102030425
const QByteArray kAddress1997 = hex("6812907856341268810865F345C3AB8967454F16"); // 123456789012
const QByteArray kStationRequest = hex("6825040302010068110433333433E116");      // an echoed request

} // namespace

char *toString(const MeterFrameFaults &f)
{
    return QTest::toString(QStringLiteral("checksum %1, end byte %2, length %3, bcd %4")
                               .arg(f.checksum)
                               .arg(f.endByte)
                               .arg(f.length)
                               .arg(f.bcd));
}

class MeterFrameReaderTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldDecodeReplies_data();
    void shouldDecodeReplies();
    void shouldFindSameFramesWhereverTheReadsAreCut();
    void shouldCountRefusedFramesAndResynchronise_data();
    void shouldCountRefusedFramesAndResynchronise();
    void shouldKeepBufferBoundedUnderNoise();
};

void MeterFrameReaderTest::shouldDecodeReplies_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("frames");

    QTest::newRow("1997 energy") << kEnergy1997 << QStringList{"energy 1997 000000000001 c81 id9010=123456"};
    QTest::newRow("1997 energy, all digits nine, after FE")
        << hex("FEFEFEFE6812907856341268810643C3CCCCCCCC4316")
        << QStringList{"energy 1997 123456789012 c81 id9010=99999999"};
    QTest::newRow("2007 energy") << kEnergy2007 << QStringList{"energy 2007 000102030425 c91 id10000=120642"};
    QTest::newRow("2007 energy zero") << hex("6821436587092168910833333433333333337C16")
                                      << QStringList{"energy 2007 210987654321 c91 id10000=0"};
    QTest::newRow("2007 error") << kError2007 << QStringList{"error 2007 000102030425 cd1=04"};
    QTest::newRow("1997 error") << hex("6801000000000068C10135C816")
                                << QStringList{"error 1997 000000000001 cc1=02"};
    QTest::newRow("1997 address") << kAddress1997
                                  << QStringList{"address 1997 123456789012 c81 idc032=123456789012"};
    QTest::newRow("2007 address") << kAddress2007
                                  << QStringList{"address 2007 000102030425 c93=000102030425"};
    QTest::newRow("2007 other identifier")
        << hex("6825040302010068910833333333445566339616") << QStringList{"other - 000102030425 c91 id0"};
    QTest::newRow("1997 other identifier")
        << hex("6800000000000368810444E93334EC16") << QStringList{"other - 030000000000 c81 idb611"};
    QTest::newRow("echoed request") << kStationRequest << QStringList{"other - 000102030425 c11"};
    QTest::newRow("two frames in one read, two and four FE")
        << hex("FEFE") + kEnergy1997 + hex("FEFEFEFE") + kEnergy2007
        << QStringList{"energy 1997 000000000001 c81 id9010=123456",
                       "energy 2007 000102030425 c91 id10000=120642"};
}

void MeterFrameReaderTest::shouldDecodeReplies()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, frames);

    MeterFrameReader reader;
    QCOMPARE(describeAll(reader.feed(line)), frames);
    QCOMPARE(reader.faults(), MeterFrameFaults{});
    QCOMPARE(reader.buffered(), 0);
}

void MeterFrameReaderTest::shouldFindSameFramesWhereverTheReadsAreCut()
{
    // Noise with frame starts in it, wake-up bytes, a damaged frame and every reply kind.
    QByteArray damaged = kEnergy1997;
    damaged[damaged.size() - 2] = char(0xC7);
    const QByteArray line = hex("00683312FE16") + kEnergy1997 + hex("FEFEFEFE") + kError2007 + hex("6868") +
                            damaged + kAddress2007 + hex("FEFE") + kStationRequest + kAddress1997 +
                            hex("FE") + kEnergy2007 + hex("FEFE");
    const QStringList expected{
        "energy 1997 000000000001 c81 id9010=123456",        "error 2007 000102030425 cd1=04",
        "address 2007 000102030425 c93=000102030425",        "other - 000102030425 c11",
        "address 1997 123456789012 c81 idc032=123456789012", "energy 2007 000102030425 c91 id10000=120642"};

    for (qsizetype cut = 0; cut <= line.size(); ++cut) {
        MeterFrameReader reader;
        QList<MeterFrame> frames = reader.feed(line.first(cut));
        frames += reader.feed(line.sliced(cut));
        QCOMPARE(describeAll(frames), expected);
        QCOMPARE(reader.faults(), faults(1, 0, 0, 0));
        QCOMPARE(reader.buffered(), 0);
    }

    MeterFrameReader reader;
    QList<MeterFrame> frames;
    for (const char byte : line)
        frames += reader.feed(QByteArray(1, byte));
    QCOMPARE(describeAll(frames), expected);
    QCOMPARE(reader.faults(), faults(1, 0, 0, 0));
}

void MeterFrameReaderTest::shouldCountRefusedFramesAndResynchronise_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<MeterFrameFaults>("faults");

    const QStringList good{"energy 2007 000102030425 c91 id10000=120642"};
    QTest::newRow("bad checksum, then a good frame")
        << hex("6801000000000068810643C389674533C716") + kEnergy2007 << good << faults(1, 0, 0, 0);
    QTest::newRow("good frame inside the length of a damaged one")
        << hex("6801000000000068810A") + kEnergy2007 << good << faults(1, 0, 0, 0);
    QTest::newRow("no end byte, then a good frame")
        << hex("6801000000000068810643C389674533C617") + kEnergy2007 << good << faults(0, 1, 0, 0);
    QTest::newRow("length above 200")
        << hex("6801000000000068 81C9") + kEnergy2007 << good << faults(0, 0, 1, 0);
    QTest::newRow("2007 energy one byte short")
        << hex("68250403020100689107333334337539455716") + kEnergy2007 << good << faults(0, 0, 1, 0);
    QTest::newRow("error reply of two bytes")
        << hex("6825040302010068D10237333C16") + kEnergy2007 << good << faults(0, 0, 1, 0);
    QTest::newRow("1997 read reply without identifier")
        << hex("68010000000000688101439616") + kEnergy2007 << good << faults(0, 0, 1, 0);
    QTest::newRow("1997 energy digit A")
        << hex("6801000000000068810643C38D674533CA16") + kEnergy2007 << good << faults(0, 0, 0, 1);
    QTest::newRow("2007 energy digit F")
        << hex("6825040302010068910833333433753925336B16") + kEnergy2007 << good << faults(0, 0, 0, 1);
    QTest::newRow("address reply digit A")
        << hex("682504030201006893065D3736353433FE16") + kEnergy2007 << good << faults(0, 0, 0, 1);
    QTest::newRow("noise before, between and after")
        << hex("1668FE00FF6899") + kEnergy2007 + hex("16 68 00 68 FE") + kEnergy2007 + hex("68 01")
        << good + good << faults(0, 0, 0, 0);
}

void MeterFrameReaderTest::shouldCountRefusedFramesAndResynchronise()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, frames);
    QFETCH(MeterFrameFaults, faults);

    MeterFrameReader reader;
    QCOMPARE(describeAll(reader.feed(line)), frames);
    QCOMPARE(reader.faults(), faults);

    reader.reset();
    QCOMPARE(reader.faults(), MeterFrameFaults{});
    QCOMPARE(reader.buffered(), 0);
}

void MeterFrameReaderTest::shouldKeepBufferBoundedUnderNoise()
{
    // Noise rich in frame starts: a header claiming 200 data bytes among random bytes.
    QRandomGenerator random(2007);
    QByteArray noise;
    while (noise.size() < 20000) {
        if (random.bounded(8) == 0)
            noise += hex("6801000000000068 81C8");
        noise += char(random.bounded(256));
    }
    MeterFrameReader reader;
    for (qsizetype i = 0; i < noise.size(); i += 97) {
        (void)reader.feed(noise.mid(i, 97));
        QVERIFY2(reader.buffered() < 10 + 200 + 2, qPrintable(QString::number(reader.buffered())));
    }
    // Whatever start the noise left waiting, a complete frame behind it is found.
    QCOMPARE(describeAll(reader.feed(kEnergy2007)),
             QStringList{"energy 2007 000102030425 c91 id10000=120642"});
}

QTEST_APPLESS_MAIN(MeterFrameReaderTest)
#include "tst_meterframereader.moc"

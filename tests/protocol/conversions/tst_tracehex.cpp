// The decoder's trace rendering of reply bytes and its reading of a hex text as one number.
#include "HexConvert.h"

#include <QTest>

using namespace quorvane;

// Covers two one-way conversions. BytesToUnpaddedHex writes each byte with as few digits as it
// needs, so its text cannot be split back into bytes: 01 02 and 12 would both read "12". HexToLong
// takes a whole text as one number and keeps the low 32 bits as a signed value, giving non-hex
// characters the weight of a 0 digit.
class TraceHexTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldRenderBytesWithoutLeadingZero_data();
    void shouldRenderBytesWithoutLeadingZero();
    void shouldReadHexRightToLeft_data();
    void shouldReadHexRightToLeft();
};

void TraceHexTest::shouldRenderBytesWithoutLeadingZero_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("zero") << QByteArray("\x00", 1) << u"0"_qs;
    QTest::newRow("05") << QByteArray("\x05", 1) << u"5"_qs;
    QTest::newRow("0A") << QByteArray("\x0A", 1) << u"A"_qs;
    QTest::newRow("10") << QByteArray("\x10", 1) << u"10"_qs;
    QTest::newRow("FE") << QByteArray("\xFE", 1) << u"FE"_qs;
    // Byte by byte this is 3, 3, 4, 0, FD, 0, 0, 12, 34: nine bytes in twelve characters. A zero
    // byte still writes one 0.
    QTest::newRow("temperature reply")
        << QByteArray("\x03\x03\x04\x00\xFD\x00\x00\x12\x34", 9) << u"3340FD001234"_qs;
}

void TraceHexTest::shouldRenderBytesWithoutLeadingZero()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(BytesToUnpaddedHex(bytes), text);
}

void TraceHexTest::shouldReadHexRightToLeft_data()
{
    QTest::addColumn<QString>("text");
    // Values streamed into a row must have exactly the column's type, so each expected value below
    // has to be an int.
    QTest::addColumn<qint32>("value");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("ff") << u"ff"_qs << 255;
    QTest::newRow("non-hex weighs like 0") << u"1G"_qs << 16;
    QTest::newRow("leading zeros") << u"000000012"_qs << 18;
    QTest::newRow("largest exact") << u"7FFFFFFF"_qs << 2147483647;
    QTest::newRow("meter value text") << u"33456789"_qs << 860186505;
    QTest::newRow("energy offset") << u"33333333"_qs << 858993459;
    // The space counts as a digit of value 0: 1 * 256 + 0 * 16 + 0 = 256. Skipping it would give
    // 16.
    QTest::newRow("space takes a place") << u"1 0"_qs << 256;
    // Leading zeros reach places far beyond 32 bits, and the place weights there must not disturb
    // the result.
    QTest::newRow("many leading zeros") << QString(40, u'0') + u"ABC"_qs << 0xABC;
    // 2147483648 does not fit an int, so the lowest value is written as a subtraction.
    QTest::newRow("wraps above 7FFFFFFF") << u"80000000"_qs << qint32(-2147483647 - 1);
    QTest::newRow("FFFFFFFF wraps to -1") << u"FFFFFFFF"_qs << -1;
    // The ninth digit from the right weighs 16^8 = 2^32, which is 0 in 32 bits, so the leading 1
    // vanishes and FFFFFFFF remains.
    QTest::newRow("digits beyond 32 bits drop out") << u"1FFFFFFFF"_qs << -1;
}

void TraceHexTest::shouldReadHexRightToLeft()
{
    QFETCH(QString, text);
    QFETCH(qint32, value);
    QCOMPARE(HexToLong(text), value);
}

QTEST_APPLESS_MAIN(TraceHexTest)
#include "tst_tracehex.moc"

// The "0.0" texts of the readings, rounded half away from zero in integers, and the trace digits.
#include "ReplyDecoder.h"

#include <QTest>

#include <limits>

using namespace quorvane;

// Each test runs once for every row its _data twin adds. QFETCH finds a column by its name and
// needs the type given to addColumn, so a change to one function of a pair must be made in the
// other too.
class ReadingFormatTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldRoundHundredthsToTenthsHalfAwayFromZero_data();
    void shouldRoundHundredthsToTenthsHalfAwayFromZero();
    void shouldWriteTenthsWithOneDigitAfterThePoint_data();
    void shouldWriteTenthsWithOneDigitAfterThePoint();
    void shouldShowEnergyBytesAsReceivedHighestFirst_data();
    void shouldShowEnergyBytesAsReceivedHighestFirst();
    void shouldShowRegisterAsFourHexDigits_data();
    void shouldShowRegisterAsFourHexDigits();
};

void ReadingFormatTest::shouldRoundHundredthsToTenthsHalfAwayFromZero_data()
{
    QTest::addColumn<qint64>("hundredths");
    QTest::addColumn<QString>("text");
    QTest::newRow("1234.56 kWh") << qint64(123456) << u"1234.6"_qs;
    // 99999999 is 9999999 whole tenths with 9 hundredths left over, which rounds to 10000000
    // tenths, so the carry runs through every digit.
    QTest::newRow("999999.99 kWh carries into a seventh digit") << qint64(99999999) << u"1000000.0"_qs;
    QTest::newRow("0.05 rounds up") << qint64(5) << u"0.1"_qs;
    QTest::newRow("0.04 rounds down") << qint64(4) << u"0.0"_qs;
    QTest::newRow("zero") << qint64(0) << u"0.0"_qs;
    QTest::newRow("0.15 up, not to even") << qint64(15) << u"0.2"_qs;
    QTest::newRow("0.25 up, not to even") << qint64(25) << u"0.3"_qs;
    QTest::newRow("2.65 up, though a double holds it below") << qint64(265) << u"2.7"_qs;
    QTest::newRow("1.49 stays") << qint64(149) << u"1.5"_qs;
    QTest::newRow("0.95 carries into the units") << qint64(95) << u"1.0"_qs;
    QTest::newRow("9.95 carries into the tens") << qint64(995) << u"10.0"_qs;
    QTest::newRow("whole tenths unchanged") << qint64(1000000) << u"10000.0"_qs;
    QTest::newRow("-0.05 away from zero") << qint64(-5) << u"-0.1"_qs;
    // The sign has to follow the rounded tenths, not the input: -4 rounds to 0 tenths, and a sign
    // taken beforehand would give "-0.0".
    QTest::newRow("-0.04 is zero without sign") << qint64(-4) << u"0.0"_qs;
    QTest::newRow("-0.15") << qint64(-15) << u"-0.2"_qs;
    // Adding 5 before dividing by 10 would overflow here. The remainder is 7, which lifts
    // 922337203685477580 tenths to 922337203685477581.
    QTest::newRow("largest value") << std::numeric_limits<qint64>::max() << u"92233720368547758.1"_qs;
    // This value has no positive counterpart in qint64, so it cannot simply be negated. Its
    // remainder of 8 also rounds away from zero, hence the same digits as for the largest value.
    QTest::newRow("smallest value") << std::numeric_limits<qint64>::min() << u"-92233720368547758.1"_qs;
}

void ReadingFormatTest::shouldRoundHundredthsToTenthsHalfAwayFromZero()
{
    QFETCH(qint64, hundredths);
    QFETCH(QString, text);
    QCOMPARE(formatHundredthsAsTenths(hundredths), text);
}

void ReadingFormatTest::shouldWriteTenthsWithOneDigitAfterThePoint_data()
{
    QTest::addColumn<qint64>("tenths");
    QTest::addColumn<QString>("text");
    QTest::newRow("25.3") << qint64(253) << u"25.3"_qs;
    QTest::newRow("26.0 keeps its zero") << qint64(260) << u"26.0"_qs;
    QTest::newRow("-1.0") << qint64(-10) << u"-1.0"_qs;
    // In integer division -5 / 10 is 0, which carries no minus, so the sign must be written apart
    // from the whole part.
    QTest::newRow("-0.5 keeps its sign") << qint64(-5) << u"-0.5"_qs;
    QTest::newRow("0.0") << qint64(0) << u"0.0"_qs;
    QTest::newRow("1.5") << qint64(15) << u"1.5"_qs;
    QTest::newRow("0.1") << qint64(1) << u"0.1"_qs;
    QTest::newRow("largest register") << qint64(32767) << u"3276.7"_qs;
    QTest::newRow("smallest register") << qint64(-32768) << u"-3276.8"_qs;
    QTest::newRow("no thousands separator") << qint64(12345678) << u"1234567.8"_qs;
    // Nothing is rounded here: the last digit, 8, goes behind the point. The magnitude does not
    // fit in qint64.
    QTest::newRow("smallest value") << std::numeric_limits<qint64>::min() << u"-922337203685477580.8"_qs;
}

void ReadingFormatTest::shouldWriteTenthsWithOneDigitAfterThePoint()
{
    QFETCH(qint64, tenths);
    QFETCH(QString, text);
    QCOMPARE(formatTenths(tenths), text);
}

void ReadingFormatTest::shouldShowEnergyBytesAsReceivedHighestFirst_data()
{
    QTest::addColumn<QByteArray>("energyBytes");
    QTest::addColumn<QString>("digits");
    // The energy arrives lowest byte first with 33h added to each byte. The trace turns the order
    // round but keeps the 33h, so 00123456 shows as 33456789.
    QTest::newRow("1234.56 kWh") << QByteArray::fromHex("89674533") << u"33456789"_qs;
    QTest::newRow("zero kWh") << QByteArray::fromHex("33333333") << u"33333333"_qs;
    // 0Ah must give two digits; without the padding the text would have only seven.
    QTest::newRow("leading zero kept, upper case") << QByteArray::fromHex("CCBBAA0A") << u"0AAABBCC"_qs;
}

void ReadingFormatTest::shouldShowEnergyBytesAsReceivedHighestFirst()
{
    QFETCH(QByteArray, energyBytes);
    QFETCH(QString, digits);
    // Only energyBytes is filled in, so the digits must come from the raw bytes and not from the
    // decoded energy.
    MeterReply reply;
    reply.energyBytes = energyBytes;
    QCOMPARE(meterTraceDigits(reply), digits);
}

void ReadingFormatTest::shouldShowRegisterAsFourHexDigits_data()
{
    QTest::addColumn<int>("reg");
    QTest::addColumn<QString>("digits");
    QTest::newRow("25.3 degC") << 0x00FD << u"00FD"_qs;
    QTest::newRow("26.0 degC") << 0x0104 << u"0104"_qs;
    // FFF6h is -10 in two's complement. The trace shows the bits as received, without a sign.
    QTest::newRow("-1.0 degC") << 0xFFF6 << u"FFF6"_qs;
    QTest::newRow("zero") << 0x0000 << u"0000"_qs;
    QTest::newRow("letters upper case") << 0xABCD << u"ABCD"_qs;
}

void ReadingFormatTest::shouldShowRegisterAsFourHexDigits()
{
    QFETCH(int, reg);
    QFETCH(QString, digits);
    TemperatureReply reply;
    reply.reg = quint16(reg);
    QCOMPARE(temperatureTraceDigits(reply), digits);
}

QTEST_APPLESS_MAIN(ReadingFormatTest)
#include "tst_readingformat.moc"

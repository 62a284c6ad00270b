// Hex text to bytes and back: the send button's lenient conversion, the strict "bin.hex" pair.
#include "HexConvert.h"
#include "Requests.h"

#include <QTest>

using namespace quorvane;

// Holds the two hex decoders and the encoder to fixed tables, then to each other. Qt Test runs a
// slot once for each row that the slot of the same name plus "_data" adds, so the names must stay
// in step, and each QFETCH must match a column in name and type. HexTextToBytes gives bytes for
// odd or non-hex text, while BinHexToBytes answers such text with an empty array. On well-formed
// text both must agree, and the later slots use BytesToBinHex to build such text for them.
class HexTextTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldConvertTypedTextPairByPair_data();
    void shouldConvertTypedTextPairByPair();
    void shouldDecodeStrictBinHex_data();
    void shouldDecodeStrictBinHex();
    void shouldRefuseMalformedBinHex_data();
    void shouldRefuseMalformedBinHex();
    void shouldGiveSameRequestBytesFromBothDecoders_data();
    void shouldGiveSameRequestBytesFromBothDecoders();
    void shouldEncodeTwoUpperCaseDigitsPerByte_data();
    void shouldEncodeTwoUpperCaseDigitsPerByte();
    void shouldRoundTripEveryByteValue();
    void shouldConvertLongTexts();
};

void HexTextTest::shouldConvertTypedTextPairByPair_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("two pairs") << u"0102"_qs << QByteArray::fromHex("0102");
    // Pairs are taken from the left, so "ABC" is AB and then a lone C that becomes 0C. Padding the
    // whole text on the left would give 0A BC instead.
    QTest::newRow("lone last digit is a byte of its own") << u"ABC"_qs << QByteArray::fromHex("AB0C");
    QTest::newRow("lower case") << u"fe"_qs << QByteArray::fromHex("FE");
    QTest::newRow("mixed case") << u"fEa0"_qs << QByteArray::fromHex("FEA0");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("single digit") << u"7"_qs << QByteArray::fromHex("07");
    QTest::newRow("high bytes") << u"FF80"_qs << QByteArray::fromHex("FF80");
    // A bad character keeps its place in the pair: 1 * 16 + 0 = 0x10. Skipping it would leave a
    // lone 1, which is 01.
    QTest::newRow("non-hex weighs 0") << u"1G"_qs << QByteArray::fromHex("10");
    QTest::newRow("meter request") << QString::fromLatin1(MeterRequestFrame)
                                   << QByteArray::fromHex("FEFEFEFE6899999999999968010243C36F16");
}

void HexTextTest::shouldConvertTypedTextPairByPair()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(HexTextToBytes(text), bytes);
}

void HexTextTest::shouldDecodeStrictBinHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("one byte") << u"A0"_qs << QByteArray("\xA0", 1);
    // The length is given because a QByteArray built from a bare C string ends at the first zero
    // byte, which would leave the expected value empty here.
    QTest::newRow("zero bytes kept") << u"000100"_qs << QByteArray("\x00\x01\x00", 3);
    QTest::newRow("lower case") << u"d5e7"_qs << QByteArray("\xD5\xE7", 2);
}

void HexTextTest::shouldDecodeStrictBinHex()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(BinHexToBytes(text), bytes);
}

void HexTextTest::shouldRefuseMalformedBinHex_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("odd length") << u"ABC"_qs;
    QTest::newRow("non-hex character") << u"0G"_qs;
    // The strict decoder does not skip white space, even between whole bytes.
    QTest::newRow("space between bytes") << u"01 02"_qs;
}

void HexTextTest::shouldRefuseMalformedBinHex()
{
    QFETCH(QString, text);
    // Refusal shows only as an empty result, the same as for empty text, so a caller that must
    // tell the two apart has to look at the text it passed in.
    QVERIFY(BinHexToBytes(text).isEmpty());
}

void HexTextTest::shouldGiveSameRequestBytesFromBothDecoders_data()
{
    QTest::addColumn<QString>("frame");
    QTest::addColumn<QByteArray>("bytes");
    // Spelled out as raw bytes, so the expected value does not pass through any hex decoder. The
    // 36 digits of the frame give 18 bytes.
    QTest::newRow("meter request")
        << QString::fromLatin1(MeterRequestFrame)
        << QByteArray("\xFE\xFE\xFE\xFE\x68\x99\x99\x99\x99\x99\x99\x68\x01\x02\x43\xC3\x6F\x16", 18);
    QTest::newRow("temperature request")
        << QString::fromLatin1(TempRequestFrame) << QByteArray("\x03\x03\x00\x35\x00\x02\xD5\xE7", 8);
}

void HexTextTest::shouldGiveSameRequestBytesFromBothDecoders()
{
    QFETCH(QString, frame);
    QFETCH(QByteArray, bytes);
    QCOMPARE(BinHexToBytes(frame), bytes);
    QCOMPARE(HexTextToBytes(frame), bytes);
}

void HexTextTest::shouldEncodeTwoUpperCaseDigitsPerByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QByteArray() << QString();
    // 05 must come out as "05": a dropped zero would give "5A0", an odd length that BinHexToBytes
    // refuses.
    QTest::newRow("leading zero kept") << QByteArray("\x05\xA0", 2) << u"05A0"_qs;
    QTest::newRow("zero byte") << QByteArray("\x00", 1) << u"00"_qs;
    QTest::newRow("upper case") << QByteArray("\xfe\xab", 2) << u"FEAB"_qs;
    QTest::newRow("temperature reply")
        << QByteArray("\x03\x03\x04\x00\xFD\x00\x00\x12\x34", 9) << u"03030400FD00001234"_qs;
}

void HexTextTest::shouldEncodeTwoUpperCaseDigitsPerByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(BytesToBinHex(bytes), text);
}

void HexTextTest::shouldRoundTripEveryByteValue()
{
    QByteArray all;
    // The counter is an int because a char could not reach 256 to end the loop. The cast keeps the
    // low eight bits, so the array holds 00 to FF in order.
    for (int value = 0; value < 256; ++value)
        all.append(char(value));
    const QString text = BytesToBinHex(all);
    QCOMPARE(text.size(), 512);
    // Qt's own encoder serves as the independent reference; it writes lower case, hence toUpper.
    // Without this line, an encoder and decoder that shared the same mistake could still pass the
    // round trip.
    QCOMPARE(text, QString::fromLatin1(all.toHex().toUpper()));
    QCOMPARE(BinHexToBytes(text), all);
    QCOMPARE(HexTextToBytes(text), all);
    QCOMPARE(HexTextToBytes(text.toLower()), all);
}

void HexTextTest::shouldConvertLongTexts()
{
    // Far longer than the 16,383 characters a classic single-line text box holds.
    QByteArray bytes;
    // The cast keeps i * 7 modulo 256, so i = 37 gives 259 and is stored as 3. As 7 is odd, the
    // pattern passes through all 256 values before it repeats, and a lost or shifted byte shows up
    // in the comparison.
    for (int i = 0; i < 10000; ++i)
        bytes.append(char(i * 7));
    const QString text = BytesToBinHex(bytes);
    QCOMPARE(text.size(), 20000);
    QCOMPARE(HexTextToBytes(text), bytes);
    QCOMPARE(BinHexToBytes(text), bytes);

    // With 20,001 digits the first 10,000 pairs must stay as they were and the lone 9 must follow
    // as 09, so the odd digit may not shift the pairs before it.
    const QByteArray odd = HexTextToBytes(text + u'9');
    QCOMPARE(odd.size(), 10001);
    QCOMPARE(odd.left(10000), bytes);
    QCOMPARE(odd.back(), '\x09');
}

QTEST_APPLESS_MAIN(HexTextTest)
#include "tst_hextext.moc"

// The request box check: white space ignored, any other non-hex character named with its position.
#include "HexConvert.h"

#include <QTest>

using namespace quorvane;

// Checks both outcomes of parseOperatorHex, one slot pair for each. Accepted text yields ok, the
// bytes and a badPosition of 0; refused text yields the first offending character, its position
// counted from 1, and no bytes. Callers therefore have to go by ok, since empty bytes also come
// from text that is blank but accepted.
class OperatorHexTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldAcceptHexWithWhiteSpace_data();
    void shouldAcceptHexWithWhiteSpace();
    void shouldReportFirstBadCharacterAndPosition_data();
    void shouldReportFirstBadCharacterAndPosition();
};

void OperatorHexTest::shouldAcceptHexWithWhiteSpace_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << u"FEFE68"_qs << QByteArray::fromHex("FEFE68");
    QTest::newRow("spaced bytes") << u"FE FE 68 99"_qs << QByteArray::fromHex("FEFE6899");
    // White space goes before pairing, so "6 8" is the single byte 68 and not 06 08.
    QTest::newRow("tabs and line breaks") << u"\tfe\r\nfe 6 8\n"_qs << QByteArray::fromHex("FEFE68");
    // Once the space is gone this is "ABC", which pairs from the left as AB and 0C.
    QTest::newRow("odd digit count keeps lone digit") << u"AB C"_qs << QByteArray::fromHex("AB0C");
    QTest::newRow("spaces do not split pairs") << u"0 1 0 2"_qs << QByteArray::fromHex("0102");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("only spaces") << u"   "_qs << QByteArray();
}

void OperatorHexTest::shouldAcceptHexWithWhiteSpace()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    const OperatorHex parsed = parseOperatorHex(text);
    QVERIFY(parsed.ok);
    QCOMPARE(parsed.bytes, bytes);
    // Positions start at 1, which leaves 0 free to mean that no character was refused.
    QCOMPARE(parsed.badPosition, 0);
}

void OperatorHexTest::shouldReportFirstBadCharacterAndPosition_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("character");
    QTest::addColumn<int>("position");
    QTest::newRow("letter beyond F") << u"0G"_qs << QChar(u'G') << 2;
    QTest::newRow("first of several") << u"FE XY"_qs << QChar(u'X') << 4;
    // The position refers to the text as typed, white space included: two spaces, F, E and two
    // more spaces put the comma at 7. Counting digits alone would give 3.
    QTest::newRow("position counts spaces") << u"  FE  ,"_qs << QChar(u',') << 7;
    // The 0 is a valid digit, so it is the x at position 2 that gets reported.
    QTest::newRow("hex prefix") << u"0x12"_qs << QChar(u'x') << 2;
    QTest::newRow("Chinese comma") << u"01，02"_qs << QChar(u'，') << 3;
    QTest::newRow("first character") << u"-1"_qs << QChar(u'-') << 1;
}

void OperatorHexTest::shouldReportFirstBadCharacterAndPosition()
{
    QFETCH(QString, text);
    QFETCH(QChar, character);
    QFETCH(int, position);
    const OperatorHex parsed = parseOperatorHex(text);
    QVERIFY(!parsed.ok);
    QCOMPARE(parsed.badCharacter, character);
    QCOMPARE(parsed.badPosition, position);
    // Nothing is handed over in part: "FE XY" starts with a good byte, yet the result holds none.
    QVERIFY(parsed.bytes.isEmpty());
}

QTEST_APPLESS_MAIN(OperatorHexTest)
#include "tst_operatorhex.moc"

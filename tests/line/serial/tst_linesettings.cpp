// Line-settings texts: what is accepted, what each field means, what is refused and why.
#include "LineSettings.h"

#include <QTest>

using namespace quorvane;

// Runs parseLineSettings over tables of texts such as 1200,e,8,1, with no port involved. Qt Test
// calls a _data slot first and then the slot of the same name once per row; QFETCH hands over the
// row, so column names and types must match the fetches. One pair of slots compares the parsed
// fields, one the wording of refusals, and one the bit count worked out from a parsed result.
class LineSettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldParseWellFormedSettings_data();
    void shouldParseWellFormedSettings();
    void shouldRefuseMalformedSettings_data();
    void shouldRefuseMalformedSettings();
    void shouldCountBitsOnTheWire_data();
    void shouldCountBitsOnTheWire();
};

void LineSettingsTest::shouldParseWellFormedSettings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("parity");
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<int>("stopBits");
    QTest::newRow("meters") << u"1200,e,8,1"_qs << 1200 << int(QSerialPort::EvenParity) << QChar(u'e') << 8
                            << int(QSerialPort::OneStop);
    QTest::newRow("temperature module") << u"9600,n,8,1"_qs << 9600 << int(QSerialPort::NoParity)
                                        << QChar(u'n') << 8 << int(QSerialPort::OneStop);
    // The letter comes back in lower case: O is accepted as odd parity and stored as o.
    QTest::newRow("odd upper case") << u"19200,O,7,2"_qs << 19200 << int(QSerialPort::OddParity)
                                    << QChar(u'o') << 7 << int(QSerialPort::TwoStop);
    // The enum's number is not a count of stop bits: OneAndHalfStop is 3 and TwoStop is 2, so rows
    // must name the constants.
    QTest::newRow("mark") << u"300,m,5,1.5"_qs << 300 << int(QSerialPort::MarkParity) << QChar(u'm') << 5
                          << int(QSerialPort::OneAndHalfStop);
    QTest::newRow("space upper case") << u"115200,S,6,1"_qs << 115200 << int(QSerialPort::SpaceParity)
                                      << QChar(u's') << 6 << int(QSerialPort::OneStop);
    QTest::newRow("even upper case") << u"2400,E,8,2"_qs << 2400 << int(QSerialPort::EvenParity)
                                     << QChar(u'e') << 8 << int(QSerialPort::TwoStop);
    QTest::newRow("non-standard baud") << u"250000,n,8,1"_qs << 250000 << int(QSerialPort::NoParity)
                                       << QChar(u'n') << 8 << int(QSerialPort::OneStop);
}

void LineSettingsTest::shouldParseWellFormedSettings()
{
    QFETCH(QString, text);
    QFETCH(int, baud);
    QFETCH(int, parity);
    QFETCH(QChar, letter);
    QFETCH(int, dataBits);
    QFETCH(int, stopBits);
    const Result<LineSettings> parsed = parseLineSettings(text);
    // QVERIFY2 leaves the slot on failure, so the fields below are read only from a successful
    // result.
    QVERIFY2(parsed.ok(), qPrintable(parsed.error()));
    QCOMPARE(parsed->baudRate, baud);
    QCOMPARE(int(parsed->parity), parity);
    QCOMPARE(parsed->parityLetter, letter);
    QCOMPARE(int(parsed->dataBits), dataBits);
    QCOMPARE(int(parsed->stopBits), stopBits);
    QVERIFY(parsed.error().isEmpty());
}

void LineSettingsTest::shouldRefuseMalformedSettings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mentions"); // the offending piece the reason must name
    QTest::newRow("empty") << QString() << u"四项"_qs;
    QTest::newRow("three fields") << u"1200,e,8"_qs << u"四项"_qs;
    QTest::newRow("five fields") << u"1200,e,8,1,1"_qs << u"四项"_qs;
    QTest::newRow("semicolons") << u"1200;e;8;1"_qs << u"四项"_qs;
    // The quotes are part of the expected piece. The reason also repeats the whole text, where a
    // bare 0 would be found anyway; a 0 directly between quotes would not.
    QTest::newRow("zero baud") << u"0,e,8,1"_qs << u"\"0\""_qs;
    QTest::newRow("negative baud") << u"-1200,e,8,1"_qs << u"\"-1200\""_qs;
    QTest::newRow("garbage baud") << u"fast,e,8,1"_qs << u"\"fast\""_qs;
    QTest::newRow("baud with units") << u"1200bd,e,8,1"_qs << u"\"1200bd\""_qs;
    QTest::newRow("baud beyond 32 bits") << u"99999999999,n,8,1"_qs << u"\"99999999999\""_qs;
    // An empty field leaves nothing useful to quote, so the reason must name the field instead,
    // here the baud rate.
    QTest::newRow("empty baud") << u",e,8,1"_qs << u"波特率"_qs;
    QTest::newRow("unknown parity letter") << u"1200,x,8,1"_qs << u"\"x\""_qs;
    QTest::newRow("parity word") << u"1200,even,8,1"_qs << u"\"even\""_qs;
    QTest::newRow("empty parity") << u"1200,,8,1"_qs << u"校验位"_qs;
    QTest::newRow("nine data bits") << u"1200,e,9,1"_qs << u"\"9\""_qs;
    QTest::newRow("four data bits") << u"1200,e,4,1"_qs << u"\"4\""_qs;
    QTest::newRow("zero stop bits") << u"1200,e,8,0"_qs << u"\"0\""_qs;
    QTest::newRow("three stop bits") << u"1200,e,8,3"_qs << u"\"3\""_qs;
    // Equal to 1 as a number, yet refused: the accepted rows spell stop bits as 1, 1.5 or 2.
    QTest::newRow("stop bits 1.0") << u"1200,e,8,1.0"_qs << u"\"1.0\""_qs;
    // Fields are not trimmed. The rate passes here, so the first bad piece is the parity with its
    // leading space.
    QTest::newRow("spaces after commas") << u"1200, e, 8, 1"_qs << u"\" e\""_qs;
    QTest::newRow("leading space") << u" 1200,e,8,1"_qs << u"\" 1200\""_qs;
}

void LineSettingsTest::shouldRefuseMalformedSettings()
{
    QFETCH(QString, text);
    QFETCH(QString, mentions);
    const Result<LineSettings> parsed = parseLineSettings(text);
    QVERIFY(!parsed.ok());
    QVERIFY2(parsed.error().contains(mentions), qPrintable(parsed.error()));
    QVERIFY2(parsed.error().contains(u'"' + text + u'"'), qPrintable(parsed.error()));
}

void LineSettingsTest::shouldCountBitsOnTheWire_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("bits");
    // One start bit, 8 data bits, 1 parity bit and 1 stop bit make 11.
    QTest::newRow("8E1") << u"1200,e,8,1"_qs << 11;
    QTest::newRow("8N1") << u"9600,n,8,1"_qs << 10;
    QTest::newRow("7O2") << u"9600,o,7,2"_qs << 11;
    // 1 start + 5 data + 1.5 stop bits is 7.5; the expected 8 means the half bit is rounded up.
    QTest::newRow("5N1.5") << u"300,n,5,1.5"_qs << 8;
    QTest::newRow("8S2") << u"9600,s,8,2"_qs << 12;
}

void LineSettingsTest::shouldCountBitsOnTheWire()
{
    QFETCH(QString, text);
    QFETCH(int, bits);
    const Result<LineSettings> parsed = parseLineSettings(text);
    QVERIFY(parsed.ok());
    QCOMPARE(parsed->bitsPerByte(), bits);
}

// Creates no application object, which is enough for parsing text; a slot that needs an event loop
// would need another main macro.
QTEST_APPLESS_MAIN(LineSettingsTest)
#include "tst_linesettings.moc"

// The named quantities of the two editions of DL/T 645 and the site file's own identifiers
// (`di.NAME=IDENTIFIER FORMAT UNIT`): what each text gives, and each refusal with the value it names.
#include "MeterQuantities.h"
#include "ResultVerify.h"

#include <QTest>

using namespace quorvane;

Q_DECLARE_METATYPE(quorvane::MeterProtocol)

namespace {

// All that a quantity holds, on one line, so a table compares it at once.
QString describe(const MeterQuantity &q)
{
    const bool v1997 = q.protocol == MeterProtocol::Dlt645_1997;
    QString text = q.name + (v1997 ? QStringLiteral(" 1997 ") : QStringLiteral(" 2007 "));
    text += q.identifierText();
    text += u' ' + q.format.text() + QStringLiteral(" %1 bytes").arg(q.format.bytes());
    if (q.format.signBit)
        text += QStringLiteral(" signed");
    text += QStringLiteral(" [") + q.unit + u']';
    if (!q.exactLength)
        text += QStringLiteral(" leading");
    return text;
}

} // namespace

class MeterQuantitiesTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldNameTheQuantitiesOfBothEditions_data();
    void shouldNameTheQuantitiesOfBothEditions();
    void shouldRefuseUnknownOrMissingQuantity_data();
    void shouldRefuseUnknownOrMissingQuantity();
    void shouldParseIdentifierText_data();
    void shouldParseIdentifierText();
    void shouldRefuseBadIdentifierText_data();
    void shouldRefuseBadIdentifierText();
    void shouldReadBcdValueAsFormatSays_data();
    void shouldReadBcdValueAsFormatSays();
};

void MeterQuantitiesTest::shouldNameTheQuantitiesOfBothEditions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("in1997");
    QTest::addColumn<QString>("in2007");

    const auto row = [](const char *name, const char *in1997, const char *in2007) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromUtf8(in1997)
                            << QString::fromUtf8(in2007);
    };
    row("energy", "energy 1997 9010 XXXXXX.XX 4 bytes [kWh]", "energy 2007 00010000 XXXXXX.XX 4 bytes [kWh]");
    row("energy_t1", "energy_t1 1997 9011 XXXXXX.XX 4 bytes [kWh]",
        "energy_t1 2007 00010100 XXXXXX.XX 4 bytes [kWh]");
    row("energy_t2", "energy_t2 1997 9012 XXXXXX.XX 4 bytes [kWh]",
        "energy_t2 2007 00010200 XXXXXX.XX 4 bytes [kWh]");
    row("energy_t3", "energy_t3 1997 9013 XXXXXX.XX 4 bytes [kWh]",
        "energy_t3 2007 00010300 XXXXXX.XX 4 bytes [kWh]");
    row("energy_t4", "energy_t4 1997 9014 XXXXXX.XX 4 bytes [kWh]",
        "energy_t4 2007 00010400 XXXXXX.XX 4 bytes [kWh]");
    row("voltage_a", "voltage_a 1997 B611 XXX 2 bytes [V]", "voltage_a 2007 02010100 XXX.X 2 bytes [V]");
    row("voltage_b", "voltage_b 1997 B612 XXX 2 bytes [V]", "voltage_b 2007 02010200 XXX.X 2 bytes [V]");
    row("voltage_c", "voltage_c 1997 B613 XXX 2 bytes [V]", "voltage_c 2007 02010300 XXX.X 2 bytes [V]");
    row("current_a", "current_a 1997 B621 XX.XX 2 bytes [A]",
        "current_a 2007 02020100 XXX.XXX 3 bytes signed [A]");
    row("current_b", "current_b 1997 B622 XX.XX 2 bytes [A]",
        "current_b 2007 02020200 XXX.XXX 3 bytes signed [A]");
    row("current_c", "current_c 1997 B623 XX.XX 2 bytes [A]",
        "current_c 2007 02020300 XXX.XXX 3 bytes signed [A]");
    row("power", "power 1997 B630 XX.XXXX 3 bytes [kW]", "power 2007 02030000 XX.XXXX 3 bytes signed [kW]");
    row("power_factor", "power_factor 1997 B650 X.XXX 2 bytes []",
        "power_factor 2007 02060000 X.XXX 2 bytes signed []");
    row("frequency", "", "frequency 2007 02800002 XX.XX 2 bytes [Hz]");
}

void MeterQuantitiesTest::shouldNameTheQuantitiesOfBothEditions()
{
    QFETCH(QString, name);
    QFETCH(QString, in1997);
    QFETCH(QString, in2007);

    QVERIFY(namedMeterQuantities().contains(name));
    const Result<MeterQuantity> q1997 = namedMeterQuantity(name, MeterProtocol::Dlt645_1997);
    QCOMPARE(q1997 ? describe(*q1997) : QString(), in1997);
    const Result<MeterQuantity> q2007 = namedMeterQuantity(name, MeterProtocol::Dlt645_2007);
    QVERIFY_OK(q2007);
    QCOMPARE(describe(*q2007), in2007);
    // The table and this one hold the same names, so a row added there needs its line here.
    QCOMPARE(namedMeterQuantities().size(), 14);
}

void MeterQuantitiesTest::shouldRefuseUnknownOrMissingQuantity_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<MeterProtocol>("protocol");
    QTest::addColumn<QString>("reason");

    QTest::newRow("frequency of a 1997 meter")
        << "frequency" << MeterProtocol::Dlt645_1997
        << "电量 \"frequency\" 在 DL/T 645-1997 中没有：只有 DL/T 645-2007";
    QTest::newRow("misspelt") << "voltage_d" << MeterProtocol::Dlt645_2007 << "未知的电量 \"voltage_d\"";
    QTest::newRow("unknown names the known")
        << "Energy" << MeterProtocol::Dlt645_1997 << "energy, energy_t1, energy_t2";
    QTest::newRow("empty") << "" << MeterProtocol::Dlt645_2007 << "未知的电量 \"\"";
}

void MeterQuantitiesTest::shouldRefuseUnknownOrMissingQuantity()
{
    QFETCH(QString, name);
    QFETCH(MeterProtocol, protocol);
    QFETCH(QString, reason);

    const Result<MeterQuantity> q = namedMeterQuantity(name, protocol);
    QVERIFY(!q.ok());
    QVERIFY2(q.error().contains(reason), qPrintable(q.error()));
}

void MeterQuantitiesTest::shouldParseIdentifierText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<MeterProtocol>("protocol");
    QTest::addColumn<QString>("quantity");

    const auto v97 = MeterProtocol::Dlt645_1997;
    const auto v07 = MeterProtocol::Dlt645_2007;
    QTest::newRow("demand") << "demand"
                            << "01010000 XX.XXXX kW" << v07
                            << "demand 2007 01010000 XX.XXXX 3 bytes [kW] leading";
    QTest::newRow("name with - and _")
        << "max-demand_1"
        << "01010000 XX.XXXX kW" << v07 << "max-demand_1 2007 01010000 XX.XXXX 3 bytes [kW] leading";
    QTest::newRow("1997, lower-case hex") << "va"
                                          << "b611 XXX V" << v97 << "va 1997 B611 XXX 2 bytes [V] leading";
    QTest::newRow("tabs and blanks around")
        << "f"
        << "\t 02800002\tXX.XX \t Hz \t" << v07 << "f 2007 02800002 XX.XX 2 bytes [Hz] leading";
    QTest::newRow("no unit") << "neutral"
                             << "02800001 XXX.XXX" << v07
                             << "neutral 2007 02800001 XXX.XXX 3 bytes [] leading";
    QTest::newRow("non-ASCII unit") << "money"
                                    << "00900200 XXXXXX.XX 元" << v07
                                    << "money 2007 00900200 XXXXXX.XX 4 bytes [元] leading";
    QTest::newRow("unit with a blank inside")
        << "temp"
        << "02800007 XXX.X °C inside" << v07 << "temp 2007 02800007 XXX.X 2 bytes [°C inside] leading";
    QTest::newRow("whole number, lower-case x")
        << "constant"
        << "04000409 xxxxxx imp/kWh" << v07 << "constant 2007 04000409 XXXXXX 3 bytes [imp/kWh] leading";
    QTest::newRow("one digit") << "d1"
                               << "C010 X" << v97 << "d1 1997 C010 X 1 bytes [] leading";
    QTest::newRow("fifteen digits, the longest")
        << "long_1"
        << "0000FF00 XXXXXXXXXXXXX.XX kWh" << v07
        << "long_1 2007 0000FF00 XXXXXXXXXXXXX.XX 8 bytes [kWh] leading";
}

void MeterQuantitiesTest::shouldParseIdentifierText()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(MeterProtocol, protocol);
    QFETCH(QString, quantity);

    const Result<MeterQuantity> q = parseMeterIdentifier(name, text, protocol);
    QVERIFY_OK(q);
    QCOMPARE(describe(*q), quantity);
}

void MeterQuantitiesTest::shouldRefuseBadIdentifierText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<MeterProtocol>("protocol");
    QTest::addColumn<QString>("reason");

    const auto v97 = MeterProtocol::Dlt645_1997;
    const auto v07 = MeterProtocol::Dlt645_2007;
    QTest::newRow("2007 identifier for a 1997 meter")
        << "x"
        << "00010000 XXXXXX.XX kWh" << v97
        << "数据标识 \"00010000\" 应为 4 位十六进制数字（DL/T 645-1997），实际为 8 位";
    QTest::newRow("1997 identifier for a 2007 meter")
        << "x"
        << "9010 XXXXXX.XX kWh" << v07
        << "数据标识 \"9010\" 应为 8 位十六进制数字（DL/T 645-2007），实际为 4 位";
    QTest::newRow("not hex") << "x"
                             << "0201G100 XXX.X V" << v07
                             << "\"0201G100\" 的第 5 个字符 \"G\" 不是十六进制数字";
    QTest::newRow("full-width digit") << "x"
                                      << "０２０１0100 XXX.X V" << v07 << "第 1 个字符 \"０\" 不是十六进制";
    QTest::newRow("no format") << "x"
                               << "02010100" << v07 << "应为 \"标识 格式 单位\"";
    QTest::newRow("empty") << "x"
                           << "" << v07 << "应为 \"标识 格式 单位\"";
    QTest::newRow("only blanks") << "x"
                                 << "  \t " << v07 << "应为 \"标识 格式 单位\"";
    QTest::newRow("comma for a point")
        << "x"
        << "02010100 XXX,X V" << v07 << "\"XXX,X\" 的第 4 个字符 \",\" 不是 X 或小数点";
    QTest::newRow("digits for X") << "x"
                                  << "02010100 999.9 V" << v07 << "第 1 个字符 \"9\" 不是 X";
    QTest::newRow("two points") << "x"
                                << "02010100 X.X.X V" << v07 << "\"X.X.X\" 有不止一个小数点";
    QTest::newRow("point last") << "x"
                                << "02010100 XXX. V" << v07 << "\"XXX.\" 的小数点前后都应有 X";
    QTest::newRow("point first") << "x"
                                 << "02010100 .XXX V" << v07 << "\".XXX\" 的小数点前后都应有 X";
    QTest::newRow("sixteen digits") << "x"
                                    << "0000FF00 XXXXXXXXXXXXXXXX kWh" << v07 << "多于 15 位数字";
    QTest::newRow("longer than a frame carries")
        << "x"
        << "0000FF00 " + QString(240, u'X') << v07 << "多于 15 位数字";
    QTest::newRow("text over 256 characters")
        << "x"
        << "0000FF00 XX " + QString(250, u'k') << v07 << "长于 256 个字符";
    QTest::newRow("unit over 32 characters")
        << "x"
        << "02010100 XXX.X " + QString(33, u'V') << v07 << "长于 32 个字符";
    QTest::newRow("control character in the unit")
        << "x" << QStringLiteral("02010100 XXX.X k\x01V") << v07 << "的第 2 个字符是控制字符";
    QTest::newRow("name with a blank") << "de mand"
                                       << "01010000 XX.XXXX kW" << v07 << "\"de mand\" 的第 3 个字符 \" \"";
    QTest::newRow("name with a point") << "a.b"
                                       << "01010000 XX.XXXX kW" << v07 << "\"a.b\" 的第 2 个字符 \".\"";
    QTest::newRow("name of a named quantity")
        << "energy"
        << "00010000 XXXXXX.XX kWh" << v07 << "\"energy\" 已是一个命名电量";
    QTest::newRow("empty name") << ""
                                << "01010000 XX.XXXX kW" << v07 << "名称 \"\" 应为 1 至 32 个字符";
    QTest::newRow("name over 32") << QString(33, u'n') << "01010000 XX.XXXX kW" << v07
                                  << "应为 1 至 32 个字符";
}

void MeterQuantitiesTest::shouldRefuseBadIdentifierText()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(MeterProtocol, protocol);
    QFETCH(QString, reason);

    const Result<MeterQuantity> q = parseMeterIdentifier(name, text, protocol);
    QVERIFY2(!q.ok(), q ? qPrintable(describe(*q)) : "");
    QVERIFY2(q.error().contains(reason), qPrintable(q.error()));
}

void MeterQuantitiesTest::shouldReadBcdValueAsFormatSays_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("signBit");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("value"); // the value, or the refusal's text

    QTest::newRow("lowest byte first")
        << "XXXXXX.XX" << false << QByteArray::fromHex("78563412") << "123456.78";
    QTest::newRow("odd digits leave the top half-byte")
        << "XXX" << false << QByteArray::fromHex("2002") << "220";
    QTest::newRow("odd digits, top half-byte set")
        << "XXX" << false << QByteArray::fromHex("2012") << "数据 20 12 的位数多于格式 XXX";
    QTest::newRow("sign bit set") << "XX.XXXX" << true << QByteArray::fromHex("563492") << "-12.3456";
    QTest::newRow("no sign bit: 8 is a digit")
        << "XX.XXXX" << false << QByteArray::fromHex("563492") << "92.3456";
    QTest::newRow("digit above 9 under the sign bit")
        << "XX.XX" << true << QByteArray::fromHex("00FA") << "数据 00 FA 中有大于 9 的 BCD 数字";
    QTest::newRow("low half-byte above 9")
        << "XX.XX" << false << QByteArray::fromHex("0B00") << "数据 0B 00 中有大于 9 的 BCD 数字";
    QTest::newRow("fifteen digits") << "XXXXXXXXXXXXXXX" << false << QByteArray::fromHex("9999999999999909")
                                    << "999999999999999";
    QTest::newRow("short") << "XX.XX" << false << QByteArray::fromHex("00")
                           << "数据长度为 1 字节（00），格式 XX.XX 应为 2 字节";
}

void MeterQuantitiesTest::shouldReadBcdValueAsFormatSays()
{
    QFETCH(QString, format);
    QFETCH(bool, signBit);
    QFETCH(QByteArray, data);
    QFETCH(QString, value);

    Result<BcdFormat> parsed = parseBcdFormat(format);
    QVERIFY_OK(parsed);
    parsed->signBit = signBit;
    const Result<double> read = readBcdValue(*parsed, data);
    QCOMPARE(read ? QString::number(*read, 'f', parsed->decimals) : read.error(), value);
}

QTEST_GUILESS_MAIN(MeterQuantitiesTest)
#include "tst_meterquantities.moc"

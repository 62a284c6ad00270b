// A Modbus point's text: every good text read into its fields, every bad one refused with the
// value at fault named.
#include "ModbusPoint.h"
#include "ResultVerify.h"

#include <QTest>

using namespace quorvane;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(quorvane::ModbusRegisterKind)
Q_DECLARE_METATYPE(quorvane::ModbusValueType)
Q_DECLARE_METATYPE(quorvane::ModbusWordOrder)

class ModbusPointTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldReadPointText_data();
    void shouldReadPointText();
    void shouldRefuseBadText_data();
    void shouldRefuseBadText();
    void shouldReadBackItsOwnText_data();
    void shouldReadBackItsOwnText();
};

void ModbusPointTest::shouldReadPointText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<ModbusRegisterKind>("kind");
    QTest::addColumn<int>("firstRegister");
    QTest::addColumn<ModbusValueType>("type");
    QTest::addColumn<ModbusWordOrder>("order");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("unit");

    const auto holding = ModbusRegisterKind::Holding;
    const auto input = ModbusRegisterKind::Input;
    const auto abcd = ModbusWordOrder::HighWordFirst;
    const auto cdab = ModbusWordOrder::LowWordFirst;
    QTest::newRow("temperature at 53, tenths, degrees")
        << u"holding 53 int16 0.1 °C"_s << holding << 53 << ModbusValueType::Int16 << abcd << 0.1 << u"°C"_s;
    QTest::newRow("count, low word first, nothing else")
        << u"holding 200 uint32 cdab"_s << holding << 200 << ModbusValueType::Uint32 << cdab << 1.0
        << QString();
    QTest::newRow("order abcd given")
        << u"input 0 int32 abcd"_s << input << 0 << ModbusValueType::Int32 << abcd << 1.0 << QString();
    QTest::newRow("float32 with unit, no scale") << u"input 3000 float32 kWh"_s << input << 3000
                                                 << ModbusValueType::Float32 << abcd << 1.0 << u"kWh"_s;
    QTest::newRow("register in hex as the config writes it")
        << u"holding 0x35 uint16"_s << holding << 0x35 << ModbusValueType::Uint16 << abcd << 1.0 << QString();
    QTest::newRow("last one-register point") << u"holding 65535 uint16"_s << holding << 65535
                                             << ModbusValueType::Uint16 << abcd << 1.0 << QString();
    QTest::newRow("last two-register point") << u"input 65534 float32 cdab"_s << input << 65534
                                             << ModbusValueType::Float32 << cdab << 1.0 << QString();
    QTest::newRow("negative scale") << u"holding 7 int16 -1 A"_s << holding << 7 << ModbusValueType::Int16
                                    << abcd << -1.0 << u"A"_s;
    QTest::newRow("scale with a plus and without a leading digit")
        << u"holding 7 int16 +.5"_s << holding << 7 << ModbusValueType::Int16 << abcd << 0.5 << QString();
    QTest::newRow("integer scale") << u"holding 7 uint16 100 W"_s << holding << 7 << ModbusValueType::Uint16
                                   << abcd << 100.0 << u"W"_s;
    QTest::newRow("unit of several words, inner spaces kept")
        << u"holding 1 uint16 0.01 m³/h  at 20 °C"_s << holding << 1 << ModbusValueType::Uint16 << abcd
        << 0.01 << u"m³/h  at 20 °C"_s;
    QTest::newRow("unit beginning with a digit after a scale")
        << u"input 7 uint16 1 1/min"_s << input << 7 << ModbusValueType::Uint16 << abcd << 1.0 << u"1/min"_s;
    QTest::newRow("Chinese unit") << u"holding 9 uint16 0.1 千瓦时"_s << holding << 9
                                  << ModbusValueType::Uint16 << abcd << 0.1 << u"千瓦时"_s;
    QTest::newRow("tabs and surrounding spaces") << u"  holding\t53\tint16   0.1\t°C  "_s << holding << 53
                                                 << ModbusValueType::Int16 << abcd << 0.1 << u"°C"_s;
}

void ModbusPointTest::shouldReadPointText()
{
    QFETCH(QString, text);
    QFETCH(ModbusRegisterKind, kind);
    QFETCH(int, firstRegister);
    QFETCH(ModbusValueType, type);
    QFETCH(ModbusWordOrder, order);
    QFETCH(double, factor);
    QFETCH(QString, unit);

    const Result<ModbusPoint> point = parseModbusPoint(text);
    QVERIFY_OK(point);
    QCOMPARE(point->kind, kind);
    QCOMPARE(point->firstRegister, firstRegister);
    QCOMPARE(point->type, type);
    QCOMPARE(point->order, order);
    QVERIFY2(point->scale.factor() == factor, qPrintable(QString::number(point->scale.factor(), 'g', 17)));
    QCOMPARE(point->unit, unit);
}

void ModbusPointTest::shouldRefuseBadText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named"); // what the reason must hold

    QTest::newRow("empty") << QString() << u"empty"_s;
    QTest::newRow("only spaces") << u"   "_s << u"empty"_s;
    QTest::newRow("unknown kind") << u"coil 5 uint16"_s << u"\"coil\""_s;
    QTest::newRow("kind in capitals") << u"Holding 5 uint16"_s << u"\"Holding\""_s;
    QTest::newRow("no register") << u"holding"_s << u"register"_s;
    QTest::newRow("register not a number") << u"holding five uint16"_s << u"\"five\""_s;
    QTest::newRow("negative register") << u"holding -1 uint16"_s << u"\"-1\""_s;
    QTest::newRow("register past 65535") << u"holding 65536 uint16"_s << u"\"65536\""_s;
    QTest::newRow("hex register past FFFF") << u"holding 0x10000 uint16"_s << u"\"0x10000\""_s;
    QTest::newRow("bare 0x") << u"holding 0x uint16"_s << u"\"0x\""_s;
    QTest::newRow("full-width digits") << u"holding ５３ int16"_s << u"\"５３\""_s;
    QTest::newRow("no type") << u"holding 53"_s << u"type"_s;
    QTest::newRow("unknown type") << u"holding 53 int64"_s << u"\"int64\""_s;
    QTest::newRow("two-register type ending past 65535") << u"holding 65535 uint32"_s << u"65536"_s;
    QTest::newRow("float32 at 65535") << u"input 65535 float32 cdab"_s << u"65536"_s;
    QTest::newRow("order for a one-register type") << u"holding 53 int16 cdab"_s << u"\"cdab\""_s;
    QTest::newRow("abcd for a one-register type") << u"holding 53 uint16 abcd 0.1"_s << u"\"abcd\""_s;
    QTest::newRow("order in capitals") << u"holding 200 uint32 CDAB"_s << u"\"CDAB\""_s;
    QTest::newRow("scale with a decimal comma") << u"holding 53 int16 0,1 °C"_s << u"\"0,1\""_s;
    QTest::newRow("scale with an exponent") << u"holding 53 int16 1e-1"_s << u"\"1e-1\""_s;
    QTest::newRow("scale with two points") << u"holding 53 int16 0.1.2"_s << u"\"0.1.2\""_s;
    QTest::newRow("scale of a point alone") << u"holding 53 int16 . °C"_s << u"\".\""_s;
    QTest::newRow("scale of a sign alone") << u"holding 53 int16 - °C"_s << u"\"-\""_s;
    QTest::newRow("scale zero") << u"holding 53 int16 0.000"_s << u"\"0.000\""_s;
    QTest::newRow("scale of too many digits")
        << u"holding 53 int16 0.0000000000000001"_s << u"\"0.0000000000000001\""_s;
    QTest::newRow("unit too long") << u"holding 53 int16 1 "_s + QString(33, u'x') << QString(33, u'x');
    QTest::newRow("text too long") << u"holding 53 int16 1 "_s + QString(190, u' ') + u"x"_s << u"200"_s;
    QTest::newRow("control character") << u"holding 53 int16 1 °C\u0007"_s << u"U+0007"_s;
    QTest::newRow("line break") << u"holding 53 int16\n1"_s << u"U+000A"_s;
}

void ModbusPointTest::shouldRefuseBadText()
{
    QFETCH(QString, text);
    QFETCH(QString, named);
    const Result<ModbusPoint> point = parseModbusPoint(text);
    QVERIFY2(!point.ok(), qPrintable(point.ok() ? point->text() : QString()));
    QVERIFY2(point.error().contains(named), qPrintable(point.error()));
}

void ModbusPointTest::shouldReadBackItsOwnText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written");

    QTest::newRow("one register, scale, unit")
        << u"holding 53 int16 0.1 °C"_s << u"holding 53 int16 0.1 °C"_s;
    QTest::newRow("default order and scale written out")
        << u"holding 0x00C8 uint32"_s << u"holding 200 uint32 abcd 1"_s;
    QTest::newRow("cdab kept") << u"input 10 float32 cdab kW"_s << u"input 10 float32 cdab 1 kW"_s;
    QTest::newRow("small scale without a leading digit")
        << u"input 1 int32 -.005 V"_s << u"input 1 int32 abcd -0.005 V"_s;
    QTest::newRow("trailing zeros of a scale kept") << u"input 1 uint16 2.50"_s << u"input 1 uint16 2.50"_s;
}

void ModbusPointTest::shouldReadBackItsOwnText()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    const Result<ModbusPoint> point = parseModbusPoint(text);
    QVERIFY_OK(point);
    QCOMPARE(point->text(), written);
    const Result<ModbusPoint> again = parseModbusPoint(point->text());
    QVERIFY_OK(again);
    QCOMPARE(*again, *point);
}

QTEST_APPLESS_MAIN(ModbusPointTest)
#include "tst_modbuspoint.moc"

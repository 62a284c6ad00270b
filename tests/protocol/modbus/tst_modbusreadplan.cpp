// The read plan of one Modbus device: which requests read its points, as a table of point lists
// and the reads they make.
#include "ModbusReadPlan.h"
#include "ResultVerify.h"

#include <QStringList>
#include <QTest>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

// "holding 10 11: 1,2,0": kind, first register, count, the points it feeds.
QString describe(const ModbusRead &read)
{
    QStringList points;
    for (const int point : read.points)
        points.append(QString::number(point));
    return u"%1 %2 %3: %4"_s.arg(modbusKindName(read.kind))
        .arg(read.firstRegister)
        .arg(read.count)
        .arg(points.join(u','));
}

} // namespace

class ModbusReadPlanTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldGroupCloseRegistersOfOneKind_data();
    void shouldGroupCloseRegistersOfOneKind();
};

void ModbusReadPlanTest::shouldGroupCloseRegistersOfOneKind_data()
{
    QTest::addColumn<QStringList>("points");
    QTest::addColumn<int>("gap");
    QTest::addColumn<QStringList>("reads");

    const int usual = kModbusBridgedGap;
    QTest::newRow("one point") << QStringList{u"holding 53 int16"_s} << usual
                               << QStringList{u"holding 53 1: 0"_s};
    QTest::newRow("adjacent points, one and two registers")
        << QStringList{u"holding 0 uint16"_s, u"holding 1 uint32"_s} << usual
        << QStringList{u"holding 0 3: 0,1"_s};
    QTest::newRow("a gap of 8 registers bridged") << QStringList{u"holding 0 uint16"_s, u"holding 9 uint16"_s}
                                                  << 8 << QStringList{u"holding 0 10: 0,1"_s};
    QTest::newRow("a gap of 9 registers splits")
        << QStringList{u"holding 0 uint16"_s, u"holding 10 uint16"_s} << 8
        << QStringList{u"holding 0 1: 0"_s, u"holding 10 1: 1"_s};
    QTest::newRow("the gap counts from a two-register point's end")
        << QStringList{u"holding 0 uint32"_s, u"holding 10 uint16"_s} << 8
        << QStringList{u"holding 0 11: 0,1"_s};
    QTest::newRow("no gap bridged: only touching registers")
        << QStringList{u"holding 0 uint16"_s, u"holding 1 uint16"_s, u"holding 3 uint16"_s} << 0
        << QStringList{u"holding 0 2: 0,1"_s, u"holding 3 1: 2"_s};
    QTest::newRow("kinds never share a read, holding first")
        << QStringList{u"input 5 uint16"_s, u"holding 5 uint16"_s, u"input 6 uint16"_s} << usual
        << QStringList{u"holding 5 1: 1"_s, u"input 5 2: 0,2"_s};
    QTest::newRow("points listed out of order are read by register")
        << QStringList{u"holding 20 uint16"_s, u"holding 10 uint16"_s, u"holding 15 uint16"_s} << usual
        << QStringList{u"holding 10 11: 1,2,0"_s};
    QTest::newRow("points sharing registers")
        << QStringList{u"holding 200 uint32 cdab"_s, u"holding 201 uint16"_s} << usual
        << QStringList{u"holding 200 2: 0,1"_s};
    QTest::newRow("the same point twice") << QStringList{u"holding 3 uint16"_s, u"holding 3 int16"_s} << usual
                                          << QStringList{u"holding 3 1: 0,1"_s};
    QTest::newRow("125 registers are one read") << QStringList{u"holding 0 uint16"_s, u"holding 124 uint16"_s}
                                                << 200 << QStringList{u"holding 0 125: 0,1"_s};
    QTest::newRow("126 registers are two reads")
        << QStringList{u"holding 0 uint16"_s, u"holding 125 uint16"_s} << 200
        << QStringList{u"holding 0 1: 0"_s, u"holding 125 1: 1"_s};
    QTest::newRow("a two-register point ending at the 125th register")
        << QStringList{u"input 0 uint16"_s, u"input 123 float32"_s} << 200
        << QStringList{u"input 0 125: 0,1"_s};
    QTest::newRow("a two-register point ending at the 126th register is not cut")
        << QStringList{u"input 0 uint16"_s, u"input 124 float32"_s} << 200
        << QStringList{u"input 0 1: 0"_s, u"input 124 2: 1"_s};
    QTest::newRow("a chain of close points split at 125 registers")
        << QStringList{u"holding 0 uint16"_s,   u"holding 8 uint16"_s,   u"holding 16 uint16"_s,
                       u"holding 24 uint16"_s,  u"holding 32 uint16"_s,  u"holding 40 uint16"_s,
                       u"holding 48 uint16"_s,  u"holding 56 uint16"_s,  u"holding 64 uint16"_s,
                       u"holding 72 uint16"_s,  u"holding 80 uint16"_s,  u"holding 88 uint16"_s,
                       u"holding 96 uint16"_s,  u"holding 104 uint16"_s, u"holding 112 uint16"_s,
                       u"holding 120 uint16"_s, u"holding 128 uint16"_s}
        << usual
        << QStringList{u"holding 0 121: 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15"_s, u"holding 128 1: 16"_s};
    QTest::newRow("the last registers of the map")
        << QStringList{u"input 65535 uint16"_s, u"input 65534 uint32"_s, u"input 65530 int16"_s} << usual
        << QStringList{u"input 65530 6: 2,1,0"_s};
    QTest::newRow("points far apart in both kinds")
        << QStringList{u"holding 0 uint16"_s, u"holding 65535 uint16"_s, u"input 0 uint16"_s,
                       u"input 1000 uint32"_s}
        << usual
        << QStringList{u"holding 0 1: 0"_s, u"holding 65535 1: 1"_s, u"input 0 1: 2"_s, u"input 1000 2: 3"_s};
}

void ModbusReadPlanTest::shouldGroupCloseRegistersOfOneKind()
{
    QFETCH(QStringList, points);
    QFETCH(int, gap);
    QFETCH(QStringList, reads);

    QList<ModbusPoint> parsed;
    for (const QString &text : points) {
        const Result<ModbusPoint> point = parseModbusPoint(text);
        QVERIFY_OK(point);
        parsed.append(*point);
    }
    const QList<ModbusRead> plan = planModbusReads(parsed, gap);
    QStringList described;
    for (const ModbusRead &read : plan)
        described.append(describe(read));
    QCOMPARE(described, reads);

    // Whatever the grouping, each read asks within the limits and holds the registers of its points.
    for (const ModbusRead &read : plan) {
        QVERIFY(read.count >= 1 && read.count <= kModbusMaxReadRegisters);
        QVERIFY(read.firstRegister + read.count - 1 <= 0xFFFF);
        for (const int index : read.points) {
            QVERIFY(parsed[index].kind == read.kind);
            QVERIFY(parsed[index].firstRegister >= read.firstRegister);
            QVERIFY(parsed[index].lastRegister() <= read.firstRegister + read.count - 1);
        }
    }
}

QTEST_APPLESS_MAIN(ModbusReadPlanTest)
#include "tst_modbusreadplan.moc"

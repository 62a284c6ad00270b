#include "HexConvert.h"
#include "LinePlan.h"
#include "Requests.h"

#include <QTest>

using namespace quorvane;

Q_DECLARE_METATYPE(quorvane::LinePlan)
Q_DECLARE_METATYPE(quorvane::MeterFrame)
Q_DECLARE_METATYPE(std::optional<quorvane::PolledDevice>)

namespace {

PlannedMeter meterAt(const char *digits, MeterProtocol protocol)
{
    return PlannedMeter{*MeterAddress::fromDigits(QString::fromLatin1(digits)), protocol};
}

PlannedMeter broadcastMeter(MeterProtocol protocol)
{
    return PlannedMeter{std::nullopt, protocol};
}

LinePlan planOf(PlannedMeter smart, PlannedMeter digital, int slave = 3, quint16 reg = 0x35)
{
    LinePlan plan;
    plan.smartMeter = std::move(smart);
    plan.digitalMeter = std::move(digital);
    plan.moduleSlave = slave;
    plan.moduleRegister = reg;
    return plan;
}

MeterFrame frameFrom(const char *address, MeterProtocol protocol)
{
    MeterFrame frame;
    frame.address = QString::fromLatin1(address);
    frame.kind = MeterFrameKind::Energy;
    frame.protocol = protocol;
    return frame;
}

constexpr auto k1997 = MeterProtocol::Dlt645_1997;
constexpr auto k2007 = MeterProtocol::Dlt645_2007;

} // namespace

// What the station sends to each device under a line plan, and whose reply a meter frame is.
// Known answers: the frames were worked out by hand from the protocols' layouts.
class LinePlanTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldSendTheFixedRequestsWithoutAnyConfiguration();
    void shouldBuildEachDevicesRequest_data();
    void shouldBuildEachDevicesRequest();
    void shouldPairOnlyTwoBroadcastReadsOf1997();
    void shouldKnowAMetersReplyByItsAddress_data();
    void shouldKnowAMetersReplyByItsAddress();
    void shouldTraceAnEnergyAsItsBytesTravel_data();
    void shouldTraceAnEnergyAsItsBytesTravel();
};

void LinePlanTest::shouldSendTheFixedRequestsWithoutAnyConfiguration()
{
    const LinePlan plan;
    QVERIFY(plan.pairedMeters());
    QCOMPARE(plan.meterRequestText(PolledDevice::SmartMeter), QString::fromLatin1(MeterRequestFrame));
    QCOMPARE(plan.meterRequestText(PolledDevice::DigitalMeter), QString::fromLatin1(MeterRequestFrame));
    QCOMPARE(plan.moduleRequestText(), QString::fromLatin1(TempRequestFrame));
    QCOMPARE(plan.moduleRequest(), BinHexToBytes(QString::fromLatin1(TempRequestFrame)));
}

void LinePlanTest::shouldBuildEachDevicesRequest_data()
{
    QTest::addColumn<LinePlan>("plan");
    QTest::addColumn<QString>("smart");
    QTest::addColumn<QString>("digital");
    QTest::addColumn<QString>("module");

    QTest::newRow("1997 and 2007 at addresses, module 7 at 0100h")
        << planOf(meterAt("000000000011", k1997), meterAt("112233445566", k2007), 7, 0x100)
        << "FEFEFEFE6811000000000068010243C3EA16"
        << "FEFEFEFE68665544332211681104333334331716"
        << "070301000002C591";
    // A meter without an address in a line of addressed ones is read by its edition's broadcast.
    QTest::newRow("2007 without an address: all AAh")
        << planOf(meterAt("000000000011", k1997), broadcastMeter(k2007))
        << "FEFEFEFE6811000000000068010243C3EA16"
        << "FEFEFEFE68AAAAAAAAAAAA68110433333433AE16" << QString::fromLatin1(TempRequestFrame);
    QTest::newRow("1997 without an address: all nines")
        << planOf(broadcastMeter(k1997), meterAt("112233445566", k2007))
        << QString::fromLatin1(MeterRequestFrame) << "FEFEFEFE68665544332211681104333334331716"
        << QString::fromLatin1(TempRequestFrame);
}

void LinePlanTest::shouldBuildEachDevicesRequest()
{
    QFETCH(LinePlan, plan);
    QFETCH(QString, smart);
    QFETCH(QString, digital);
    QFETCH(QString, module);
    QVERIFY(!plan.pairedMeters());
    QCOMPARE(plan.meterRequestText(PolledDevice::SmartMeter), smart);
    QCOMPARE(plan.meterRequestText(PolledDevice::DigitalMeter), digital);
    QCOMPARE(plan.moduleRequestText(), module);
}

void LinePlanTest::shouldPairOnlyTwoBroadcastReadsOf1997()
{
    QVERIFY(planOf(broadcastMeter(k1997), broadcastMeter(k1997), 9, 0x10).pairedMeters());
    QVERIFY(!planOf(broadcastMeter(k1997), broadcastMeter(k2007)).pairedMeters());
    QVERIFY(!planOf(meterAt("000000000001", k1997), broadcastMeter(k1997)).pairedMeters());
}

void LinePlanTest::shouldKnowAMetersReplyByItsAddress_data()
{
    QTest::addColumn<LinePlan>("plan");
    QTest::addColumn<MeterFrame>("frame");
    QTest::addColumn<PolledDevice>("asked");
    QTest::addColumn<std::optional<PolledDevice>>("owner");

    const LinePlan both = planOf(meterAt("000000000011", k1997), meterAt("112233445566", k2007));
    // The address decides, whoever's slot it is: a late reply still goes to its own meter.
    QTest::newRow("smart's address in smart's slot")
        << both << frameFrom("000000000011", k1997) << PolledDevice::SmartMeter
        << std::optional(PolledDevice::SmartMeter);
    QTest::newRow("digital's address in smart's slot")
        << both << frameFrom("112233445566", k2007) << PolledDevice::SmartMeter
        << std::optional(PolledDevice::DigitalMeter);
    QTest::newRow("a stranger") << both << frameFrom("999999999998", k1997) << PolledDevice::SmartMeter
                                << std::optional<PolledDevice>();
    QTest::newRow("the right address in the wrong edition")
        << both << frameFrom("000000000011", k2007) << PolledDevice::SmartMeter
        << std::optional<PolledDevice>();

    const LinePlan oneOpen = planOf(meterAt("000000000011", k1997), broadcastMeter(k2007));
    QTest::newRow("the broadcast meter's reply in its slot")
        << oneOpen << frameFrom("445566778899", k2007) << PolledDevice::DigitalMeter
        << std::optional(PolledDevice::DigitalMeter);
    QTest::newRow("a stranger in the addressed meter's slot")
        << oneOpen << frameFrom("445566778899", k2007) << PolledDevice::SmartMeter
        << std::optional<PolledDevice>();
    QTest::newRow("another edition in the broadcast meter's slot")
        << oneOpen << frameFrom("445566778899", k1997) << PolledDevice::DigitalMeter
        << std::optional<PolledDevice>();
}

void LinePlanTest::shouldKnowAMetersReplyByItsAddress()
{
    QFETCH(LinePlan, plan);
    QFETCH(MeterFrame, frame);
    QFETCH(PolledDevice, asked);
    QFETCH(std::optional<PolledDevice>, owner);
    QCOMPARE(meterOfFrame(plan, frame, asked), owner);
}

void LinePlanTest::shouldTraceAnEnergyAsItsBytesTravel_data()
{
    QTest::addColumn<qint64>("hundredths");
    QTest::addColumn<QString>("trace");
    // 1234.56 kWh: BCD 00 12 34 56, each byte plus 33h, highest first.
    QTest::newRow("1234.56") << qint64(123456) << "33456789";
    QTest::newRow("zero") << qint64(0) << "33333333";
    QTest::newRow("999999.99") << qint64(99999999) << "CCCCCCCC";
}

void LinePlanTest::shouldTraceAnEnergyAsItsBytesTravel()
{
    QFETCH(qint64, hundredths);
    QFETCH(QString, trace);
    QCOMPARE(energyTraceDigits(hundredths), trace);
}

QTEST_APPLESS_MAIN(LinePlanTest)
#include "tst_lineplan.moc"

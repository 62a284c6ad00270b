#include "LinePlan.h"
#include "PollingCycle.h"
#include "PollingCycleSchedule.h"
#include "PtyPair.h"
#include "SimulatedLine.h"
#include "Station.h"

#include <QTest>

using quorvane::LinePlan;
using quorvane::LineScheduler;
using quorvane::MeterAddress;
using quorvane::MeterProtocol;
using quorvane::PlannedMeter;
using quorvane::PolledDevice;
using quorvane::PollingCycle;
using quorvane::PollingCycleSchedule;
using quorvane::pollingCycleSchedule;
using quorvane::Station;

Q_DECLARE_METATYPE(quorvane::LinePlan)

namespace {

PlannedMeter meterAt(const char *digits, MeterProtocol protocol)
{
    return {*MeterAddress::fromDigits(QString::fromLatin1(digits)), protocol};
}

void addPlans()
{
    QTest::addColumn<LinePlan>("plan");

    QTest::newRow("both meters by the one broadcast read") << LinePlan{};
    LinePlan addressed;
    addressed.smartMeter = meterAt("000000000011", MeterProtocol::Dlt645_1997);
    addressed.digitalMeter = meterAt("112233445566", MeterProtocol::Dlt645_2007);
    addressed.moduleSlave = 7;
    addressed.moduleRegister = 0x100;
    QTest::newRow("each meter at its address, the module elsewhere") << addressed;
    LinePlan mixed;
    mixed.smartMeter = meterAt("000000000011", MeterProtocol::Dlt645_2007);
    mixed.digitalMeter.protocol = MeterProtocol::Dlt645_2007;
    QTest::newRow("one meter by address, the other by its edition's broadcast") << mixed;
}

} // namespace

// The station's half-second walk expressed as a schedule of the line's scheduler asks what the
// walk asks, when the walk asks it, whatever the devices answer.
class PollingCycleScheduleTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldAskAtTheWalksTicks_data();
    void shouldAskAtTheWalksTicks();
    void shouldAskWhatTheStationAsksInItsOrder_data();
    void shouldAskWhatTheStationAsksInItsOrder();
};

void PollingCycleScheduleTest::shouldAskAtTheWalksTicks_data()
{
    QTest::addColumn<LinePlan>("plan");
    QTest::addColumn<LineModel>("model");
    QTest::addColumn<int>("startCount");
    QTest::addColumn<PolledDevice>("nextMeter");

    LinePlan addressed;
    addressed.smartMeter = meterAt("000000000011", MeterProtocol::Dlt645_1997);
    addressed.digitalMeter = meterAt("112233445566", MeterProtocol::Dlt645_1997);
    const LineModel silentMeters = deadOnes({u"meters"_qs, u"smart_meter"_qs, u"digital_meter"_qs});
    const PolledDevice smart = PolledDevice::SmartMeter;
    QTest::newRow("paired, every device answering") << LinePlan{} << repliesAfter(120) << 0 << smart;
    QTest::newRow("paired, a silent line")
        << LinePlan{} << deadOnes({u"temperature_module"_qs, u"meters"_qs}) << 0 << smart;
    QTest::newRow("paired, the meters silent") << LinePlan{} << silentMeters << 0 << smart;
    QTest::newRow("addressed, every device answering") << addressed << repliesAfter(400) << 0 << smart;
    QTest::newRow("addressed, replies in the last moment") << addressed << repliesAfter(1000) << 0 << smart;
    QTest::newRow("addressed, the meters silent") << addressed << silentMeters << 0 << smart;
    QTest::newRow("paired, resumed after the first tick") << LinePlan{} << repliesAfter(120) << 1 << smart;
    QTest::newRow("paired, resumed after the module") << LinePlan{} << silentMeters << 2 << smart;
    QTest::newRow("addressed, resumed before the meters") << addressed << repliesAfter(300) << 3 << smart;
    QTest::newRow("addressed, resumed at the digital meter's turn")
        << addressed << repliesAfter(300) << 0 << PolledDevice::DigitalMeter;
    QTest::newRow("addressed, resumed after the module, digital next")
        << addressed << silentMeters << 2 << PolledDevice::DigitalMeter;
}

void PollingCycleScheduleTest::shouldAskAtTheWalksTicks()
{
    QFETCH(LinePlan, plan);
    QFETCH(LineModel, model);
    QFETCH(int, startCount);
    QFETCH(PolledDevice, nextMeter);

    // The walk where it stands, then two minutes of it: what each tick sends.
    PollingCycle walk;
    while (walk.triggerCount() != startCount)
        (void)walk.tick();
    constexpr int kTicks = 240;
    QStringList walked;
    for (int tick = 1; tick <= kTicks; ++tick) {
        const PollingCycle::Request request = walk.tick();
        if (request != PollingCycle::Request::None)
            walked << QStringLiteral("%1 %2")
                          .arg(tick * PollingCycleSchedule::kTickMs)
                          .arg(request == PollingCycle::Request::Temperature ? u"module"_qs : u"meter"_qs);
    }

    const PollingCycleSchedule cycle = pollingCycleSchedule(plan, startCount, nextMeter);
    QCOMPARE(cycle.requests.size(), cycle.schedule.devices.size());
    Result<LineScheduler> scheduler = LineScheduler::create(cycle.schedule, 0);
    QVERIFY2(scheduler.ok(), qPrintable(scheduler.error()));
    const LineRun run = runLine(*scheduler, model, 0, kTicks * PollingCycleSchedule::kTickMs + 1);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QStringList scheduled;
    QList<QList<PolledDevice>> meterTurns;
    for (const LineRun::Request &request : run.requests) {
        const QList<PolledDevice> &asked = cycle.requests.at(request.device).asked;
        const bool module = asked == QList{PolledDevice::TemperatureModule};
        scheduled << QStringLiteral("%1 %2").arg(request.atMs).arg(module ? u"module"_qs : u"meter"_qs);
        if (!module)
            meterTurns << asked;
    }
    QCOMPARE(scheduled, walked);

    // The meter turns: both meters by the one read, else one meter each, alternating from the
    // one whose turn is next.
    const PolledDevice other =
        nextMeter == PolledDevice::SmartMeter ? PolledDevice::DigitalMeter : PolledDevice::SmartMeter;
    QVERIFY(!meterTurns.isEmpty());
    for (qsizetype turn = 0; turn < meterTurns.size(); ++turn) {
        const QList<PolledDevice> expected = plan.pairedMeters()
                                                 ? QList{PolledDevice::SmartMeter, PolledDevice::DigitalMeter}
                                                 : QList{turn % 2 == 0 ? nextMeter : other};
        QCOMPARE(meterTurns.at(turn), expected);
    }
    for (int device = 0; device < scheduler->deviceCount(); ++device)
        QVERIFY(scheduler->health(device) != quorvane::DeviceHealth::BackedOff);
}

void PollingCycleScheduleTest::shouldAskWhatTheStationAsksInItsOrder_data()
{
    addPlans();
}

void PollingCycleScheduleTest::shouldAskWhatTheStationAsksInItsOrder()
{
    QFETCH(LinePlan, plan);

    // Three walks: the module three times, the meters' slot three times.
    constexpr int kRequests = 6;
    const PollingCycleSchedule cycle = pollingCycleSchedule(plan);
    Result<LineScheduler> scheduler = LineScheduler::create(cycle.schedule, 0);
    QVERIFY2(scheduler.ok(), qPrintable(scheduler.error()));
    const LineRun run = runLine(*scheduler, LineModel{}, 0, 60'000, kRequests);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QStringList expected;
    qsizetype expectedBytes = 0;
    for (const LineRun::Request &request : run.requests) {
        const QByteArray &frame = cycle.requests.at(request.device).frame;
        expected << QString::fromLatin1(frame.toHex());
        expectedBytes += frame.size();
    }

    // The station itself, on a line where nothing answers: it sends the walk's requests.
    PtyPair far;
    QVERIFY(far.isValid());
    Station station;
    station.setLinePlan(plan);
    station.configurePort(far.slavePath());
    const Status opened = station.openPort();
    QVERIFY2(opened.ok(), qPrintable(opened.error()));
    station.setAutomatic(true);
    QTRY_VERIFY_WITH_TIMEOUT(far.received().size() >= expectedBytes, 60'000);
    station.setAutomatic(false);

    QStringList sent;
    qsizetype at = 0;
    for (const QString &frame : std::as_const(expected)) {
        sent << QString::fromLatin1(far.received().mid(at, frame.size() / 2).toHex());
        at += frame.size() / 2;
    }
    QCOMPARE(sent, expected);
}

QTEST_GUILESS_MAIN(PollingCycleScheduleTest)
#include "tst_polling_cycle_schedule.moc"

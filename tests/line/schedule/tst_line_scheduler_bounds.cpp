#include "LineScheduler.h"
#include "SimulatedLine.h"

#include <QTest>

using quorvane::LineSchedule;
using quorvane::LineScheduler;
using quorvane::PollDecision;
using quorvane::PollOutcome;
using quorvane::ScheduledDevice;

namespace {

LineSchedule manyInTurn(int count)
{
    LineSchedule schedule;
    for (int i = 0; i < count; ++i)
        schedule.devices << inTurn(QStringLiteral("D%1").arg(i));
    return schedule;
}

} // namespace

// What a schedule may hold, misused calls, many devices, and a clock that jumps.
class LineSchedulerBoundsTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldRefuseAScheduleOutOfBounds_data();
    void shouldRefuseAScheduleOutOfBounds();
    void shouldAcceptAScheduleAtItsBounds();
    void shouldRefuseCallsOutOfTurn();
    void shouldAskEachOfManyDevices_data();
    void shouldAskEachOfManyDevices();
    void shouldWaitOnALineWithoutDevices();
    void shouldOutliveAClockThatJumps_data();
    void shouldOutliveAClockThatJumps();
    void shouldAwaitNoLongerThanATimeoutAfterTheClockWentBack();
};

void LineSchedulerBoundsTest::shouldRefuseAScheduleOutOfBounds_data()
{
    QTest::addColumn<LineSchedule>("schedule");
    QTest::addColumn<QString>("reason");

    const ScheduledDevice ok = periodic(u"M01"_qs, 1000);
    auto with = [&](auto change) {
        ScheduledDevice device = ok;
        change(device);
        return line(0, {inTurn(u"T1"_qs), device});
    };
    QTest::newRow("negative gap") << line(-1, {ok}) << u"gap -1 ms out of range"_qs;
    QTest::newRow("gap over a minute") << line(LineScheduler::kMaxGapMs + 1, {ok}) << u"gap 60001 ms"_qs;
    QTest::newRow("interval zero") << with([](ScheduledDevice &d) { d.everyMs = 0; })
                                   << u"M01: interval 0 ms"_qs;
    QTest::newRow("negative interval")
        << with([](ScheduledDevice &d) { d.everyMs = -5; }) << u"M01: interval -5"_qs;
    QTest::newRow("interval over a day")
        << with([](ScheduledDevice &d) { d.everyMs = LineScheduler::kMaxEveryMs + 1; })
        << u"M01: interval 86400001"_qs;
    QTest::newRow("timeout zero") << with([](ScheduledDevice &d) { d.timeoutMs = 0; })
                                  << u"M01: reply timeout 0"_qs;
    QTest::newRow("timeout over a minute")
        << with([](ScheduledDevice &d) { d.timeoutMs = 60001; }) << u"M01: reply timeout 60001"_qs;
    QTest::newRow("first request before the start")
        << with([](ScheduledDevice &d) { d.firstAfterMs = -1; }) << u"M01: first request -1 ms"_qs;
    QTest::newRow("a device without a name")
        << with([](ScheduledDevice &d) { d.name.clear(); }) << u"without a name"_qs;
    QTest::newRow("two devices of one name")
        << with([](ScheduledDevice &d) { d.name = u"T1"_qs; }) << u"two devices named T1"_qs;
    QTest::newRow("more devices than a line carries")
        << manyInTurn(LineScheduler::kMaxDevices + 1) << u"1025 devices on one line, at most 1024"_qs;
}

void LineSchedulerBoundsTest::shouldRefuseAScheduleOutOfBounds()
{
    QFETCH(LineSchedule, schedule);
    QFETCH(QString, reason);

    const Result<LineScheduler> scheduler = LineScheduler::create(schedule, 0);
    QVERIFY(!scheduler.ok());
    QVERIFY2(scheduler.error().contains(reason), qPrintable(scheduler.error()));
}

void LineSchedulerBoundsTest::shouldAcceptAScheduleAtItsBounds()
{
    LineSchedule schedule = manyInTurn(LineScheduler::kMaxDevices - 2);
    schedule.gapMs = LineScheduler::kMaxGapMs;
    schedule.devices << periodic(u"slow"_qs, LineScheduler::kMaxEveryMs, LineScheduler::kMaxEveryMs,
                                 LineScheduler::kMaxTimeoutMs);
    schedule.devices << periodic(u"fast"_qs, 1, 0, 1);
    const Result<LineScheduler> scheduler = LineScheduler::create(schedule, 0);
    QVERIFY2(scheduler.ok(), qPrintable(scheduler.error()));
    QCOMPARE(scheduler->deviceCount(), LineScheduler::kMaxDevices);
}

void LineSchedulerBoundsTest::shouldRefuseCallsOutOfTurn()
{
    Result<LineScheduler> scheduler = LineScheduler::create(line(0, {inTurn(u"A"_qs), inTurn(u"B"_qs)}), 0);
    QVERIFY(scheduler.ok());
    QVERIFY(!scheduler->requestEnded(PollOutcome::Reply, 0).ok());
    QVERIFY(!scheduler->requestSent(2, 0).ok());
    QVERIFY(!scheduler->requestSent(-1, 0).ok());
    QVERIFY(scheduler->requestSent(0, 0).ok());
    const Status twice = scheduler->requestSent(1, 10);
    QVERIFY(!twice.ok());
    QCOMPARE(twice.error(), u"B asked while the request of A is on the line"_qs);
    QCOMPARE(scheduler->next(10), (PollDecision{PollDecision::Kind::AwaitReply, 0, 1000}));
    QVERIFY(scheduler->requestEnded(PollOutcome::Reply, 100).ok());
    QVERIFY(!scheduler->requestEnded(PollOutcome::Reply, 100).ok());
    QCOMPARE(scheduler->next(100), (PollDecision{PollDecision::Kind::Ask, 1, 100}));
    QCOMPARE(scheduler->health(5), quorvane::DeviceHealth::Unknown);
    QCOMPARE(scheduler->missesInRow(-1), 0);
    QCOMPARE(scheduler->periodMs(7), std::nullopt);
}

void LineSchedulerBoundsTest::shouldAskEachOfManyDevices_data()
{
    QTest::addColumn<bool>("periodicDevices");

    QTest::newRow("in turn") << false;
    QTest::newRow("each every minute") << true;
}

void LineSchedulerBoundsTest::shouldAskEachOfManyDevices()
{
    QFETCH(bool, periodicDevices);

    // A thousand devices answering in 50 ms: a minute holds one request of each.
    constexpr int kCount = 1000;
    LineSchedule schedule;
    for (int i = 0; i < kCount; ++i) {
        const QString name = QStringLiteral("D%1").arg(i);
        schedule.devices << (periodicDevices ? periodic(name, 60'000, (i * 7919) % 60'000) : inTurn(name));
    }
    Result<LineScheduler> scheduler = LineScheduler::create(schedule, 0);
    QVERIFY(scheduler.ok());
    const LineRun run = runLine(*scheduler, repliesAfter(50), 0, 3'600'000, 3 * kCount);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.requests.size(), 3 * kCount);
    for (int round = 0; round < 3; ++round) {
        QList<int> counts(kCount, 0);
        for (int i = round * kCount; i < (round + 1) * kCount; ++i)
            ++counts[run.requests.at(i).device];
        QCOMPARE(counts.count(1), kCount);
    }
    if (periodicDevices) {
        // Each at its own phase, a minute apart.
        for (int device = 0; device < kCount; ++device) {
            const QList<qint64> times = run.timesOf(device);
            QCOMPARE(times.size(), 3);
            QCOMPARE(times.at(1) - times.at(0), 60'000);
            QCOMPARE(times.at(2) - times.at(1), 60'000);
        }
    } else {
        for (int i = 0; i < 3 * kCount; ++i)
            QCOMPARE(run.requests.at(i).device, i % kCount);
    }
}

void LineSchedulerBoundsTest::shouldWaitOnALineWithoutDevices()
{
    Result<LineScheduler> scheduler = LineScheduler::create(LineSchedule{}, 0);
    QVERIFY(scheduler.ok());
    QCOMPARE(scheduler->next(5000),
             (PollDecision{PollDecision::Kind::Wait, -1, 5000 + LineScheduler::kIdleMs}));
}

void LineSchedulerBoundsTest::shouldOutliveAClockThatJumps_data()
{
    QTest::addColumn<LineSchedule>("schedule");
    QTest::addColumn<LineModel>("model");
    QTest::addColumn<qint64>("jumpToMs");
    QTest::addColumn<QStringList>("expected");

    constexpr qint64 kHour = 3'600'000;
    // Before the jump the line runs to 100 s.
    QTest::newRow("forward: each late device once, at its phase after")
        << line(0, {periodic(u"A"_qs, 1000), periodic(u"B"_qs, 1000, 500)}) << LineModel{} << 100'000 + kHour
        << QStringList{u"3700000 A"_qs, u"3700100 B"_qs, u"3700500 B"_qs, u"3701000 A"_qs, u"3701500 B"_qs};
    QTest::newRow("forward: the turn goes on")
        << line(0, {inTurn(u"A"_qs), inTurn(u"B"_qs), inTurn(u"C"_qs)}) << LineModel{} << 100'000 + kHour
        << QStringList{u"3700000 B"_qs, u"3700100 C"_qs, u"3700200 A"_qs};
    // Backwards the schedule moves with the clock: the last time told was the end of the last
    // request, so what was due that long after it is due as long after the jump.
    QTest::newRow("back: due as long after as before") << line(0, {periodic(u"A"_qs, 1000)}) << LineModel{}
                                                       << qint64(0) << QStringList{u"900 A"_qs, u"1900 A"_qs};
    QTest::newRow("back: the gap as before")
        << line(500, {inTurn(u"A"_qs)}) << LineModel{} << qint64(0) << QStringList{u"500 A"_qs, u"1100 A"_qs};
    QTest::newRow("back: a backed off device within its period")
        << line(0, {inTurn(u"A"_qs, 200)}) << deadOnes({u"A"_qs}) << qint64(0)
        << QStringList{u"59800 A"_qs, u"119800 A"_qs};
    QTest::newRow("back: the turn goes on")
        << line(0, {inTurn(u"A"_qs), inTurn(u"B"_qs), inTurn(u"C"_qs)}) << LineModel{} << qint64(5)
        << QStringList{u"5 B"_qs, u"105 C"_qs, u"205 A"_qs};
}

void LineSchedulerBoundsTest::shouldOutliveAClockThatJumps()
{
    QFETCH(LineSchedule, schedule);
    QFETCH(LineModel, model);
    QFETCH(qint64, jumpToMs);
    QFETCH(QStringList, expected);

    Result<LineScheduler> scheduler = LineScheduler::create(schedule, 0);
    QVERIFY(scheduler.ok());
    const LineRun before = runLine(*scheduler, model, 0, 100'000);
    QVERIFY2(before.error.isEmpty(), qPrintable(before.error));
    const LineRun after = runLine(*scheduler, model, jumpToMs, jumpToMs + 3'600'000, int(expected.size()));
    QVERIFY2(after.error.isEmpty(), qPrintable(after.error));
    QCOMPARE(after.trace(*scheduler), expected);
}

void LineSchedulerBoundsTest::shouldAwaitNoLongerThanATimeoutAfterTheClockWentBack()
{
    Result<LineScheduler> scheduler = LineScheduler::create(line(0, {inTurn(u"A"_qs, 800)}), 0);
    QVERIFY(scheduler.ok());
    QVERIFY(scheduler->requestSent(0, 3'600'000).ok());
    QCOMPARE(scheduler->next(1000), (PollDecision{PollDecision::Kind::AwaitReply, 0, 1800}));
}

QTEST_APPLESS_MAIN(LineSchedulerBoundsTest)
#include "tst_line_scheduler_bounds.moc"

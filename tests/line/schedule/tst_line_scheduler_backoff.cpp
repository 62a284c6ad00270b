#include "LineScheduler.h"
#include "SimulatedLine.h"

#include <QTest>

#include <algorithm>

using quorvane::DeviceHealth;
using quorvane::LineSchedule;
using quorvane::LineScheduler;
using quorvane::PollOutcome;

namespace {

constexpr qint64 kHourMs = 3'600'000;

// What the scheduler's comment promises a dead device costs in an hour: the misses before it is
// backed off, one request per doubled period until the cap, then one per capped period.
int deadRequestsPerHourBound(qint64 ownPeriodMs)
{
    int doublings = 0;
    for (qint64 period = ownPeriodMs; period < LineScheduler::kBackOffCapMs; period *= 2)
        ++doublings;
    return LineScheduler::kMissesBeforeBackOff + doublings + int(kHourMs / LineScheduler::kBackOffCapMs) + 1;
}

QList<qint64> times(std::initializer_list<qint64> values)
{
    return QList<qint64>(values);
}

} // namespace

Q_DECLARE_METATYPE(QList<PollOutcome>)
Q_DECLARE_METATYPE(quorvane::DeviceHealth)
Q_DECLARE_METATYPE(std::optional<qint64>)

// A device that stops answering is asked less and less often, up to the cap, and is back at its
// own rate at its first good reply; the others keep their rate.
class LineSchedulerBackOffTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldAskADeadDeviceLessOftenUpToTheCap_data();
    void shouldAskADeadDeviceLessOftenUpToTheCap();
    void shouldNeverAskABackedOffDeviceMoreOftenThanItsTurnCame_data();
    void shouldNeverAskABackedOffDeviceMoreOftenThanItsTurnCame();
    void shouldBringADeviceBackAtItsFirstGoodReply_data();
    void shouldBringADeviceBackAtItsFirstGoodReply();
    void shouldTellEachDevicesHealth_data();
    void shouldTellEachDevicesHealth();
    void shouldKeepTheOthersRateWithDeadDevicesOverAnHour_data();
    void shouldKeepTheOthersRateWithDeadDevicesOverAnHour();
};

void LineSchedulerBackOffTest::shouldAskADeadDeviceLessOftenUpToTheCap_data()
{
    QTest::addColumn<LineSchedule>("schedule");
    QTest::addColumn<QList<qint64>>("expected");

    QTest::newRow("periodic: doubling from its own period")
        << line(0, {periodic(u"A"_qs, 1000, 0, 200)})
        << times({0, 1000, 2000, 4000, 8000, 16000, 32000, 64000, 124000, 184000, 244000});
    QTest::newRow("in turn: doubling from a second")
        << line(0, {inTurn(u"A"_qs, 200)})
        << times({0, 200, 400, 2400, 6400, 14400, 30400, 62400, 122400, 182400});
    QTest::newRow("the gap does not shift the periods")
        << line(30, {periodic(u"A"_qs, 1000, 0, 200)}) << times({0, 1000, 2000, 4000, 8000, 16000});
    QTest::newRow("a period beyond the cap stays as it is")
        << line(0, {periodic(u"A"_qs, 90000, 0, 200)}) << times({0, 90000, 180000, 270000, 360000, 450000});
    QTest::newRow("a fixed walk keeps its period") << line(0, {fixedPeriodic(u"A"_qs, 1000, 200)})
                                                   << times({0, 1000, 2000, 3000, 4000, 5000, 6000, 7000});
}

void LineSchedulerBackOffTest::shouldAskADeadDeviceLessOftenUpToTheCap()
{
    QFETCH(LineSchedule, schedule);
    QFETCH(QList<qint64>, expected);

    Result<LineScheduler> scheduler = LineScheduler::create(schedule, 0);
    QVERIFY2(scheduler.ok(), qPrintable(scheduler.error()));
    const LineRun run = runLine(*scheduler, deadOnes({u"A"_qs}), 0, kHourMs, int(expected.size()));
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.timesOf(0), expected);
}

void LineSchedulerBackOffTest::shouldNeverAskABackedOffDeviceMoreOftenThanItsTurnCame_data()
{
    QTest::addColumn<int>("devices");
    QTest::addColumn<qint64>("replyAfterMs");
    QTest::addColumn<qint64>("timeoutMs");

    // A round of 19 replies and one timeout: 2.1 s, so a back-off from a second would speed A up.
    QTest::newRow("twenty in turn, a round of 2.1 s") << 20 << qint64(100) << qint64(200);
    // 32 meters at 1200 baud, about 470 ms each: a round of about 15 s.
    QTest::newRow("thirty-two meters at 1200 baud") << 32 << qint64(470) << qint64(1000);
    // A round shorter than a second: the back-off starts from the second.
    QTest::newRow("three in turn, a round of 0.4 s") << 3 << qint64(100) << qint64(200);
}

void LineSchedulerBackOffTest::shouldNeverAskABackedOffDeviceMoreOftenThanItsTurnCame()
{
    QFETCH(int, devices);
    QFETCH(qint64, replyAfterMs);
    QFETCH(qint64, timeoutMs);

    LineSchedule schedule = line(20, {});
    for (int i = 0; i < devices; ++i)
        schedule.devices << inTurn(i == 0 ? u"A"_qs : QStringLiteral("D%1").arg(i), timeoutMs);
    Result<LineScheduler> scheduler = LineScheduler::create(schedule, 0);
    QVERIFY2(scheduler.ok(), qPrintable(scheduler.error()));
    const LineRun run = runLine(
        *scheduler, deadOnes({u"A"_qs}, std::numeric_limits<qint64>::max(), replyAfterMs), 0, kHourMs / 4);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));

    const QList<qint64> asked = run.timesOf(0);
    QVERIFY(asked.size() > LineScheduler::kMissesBeforeBackOff + 2);
    // The turn before the one that backed it off: how often the line's round brought A round.
    const qint64 turn =
        asked.at(LineScheduler::kMissesBeforeBackOff - 1) - asked.at(LineScheduler::kMissesBeforeBackOff - 2);
    const qint64 least =
        std::min(LineScheduler::kBackOffCapMs, 2 * std::max(turn, LineScheduler::kFreeBackOffBaseMs));
    for (qsizetype i = LineScheduler::kMissesBeforeBackOff; i < asked.size(); ++i)
        QVERIFY2(
            asked.at(i) - asked.at(i - 1) >= least,
            qPrintable(QStringLiteral("backed off, A asked %1 ms after its request before, its turn had come "
                                      "every %2 ms")
                           .arg(asked.at(i) - asked.at(i - 1))
                           .arg(turn)));
    QCOMPARE(scheduler->health(0), DeviceHealth::BackedOff);
}

void LineSchedulerBackOffTest::shouldBringADeviceBackAtItsFirstGoodReply_data()
{
    QTest::addColumn<LineSchedule>("schedule");
    QTest::addColumn<qint64>("deadUntilMs");
    QTest::addColumn<QList<qint64>>("expected");

    QTest::newRow("periodic: its own period at once")
        << line(0, {periodic(u"A"_qs, 1000, 0, 200)}) << qint64(20000)
        << times({0, 1000, 2000, 4000, 8000, 16000, 32000, 33000, 34000, 35000});
    QTest::newRow("periodic: from the cap")
        << line(0, {periodic(u"A"_qs, 1000, 0, 200)}) << qint64(130000)
        << times({0, 1000, 2000, 4000, 8000, 16000, 32000, 64000, 124000, 184000, 185000, 186000});
    QTest::newRow("in turn: back in the turn at once") << line(0, {inTurn(u"A"_qs, 200)}) << qint64(5000)
                                                       << times({0, 200, 400, 2400, 6400, 6500, 6600, 6700});
    QTest::newRow("before the back-off: no change")
        << line(0, {periodic(u"A"_qs, 1000, 0, 200)}) << qint64(1500) << times({0, 1000, 2000, 3000, 4000});
}

void LineSchedulerBackOffTest::shouldBringADeviceBackAtItsFirstGoodReply()
{
    QFETCH(LineSchedule, schedule);
    QFETCH(qint64, deadUntilMs);
    QFETCH(QList<qint64>, expected);

    Result<LineScheduler> scheduler = LineScheduler::create(schedule, 0);
    QVERIFY2(scheduler.ok(), qPrintable(scheduler.error()));
    const LineModel model = deadOnes({u"A"_qs}, deadUntilMs);
    const LineRun run = runLine(*scheduler, model, 0, kHourMs, int(expected.size()));
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.timesOf(0), expected);
}

void LineSchedulerBackOffTest::shouldTellEachDevicesHealth_data()
{
    QTest::addColumn<bool>("backsOff");
    QTest::addColumn<QList<PollOutcome>>("outcomes");
    QTest::addColumn<DeviceHealth>("health");
    QTest::addColumn<int>("misses");
    QTest::addColumn<std::optional<qint64>>("periodMs");

    using O = PollOutcome;
    const std::optional<qint64> own = 5000;
    QTest::newRow("not asked yet") << true << QList<O>{} << DeviceHealth::Unknown << 0 << own;
    QTest::newRow("never sent") << true << QList<O>{O::NotSent, O::NotSent} << DeviceHealth::Unknown << 0
                                << own;
    QTest::newRow("answering") << true << QList<O>{O::Reply} << DeviceHealth::Answering << 0 << own;
    QTest::newRow("one miss") << true << QList<O>{O::Reply, O::NoReply} << DeviceHealth::NotAnswering << 1
                              << own;
    QTest::newRow("a lost turn is no miss")
        << true << QList<O>{O::NoReply, O::NotSent, O::NoReply} << DeviceHealth::NotAnswering << 2 << own;
    QTest::newRow("backed off at the third miss")
        << true << QList<O>{O::NoReply, O::NoReply, O::NoReply} << DeviceHealth::BackedOff << 3
        << std::optional<qint64>(10000);
    QTest::newRow("doubled at the fourth") << true << QList<O>{O::NoReply, O::NoReply, O::NoReply, O::NoReply}
                                           << DeviceHealth::BackedOff << 4 << std::optional<qint64>(20000);
    QTest::newRow("capped") << true << QList<O>(12, O::NoReply) << DeviceHealth::BackedOff << 12
                            << std::optional<qint64>(LineScheduler::kBackOffCapMs);
    QTest::newRow("a reply between misses starts the count again")
        << true << QList<O>{O::NoReply, O::NoReply, O::Reply, O::NoReply, O::NoReply}
        << DeviceHealth::NotAnswering << 2 << own;
    QTest::newRow("back at the first good reply")
        << true << QList<O>{O::NoReply, O::NoReply, O::NoReply, O::NoReply, O::Reply}
        << DeviceHealth::Answering << 0 << own;
    QTest::newRow("a fixed walk never backs off")
        << false << QList<O>(8, O::NoReply) << DeviceHealth::NotAnswering << 8 << own;
}

void LineSchedulerBackOffTest::shouldTellEachDevicesHealth()
{
    QFETCH(bool, backsOff);
    QFETCH(QList<PollOutcome>, outcomes);
    QFETCH(DeviceHealth, health);
    QFETCH(int, misses);
    QFETCH(std::optional<qint64>, periodMs);

    const LineSchedule schedule =
        line(0, {backsOff ? periodic(u"A"_qs, 5000, 0, 100) : fixedPeriodic(u"A"_qs, 5000, 100)});
    Result<LineScheduler> scheduler = LineScheduler::create(schedule, 0);
    QVERIFY2(scheduler.ok(), qPrintable(scheduler.error()));
    qint64 now = 0;
    for (const PollOutcome outcome : std::as_const(outcomes)) {
        now += 100'000;
        QVERIFY(scheduler->requestSent(0, now).ok());
        QVERIFY(scheduler->requestEnded(outcome, now + 50).ok());
    }
    QCOMPARE(scheduler->health(0), health);
    QCOMPARE(scheduler->missesInRow(0), misses);
    QCOMPARE(scheduler->periodMs(0), periodMs);
}

void LineSchedulerBackOffTest::shouldKeepTheOthersRateWithDeadDevicesOverAnHour_data()
{
    QTest::addColumn<std::optional<qint64>>("everyMs");

    // 32 meters at 1200 baud: request and reply about 350 ms on the line, 100 ms in the meter.
    QTest::newRow("as often as the line allows") << std::optional<qint64>();
    // The line is nearly full: at full rate, four dead meters' timeouts would not fit.
    QTest::newRow("every 16 s") << std::optional<qint64>(16000);
}

void LineSchedulerBackOffTest::shouldKeepTheOthersRateWithDeadDevicesOverAnHour()
{
    QFETCH(std::optional<qint64>, everyMs);

    constexpr int kMeters = 32;
    constexpr qint64 kPollMs = 450;
    constexpr qint64 kTimeoutMs = 1000;
    constexpr qint64 kGapMs = 20;
    LineSchedule schedule = line(kGapMs, {});
    QSet<QString> dead;
    for (int i = 0; i < kMeters; ++i) {
        const QString name = QStringLiteral("M%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        schedule.devices << (everyMs ? periodic(name, *everyMs, i * 500, kTimeoutMs)
                                     : inTurn(name, kTimeoutMs));
        if (i % 8 == 4)
            dead.insert(name);
    }
    QCOMPARE(dead.size(), 4);

    // The same line without the dead meters: what the others would get if the dead cost nothing.
    LineSchedule withoutDead = line(kGapMs, {});
    for (const quorvane::ScheduledDevice &device : std::as_const(schedule.devices)) {
        if (!dead.contains(device.name))
            withoutDead.devices << device;
    }

    Result<LineScheduler> alive = LineScheduler::create(schedule, 0);
    Result<LineScheduler> withDead = LineScheduler::create(schedule, 0);
    Result<LineScheduler> deadRemoved = LineScheduler::create(withoutDead, 0);
    QVERIFY(alive.ok() && withDead.ok() && deadRemoved.ok());
    const LineRun allAlive = runLine(*alive, repliesAfter(kPollMs), 0, kHourMs);
    const LineRun someDead =
        runLine(*withDead, deadOnes(dead, std::numeric_limits<qint64>::max(), kPollMs), 0, kHourMs);
    const LineRun onlyAlive = runLine(*deadRemoved, repliesAfter(kPollMs), 0, kHourMs);
    QVERIFY2(allAlive.error.isEmpty(), qPrintable(allAlive.error));
    QVERIFY2(someDead.error.isEmpty(), qPrintable(someDead.error));
    QVERIFY2(onlyAlive.error.isEmpty(), qPrintable(onlyAlive.error));

    const int bound = deadRequestsPerHourBound(everyMs.value_or(LineScheduler::kFreeBackOffBaseMs));
    qint64 deadLineMs = 0;
    for (int device = 0; device < kMeters; ++device) {
        const QString &name = schedule.devices.at(device).name;
        const int rateAlive = allAlive.countOf(device);
        const int rate = someDead.countOf(device);
        if (dead.contains(name)) {
            QVERIFY2(rate <= bound, qPrintable(QStringLiteral("dead %1 asked %2 times in an hour, bound %3")
                                                   .arg(name)
                                                   .arg(rate)
                                                   .arg(bound)));
            deadLineMs += rate * (kTimeoutMs + kGapMs);
            QCOMPARE(withDead->health(device), DeviceHealth::BackedOff);
        } else {
            QVERIFY2(rate * 100 >= rateAlive * 95,
                     qPrintable(QStringLiteral("%1 asked %2 times in an hour, %3 with every meter alive")
                                    .arg(name)
                                    .arg(rate)
                                    .arg(rateAlive)));
            QCOMPARE(withDead->health(device), DeviceHealth::Answering);
        }
    }
    // Each dead meter held the line for a few per cent of the hour at most.
    QVERIFY2(deadLineMs * 100 <= qint64(dead.size()) * 2 * kHourMs,
             qPrintable(QStringLiteral("dead meters held the line %1 ms of an hour").arg(deadLineMs)));
    // What the others lost to the dead is no more than the line time the bound leaves the dead.
    const qint64 boundLineMs = qint64(dead.size()) * bound * (kTimeoutMs + kGapMs);
    qint64 others = 0;
    for (int device = 0; device < kMeters; ++device) {
        if (!dead.contains(schedule.devices.at(device).name))
            others += someDead.countOf(device);
    }
    const qint64 othersAlone = qint64(onlyAlive.requests.size());
    QVERIFY2(others * kHourMs >= othersAlone * (kHourMs - boundLineMs),
             qPrintable(QStringLiteral("the others asked %1 times beside the dead, %2 times without them")
                            .arg(others)
                            .arg(othersAlone)));
}

QTEST_APPLESS_MAIN(LineSchedulerBackOffTest)
#include "tst_line_scheduler_backoff.moc"

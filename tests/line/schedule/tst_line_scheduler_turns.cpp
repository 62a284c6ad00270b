#include "LineScheduler.h"
#include "SimulatedLine.h"

#include <QTest>

#include <algorithm>

using quorvane::LineSchedule;
using quorvane::LineScheduler;
using quorvane::PollDecision;
using quorvane::PollOutcome;

namespace {

struct Step
{
    enum Kind
    {
        Send,
        Reply,
        Miss,
        Unsent
    };
    Kind kind;
    int device; // Send only
    qint64 atMs;
};

PollDecision ask(int device, qint64 atMs)
{
    return {PollDecision::Kind::Ask, device, atMs};
}

PollDecision waitUntil(qint64 atMs)
{
    return {PollDecision::Kind::Wait, -1, atMs};
}

PollDecision awaitReply(int device, qint64 atMs)
{
    return {PollDecision::Kind::AwaitReply, device, atMs};
}

QString describe(const PollDecision &decision)
{
    const char *kinds[] = {"ask", "wait", "await"};
    return QStringLiteral("%1 %2 at %3")
        .arg(QLatin1String(kinds[int(decision.kind)]))
        .arg(decision.device)
        .arg(decision.atMs);
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(quorvane::PollDecision)

// Whom a line asks and when: due times, turns, the latest first, the quiet gap, one request at a
// time, and no device left out.
class LineSchedulerTurnsTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldDecideFromTheDevicesStateAndTheClock_data();
    void shouldDecideFromTheDevicesStateAndTheClock();
    void shouldAskInThisOrder_data();
    void shouldAskInThisOrder();
    void shouldLeaveNoDeviceWaitingLongOnAFullLine_data();
    void shouldLeaveNoDeviceWaitingLongOnAFullLine();
};

void LineSchedulerTurnsTest::shouldDecideFromTheDevicesStateAndTheClock_data()
{
    QTest::addColumn<LineSchedule>("schedule");
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<PollDecision>("expected");

    const LineSchedule late = line(0, {periodic(u"A"_qs, 1000, 300)});
    QTest::newRow("waits for the first due time") << late << QList<Step>{} << qint64(0) << waitUntil(300);
    QTest::newRow("asks when due") << late << QList<Step>{} << qint64(300) << ask(0, 300);
    QTest::newRow("asks a late one at once") << late << QList<Step>{} << qint64(750) << ask(0, 750);

    const LineSchedule one = line(50, {inTurn(u"A"_qs, 800)});
    QTest::newRow("awaits the reply until the timeout")
        << one << QList<Step>{{Step::Send, 0, 0}} << qint64(100) << awaitReply(0, 800);
    QTest::newRow("awaits a reply overdue until it is told")
        << one << QList<Step>{{Step::Send, 0, 0}} << qint64(900) << awaitReply(0, 800);
    QTest::newRow("quiet after a reply")
        << one << QList<Step>{{Step::Send, 0, 0}, {Step::Reply, -1, 100}} << qint64(120) << waitUntil(150);
    QTest::newRow("asks when the quiet after a reply is over")
        << one << QList<Step>{{Step::Send, 0, 0}, {Step::Reply, -1, 100}} << qint64(150) << ask(0, 150);
    QTest::newRow("quiet after a timeout")
        << one << QList<Step>{{Step::Send, 0, 0}, {Step::Miss, -1, 800}} << qint64(800) << waitUntil(850);
    QTest::newRow("a request not sent costs its timeout and the gap")
        << one << QList<Step>{{Step::Send, 0, 0}, {Step::Unsent, -1, 2}} << qint64(10) << waitUntil(850);

    const LineSchedule two = line(50, {periodic(u"A"_qs, 1000), periodic(u"B"_qs, 700, 200)});
    QTest::newRow("nothing due: waits for the earliest due")
        << two << QList<Step>{{Step::Send, 0, 0}, {Step::Reply, -1, 10}} << qint64(100) << waitUntil(200);
    QTest::newRow("a due one waits out the gap first")
        << two << QList<Step>{{Step::Send, 0, 0}, {Step::Reply, -1, 180}} << qint64(200) << waitUntil(230);
    QTest::newRow("a periodic device keeps its phase when asked late") << two
                                                                       << QList<Step>{{Step::Send, 1, 450},
                                                                                      {Step::Reply, -1, 500},
                                                                                      {Step::Send, 0, 550},
                                                                                      {Step::Reply, -1, 600}}
                                                                       << qint64(650) << waitUntil(900);

    const LineSchedule mixed = line(0, {periodic(u"T"_qs, 500), inTurn(u"F1"_qs), inTurn(u"F2"_qs)});
    QTest::newRow("a due device before the turn") << mixed << QList<Step>{} << qint64(0) << ask(0, 0);
    QTest::newRow("the turn when none is due")
        << mixed << QList<Step>{{Step::Send, 0, 0}, {Step::Reply, -1, 100}} << qint64(100) << ask(1, 100);
    QTest::newRow("the turn goes on") << mixed
                                      << QList<Step>{{Step::Send, 0, 0},
                                                     {Step::Reply, -1, 100},
                                                     {Step::Send, 1, 100},
                                                     {Step::Reply, -1, 200}}
                                      << qint64(200) << ask(2, 200);
    QTest::newRow("the turn goes round") << mixed
                                         << QList<Step>{{Step::Send, 2, 0},
                                                        {Step::Reply, -1, 100},
                                                        {Step::Send, 0, 100},
                                                        {Step::Reply, -1, 200}}
                                         << qint64(200) << ask(1, 200);
}

void LineSchedulerTurnsTest::shouldDecideFromTheDevicesStateAndTheClock()
{
    QFETCH(LineSchedule, schedule);
    QFETCH(QList<Step>, steps);
    QFETCH(qint64, nowMs);
    QFETCH(PollDecision, expected);

    Result<LineScheduler> scheduler = LineScheduler::create(schedule, 0);
    QVERIFY2(scheduler.ok(), qPrintable(scheduler.error()));
    for (const Step &step : std::as_const(steps)) {
        const Status done = step.kind == Step::Send
                                ? scheduler->requestSent(step.device, step.atMs)
                                : scheduler->requestEnded(step.kind == Step::Reply  ? PollOutcome::Reply
                                                          : step.kind == Step::Miss ? PollOutcome::NoReply
                                                                                    : PollOutcome::NotSent,
                                                          step.atMs);
        QVERIFY2(done.ok(), qPrintable(done.error()));
    }
    QCOMPARE(describe(scheduler->next(nowMs)), describe(expected));
}

void LineSchedulerTurnsTest::shouldAskInThisOrder_data()
{
    QTest::addColumn<LineSchedule>("schedule");
    QTest::addColumn<LineModel>("model");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("periodic devices at their due times")
        << line(0, {periodic(u"A"_qs, 1000), periodic(u"B"_qs, 1500)}) << LineModel{}
        << QStringList{u"0 A"_qs,    u"100 B"_qs,  u"1000 A"_qs, u"1500 B"_qs,
                       u"2000 A"_qs, u"3000 A"_qs, u"3100 B"_qs, u"4000 A"_qs};
    QTest::newRow("a first request after the start")
        << line(0, {periodic(u"A"_qs, 1000, 300), periodic(u"B"_qs, 1000)}) << LineModel{}
        << QStringList{u"0 B"_qs, u"300 A"_qs, u"1000 B"_qs, u"1300 A"_qs};
    QTest::newRow("devices without an interval in turn")
        << line(20, {inTurn(u"A"_qs), inTurn(u"B"_qs), inTurn(u"C"_qs)}) << LineModel{}
        << QStringList{u"0 A"_qs, u"120 B"_qs, u"240 C"_qs, u"360 A"_qs, u"480 B"_qs};
    QTest::newRow("the turn between due devices")
        << line(0, {periodic(u"T"_qs, 500), inTurn(u"F1"_qs), inTurn(u"F2"_qs)}) << LineModel{}
        << QStringList{u"0 T"_qs,    u"100 F1"_qs, u"200 F2"_qs, u"300 F1"_qs,
                       u"400 F2"_qs, u"500 T"_qs,  u"600 F1"_qs};
    QTest::newRow("the latest first on a full line")
        << line(0, {periodic(u"A"_qs, 1000), periodic(u"B"_qs, 1000, 200), periodic(u"C"_qs, 1000, 100)})
        << repliesAfter(400) << QStringList{u"0 A"_qs,    u"400 C"_qs,  u"800 B"_qs, u"1200 A"_qs,
                                            u"1600 C"_qs, u"2000 B"_qs, u"2400 A"_qs};
    QTest::newRow("the gap after a reply") << line(50, {inTurn(u"A"_qs), inTurn(u"B"_qs)}) << LineModel{}
                                           << QStringList{u"0 A"_qs, u"150 B"_qs, u"300 A"_qs};
    QTest::newRow("the gap after a timeout")
        << line(50, {inTurn(u"A"_qs, 300), inTurn(u"B"_qs)}) << deadOnes({u"A"_qs})
        << QStringList{u"0 A"_qs, u"350 B"_qs, u"500 A"_qs, u"850 B"_qs, u"1000 A"_qs, u"1350 B"_qs};
    QTest::newRow("a reply slower than its timeout is a timeout")
        << line(0, {inTurn(u"A"_qs, 300), inTurn(u"B"_qs)}) << slowOne(u"A"_qs, 301)
        << QStringList{u"0 A"_qs, u"300 B"_qs, u"400 A"_qs, u"700 B"_qs};
    QTest::newRow("one request on the line at a time")
        << line(0, {periodic(u"A"_qs, 1000), inTurn(u"B"_qs, 1500)}) << deadOnes({u"B"_qs})
        << QStringList{u"0 A"_qs, u"100 B"_qs, u"1600 A"_qs, u"1700 B"_qs, u"3200 A"_qs};
}

void LineSchedulerTurnsTest::shouldAskInThisOrder()
{
    QFETCH(LineSchedule, schedule);
    QFETCH(LineModel, model);
    QFETCH(QStringList, expected);

    Result<LineScheduler> scheduler = LineScheduler::create(schedule, 0);
    QVERIFY2(scheduler.ok(), qPrintable(scheduler.error()));
    const LineRun run = runLine(*scheduler, model, 0, 3'600'000, int(expected.size()));
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));
    QCOMPARE(run.trace(*scheduler), expected);
}

void LineSchedulerTurnsTest::shouldLeaveNoDeviceWaitingLongOnAFullLine_data()
{
    QTest::addColumn<int>("periodicCount");
    QTest::addColumn<qint64>("everyMs");
    QTest::addColumn<int>("inTurnCount");

    QTest::newRow("four times more asked than the line carries") << 10 << qint64(1000) << 1;
    QTest::newRow("periodic devices only, overloaded") << 20 << qint64(2000) << 0;
    QTest::newRow("many in turn beside a full line") << 12 << qint64(1000) << 5;
}

void LineSchedulerTurnsTest::shouldLeaveNoDeviceWaitingLongOnAFullLine()
{
    QFETCH(int, periodicCount);
    QFETCH(qint64, everyMs);
    QFETCH(int, inTurnCount);

    constexpr qint64 kRequestMs = 400;
    LineSchedule schedule;
    for (int i = 0; i < periodicCount; ++i)
        schedule.devices << periodic(QStringLiteral("P%1").arg(i), everyMs, i * 37 % everyMs);
    for (int i = 0; i < inTurnCount; ++i)
        schedule.devices << inTurn(QStringLiteral("F%1").arg(i));
    Result<LineScheduler> scheduler = LineScheduler::create(schedule, 0);
    QVERIFY2(scheduler.ok(), qPrintable(scheduler.error()));
    constexpr qint64 kRunMs = 1'800'000;
    const LineRun run = runLine(*scheduler, repliesAfter(kRequestMs), 0, kRunMs);
    QVERIFY2(run.error.isEmpty(), qPrintable(run.error));

    // A periodic device waits at most for its period and one request of every other periodic
    // device; the turn waits at most its longest wait and that same round, and goes round the
    // devices without a period.
    const qint64 round = qint64(periodicCount + 1) * kRequestMs;
    for (int device = 0; device < scheduler->deviceCount(); ++device) {
        const bool hasPeriod = device < periodicCount;
        const qint64 bound =
            hasPeriod ? everyMs + round : qint64(inTurnCount) * (LineScheduler::kFreeTurnMaxWaitMs + round);
        QList<qint64> times = run.timesOf(device);
        times.append(kRunMs);
        qint64 longest = times.first();
        for (qsizetype i = 1; i < times.size(); ++i)
            longest = std::max(longest, times.at(i) - times.at(i - 1));
        QVERIFY2(longest <= bound, qPrintable(QStringLiteral("%1 waited %2 ms, more than %3 ms")
                                                  .arg(schedule.devices.at(device).name)
                                                  .arg(longest)
                                                  .arg(bound)));
    }
}

QTEST_APPLESS_MAIN(LineSchedulerTurnsTest)
#include "tst_line_scheduler_turns.moc"

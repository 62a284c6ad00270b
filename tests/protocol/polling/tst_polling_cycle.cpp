#include "PollingCycle.h"

#include <QTest>

using quorvane::PollingCycle;
using Request = PollingCycle::Request;

Q_DECLARE_METATYPE(PollingCycle::Request)

// The counters of automatic mode, driven tick by tick without a timer.
class PollingCycleTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldWalkOneTwoThreeZeroSendingAtTwoAndZero_data();
    void shouldWalkOneTwoThreeZeroSendingAtTwoAndZero();
    void shouldStartWithBothCountersAtZero();
    void shouldGoOnWithTheMeterRequestAfterAPauseAtThree();
    void shouldHoldTenThenWrapToZeroThenOne_data();
    void shouldHoldTenThenWrapToZeroThenOne();
    void shouldWarnOnlyWhileTheWatchdogHoldsTen();
    void shouldKeepBothCountersIndependent();
};

void PollingCycleTest::shouldWalkOneTwoThreeZeroSendingAtTwoAndZero_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("count");
    QTest::addColumn<Request>("sent");
    QTest::newRow("tick 1") << 1 << 1 << Request::None;
    QTest::newRow("tick 2") << 2 << 2 << Request::Temperature;
    QTest::newRow("tick 3") << 3 << 3 << Request::None;
    QTest::newRow("tick 4") << 4 << 0 << Request::Meter;
    QTest::newRow("tick 5") << 5 << 1 << Request::None;
    QTest::newRow("tick 6") << 6 << 2 << Request::Temperature;
    QTest::newRow("tick 8") << 8 << 0 << Request::Meter;
    QTest::newRow("tick 401") << 401 << 1 << Request::None;
}

void PollingCycleTest::shouldWalkOneTwoThreeZeroSendingAtTwoAndZero()
{
    QFETCH(int, ticks);
    QFETCH(int, count);
    QFETCH(Request, sent);
    PollingCycle cycle;
    Request last = Request::None;
    for (int i = 0; i < ticks; ++i)
        last = cycle.tick();
    QCOMPARE(cycle.triggerCount(), count);
    QCOMPARE(last, sent);
}

void PollingCycleTest::shouldStartWithBothCountersAtZero()
{
    const PollingCycle cycle;
    QCOMPARE(cycle.triggerCount(), 0);
    QCOMPARE(cycle.watchdogCount(), 0);
    QVERIFY(!cycle.warnsOnNoData());
}

void PollingCycleTest::shouldGoOnWithTheMeterRequestAfterAPauseAtThree()
{
    PollingCycle cycle;
    cycle.tick();
    cycle.tick();
    cycle.tick();
    QCOMPARE(cycle.triggerCount(), 3);
    // Stopping automatic mode only stops the timer; the watchdog may run on meanwhile.
    cycle.watchdogTick();
    QCOMPARE(cycle.tick(), Request::Meter);
    QCOMPARE(cycle.triggerCount(), 0);
}

void PollingCycleTest::shouldHoldTenThenWrapToZeroThenOne_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("count");
    QTest::newRow("1 tick") << 1 << 1;
    QTest::newRow("9 ticks") << 9 << 9;
    QTest::newRow("10 ticks") << 10 << 10;
    QTest::newRow("11 ticks") << 11 << 0;
    QTest::newRow("12 ticks") << 12 << 1;
    QTest::newRow("21 ticks") << 21 << 10;
    QTest::newRow("22 ticks") << 22 << 0;
}

void PollingCycleTest::shouldHoldTenThenWrapToZeroThenOne()
{
    QFETCH(int, ticks);
    QFETCH(int, count);
    PollingCycle cycle;
    for (int i = 0; i < ticks; ++i)
        cycle.watchdogTick();
    QCOMPARE(cycle.watchdogCount(), count);
}

void PollingCycleTest::shouldWarnOnlyWhileTheWatchdogHoldsTen()
{
    PollingCycle cycle;
    QList<int> warnedAt;
    // Thirty seconds of a silent line: the warning falls into one second of every eleven.
    for (int second = 1; second <= 30; ++second) {
        cycle.watchdogTick();
        if (cycle.warnsOnNoData())
            warnedAt.append(second);
    }
    QCOMPARE(warnedAt, (QList<int>{10, 21}));
}

void PollingCycleTest::shouldKeepBothCountersIndependent()
{
    PollingCycle cycle;
    for (int i = 0; i < 10; ++i)
        cycle.watchdogTick();
    cycle.tick();
    cycle.tick();
    QCOMPARE(cycle.watchdogCount(), 10);
    QCOMPARE(cycle.triggerCount(), 2);
    QVERIFY(cycle.warnsOnNoData());
}

QTEST_GUILESS_MAIN(PollingCycleTest)
#include "tst_polling_cycle.moc"

#include "LogSchedule.h"

#include <QTest>

using quorvane::LogSchedule;

// The seconds of the logging tick as plain arithmetic on clock readings, without a timer.
class LogScheduleTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldAimJustAfterTheNextSecond_data();
    void shouldAimJustAfterTheNextSecond();
    void shouldGiveEachSecondOnceWhateverTheTickIsLate_data();
    void shouldGiveEachSecondOnceWhateverTheTickIsLate();
    void shouldLogOnlyTheCurrentSecondAfterAClockSetForward();
    void shouldStartAgainFromAClockSetBack();
    void shouldGiveNothingWhileStopped();
};

namespace {

// 2026-12-24 07:21:38 UTC, a whole second.
constexpr qint64 kSecond = 1798096898;
constexpr qint64 kMs = kSecond * 1000;

} // namespace

void LogScheduleTest::shouldAimJustAfterTheNextSecond_data()
{
    QTest::addColumn<int>("offsetMs");
    for (const int offset : {0, 1, 50, 499, 850, 920, 995, 999})
        QTest::addRow("started %d ms past a second", offset) << offset;
}

void LogScheduleTest::shouldAimJustAfterTheNextSecond()
{
    QFETCH(int, offsetMs);
    LogSchedule schedule;
    schedule.start(kMs + offsetMs);
    QVERIFY(schedule.running());
    QCOMPARE(schedule.nextSecond(), kSecond + 1);
    QCOMPARE(schedule.nextTickInMs(kMs + offsetMs), 1000 - offsetMs + LogSchedule::kAfterSecondBeginsMs);
    // A tick that fires a moment early gives nothing and is aimed at the rest of the wait.
    QVERIFY(schedule.due(kMs + 999).isEmpty());
    QCOMPARE(schedule.nextTickInMs(kMs + 999), 1 + LogSchedule::kAfterSecondBeginsMs);
    QCOMPARE(schedule.due(kMs + 1000 + LogSchedule::kAfterSecondBeginsMs), QList<qint64>{kSecond + 1});
    QCOMPARE(schedule.nextSecond(), kSecond + 2);
}

void LogScheduleTest::shouldGiveEachSecondOnceWhateverTheTickIsLate_data()
{
    // Ticks after a start at kMs + 300, each at its clock reading (ms past kMs), and the seconds
    // (past kSecond) each tick gives.
    QTest::addColumn<QList<qint64>>("ticksAt");
    QTest::addColumn<QList<QList<qint64>>>("seconds");
    QTest::newRow("on time") << QList<qint64>{1005, 2005, 3005} << QList<QList<qint64>>{{1}, {2}, {3}};
    QTest::newRow("late within the second")
        << QList<qint64>{1900, 2010, 3999} << QList<QList<qint64>>{{1}, {2}, {3}};
    QTest::newRow("a loop held 2.5 s")
        << QList<qint64>{1005, 4505, 5005} << QList<QList<qint64>>{{1}, {2, 3, 4}, {5}};
    QTest::newRow("twice in one second")
        << QList<qint64>{1005, 1700, 2005} << QList<QList<qint64>>{{1}, {}, {2}};
    QTest::newRow("first tick late") << QList<qint64>{3100, 4005} << QList<QList<qint64>>{{1, 2, 3}, {4}};
    QTest::newRow("late by a minute less a second")
        << QList<qint64>{1005, 61005} << QList<QList<qint64>>{{1}, [] {
                                                                  QList<qint64> all;
                                                                  for (qint64 s = 2; s <= 61; ++s)
                                                                      all << s;
                                                                  return all;
                                                              }()};
}

void LogScheduleTest::shouldGiveEachSecondOnceWhateverTheTickIsLate()
{
    QFETCH(QList<qint64>, ticksAt);
    QFETCH(QList<QList<qint64>>, seconds);
    LogSchedule schedule;
    schedule.start(kMs + 300);
    for (qsizetype i = 0; i < ticksAt.size(); ++i) {
        QList<qint64> expected;
        for (const qint64 s : seconds[i])
            expected << kSecond + s;
        QCOMPARE(schedule.due(kMs + ticksAt[i]), expected);
        // The next tick is aimed just after the second that follows the clock's.
        const qint64 next = (ticksAt[i] / 1000 + 1) * 1000 + LogSchedule::kAfterSecondBeginsMs;
        QCOMPARE(schedule.nextTickInMs(kMs + ticksAt[i]), next - ticksAt[i]);
    }
}

void LogScheduleTest::shouldLogOnlyTheCurrentSecondAfterAClockSetForward()
{
    LogSchedule schedule;
    schedule.start(kMs + 300);
    QCOMPARE(schedule.due(kMs + 1005), QList<qint64>{kSecond + 1});
    // An hour later: not an hour of rows of the same readings.
    QCOMPARE(schedule.due(kMs + 3600 * 1000 + 5), QList<qint64>{kSecond + 3600});
    QCOMPARE(schedule.due(kMs + 3601 * 1000 + 5), QList<qint64>{kSecond + 3601});
}

void LogScheduleTest::shouldStartAgainFromAClockSetBack()
{
    LogSchedule schedule;
    schedule.start(kMs + 300);
    QCOMPARE(schedule.due(kMs + 1005), QList<qint64>{kSecond + 1});
    QVERIFY(schedule.due(kMs - 60 * 1000 + 400).isEmpty());
    QCOMPARE(schedule.nextSecond(), kSecond - 59);
    QCOMPARE(schedule.nextTickInMs(kMs - 60 * 1000 + 400), 600 + LogSchedule::kAfterSecondBeginsMs);
    QCOMPARE(schedule.due(kMs - 59 * 1000 + 5), QList<qint64>{kSecond - 59});
}

void LogScheduleTest::shouldGiveNothingWhileStopped()
{
    LogSchedule schedule;
    QVERIFY(!schedule.running());
    QVERIFY(schedule.due(kMs).isEmpty());
    schedule.start(kMs);
    schedule.stop();
    QVERIFY(!schedule.running());
    QVERIFY(schedule.due(kMs + 5000).isEmpty());
    // Started again, it begins at the next second, not where it stopped.
    schedule.start(kMs + 7400);
    QCOMPARE(schedule.due(kMs + 8005), QList<qint64>{kSecond + 8});
}

QTEST_GUILESS_MAIN(LogScheduleTest)
#include "tst_log_schedule.moc"

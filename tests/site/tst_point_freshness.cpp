// A point's freshness from the clock and the outcomes of its device's polls: each row is a device's
// period, when its last good reply came (or none), and when the point is looked at.
#include "PointFreshness.h"

#include <QTest>

using namespace quorvane;

Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {
constexpr qint64 kNow = 1'767'225'600'000; // 2026-01-01 00:00:00 UTC
} // namespace

class TestPointFreshness : public QObject
{
    Q_OBJECT

private slots:
    void shouldGiveEachPeriodThreeTimesItsLengthButNeverLessThanTenSeconds_data();
    void shouldGiveEachPeriodThreeTimesItsLengthButNeverLessThanTenSeconds();
    void shouldTellStaleFromTheLastReplyAndTheClock_data();
    void shouldTellStaleFromTheLastReplyAndTheClock();
};

void TestPointFreshness::shouldGiveEachPeriodThreeTimesItsLengthButNeverLessThanTenSeconds_data()
{
    QTest::addColumn<std::optional<qint64>>("everyMs");
    QTest::addColumn<qint64>("staleAfterMs");
    QTest::newRow("as often as the line allows") << std::optional<qint64>() << qint64(10000);
    QTest::newRow("every 500 ms") << std::optional<qint64>(500) << qint64(10000);
    QTest::newRow("every 3 s: 9 s is under the floor") << std::optional<qint64>(3000) << qint64(10000);
    QTest::newRow("every 3.334 s: just over it") << std::optional<qint64>(3334) << qint64(10002);
    QTest::newRow("every 10 s") << std::optional<qint64>(10000) << qint64(30000);
    QTest::newRow("every 2 min") << std::optional<qint64>(120000) << qint64(360000);
    QTest::newRow("a period of zero") << std::optional<qint64>(0) << qint64(10000);
    QTest::newRow("a period past any clock") << std::optional<qint64>(std::numeric_limits<qint64>::max() / 2)
                                             << std::numeric_limits<qint64>::max();
}

void TestPointFreshness::shouldGiveEachPeriodThreeTimesItsLengthButNeverLessThanTenSeconds()
{
    QFETCH(std::optional<qint64>, everyMs);
    QFETCH(qint64, staleAfterMs);
    QCOMPARE(quorvane::staleAfterMs(everyMs), staleAfterMs);
}

void TestPointFreshness::shouldTellStaleFromTheLastReplyAndTheClock_data()
{
    QTest::addColumn<std::optional<qint64>>("everyMs");
    QTest::addColumn<qint64>("lastAtMs");
    QTest::addColumn<qint64>("nowMs");
    QTest::addColumn<bool>("stale");
    QTest::addColumn<qint64>("ageMs");

    const std::optional<qint64> free;
    const std::optional<qint64> every10s(10000);
    QTest::newRow("never read") << free << qint64(0) << kNow << true << qint64(-1);
    QTest::newRow("never read, with a period") << every10s << qint64(0) << kNow << true << qint64(-1);
    QTest::newRow("read just now") << free << kNow << kNow << false << qint64(0);
    QTest::newRow("free device, 9.999 s ago") << free << kNow - 9999 << kNow << false << qint64(9999);
    QTest::newRow("free device, 10 s ago: not yet longer")
        << free << kNow - 10000 << kNow << false << qint64(10000);
    QTest::newRow("free device, 10.001 s ago") << free << kNow - 10001 << kNow << true << qint64(10001);
    QTest::newRow("every 10 s, two polls missed")
        << every10s << kNow - 25000 << kNow << false << qint64(25000);
    QTest::newRow("every 10 s, three polls missed")
        << every10s << kNow - 30001 << kNow << true << qint64(30001);
    QTest::newRow("every 1 s, the floor holds")
        << std::optional<qint64>(1000) << kNow - 9000 << kNow << false << qint64(9000);
    QTest::newRow("every 1 s, past the floor")
        << std::optional<qint64>(1000) << kNow - 10500 << kNow << true << qint64(10500);
    QTest::newRow("clock set back an hour after the reply")
        << free << kNow << kNow - 3'600'000 << false << qint64(0);
    QTest::newRow("clock set back a second") << every10s << kNow << kNow - 1000 << false << qint64(0);
    QTest::newRow("a day without a reply")
        << every10s << kNow - 86'400'000 << kNow << true << qint64(86'400'000);
}

void TestPointFreshness::shouldTellStaleFromTheLastReplyAndTheClock()
{
    QFETCH(std::optional<qint64>, everyMs);
    QFETCH(qint64, lastAtMs);
    QFETCH(qint64, nowMs);
    QFETCH(bool, stale);
    QFETCH(qint64, ageMs);
    const Freshness freshness = freshnessOf(lastAtMs, everyMs, nowMs);
    QCOMPARE(freshness.stale, stale);
    QCOMPARE(freshness.ageMs, ageMs);
}

QTEST_GUILESS_MAIN(TestPointFreshness)
#include "tst_point_freshness.moc"

// The site's feed of the outputs: every configured point in order with its device, fed by a real
// line poller over the simulated site on a pseudo-terminal, and a silenced device's points going
// stale while the others stay current.
#include "SiteFeed.h"
#include "SitePolling.h"
#include "SiteSimulator.h"
#include "StationConfig.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

using namespace quorvane;

namespace {

const char kSite[] = R"(
[station]
name=pump-room

[smart_meter]
address=000000000001

[line.b]
port=/dev/ttyUSB1

[meter.M02]
line=b
address=000000000012
protocol=dlt645-1997
read=energy,voltage_b

[modbus.T1]
line=b
slave=5
every=1s
point.temperature=holding 53 int16 0.1 °C
point.count=holding 200 uint32 cdab

[modbus.T2]
line=b
slave=6
every=2s
point.voltage=input 0 int32 abcd 0.001 V
)";

Site siteOf(const char *text)
{
    const auto config = parseStationConfig(QStringLiteral("site.ini"), text);
    if (!config)
        qFatal("%s", qPrintable(config.error()));
    return config->site;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

class TestSiteFeed : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shouldListEveryConfiguredPointWithItsDevice();
    void shouldTellAPointOnlyWhenItsValueMovesOrItComesBackFromStale();
    void shouldShowASilencedDevicesPointsStaleWhileTheOthersStayCurrent();
};

void TestSiteFeed::initTestCase()
{
    qRegisterMetaType<QList<Reading>>();
}

void TestSiteFeed::shouldListEveryConfiguredPointWithItsDevice()
{
    LinePlan plan;
    plan.moduleSlave = 9;
    const SiteFeed feed(siteOf(kSite), plan);
    const SiteSnapshot snapshot = feed.snapshot(nowMs());
    QCOMPARE(snapshot.station, QStringLiteral("pump-room"));

    QStringList points;
    QStringList units;
    for (const SitePointState &point : snapshot.points) {
        points << point.point;
        units << point.unit;
        QVERIFY(!point.hasValue);
        QCOMPARE(point.freshness, (Freshness{true, -1}));
        QCOMPARE(snapshot.deviceOf(point).name, point.device);
        QCOMPARE(point.device + '.' + point.quantity, point.point);
    }
    QCOMPARE(points,
             (QStringList{"smart_meter.energy", "digital_meter.energy", "temperature_module.temperature",
                          "M02.energy", "M02.voltage_b", "T1.temperature", "T1.count", "T2.voltage"}));
    QCOMPARE(units, (QStringList{"kWh", "kWh", "°C", "kWh", "V", "°C", "", "V"}));

    QCOMPARE(snapshot.devices.size(), 6);
    const SiteDeviceState &module = snapshot.devices[2];
    QCOMPARE(module.protocol, QStringLiteral("Modbus RTU"));
    QCOMPARE(module.slave, std::optional<int>(9));
    QCOMPARE(module.line, QStringLiteral("line"));
    const SiteDeviceState &m02 = snapshot.devices[3];
    QCOMPARE(m02.name, QStringLiteral("M02"));
    QCOMPARE(m02.line, QStringLiteral("b"));
    QCOMPARE(m02.protocol, QStringLiteral("DL/T 645-1997"));
    QCOMPARE(m02.address, QStringLiteral("000000000012"));
    QCOMPARE(m02.everyMs, std::optional<qint64>());
    const SiteDeviceState &t2 = snapshot.devices[5];
    QCOMPARE(t2.slave, std::optional<int>(6));
    QCOMPARE(t2.everyMs, std::optional<qint64>(2000));
}

void TestSiteFeed::shouldTellAPointOnlyWhenItsValueMovesOrItComesBackFromStale()
{
    SiteFeed feed(siteOf(kSite));
    QSignalSpy told(&feed, &SiteFeed::pointChanged);
    const qint64 t0 = 1'767'225'600'000;
    feed.takeReadings({{"T1.temperature", t0, 21.5}, {"NOPE.energy", t0, 1}, {"T2.voltage", t0, 230}});
    QCOMPARE(told.size(), 2);
    feed.takeReadings({{"T1.temperature", t0 + 1000, 21.5}}); // same value, still fresh
    feed.takeReadings({{"T1.temperature", t0 + 500, 99}});    // older than the latest: no news
    QCOMPARE(told.size(), 2);
    feed.takeReadings({{"T1.temperature", t0 + 2000, 21.6}});
    QCOMPARE(told.size(), 3);
    QCOMPARE(told.last().at(0).toString(), QStringLiteral("T1.temperature"));
    QCOMPARE(told.last().at(1).toDouble(), 21.6);
    QCOMPARE(told.last().at(2).toLongLong(), t0 + 2000);
    // T1 is asked every second: 10 s of silence make it stale, so the same value is news again.
    feed.takeReadings({{"T1.temperature", t0 + 2000 + 10001, 21.6}});
    QCOMPARE(told.size(), 4);

    const SiteSnapshot snapshot = feed.snapshot(t0 + 12001 + 4000);
    const SitePointState *t1 = snapshot.point("T1.temperature");
    QVERIFY(t1);
    QVERIFY(t1->hasValue);
    QCOMPARE(t1->value, 21.6);
    QCOMPARE(t1->atMs, t0 + 12001);
    QCOMPARE(t1->freshness, (Freshness{false, 4000}));
    // T2, every 2 s, read once 16 s before: past its 10 s.
    QCOMPARE(snapshot.point("T2.voltage")->freshness, (Freshness{true, 16001}));
    QVERIFY(!snapshot.point("T1.count")->hasValue);
}

void TestSiteFeed::shouldShowASilencedDevicesPointsStaleWhileTheOthersStayCurrent()
{
    const Site site = siteOf(kSite);
    auto made = sim::SiteSimulator::create(site);
    QVERIFY2(made, qPrintable(made.error()));
    sim::SiteSimulator &simulator = **made;
    for (const QString &device : simulator.deviceNames())
        QVERIFY(simulator.setLatency(device, std::chrono::milliseconds(20)));
    QVERIFY(simulator.start().ok());

    SiteFeed feed(site);
    SitePolling polling;
    connect(&polling, &SitePolling::readingsTaken, &feed, &SiteFeed::takeReadings);
    connect(&polling, &SitePolling::deviceChanged, &feed, &SiteFeed::takeDevice);
    QVERIFY(polling.start(site, [&](const SiteLine &line) { return simulator.devicePath(line.name); }).ok());

    const QStringList linePoints{"M02.energy", "M02.voltage_b", "T1.temperature", "T1.count", "T2.voltage"};
    const auto allFresh = [&] {
        const SiteSnapshot snapshot = feed.snapshot(nowMs());
        for (const QString &name : linePoints) {
            if (snapshot.point(name)->freshness.stale)
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allFresh(), 120000);
    // Each value the feed holds is one the simulator sent for that point, at no earlier time.
    {
        const SiteSnapshot snapshot = feed.snapshot(nowMs());
        for (const QString &name : linePoints) {
            const SitePointState *point = snapshot.point(name);
            bool sent = false;
            for (const auto &one : simulator.sent(name))
                sent = sent || (one.value == point->value && one.startedMs <= point->atMs);
            QVERIFY2(sent, qPrintable(name));
        }
        QCOMPARE(snapshot.devices[5].health, DeviceHealth::Answering);
        QVERIFY(snapshot.devices[5].counts.replies > 0);
    }

    QVERIFY(simulator.setSilent(QStringLiteral("T2"), true));
    QTRY_VERIFY_WITH_TIMEOUT(feed.snapshot(nowMs()).point("T2.voltage")->freshness.stale, 120000);
    const SiteSnapshot snapshot = feed.snapshot(nowMs());
    const SitePointState &t2 = *snapshot.point("T2.voltage");
    QVERIFY(t2.hasValue); // its last value is kept, told as stale with its age
    QVERIFY(t2.freshness.ageMs > staleAfterMs(2000));
    QVERIFY(snapshot.devices[5].health != DeviceHealth::Answering);
    QVERIFY(snapshot.devices[5].counts.missing > 0);
    for (const QString name : {"M02.energy", "T1.temperature"})
        QVERIFY2(!snapshot.point(name)->freshness.stale, qPrintable(name));

    polling.stop();
    simulator.stop();
}

QTEST_GUILESS_MAIN(TestSiteFeed)
#include "tst_site_feed.moc"

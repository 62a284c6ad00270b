// The site's devices on the first line, asked by the Station between the requests of its walk
// over the simulated line that also holds the main window's three devices: the walk asks what it
// always asked at each of its ticks and every reply of it comes whole, the site's readings are
// the values the simulated devices sent, a silent site device backs off while the others go on,
// and the rows of table data still come once a second.
#include "PollingCycle.h"
#include "SiteDevices.h"
#include "SiteSimulator.h"
#include "Station.h"
#include "StationConfig.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <map>

using namespace quorvane;

namespace {

// Meters that share the line with others are read at their addresses: a broadcast read would be
// answered by every meter on it.
const char kSite[] = R"(
[smart_meter]
address=000000000011
protocol=dlt645-1997

[digital_meter]
address=000000000012
protocol=dlt645-2007

[line]
gap_ms=20

[meter.M01]
address=000000000021
protocol=dlt645-2007
read=energy,voltage_a
timeout_ms=600

[meter.M02]
address=000000000022
protocol=dlt645-1997
timeout_ms=600

[modbus.P1]
slave=9
baud=9600
timeout_ms=300
point.pressure=holding 10 uint16 0.01 bar
point.flow=input 4 float32 m3/h
)";

constexpr int kSilent = 1; // M02, the second device of the line in file order
const QStringList kSitePoints{"M01.energy", "M01.voltage_a", "M02.energy", "P1.pressure", "P1.flow"};

// What the walk sent at one tick of its timer: what the counter said, and which devices' request
// counters went up.
struct WalkTick
{
    PollingCycle::Request expected = PollingCycle::Request::None;
    bool moduleAsked = false;
    bool metersAsked = false;
};

} // namespace

class TestFirstLineShared : public QObject
{
    Q_OBJECT

private slots:
    void shouldAskTheSiteBetweenTheWalksRequests();
};

void TestFirstLineShared::shouldAskTheSiteBetweenTheWalksRequests()
{
    const auto config = parseStationConfig(QStringLiteral("site.ini"), kSite);
    QVERIFY2(config, qPrintable(config.error()));
    auto made = sim::SiteSimulator::create(config->site);
    QVERIFY2(made, qPrintable(made.error()));
    sim::SiteSimulator &simulator = **made;
    const LinePlan plan = linePlanOf(*config);
    QVERIFY(plan.smartMeter.address && plan.digitalMeter.address);
    sim::SiteLayout layout;
    layout.meters = {{plan.smartMeter.address->wireBytes(), sim::MeterProtocol::Dlt1997},
                     {plan.digitalMeter.address->wireBytes(), sim::MeterProtocol::Dlt2007}};
    simulator.firstLine().setSiteLayout(layout);
    for (const QString &device : {u"M01"_qs, u"M02"_qs, u"P1"_qs})
        QVERIFY(simulator.setLatency(device, std::chrono::milliseconds(30)));
    QVERIFY(simulator.start().ok());

    Station station;
    station.setLinePlan(plan);
    station.configurePort(simulator.devicePath(kFirstLineName));
    Result<std::vector<std::unique_ptr<LineDevice>>> devices = lineDevicesOf(config->site, kFirstLineName);
    QVERIFY2(devices, qPrintable(devices.error()));
    QCOMPARE(devices->size(), size_t(3));
    const SiteLine &line = config->site.lines.front();
    QCOMPARE(line.name, kFirstLineName);
    QVERIFY(station.shareLine(line.gapMs, line.echo, std::move(*devices)).ok());
    FirstLineSite *site = station.siteDevices();
    QVERIFY(site);

    qRegisterMetaType<QList<Reading>>();
    std::map<QString, QList<Reading>> readings;
    connect(site, &FirstLineSite::readingsTaken, this, [&](const QList<Reading> &taken) {
        for (const Reading &reading : taken)
            readings[reading.point].append(reading);
    });
    std::map<int, DeviceHealth> health;
    connect(site, &FirstLineSite::deviceChanged, this,
            [&](int device, DeviceHealth state, const PolledCounts &) { health[device] = state; });

    // Each tick of the walk, seen after the station's own handling of it.
    QList<WalkTick> ticks;
    PollingCycle walk;
    qint64 moduleRequests = 0;
    qint64 meterRequests = 0;
    connect(station.timer1(), &QTimer::timeout, this, [&] {
        const DeviceDiagnostics &diagnostics = station.diagnostics();
        const qint64 module = diagnostics.counters(PolledDevice::TemperatureModule).requestsSent;
        const qint64 meters = diagnostics.counters(PolledDevice::SmartMeter).requestsSent +
                              diagnostics.counters(PolledDevice::DigitalMeter).requestsSent;
        ticks.append({walk.tick(), module > moduleRequests, meters > meterRequests});
        moduleRequests = module;
        meterRequests = meters;
    });
    QList<QDateTime> rows;
    connect(&station, &Station::logRequested, this,
            [&](const QDateTime &second, const LatestReadings &) { rows.append(second); });

    const Status opened = station.openPort();
    QVERIFY2(opened.ok(), qPrintable(opened.error()));
    station.setAutomatic(true);

    const auto everyPointRead = [&](int count) {
        for (const QString &point : kSitePoints) {
            if (readings[point].size() < count)
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(everyPointRead(3), 120'000);

    // Silenced, M02 backs off; the others go on being read.
    QVERIFY(simulator.setSilent(u"M02"_qs, true));
    QTRY_VERIFY_WITH_TIMEOUT(health[kSilent] == DeviceHealth::BackedOff, 120'000);
    const qsizetype silencedAt = readings[u"M02.energy"_qs].size();
    const qsizetype ticksBackedOff = ticks.size();
    std::map<QString, qsizetype> before;
    for (const QString &point : kSitePoints)
        before[point] = readings[point].size();
    QTRY_VERIFY_WITH_TIMEOUT(readings[u"M01.energy"_qs].size() >= before[u"M01.energy"_qs] + 3 &&
                                 readings[u"P1.pressure"_qs].size() >= before[u"P1.pressure"_qs] + 3 &&
                                 ticks.size() >= ticksBackedOff + 16,
                             120'000);
    station.setAutomatic(false);
    const DeviceDiagnostics diagnostics = station.diagnostics();
    station.closePort();
    simulator.stop();
    QCOMPARE(readings[u"M02.energy"_qs].size(), silencedAt);
    QCOMPARE(health[0], DeviceHealth::Answering);
    QCOMPARE(health[2], DeviceHealth::Answering);

    // The walk asked at each tick what its counter says, before and after the back-off.
    QVERIFY(ticks.size() > 20);
    for (qsizetype i = 0; i < ticks.size(); ++i) {
        const WalkTick &tick = ticks.at(i);
        QVERIFY2(tick.moduleAsked == (tick.expected == PollingCycle::Request::Temperature) &&
                     tick.metersAsked == (tick.expected == PollingCycle::Request::Meter),
                 qPrintable(QStringLiteral("tick %1 of %2").arg(i).arg(ticks.size())));
    }
    // And every reply of its devices came whole: no site request ever met one of them. The last
    // request of each may still have been waiting when automatic mode ended.
    for (const PolledDevice device :
         {PolledDevice::TemperatureModule, PolledDevice::SmartMeter, PolledDevice::DigitalMeter}) {
        const DeviceCounters counters = diagnostics.counters(device);
        QVERIFY2(counters.badFrames == 0 && counters.errorReplies == 0 && counters.missingReplies == 0,
                 qPrintable(polledDeviceName(device)));
        QVERIFY2(counters.goodReplies >= counters.requestsSent - 1, qPrintable(polledDeviceName(device)));
    }
    qInfo() << "site requests given up for the walk:" << site->cutShort() << "in" << ticks.size() << "ticks;"
            << readings[u"M01.energy"_qs].size() << "polls of M01," << readings[u"P1.pressure"_qs].size()
            << "of P1";

    // Every site reading is a value its device sent, no earlier than it was sent.
    for (const QString &point : kSitePoints) {
        const QList<sim::SiteSimulator::Sent> sent = simulator.sent(point);
        for (const Reading &reading : readings[point]) {
            bool found = false;
            for (const auto &one : sent)
                found = found || (one.value == reading.value && one.startedMs <= reading.atMs);
            QVERIFY2(found,
                     qPrintable(QStringLiteral("%1 read %2 at %3, which the simulator never sent by then")
                                    .arg(point)
                                    .arg(reading.value, 0, 'g', 17)
                                    .arg(reading.atMs)));
        }
    }

    // One row of table data a second, each second once.
    QVERIFY(rows.size() > 10);
    for (qsizetype i = 1; i < rows.size(); ++i)
        QCOMPARE(rows.at(i - 1).secsTo(rows.at(i)), qint64(1));
}

QTEST_GUILESS_MAIN(TestFirstLineShared)
#include "tst_first_line_shared.moc"

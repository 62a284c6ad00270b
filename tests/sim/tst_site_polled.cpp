// The station's poller of a further line over the simulated site line: every reading it takes is
// a value the simulated device sent for that point, taken no earlier than it was sent, so the
// station's decoding of BCD layouts and sign bits in either DL/T 645 edition, and of registers,
// word orders and scales, is checked against the simulator's own encoding. The line's adapter
// echoes what it sends, as many do; a silenced device gives no readings while the others go on.
#include "SitePolling.h"
#include "SiteSimulator.h"
#include "StationConfig.h"

#include <QSignalSpy>
#include <QTest>

#include <map>

using namespace quorvane;

namespace {

const char kSite[] = R"(
[line.b]
port=/dev/ttyUSB1
echo=yes

[meter.M02]
line=b
address=000000000012
protocol=dlt645-1997
read=energy,voltage_b,current_b,power,power_factor

[meter.M05]
line=b
address=000000000015
protocol=dlt645-2007
read=energy,energy_t1,voltage_a,current_a,power,power_factor,frequency
di.demand=01010000 XX.XXXX kW

[modbus.T1]
line=b
slave=5
baud=9600
point.temperature=holding 53 int16 0.1 °C
point.count=holding 200 uint32 cdab
point.level=holding 202 uint16 0.01
point.flow=input 10 float32 0.5 m3/h

[modbus.T2]
line=b
slave=6
baud=19200
point.voltage=input 0 int32 abcd 0.001 V
)";

} // namespace

class TestSitePolled : public QObject
{
    Q_OBJECT

private slots:
    void shouldReadEveryPointAsTheSimulatorSentIt();
};

void TestSitePolled::shouldReadEveryPointAsTheSimulatorSentIt()
{
    const auto config = parseStationConfig(QStringLiteral("site.ini"), kSite);
    QVERIFY2(config, qPrintable(config.error()));
    auto made = sim::SiteSimulator::create(config->site);
    QVERIFY2(made, qPrintable(made.error()));
    sim::SiteSimulator &simulator = **made;
    for (const QString &device : simulator.deviceNames())
        QVERIFY(simulator.setLatency(device, std::chrono::milliseconds(20)));
    QVERIFY(simulator.start().ok());

    qRegisterMetaType<QList<Reading>>();
    SitePolling polling;
    std::map<QString, QList<Reading>> readings;
    connect(&polling, &SitePolling::readingsTaken, this, [&](const QList<Reading> &taken) {
        for (const Reading &reading : taken)
            readings[reading.point].append(reading);
    });
    QVERIFY(polling.start(config->site, [&](const SiteLine &line) { return simulator.devicePath(line.name); })
                .ok());

    const QStringList points = simulator.pointNames();
    QCOMPARE(points.size(), 18);
    const auto enough = [&](int count) {
        for (const QString &point : points) {
            if (int(readings[point].size()) < count)
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(enough(3), 150000);

    // Values held still where the sign bit and the negative side of the types count.
    simulator.setMoving(false);
    const std::map<QString, double> held{{"M05.current_a", -12.345},
                                         {"M05.power", -1.2345},
                                         {"M05.power_factor", -0.5},
                                         {"T1.temperature", -7.5},
                                         {"T2.voltage", -230.125}};
    for (const auto &[point, value] : held)
        QVERIFY(simulator.setValue(point, value));
    const auto seen = [&](const QString &point, double value) {
        const QList<Reading> &taken = readings[point];
        return !taken.isEmpty() && taken.last().value == value;
    };
    const auto allSeen = [&] {
        for (const auto &[point, value] : held) {
            if (!seen(point, value))
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allSeen(), 150000);

    // T2 silenced: its readings stop, T1's go on.
    QVERIFY(simulator.setSilent(QStringLiteral("T2"), true));
    QTRY_VERIFY_WITH_TIMEOUT(simulator.counters(QStringLiteral("T2"))->requestsDeclined >= 2, 150000);
    const qsizetype silencedAt = readings[QStringLiteral("T2.voltage")].size();
    const qsizetype t1At = readings[QStringLiteral("T1.temperature")].size();
    QTRY_VERIFY_WITH_TIMEOUT(readings[QStringLiteral("T1.temperature")].size() >= t1At + 3, 150000);
    polling.stop();
    simulator.stop();
    QCOMPARE(readings[QStringLiteral("T2.voltage")].size(), silencedAt);

    for (const QString &point : points) {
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
}

QTEST_GUILESS_MAIN(TestSitePolled)
#include "tst_site_polled.moc"

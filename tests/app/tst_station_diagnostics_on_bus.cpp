#include "BusSimulator.h"
#include "Station.h"

#include <QTest>

using quorvane::DeviceCounters;
using quorvane::PolledDevice;
using quorvane::Station;
using quorvane::sim::BusSimulator;
namespace sim = quorvane::sim;

Q_DECLARE_METATYPE(quorvane::sim::Device)

namespace {

// Each device is asked every 2 s; these bounds leave room for a slow machine under ASan.
constexpr int kFewCycles = 60000;

} // namespace

// The station's per-device counters in automatic mode against the simulated bus over a real
// pseudo-terminal, on the real timers.
class StationDiagnosticsOnBusTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void shouldCountMissingRepliesOfASilentModuleWhileTheMetersAnswer();
    void shouldCountACorruptedReplyAsABadFrameOfItsDevice_data();
    void shouldCountACorruptedReplyAsABadFrameOfItsDevice();

private:
    const DeviceCounters &counters(PolledDevice device) const
    {
        return m_station->diagnostics().counters(device);
    }
    void startAutomatic();

    BusSimulator *m_bus = nullptr;
    Station *m_station = nullptr;
};

void StationDiagnosticsOnBusTest::init()
{
    m_bus = new BusSimulator;
    m_bus->setMoving(false);
    const Status started = m_bus->start();
    QVERIFY2(started.ok(), qPrintable(started.error()));
    m_station = new Station;
}

void StationDiagnosticsOnBusTest::cleanup()
{
    delete m_station;
    m_station = nullptr;
    delete m_bus;
    m_bus = nullptr;
}

void StationDiagnosticsOnBusTest::startAutomatic()
{
    m_station->configurePort(m_bus->devicePath());
    const Status opened = m_station->openPort();
    QVERIFY2(opened.ok(), qPrintable(opened.error()));
    m_station->setAutomatic(true);
}

void StationDiagnosticsOnBusTest::shouldCountMissingRepliesOfASilentModuleWhileTheMetersAnswer()
{
    m_bus->setSilent(sim::Device::TemperatureModule, true);
    startAutomatic();

    QTRY_VERIFY_WITH_TIMEOUT(counters(PolledDevice::TemperatureModule).missingReplies >= 3, kFewCycles);
    QTRY_VERIFY_WITH_TIMEOUT(counters(PolledDevice::SmartMeter).goodReplies >= 3, kFewCycles);
    const DeviceCounters module = counters(PolledDevice::TemperatureModule);
    QCOMPARE(module.goodReplies, qint64(0));
    QVERIFY(!module.lastGoodReply.isValid());
    QVERIFY(module.requestsSent >= module.missingReplies);
    for (const PolledDevice meter : {PolledDevice::SmartMeter, PolledDevice::DigitalMeter}) {
        const DeviceCounters c = counters(meter);
        QVERIFY(c.goodReplies >= 3);
        QVERIFY(c.lastGoodReply.isValid());
        // A meter misses at most the slot still open when the counters were read.
        QVERIFY2(c.missingReplies <= 1, qPrintable(m_station->diagnostics().summaryLine()));
    }

    // Once the module answers again its good replies rise and its missing replies stop.
    m_bus->setSilent(sim::Device::TemperatureModule, false);
    QTRY_VERIFY_WITH_TIMEOUT(counters(PolledDevice::TemperatureModule).goodReplies >= 2, kFewCycles);
    const qint64 missing = counters(PolledDevice::TemperatureModule).missingReplies;
    const qint64 good = counters(PolledDevice::TemperatureModule).goodReplies;
    QTRY_VERIFY_WITH_TIMEOUT(counters(PolledDevice::TemperatureModule).goodReplies >= good + 2, kFewCycles);
    QCOMPARE(counters(PolledDevice::TemperatureModule).missingReplies, missing);
}

void StationDiagnosticsOnBusTest::shouldCountACorruptedReplyAsABadFrameOfItsDevice_data()
{
    QTest::addColumn<sim::Device>("corrupted");
    QTest::addColumn<PolledDevice>("device");

    QTest::newRow("smart meter") << sim::Device::SmartMeter << PolledDevice::SmartMeter;
    QTest::newRow("digital meter") << sim::Device::DigitalMeter << PolledDevice::DigitalMeter;
    QTest::newRow("temperature module") << sim::Device::TemperatureModule << PolledDevice::TemperatureModule;
}

void StationDiagnosticsOnBusTest::shouldCountACorruptedReplyAsABadFrameOfItsDevice()
{
    QFETCH(sim::Device, corrupted);
    QFETCH(PolledDevice, device);

    startAutomatic();
    QTRY_VERIFY_WITH_TIMEOUT(counters(device).goodReplies >= 1, kFewCycles);
    m_bus->corruptNextReply(corrupted);
    QTRY_COMPARE_WITH_TIMEOUT(counters(device).badFrames, qint64(1), kFewCycles);
    // The device's next reply is good again.
    const qint64 good = counters(device).goodReplies;
    QTRY_VERIFY_WITH_TIMEOUT(counters(device).goodReplies > good, kFewCycles);
    QCOMPARE(counters(device).badFrames, qint64(1));
    for (const PolledDevice other :
         {PolledDevice::SmartMeter, PolledDevice::DigitalMeter, PolledDevice::TemperatureModule}) {
        if (other != device)
            QCOMPARE(counters(other).badFrames, qint64(0));
    }
}

QTEST_GUILESS_MAIN(StationDiagnosticsOnBusTest)
#include "tst_station_diagnostics_on_bus.moc"

/*
 * Polls a simulated meter bus with a bare Station, without a window, and checks how the station
 * sorts the outcome of its requests into good, bad, error and missing replies per device. Each
 * test run, data rows included, gets its own bus and station from init(). A test arranges faults
 * on the bus, calls startAutomatic() and then waits in QTRY macros, which keep the event loop
 * running so that polling goes on. Counters move during such waits, so baselines are copied before
 * them.
 */
#include "BusDevices.h"
#include "BusSimulator.h"
#include "DeviceFrames.h"
#include "LinePlan.h"
#include "Station.h"

#include <QTest>
#include <QTimer>

#include <optional>

using quorvane::DeviceCounters;
using quorvane::kPolledDevices;
using quorvane::LinePlan;
using quorvane::MeterAddress;
using quorvane::PlannedMeter;
using quorvane::PolledDevice;
using quorvane::Station;
using quorvane::sim::BusSimulator;
namespace sim = quorvane::sim;

// These let the types travel through addColumn() and QFETCH(). The macro specialises a Qt template
// and has to stand outside any namespace.
Q_DECLARE_METATYPE(quorvane::sim::Device)
Q_DECLARE_METATYPE(std::optional<quorvane::sim::SiteLayout>)
Q_DECLARE_METATYPE(quorvane::LinePlan)

namespace {

// Each device is asked every 2 s; these bounds leave room for a slow machine under ASan.
constexpr int kFewCycles = 60000;

// Kept as text because the leading zeros belong to the twelve digits.
const char kSmartDigits[] = "000000000011";
const char kDigitalDigits[] = "112233445566";
constexpr int kSiteSlave = 7;

// Dereferences the parsed address unchecked, so pass only digits that fromDigits() accepts.
QByteArray wireAddress(const char *digits)
{
    return MeterAddress::fromDigits(QString::fromLatin1(digits))->wireBytes();
}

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
    void shouldEndEachRequestInExactlyOneKind_data();
    void shouldEndEachRequestInExactlyOneKind();

private:
    // Returns a reference to counters that change while the event loop runs. Copy the struct when
    // several fields must belong to the same moment.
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
    // The station goes first because it holds the bus's device open. The pointers are reset so
    // that, if the next init() fails before creating its station, cleanup() deletes null instead
    // of a stale object.
    delete m_station;
    m_station = nullptr;
    delete m_bus;
    m_bus = nullptr;
}

void StationDiagnosticsOnBusTest::startAutomatic()
{
    // The path comes from a bus that init() has already started, and the port must be configured
    // before it is opened.
    m_station->configurePort(m_bus->devicePath());
    const Status opened = m_station->openPort();
    QVERIFY2(opened.ok(), qPrintable(opened.error()));
    m_station->setAutomatic(true);
}

void StationDiagnosticsOnBusTest::shouldCountMissingRepliesOfASilentModuleWhileTheMetersAnswer()
{
    // Silenced before polling starts, so the module cannot slip in a first reply and goodReplies
    // can be held to exactly 0.
    m_bus->setSilent(sim::Device::TemperatureModule, true);
    startAutomatic();

    QTRY_VERIFY_WITH_TIMEOUT(counters(PolledDevice::TemperatureModule).missingReplies >= 3, kFewCycles);
    QTRY_VERIFY_WITH_TIMEOUT(counters(PolledDevice::SmartMeter).goodReplies >= 3, kFewCycles);
    const DeviceCounters module = counters(PolledDevice::TemperatureModule);
    QCOMPARE(module.goodReplies, qint64(0));
    QVERIFY(!module.lastGoodReply.isValid());
    // Not an equality, since the latest request may still be waiting for its reply.
    QVERIFY(module.requestsSent >= module.missingReplies);
    for (const PolledDevice meter : {PolledDevice::SmartMeter, PolledDevice::DigitalMeter}) {
        const DeviceCounters c = counters(meter);
        // The digital meter has no wait of its own, so by now it must have kept pace with the
        // smart meter.
        QVERIFY(c.goodReplies >= 3);
        QVERIFY(c.lastGoodReply.isValid());
        // A meter misses at most the slot still open when the counters were read.
        QVERIFY2(c.missingReplies <= 1, qPrintable(m_station->diagnostics().summaryLine()));
    }

    // Once the module answers again its good replies rise and its missing replies stop.
    m_bus->setSilent(sim::Device::TemperatureModule, false);
    // Two good replies first, so that a request left over from the silence is settled before the
    // baseline is taken. With 2 good and 3 missing at that point, the next wait runs to 4 good and
    // missing must still be 3.
    QTRY_VERIFY_WITH_TIMEOUT(counters(PolledDevice::TemperatureModule).goodReplies >= 2, kFewCycles);
    const qint64 missing = counters(PolledDevice::TemperatureModule).missingReplies;
    const qint64 good = counters(PolledDevice::TemperatureModule).goodReplies;
    QTRY_VERIFY_WITH_TIMEOUT(counters(PolledDevice::TemperatureModule).goodReplies >= good + 2, kFewCycles);
    QCOMPARE(counters(PolledDevice::TemperatureModule).missingReplies, missing);
}

void StationDiagnosticsOnBusTest::shouldCountACorruptedReplyAsABadFrameOfItsDevice_data()
{
    QTest::addColumn<sim::Device>("corrupted");
    // The simulator and the station have separate enums for the same devices, so each row names
    // the device in both.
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
    // Armed after a first good reply, so the damage hits polling that is known to work.
    m_bus->corruptNextReply(corrupted);
    QTRY_COMPARE_WITH_TIMEOUT(counters(device).badFrames, qint64(1), kFewCycles);
    // The device's next reply is good again.
    const qint64 good = counters(device).goodReplies;
    // The baseline was read after the bad frame was counted, so passing it takes a newer reply.
    // The count of 1 is then checked again to show that the damage was charged once.
    QTRY_VERIFY_WITH_TIMEOUT(counters(device).goodReplies > good, kFewCycles);
    QCOMPARE(counters(device).badFrames, qint64(1));
    for (const PolledDevice other :
         {PolledDevice::SmartMeter, PolledDevice::DigitalMeter, PolledDevice::TemperatureModule}) {
        // A damaged reply must not be charged to a neighbour on the shared line either.
        if (other != device)
            QCOMPARE(counters(other).badFrames, qint64(0));
    }
}

void StationDiagnosticsOnBusTest::shouldEndEachRequestInExactlyOneKind_data()
{
    // An empty optional leaves the simulator's own layout in place.
    QTest::addColumn<std::optional<sim::SiteLayout>>("site");
    QTest::addColumn<LinePlan>("plan");
    // Error replies put on the line now and then, and the devices that must have counted one.
    QTest::addColumn<QList<QByteArray>>("errorFrames");
    QTest::addColumn<QList<PolledDevice>>("erring");

    // The broadcast read of both meters: an error reply takes the smart meter's turn when no
    // reply of the pair waits, which is where one put on the line lands.
    QTest::newRow("the read of both meters")
        << std::optional<sim::SiteLayout>{} << LinePlan{}
        << QList<QByteArray>{sim::encodeMeterErrorReply(
                                 sim::BusDevices::meterAddress(sim::Device::SmartMeter)),
                             sim::withModbusCrc(QByteArray::fromHex("038302"))}
        << QList<PolledDevice>{PolledDevice::SmartMeter, PolledDevice::TemperatureModule};

    // Site and plan describe the same devices to the two sides, so addresses, protocols and slave
    // number must agree or the station's requests find no one to answer.
    sim::SiteLayout site;
    site.meters = {sim::SiteMeter{wireAddress(kSmartDigits), sim::MeterProtocol::Dlt1997},
                   sim::SiteMeter{wireAddress(kDigitalDigits), sim::MeterProtocol::Dlt2007}};
    site.slave = kSiteSlave;
    LinePlan plan;
    plan.smartMeter = PlannedMeter{*MeterAddress::fromDigits(QString::fromLatin1(kSmartDigits)),
                                   quorvane::MeterProtocol::Dlt645_1997};
    plan.digitalMeter = PlannedMeter{*MeterAddress::fromDigits(QString::fromLatin1(kDigitalDigits)),
                                     quorvane::MeterProtocol::Dlt645_2007};
    plan.moduleSlave = kSiteSlave;
    // The frame 078302 starts with kSiteSlave, so changing that constant means changing the frame
    // too. Its 83 is function 03 with the top bit set, the Modbus mark of an exception reply.
    QTest::newRow("meters at their own addresses")
        << std::optional<sim::SiteLayout>(site) << plan
        << QList<QByteArray>{sim::encodeMeterErrorReply(wireAddress(kSmartDigits)),
                             sim::encodeMeter2007ErrorReply(wireAddress(kDigitalDigits)),
                             sim::withModbusCrc(QByteArray::fromHex("078302"))}
        << QList<PolledDevice>{PolledDevice::SmartMeter, PolledDevice::DigitalMeter,
                               PolledDevice::TemperatureModule};
}

// Drives every device through all the outcomes the bus can provoke, then balances the books: the
// four kinds plus an open request must add up to the requests sent.
void StationDiagnosticsOnBusTest::shouldEndEachRequestInExactlyOneKind()
{
    QFETCH(std::optional<sim::SiteLayout>, site);
    QFETCH(LinePlan, plan);
    QFETCH(QList<QByteArray>, errorFrames);
    QFETCH(QList<PolledDevice>, erring);
    if (site)
        m_bus->setSiteLayout(site);
    // Set before polling starts, so the first request already follows the plan.
    m_station->setLinePlan(plan);
    startAutomatic();
    for (const PolledDevice device : kPolledDevices)
        QTRY_VERIFY_WITH_TIMEOUT(counters(device).goodReplies >= 1, kFewCycles);

    // Damaged replies: of the module and the smart meter, then of the digital meter (in the read of
    // both, a damaged first reply leaves its partner unpaired).
    m_bus->corruptNextReply(sim::Device::SmartMeter);
    m_bus->corruptNextReply(sim::Device::TemperatureModule);
    QTRY_VERIFY_WITH_TIMEOUT(counters(PolledDevice::SmartMeter).badFrames >= 1, kFewCycles);
    QTRY_VERIFY_WITH_TIMEOUT(counters(PolledDevice::TemperatureModule).badFrames >= 1, kFewCycles);
    // Armed once the smart meter's damage has been counted, so the two fall into different reads.
    m_bus->corruptNextReply(sim::Device::DigitalMeter);
    QTRY_VERIFY_WITH_TIMEOUT(counters(PolledDevice::DigitalMeter).badFrames >= 1, kFewCycles);

    // No replies at all for a while.
    std::array<qint64, 3> missing{};
    // The device's enum value is the array index, so the values must stay within 0 to 2.
    for (const PolledDevice device : kPolledDevices)
        missing[size_t(device)] = counters(device).missingReplies;
    for (const sim::Device device :
         {sim::Device::SmartMeter, sim::Device::DigitalMeter, sim::Device::TemperatureModule})
        m_bus->setSilent(device, true);
    // All three waits finish before any device is given its voice back.
    for (const PolledDevice device : kPolledDevices)
        QTRY_VERIFY_WITH_TIMEOUT(counters(device).missingReplies > missing[size_t(device)], kFewCycles);
    for (const sim::Device device :
         {sim::Device::SmartMeter, sim::Device::DigitalMeter, sim::Device::TemperatureModule})
        m_bus->setSilent(device, false);

    // Error replies put on the line until each lands in its device's turn.
    QTimer errors;
    // At 300 ms about six bursts fall into each 2 s cycle, so some arrive while a request is
    // waiting. The timer fires only while the waits below run the event loop.
    errors.setInterval(300);
    connect(&errors, &QTimer::timeout, this, [&] {
        for (const QByteArray &frame : std::as_const(errorFrames))
            m_bus->injectNoise(frame);
    });
    errors.start();
    for (const PolledDevice device : std::as_const(erring))
        QTRY_VERIFY_WITH_TIMEOUT(counters(device).errorReplies >= 1, kFewCycles);
    // Stopped before the next baseline, so the closing good replies come without injected frames.
    errors.stop();

    // Good replies again, then the polling stops.
    std::array<qint64, 3> good{};
    for (const PolledDevice device : kPolledDevices)
        good[size_t(device)] = counters(device).goodReplies;
    for (const PolledDevice device : kPolledDevices)
        QTRY_VERIFY_WITH_TIMEOUT(counters(device).goodReplies > good[size_t(device)], kFewCycles);
    // No wait follows, so a request may still be in flight, and the sums below allow for it.
    m_station->setAutomatic(false);

    // Each request ended once, in one kind; only the request still waiting has none yet.
    for (const PolledDevice device : kPolledDevices) {
        const DeviceCounters c = counters(device);
        // For example, 8 good, 1 bad, 1 error and 1 missing make 11 ended. With one request open,
        // requestsSent must be 12. A request counted twice, or a stray frame counted without a
        // request, pushes the sum too high, and a lost outcome leaves it too low.
        const qint64 ended = c.goodReplies + c.badFrames + c.errorReplies + c.missingReplies;
        const qint64 open = m_station->diagnostics().awaiting(device) ? 1 : 0;
        QVERIFY2(ended + open == c.requestsSent, qPrintable(m_station->diagnostics().summaryLine()));
    }
}

// No widgets are used here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(StationDiagnosticsOnBusTest)
#include "tst_station_diagnostics_on_bus.moc"

#include "BusSimulator.h"
#include "LinePlan.h"
#include "MeasurementLogger.h"
#include "MeasurementStore.h"
#include "ResultVerify.h"
#include "Station.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace quorvane;
using quorvane::sim::BusSimulator;
namespace sim = quorvane::sim;

Q_DECLARE_METATYPE(quorvane::sim::SiteLayout)
Q_DECLARE_METATYPE(quorvane::Station::BroadcastTrouble)
Q_DECLARE_METATYPE(quorvane::LinePlan)

namespace {

// Each meter is asked every 4 s on its own, the module every 2 s; room for a slow machine.
constexpr int kFewCycles = 60000;

sim::SiteMeter siteMeter(const char *digits, sim::MeterProtocol protocol)
{
    return sim::SiteMeter{MeterAddress::fromDigits(QString::fromLatin1(digits))->wireBytes(), protocol};
}

PlannedMeter plannedAt(const char *digits, MeterProtocol protocol)
{
    return PlannedMeter{*MeterAddress::fromDigits(QString::fromLatin1(digits)), protocol};
}

// The line of the site: a DL/T 645-1997 meter, a DL/T 645-2007 meter and the module at slave 7,
// registers 0100h and 0101h.
sim::SiteLayout mixedSite()
{
    sim::SiteLayout site;
    site.meters = {siteMeter("000000000011", sim::MeterProtocol::Dlt1997),
                   siteMeter("112233445566", sim::MeterProtocol::Dlt2007)};
    site.slave = 7;
    site.firstRegister = 0x100;
    return site;
}

LinePlan mixedPlan()
{
    LinePlan plan;
    plan.smartMeter = plannedAt("000000000011", MeterProtocol::Dlt645_1997);
    plan.digitalMeter = plannedAt("112233445566", MeterProtocol::Dlt645_2007);
    plan.moduleSlave = 7;
    plan.moduleRegister = 0x100;
    return plan;
}

// The columns of the broadcast tables: the line, the plan, and the meters whose readings still show.
void addBroadcastColumns()
{
    QTest::addColumn<sim::SiteLayout>("site");
    QTest::addColumn<LinePlan>("plan");
    QTest::addColumn<QList<PolledDevice>>("shown");
}

// Nothing addressed, each meter asked by a DL/T 645-2007 broadcast of its own.
LinePlan eachBy2007Broadcast()
{
    LinePlan plan;
    plan.smartMeter.protocol = MeterProtocol::Dlt645_2007;
    plan.digitalMeter.protocol = MeterProtocol::Dlt645_2007;
    return plan;
}

// The smart meter at address 1 in DL/T 645-1997, the digital meter on the broadcast.
LinePlan smartMeterAddressed()
{
    LinePlan plan;
    plan.smartMeter = plannedAt("000000000001", MeterProtocol::Dlt645_1997);
    return plan;
}

} // namespace

// The station on a line that behaves as a real one (site mode of the simulated bus over a real
// pseudo-terminal, on the real timers): meters answering only their own address in their own
// edition, broadcast replies of two meters colliding on the pair, the module at a slave and
// register of its own.
class RealLineTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void shouldLogTheTrueValuesOfMetersOfBothEditionsAndAModuleElsewhere();
    void shouldFollowEachMetersValueInItsOwnSlot();
    void shouldTellOnceThatBroadcastRepliesGarbleAndShowNoEnergy_data();
    void shouldTellOnceThatBroadcastRepliesGarbleAndShowNoEnergy();
    void shouldTellOnceThatALoneMeterAnswersTheBroadcast_data();
    void shouldTellOnceThatALoneMeterAnswersTheBroadcast();
    void shouldCountAnAddressedMetersSilenceAndDamagedFramesAsItsOwn();

private:
    void startOn(const sim::SiteLayout &site, const LinePlan &plan);
    // On the line of the current row (site, plan, and the meters whose readings still show): the
    // station tells the trouble once, onceTold checks what holds then, and two more rounds of the
    // digital meter's turn later it has told it once only and every energy decoded is one whole
    // meter's reading, of the meters shown alone.
    void verifyToldOnceOnTheLine(Station::BroadcastTrouble trouble, const std::function<void()> &onceTold);

    BusSimulator *m_bus = nullptr;
    Station *m_station = nullptr;
};

void RealLineTest::init()
{
    m_bus = new BusSimulator;
    m_bus->setMoving(false);
    m_station = new Station;
}

void RealLineTest::cleanup()
{
    delete m_station;
    m_station = nullptr;
    delete m_bus;
    m_bus = nullptr;
}

void RealLineTest::startOn(const sim::SiteLayout &site, const LinePlan &plan)
{
    m_bus->setSiteLayout(site);
    QVERIFY_OK(m_bus->start());
    m_station->setLinePlan(plan);
    m_station->configurePort(m_bus->devicePath());
    QVERIFY_OK(m_station->openPort());
    m_station->setAutomatic(true);
}

void RealLineTest::shouldLogTheTrueValuesOfMetersOfBothEditionsAndAModuleElsewhere()
{
    QTemporaryDir dir;
    auto store = MeasurementStore::create(dir.filePath("site.db"));
    QVERIFY_OK(store);
    MeasurementLogger logger(std::move(store).value());
    connect(m_station, &Station::logRequested, &logger,
            [&logger](const QDateTime &at, const LatestReadings &r) {
                logger.log(at, r.SmartMeterKwh, r.DigitalMeterKwh, r.TemperatureC);
            });
    QSignalSpy told(m_station, &Station::meterAddressesNeeded);
    m_bus->setSmartMeterHundredths(1234567);  // 12345.67 kWh
    m_bus->setDigitalMeterHundredths(765432); // 7654.32 kWh
    m_bus->setTemperatureTenths(-57);         // -5.7 °C
    startOn(mixedSite(), mixedPlan());

    QTRY_VERIFY_WITH_TIMEOUT(!m_station->latestReadings().SmartMeterKwh.isEmpty() &&
                                 !m_station->latestReadings().DigitalMeterKwh.isEmpty() &&
                                 !m_station->latestReadings().TemperatureC.isEmpty(),
                             kFewCycles);
    QCOMPARE(m_station->latestReadings().SmartMeterKwh, QString("12345.7"));
    QCOMPARE(m_station->latestReadings().DigitalMeterKwh, QString("7654.3"));
    QCOMPARE(m_station->latestReadings().TemperatureC, QString("-5.7"));

    // Rows logged once all three were read carry the three true values.
    QSignalSpy written(&logger, &MeasurementLogger::rowWritten);
    QTRY_VERIFY_WITH_TIMEOUT(written.size() >= 2, kFewCycles);
    m_station->setAutomatic(false);
    QVERIFY(logger.flush(5000));
    auto reader = MeasurementStore::create(dir.filePath("site.db"), StoreAccess::Reading);
    QVERIFY_OK(reader);
    QVERIFY_OK((*reader)->open());
    QList<MeasurementRow> full;
    const QDate today = QDate::currentDate();
    QVERIFY_OK(
        (*reader)->forEachRow(TimeRange{today.addDays(-1), today.addDays(1), QTime(0, 0), QTime(23, 59, 59)},
                              [&](const MeasurementRow &row) {
                                  if (!row.smartMeterKwh.isEmpty() && !row.digitalMeterKwh.isEmpty() &&
                                      !row.temperatureC.trimmed().isEmpty())
                                      full << row;
                                  return true;
                              }));
    QVERIFY(!full.isEmpty());
    for (const MeasurementRow &row : std::as_const(full)) {
        QCOMPARE(row.smartMeterKwh, QString("12345.7"));
        QCOMPARE(row.digitalMeterKwh, QString("7654.3"));
        QCOMPARE(row.temperatureC.trimmed(), QString("-5.7"));
    }
    // Each meter is asked at its own address: neither is missed for the other, none is damaged.
    const DeviceDiagnostics &d = m_station->diagnostics();
    QVERIFY(d.counters(PolledDevice::SmartMeter).goodReplies >= 1);
    QVERIFY(d.counters(PolledDevice::DigitalMeter).goodReplies >= 1);
    for (const PolledDevice device : kPolledDevices) {
        QCOMPARE(d.counters(device).badFrames, qint64(0));
        QCOMPARE(d.counters(device).errorReplies, qint64(0));
    }
    QCOMPARE(told.size(), 0);
}

void RealLineTest::shouldFollowEachMetersValueInItsOwnSlot()
{
    QSignalSpy meters(m_station, &Station::meterDecoded);
    m_bus->setSmartMeterHundredths(100000);
    m_bus->setDigitalMeterHundredths(200000);
    startOn(mixedSite(), mixedPlan());
    QTRY_COMPARE_WITH_TIMEOUT(m_station->latestReadings().DigitalMeterKwh, QString("2000.0"), kFewCycles);
    QCOMPARE(m_station->latestReadings().SmartMeterKwh, QString("1000.0"));

    // A new value of one meter reaches it alone, within a turn of the four-second round.
    m_bus->setDigitalMeterHundredths(200049);
    QTRY_COMPARE_WITH_TIMEOUT(m_station->latestReadings().DigitalMeterKwh, QString("2000.5"), kFewCycles);
    QCOMPARE(m_station->latestReadings().SmartMeterKwh, QString("1000.0"));
    // The meters take turns: each reading is a single meter's, of the meter it names.
    for (const QList<QVariant> &reading : std::as_const(meters)) {
        const auto meter = reading.at(0).value<PolledDevice>();
        const QString kwh = reading.at(2).toString();
        if (meter == PolledDevice::SmartMeter)
            QCOMPARE(kwh, QString("1000.0"));
        else
            QVERIFY2(kwh == "2000.0" || kwh == "2000.5", qPrintable(kwh));
    }
}

void RealLineTest::shouldTellOnceThatBroadcastRepliesGarbleAndShowNoEnergy_data()
{
    addBroadcastColumns();

    sim::SiteLayout two1997;
    two1997.meters = {siteMeter("000000000001", sim::MeterProtocol::Dlt1997),
                      siteMeter("000000000002", sim::MeterProtocol::Dlt1997)};
    // Nothing configured: the broadcast read of both meters.
    QTest::newRow("two 1997 meters, the read of both") << two1997 << LinePlan{} << QList<PolledDevice>{};

    sim::SiteLayout two2007;
    two2007.meters = {siteMeter("000000000001", sim::MeterProtocol::Dlt2007),
                      siteMeter("000000000002", sim::MeterProtocol::Dlt2007)};
    QTest::newRow("two 2007 meters, each by its own broadcast")
        << two2007 << eachBy2007Broadcast() << QList<PolledDevice>{};

    // The addressed meter answers the other one's broadcast as well, on the same pair.
    QTest::newRow("an addressed meter beside one on the broadcast")
        << two1997 << smartMeterAddressed() << QList<PolledDevice>{PolledDevice::SmartMeter};
}

void RealLineTest::shouldTellOnceThatBroadcastRepliesGarbleAndShowNoEnergy()
{
    // More garbled rounds: told once only, and never an energy made of two meters' bytes.
    verifyToldOnceOnTheLine(Station::BroadcastTrouble::GarbledReplies, [this] {
        // The module's slot is not troubled by the meters' collisions.
        QTRY_VERIFY_WITH_TIMEOUT(!m_station->latestReadings().TemperatureC.isEmpty(), kFewCycles);
        const qint64 damaged = m_station->diagnostics().counters(PolledDevice::SmartMeter).badFrames +
                               m_station->diagnostics().counters(PolledDevice::DigitalMeter).badFrames;
        QVERIFY(damaged >= 1);
    });
}

void RealLineTest::shouldTellOnceThatALoneMeterAnswersTheBroadcast_data()
{
    addBroadcastColumns();

    sim::SiteLayout one;
    one.meters = {siteMeter("000000000001", sim::MeterProtocol::Dlt1997)};
    QTest::newRow("one meter on the line") << one << LinePlan{} << QList<PolledDevice>{};
    // A 2007 meter does not answer the 1997 broadcast read: the 1997 meter answers alone.
    sim::SiteLayout editions;
    editions.meters = {siteMeter("000000000001", sim::MeterProtocol::Dlt1997),
                       siteMeter("000000000002", sim::MeterProtocol::Dlt2007)};
    QTest::newRow("a 1997 and a 2007 meter") << editions << LinePlan{} << QList<PolledDevice>{};

    // Each meter is asked by a 2007 broadcast of its own, and the one meter answers both: it is
    // the smart meter's (asked first), never the digital meter's too.
    sim::SiteLayout one2007;
    one2007.meters = {siteMeter("000000000001", sim::MeterProtocol::Dlt2007)};
    QTest::newRow("one 2007 meter for two unaddressed ones")
        << one2007 << eachBy2007Broadcast() << QList<PolledDevice>{PolledDevice::SmartMeter};

    // The addressed meter is alone, and answers the broadcast meant for the other one.
    QTest::newRow("an addressed meter alone beside one on the broadcast")
        << one << smartMeterAddressed() << QList<PolledDevice>{PolledDevice::SmartMeter};
}

void RealLineTest::shouldTellOnceThatALoneMeterAnswersTheBroadcast()
{
    // The one meter's energy is one meter's reading: the other meter logs nothing.
    verifyToldOnceOnTheLine(Station::BroadcastTrouble::LoneMeter, [] {});
}

void RealLineTest::verifyToldOnceOnTheLine(Station::BroadcastTrouble trouble,
                                           const std::function<void()> &onceTold)
{
    QFETCH(sim::SiteLayout, site);
    QFETCH(LinePlan, plan);
    QFETCH(QList<PolledDevice>, shown);
    QSignalSpy told(m_station, &Station::meterAddressesNeeded);
    QSignalSpy meters(m_station, &Station::meterDecoded);
    startOn(site, plan);

    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, kFewCycles);
    QCOMPARE(told.at(0).at(0).value<Station::BroadcastTrouble>(), trouble);
    onceTold();
    if (QTest::currentTestFailed())
        return;
    const qint64 asked = m_station->diagnostics().counters(PolledDevice::DigitalMeter).requestsSent;
    QTRY_VERIFY_WITH_TIMEOUT(
        m_station->diagnostics().counters(PolledDevice::DigitalMeter).requestsSent >= asked + 2, kFewCycles);
    QCOMPARE(told.size(), 1);
    for (const QList<QVariant> &reading : std::as_const(meters)) {
        const auto meter = reading.at(0).value<PolledDevice>();
        QVERIFY2(shown.contains(meter), qPrintable(polledDeviceName(meter)));
        QCOMPARE(reading.at(2).toString(), QString("12345.7"));
    }
    QCOMPARE(m_station->latestReadings().SmartMeterKwh.isEmpty(), !shown.contains(PolledDevice::SmartMeter));
    QVERIFY(m_station->latestReadings().DigitalMeterKwh.isEmpty());
}

void RealLineTest::shouldCountAnAddressedMetersSilenceAndDamagedFramesAsItsOwn()
{
    m_bus->setSilent(sim::Device::DigitalMeter, true);
    startOn(mixedSite(), mixedPlan());
    const auto counters = [this](PolledDevice device) { return m_station->diagnostics().counters(device); };
    QTRY_VERIFY_WITH_TIMEOUT(counters(PolledDevice::DigitalMeter).missingReplies >= 2, kFewCycles);
    QTRY_VERIFY_WITH_TIMEOUT(counters(PolledDevice::SmartMeter).goodReplies >= 2, kFewCycles);
    QCOMPARE(counters(PolledDevice::DigitalMeter).goodReplies, qint64(0));
    QCOMPARE(counters(PolledDevice::SmartMeter).missingReplies, qint64(0));
    QVERIFY(m_station->latestReadings().DigitalMeterKwh.isEmpty());

    // The digital meter back, its next reply damaged: a bad frame of its own, then good replies.
    m_bus->setSilent(sim::Device::DigitalMeter, false);
    m_bus->corruptNextReply(sim::Device::DigitalMeter);
    QTRY_VERIFY_WITH_TIMEOUT(counters(PolledDevice::DigitalMeter).badFrames >= 1, kFewCycles);
    QTRY_VERIFY_WITH_TIMEOUT(counters(PolledDevice::DigitalMeter).goodReplies >= 1, kFewCycles);
    QCOMPARE(counters(PolledDevice::SmartMeter).badFrames, qint64(0));
    QCOMPARE(counters(PolledDevice::TemperatureModule).badFrames, qint64(0));
}

QTEST_GUILESS_MAIN(RealLineTest)
#include "tst_real_line.moc"

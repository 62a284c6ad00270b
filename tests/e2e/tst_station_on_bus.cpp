/*
 * Starts the whole window on a simulated bus and reads the results back from its text boxes,
 * status line and message boxes. init() loads known values into the devices, and startAutomatic()
 * opens the port and presses the button that begins polling. The tests then change values or
 * disturb the line and wait for the window to follow. Several expected texts rest on the values
 * set in init(), so the two must change together.
 */
#include "BusSimulator.h"
#include "Form1.h"
#include "Station.h"
#include "WindowFinder.h"

#include <QSignalSpy>
#include <QTest>

using quorvane::Form1;
using quorvane::Station;
using quorvane::sim::BusSimulator;
using quorvane::sim::Device;

namespace {

// Each reading is refreshed every 2 s; these bounds leave room for a slow machine under ASan.
constexpr int kFewCycles = 30000;
// A silent line warns in one second of every eleven, when a meter event falls into it.
constexpr int kWatchdogPeriods = 90000;

} // namespace

// The station in automatic mode against the simulated bus over a real pseudo-terminal: what the
// devices hold is what the window shows, a silent module and a hung-up line included.
class StationOnBusTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void shouldShowTheTrueValuesOfAllThreeDevices_data();
    void shouldShowTheTrueValuesOfAllThreeDevices();
    void shouldKeepTheTemperatureAndWarnWhileTheModuleIsSilent();
    void shouldIgnoreACorruptedReplyAndReadTheNextOne();
    void shouldRecoverWhenTheLineIsHungUpAndReconnected();

private:
    // Boxes 7, 8 and 9 show the smart meter, the digital meter and the temperature. Boxes 3 to 5
    // hold the matching message texts.
    QLineEdit *text(int n) const { return WindowFinder(m_form).text(n); }
    QString status() const { return WindowFinder(m_form).status()->text(); }
    void startAutomatic();

    BusSimulator *m_bus = nullptr;
    Form1 *m_form = nullptr;
};

void StationOnBusTest::init()
{
    m_bus = new BusSimulator;
    // Values must hold still, as the tests compare exact texts over several cycles.
    m_bus->setMoving(false);
    // Meter values are in hundredths and shown with one decimal: 123456 is 1234.56 and appears as
    // 1234.6, 56789 appears as 567.9. The temperature is in tenths, so 260 appears as 26.0.
    m_bus->setSmartMeterHundredths(123456);
    m_bus->setDigitalMeterHundredths(56789);
    m_bus->setTemperatureTenths(260);
    const Status started = m_bus->start();
    QVERIFY2(started.ok(), qPrintable(started.error()));
    m_form = new Form1;
}

void StationOnBusTest::cleanup()
{
    // The silent module test ends with its warning open. Closing it here keeps it out of the next
    // test's count of shown boxes.
    WindowFinder::dismissAll();
    delete m_form;
    m_form = nullptr;
    delete m_bus;
    m_bus = nullptr;
}

void StationOnBusTest::startAutomatic()
{
    m_form->startUp(m_bus->devicePath());
    // The status text shows that the port opened before the button is pressed, which separates a
    // port failure from a button failure.
    QCOMPARE(status(), QStringLiteral("串口已打开"));
    WindowFinder(m_form).command(6)->click();
    QVERIFY(m_form->station()->automatic());
}

void StationOnBusTest::shouldShowTheTrueValuesOfAllThreeDevices_data()
{
    QTest::addColumn<qint64>("smart");
    QTest::addColumn<qint64>("digital");
    QTest::addColumn<int>("tenths");
    QTest::addColumn<QString>("smartText");
    QTest::addColumn<QString>("digitalText");
    QTest::addColumn<QString>("temperatureText");
    QTest::newRow("everyday values") << qint64(123456) << qint64(56789) << 260 << "1234.6"
                                     << "567.9"
                                     << "26.0";
    // 5 hundredths is 0.05 and rounds up to 0.1. 99999999 is 999999.99, where the carry runs
    // through all the digits and adds one, giving 1000000.0.
    QTest::newRow("rounding half away from zero") << qint64(5) << qint64(99999999) << 256 << "0.1"
                                                  << "1000000.0"
                                                  << "25.6";
    // The negative temperature checks that the sign survives the trip: -15 tenths must appear as
    // -1.5.
    QTest::newRow("zero bytes and a frost") << qint64(0) << qint64(100000) << -15 << "0.0"
                                            << "1000.0"
                                            << "-1.5";
}

void StationOnBusTest::shouldShowTheTrueValuesOfAllThreeDevices()
{
    QFETCH(qint64, smart);
    QFETCH(qint64, digital);
    QFETCH(int, tenths);
    QFETCH(QString, smartText);
    QFETCH(QString, digitalText);
    QFETCH(QString, temperatureText);
    m_bus->setSmartMeterHundredths(smart);
    m_bus->setDigitalMeterHundredths(digital);
    m_bus->setTemperatureTenths(qint16(tenths));
    startAutomatic();

    QTRY_COMPARE_WITH_TIMEOUT(text(7)->text(), smartText, kFewCycles);
    QTRY_COMPARE_WITH_TIMEOUT(text(8)->text(), digitalText, kFewCycles);
    QTRY_COMPARE_WITH_TIMEOUT(text(9)->text(), temperatureText, kFewCycles);
    // No wait runs between the window checks and these, so the station's stored texts are compared
    // with the same expected strings at once.
    const quorvane::LatestReadings &latest = m_form->station()->latestReadings();
    QCOMPARE(latest.SmartMeterKwh, smartText);
    QCOMPARE(latest.DigitalMeterKwh, digitalText);
    QCOMPARE(latest.TemperatureC, temperatureText);
    // Only the fixed beginnings are compared, so the rest of these messages is left open.
    QVERIFY(text(3)->text().startsWith(QStringLiteral("截取智能电表有效字符")));
    QVERIFY(text(4)->text().startsWith(QStringLiteral("截取数字电表有效字符")));
    QVERIFY(text(5)->text().startsWith(QStringLiteral("截取温度RTU有效字符:")));

    // Several cycles later the window still shows exactly the devices' values.
    QSignalSpy meters(m_form->station(), &Station::metersDecoded);
    // The spy is attached after the first values arrived, so it counts two further meter readings.
    QTRY_VERIFY_WITH_TIMEOUT(meters.count() >= 2, kFewCycles);
    QCOMPARE(text(7)->text(), smartText);
    QCOMPARE(text(8)->text(), digitalText);
    QCOMPARE(text(9)->text(), temperatureText);
    QVERIFY(WindowFinder::shownMessageBoxes().isEmpty());
}

// Both first readings are awaited before the silence, so 26.0 is a value really read and has to
// outlast it.
void StationOnBusTest::shouldKeepTheTemperatureAndWarnWhileTheModuleIsSilent()
{
    startAutomatic();
    QTRY_COMPARE_WITH_TIMEOUT(text(9)->text(), QStringLiteral("26.0"), kFewCycles);
    QTRY_COMPARE_WITH_TIMEOUT(text(7)->text(), QStringLiteral("1234.6"), kFewCycles);

    m_bus->setSilent(Device::TemperatureModule, true);
    // Changed while the module is mute, so 19.9 can appear only after it answers again. The new
    // smart meter value, 2000.0, shows that the meters are still being read.
    m_bus->setTemperatureTenths(199);
    m_bus->setSmartMeterHundredths(200000);

    // The meters go on; the temperature stays as last read; the line is reported silent.
    QList<int> warnedAtCount;
    // The count is sampled inside the signal, because it may have moved on by the time the wait
    // below notices.
    connect(m_form->station(), &Station::lineSilent, this,
            [this, &warnedAtCount] { warnedAtCount.append(m_form->station()->cycle().watchdogCount()); });
    QTRY_COMPARE_WITH_TIMEOUT(text(7)->text(), QStringLiteral("2000.0"), kFewCycles);
    // The 90 s limit covers eight full watchdog periods of eleven seconds, since a given period
    // may pass without a warning.
    QTRY_VERIFY_WITH_TIMEOUT(!warnedAtCount.isEmpty(), kWatchdogPeriods);
    QCOMPARE(warnedAtCount.first(), 10);
    QMessageBox *warning = WindowFinder(m_form).warning();
    QVERIFY(warning->isVisible());
    QCOMPARE(warning->text(), QStringLiteral("缓冲区没有数据,请检查线路是否短线!"));
    QCOMPARE(text(9)->text(), QStringLiteral("26.0"));
    QCOMPARE(m_form->station()->latestReadings().TemperatureC, QStringLiteral("26.0"));
    // Checked here and again at the end, so warnings must not pile up while the first is open.
    QCOMPARE(WindowFinder::shownMessageBoxes().size(), 1);

    // The module answers again: its new value comes through with the warning still open.
    m_bus->setSilent(Device::TemperatureModule, false);
    QTRY_COMPARE_WITH_TIMEOUT(text(9)->text(), QStringLiteral("19.9"), kFewCycles);
    QCOMPARE(WindowFinder::shownMessageBoxes().size(), 1);
}

void StationOnBusTest::shouldIgnoreACorruptedReplyAndReadTheNextOne()
{
    startAutomatic();
    QTRY_COMPARE_WITH_TIMEOUT(text(9)->text(), QStringLiteral("26.0"), kFewCycles);

    QSignalSpy temperatures(m_form->station(), &Station::temperatureDecoded);
    const int repliesBefore = m_bus->repliesSent(Device::TemperatureModule);
    // The value is set before the damage is armed, so the damaged reply already carries 30.0 and
    // the reply count can tell whether it was accepted.
    m_bus->setTemperatureTenths(300);
    m_bus->corruptNextReply(Device::TemperatureModule);
    // The corrupted reply carries 30.0 with a bad CRC: no reading until the next good reply.
    QTRY_VERIFY_WITH_TIMEOUT(m_bus->repliesSent(Device::TemperatureModule) >= repliesBefore + 1, kFewCycles);
    QTRY_COMPARE_WITH_TIMEOUT(text(9)->text(), QStringLiteral("30.0"), kFewCycles);
    // With 3 replies before, the damaged one is the 4th and the good one at the earliest the 5th.
    // Showing 30.0 after only 4 would mean that the damaged frame was used.
    QVERIFY(m_bus->repliesSent(Device::TemperatureModule) >= repliesBefore + 2);
    // No reading was ever taken from the corrupted frame.
    for (const QList<QVariant> &decoded : std::as_const(temperatures)) {
        const QString celsius = decoded.at(1).toString();
        // 26.0 is allowed because a reading from before the change may still reach the spy.
        QVERIFY2(celsius == QStringLiteral("26.0") || celsius == QStringLiteral("30.0"), qPrintable(celsius));
    }
}

void StationOnBusTest::shouldRecoverWhenTheLineIsHungUpAndReconnected()
{
    startAutomatic();
    QTRY_COMPARE_WITH_TIMEOUT(text(9)->text(), QStringLiteral("26.0"), kFewCycles);
    QTRY_COMPARE_WITH_TIMEOUT(text(8)->text(), QStringLiteral("567.9"), kFewCycles);
    Station *station = m_form->station();
    // Both spies are attached before the line drops, so neither signal can be missed.
    QSignalSpy lost(station, &Station::portLost);
    QSignalSpy restored(station, &Station::portRestored);

    m_bus->hangUp();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kFewCycles);
    QCOMPARE(status(), QStringLiteral("串口已断开"));
    QCOMPARE(text(9)->text(), QStringLiteral("26.0"));
    QCOMPARE(station->latestReadings().DigitalMeterKwh, QStringLiteral("567.9"));

    // Changed while the line is down, so 21.5 and 777.8 can come only from replies after the
    // reconnection, not from texts kept in the window.
    m_bus->setTemperatureTenths(215);
    m_bus->setDigitalMeterHundredths(77777);
    const Status reconnected = m_bus->reconnect();
    QVERIFY2(reconnected.ok(), qPrintable(reconnected.error()));
    // Leaves room for four reconnect intervals on top of the usual slack.
    QTRY_COMPARE_WITH_TIMEOUT(restored.count(), 1, 4 * Station::kReconnectIntervalMs + kFewCycles);
    QCOMPARE(status(), QStringLiteral("串口已打开"));
    // Polling must resume by itself, as the button is not pressed again.
    QVERIFY(station->automatic());

    QTRY_COMPARE_WITH_TIMEOUT(text(9)->text(), QStringLiteral("21.5"), kFewCycles);
    QTRY_COMPARE_WITH_TIMEOUT(text(8)->text(), QStringLiteral("777.8"), kFewCycles);
    QCOMPARE(lost.count(), 1);
    // The outage may or may not reach the second in which silence is reported, so no box or one is
    // accepted, but not a stack of them.
    QVERIFY(WindowFinder::shownMessageBoxes().size() <= 1);
}

// The form and its message boxes are widgets, so this test needs the full application object.
QTEST_MAIN(StationOnBusTest)
#include "tst_station_on_bus.moc"

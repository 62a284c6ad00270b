// Each device answers only under its own line settings, and the bus keeps the line's real timing
// although a pseudo-terminal carries bytes instantly.
#include "BusOnLine.h"
#include "DeviceFrames.h"

#include <QElapsedTimer>
#include <QTest>

using namespace quorvane::sim;

namespace {

const QByteArray kMeterRequest = QByteArray::fromHex("FEFEFEFE6899999999999968010243C36F16");
const QByteArray kTempRequest = QByteArray::fromHex("030300350002D5E7");

// Seconds a frame occupies the line: 11 bits a character at 8E1, 10 at 8N1.
double lineSeconds(qsizetype bytes, int baud)
{
    return double(bytes) * (baud == 1200 ? 11 : 10) / baud;
}

} // namespace

class TestBusLineGate : public BusOnLine
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shouldLetRequestPassUnderOtherSettings_data();
    void shouldLetRequestPassUnderOtherSettings();
    void shouldNotReplyWhenSettingsChangeBeforeReply();
    void shouldTakeAtLeastLineTimeForMeterReplies();
    void shouldTakeAtLeastLineTimeForTemperatureReply();
};

void TestBusLineGate::init()
{
    openBus();
}

void TestBusLineGate::cleanup()
{
    takeDown();
}

void TestBusLineGate::shouldLetRequestPassUnderOtherSettings_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QList<Device>>("addressed");
    QTest::newRow("meter request at 9600")
        << kMeterRequest << 9600 << QList<Device>{Device::SmartMeter, Device::DigitalMeter};
    QTest::newRow("meter request at 19200")
        << kMeterRequest << 19200 << QList<Device>{Device::SmartMeter, Device::DigitalMeter};
    QTest::newRow("temperature request at 1200")
        << kTempRequest << 1200 << QList<Device>{Device::TemperatureModule};
    QTest::newRow("temperature request at 19200")
        << kTempRequest << 19200 << QList<Device>{Device::TemperatureModule};
}

void TestBusLineGate::shouldLetRequestPassUnderOtherSettings()
{
    QFETCH(QByteArray, request);
    QFETCH(int, baud);
    QFETCH(QList<Device>, addressed);
    QVERIFY(m_station.setBaud(baud));
    QVERIFY(m_station.write(request));
    for (const Device device : addressed) {
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->requestsDeclined(device), 1, StationSide::kGenerousMs);
        QCOMPARE(m_sim->requestsSeen(device), 1);
        QCOMPARE(m_sim->repliesSent(device), 0);
    }
    QCOMPARE(m_station.readAvailable().toHex(' '), QByteArray());

    // Under the right settings the same request is answered, and its reply is the first byte to come.
    const bool meters = addressed.first() != Device::TemperatureModule;
    QVERIFY(m_station.setBaud(meters ? 1200 : 9600));
    QVERIFY(m_station.write(request));
    const QByteArray expected =
        meters ? encodeMeterReadReply(BusSimulator::smartMeterAddress(), m_sim->smartMeterHundredths(), 2)
               : encodeTemperatureReply(m_sim->temperatureTenths());
    QCOMPARE(m_station.readExactly(expected.size()).toHex(' '), expected.toHex(' '));
}

void TestBusLineGate::shouldNotReplyWhenSettingsChangeBeforeReply()
{
    // The meters check the line again once they have turned around: a station that has already
    // switched to the module's settings hears nothing from them.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_station.write(kMeterRequest));
    QVERIFY(m_station.setBaud(9600));
    const double switchedAfter = clock.nsecsElapsed() / 1e9;
    if (switchedAfter >= lineSeconds(kMeterRequest.size(), 1200))
        QSKIP("the machine stalled longer than the request's line time; the switch came too late to tell");

    QTRY_COMPARE_WITH_TIMEOUT(m_sim->requestsDeclined(Device::SmartMeter), 1, StationSide::kGenerousMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->requestsDeclined(Device::DigitalMeter), 1, StationSide::kGenerousMs);
    QCOMPARE(m_sim->repliesSent(Device::SmartMeter), 0);
    QCOMPARE(m_sim->repliesSent(Device::DigitalMeter), 0);
    QCOMPARE(m_station.readAvailable().toHex(' '), QByteArray());
}

void TestBusLineGate::shouldTakeAtLeastLineTimeForMeterReplies()
{
    const qsizetype replyBytes = encodeMeterReadReply(BusSimulator::smartMeterAddress(), 0, 2).size();
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_station.write(kMeterRequest));
    QCOMPARE(m_station.readExactly(2 * replyBytes).size(), 2 * replyBytes);
    const double took = clock.nsecsElapsed() / 1e9;

    // The request crosses the line, the meters turn around, then both replies cross it in turn.
    const double least = lineSeconds(kMeterRequest.size(), 1200) + BusSimulator::kTurnaroundMs / 1000.0 +
                         lineSeconds(2 * replyBytes, 1200);
    QVERIFY2(took >= least,
             qPrintable(QStringLiteral("took %1 s, the line needs %2 s").arg(took).arg(least)));
}

void TestBusLineGate::shouldTakeAtLeastLineTimeForTemperatureReply()
{
    QVERIFY(m_station.setBaud(9600));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_station.write(kTempRequest));
    QCOMPARE(m_station.readExactly(9).size(), 9);
    const double took = clock.nsecsElapsed() / 1e9;
    const double least =
        lineSeconds(kTempRequest.size(), 9600) + BusSimulator::kTurnaroundMs / 1000.0 + lineSeconds(9, 9600);
    QVERIFY2(took >= least,
             qPrintable(QStringLiteral("took %1 s, the line needs %2 s").arg(took).arg(least)));
}

QTEST_GUILESS_MAIN(TestBusLineGate)
#include "tst_bus_line_gate.moc"

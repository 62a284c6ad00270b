// Faults the bus can be told to show: silent devices, corrupted and truncated replies, line
// noise, and the line itself going away and coming back.
#include "BusOnLine.h"
#include "DeviceFrames.h"

#include <QFileInfo>
#include <QTest>

using namespace quorvane::sim;

namespace {

// A DL/T 645 read sent to the all-99 address, which both meters accept: one request draws the
// smart meter's reply and then the digital meter's. The expected bytes in the tests depend on that
// order.
const QByteArray kMeterRequest = QByteArray::fromHex("FEFEFEFE6899999999999968010243C36F16");
// A Modbus read of two registers from slave 3. The reply is therefore 9 bytes: 3 of header, 4 of
// data and 2 of CRC, which is the count the tests read.
const QByteArray kTempRequest = QByteArray::fromHex("030300350002D5E7");

// Builds the expected frame from the values the simulator holds at the moment of the call, so the
// expectation follows any change made to them beforehand.
QByteArray goodReply(Device device, const BusSimulator &sim)
{
    switch (device) {
    case Device::SmartMeter:
        return encodeMeterReadReply(BusSimulator::smartMeterAddress(), sim.smartMeterHundredths(), 2);
    case Device::DigitalMeter:
        return encodeMeterReadReply(BusSimulator::digitalMeterAddress(), sim.digitalMeterHundredths(), 2);
    case Device::TemperatureModule:
        return encodeTemperatureReply(sim.temperatureTenths());
    }
    // Reached only by a value outside the three devices; the empty frame then matches no real
    // reply.
    return {};
}

// Whether the frame's own check (DL/T 645 checksum or Modbus CRC) holds.
bool checkHolds(Device device, const QByteArray &frame)
{
    if (device == Device::TemperatureModule)
        return hasValidModbusCrc(frame);
    // Bytes ahead of the first 0x68 are a wake-up preamble and stay out of the sum. The checksum
    // is the last byte but one, before the closing 0x16. Measured on kMeterRequest: 18 bytes,
    // start at 4, so the sum covers the 12 bytes from index 4 to 15 and is compared with index 16.
    // The frame must contain a 0x68 and be complete.
    const qsizetype start = frame.indexOf(char(0x68));
    return quint8(frame.at(frame.size() - 2)) == dlt645Checksum(frame.mid(start, frame.size() - 2 - start));
}

} // namespace

// Qt Test runs init() before and cleanup() after each data row, so a fault armed or a counter
// raised in one row does not reach the next.
class TestBusFaults : public BusOnLine
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shouldStaySilentWhileSilenced_data();
    void shouldStaySilentWhileSilenced();
    void shouldCorruptOnlyNextReply_data();
    void shouldCorruptOnlyNextReply();
    void shouldTruncateOnlyNextReply_data();
    void shouldTruncateOnlyNextReply();
    void shouldWriteInjectedNoiseToStation();
    void shouldShowHangUpOnStationSide();
    void shouldServeSamePathAfterReconnect();
    void shouldStopCleanlyWhileReplying();
    void shouldStartAgainAfterStop();

private:
    void sendRequestFor(Device device);
};

void TestBusFaults::init()
{
    // The values are set between building and starting the bus, so they are in place before the
    // first request can arrive. They differ per device (1234.56, 7.89 and 25.6), so one meter's
    // reply cannot pass for the other's.
    buildBus();
    m_sim->setSmartMeterHundredths(123456);
    m_sim->setDigitalMeterHundredths(789);
    m_sim->setTemperatureTenths(256);
    startBus();
}

void TestBusFaults::cleanup()
{
    takeDown();
}

// Both meters share one request, so asking for either brings replies from both unless one is
// silenced. The line speed has to be switched before writing: 9600 for the module, 1200 for the
// meters.
void TestBusFaults::sendRequestFor(Device device)
{
    const bool module = device == Device::TemperatureModule;
    QVERIFY(m_station.setBaud(module ? 9600 : 1200));
    QVERIFY(m_station.write(module ? kTempRequest : kMeterRequest));
}

void TestBusFaults::shouldStaySilentWhileSilenced_data()
{
    // Only the meters are paired here, since they share a request and one can answer while the
    // other is silent. The module has no such partner and is tried at the end of the test body.
    QTest::addColumn<Device>("silenced");
    QTest::addColumn<Device>("answering");
    QTest::newRow("smart meter silent") << Device::SmartMeter << Device::DigitalMeter;
    QTest::newRow("digital meter silent") << Device::DigitalMeter << Device::SmartMeter;
}

void TestBusFaults::shouldStaySilentWhileSilenced()
{
    QFETCH(Device, silenced);
    QFETCH(Device, answering);
    m_sim->setSilent(silenced, true);
    QVERIFY(m_sim->isSilent(silenced));
    sendRequestFor(answering);
    const QByteArray expected = goodReply(answering, *m_sim);
    QCOMPARE(m_station.readExactly(expected.size()).toHex(' '), expected.toHex(' '));
    // Waiting for both counters comes before the look for stray bytes. Without it, the line might
    // be found empty merely because the bus had not finished with the request.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->requestsDeclined(silenced), 1, StationSide::kGenerousMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->repliesSent(answering), 1, StationSide::kGenerousMs);
    QCOMPARE(m_sim->repliesSent(silenced), 0);
    QCOMPARE(m_station.readAvailable().toHex(' '), QByteArray());

    // A silenced module keeps the whole line quiet for its request.
    m_sim->setSilent(Device::TemperatureModule, true);
    sendRequestFor(Device::TemperatureModule);
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->requestsDeclined(Device::TemperatureModule), 1,
                              StationSide::kGenerousMs);
    QCOMPARE(m_station.readAvailable().toHex(' '), QByteArray());

    // Spoken to again, it answers the next request.
    m_sim->setSilent(Device::TemperatureModule, false);
    sendRequestFor(Device::TemperatureModule);
    QCOMPARE(m_station.readExactly(9).toHex(' '), goodReply(Device::TemperatureModule, *m_sim).toHex(' '));
}

void TestBusFaults::shouldCorruptOnlyNextReply_data()
{
    QTest::addColumn<Device>("device");
    QTest::newRow("smart meter") << Device::SmartMeter;
    QTest::newRow("digital meter") << Device::DigitalMeter;
    QTest::newRow("temperature module") << Device::TemperatureModule;
}

void TestBusFaults::shouldCorruptOnlyNextReply()
{
    QFETCH(Device, device);
    const bool module = device == Device::TemperatureModule;
    const QByteArray good = goodReply(device, *m_sim);
    // Where the device's reply stands in what the station receives: the digital meter's after the smart
    // one's.
    const qsizetype offset =
        device == Device::DigitalMeter ? goodReply(Device::SmartMeter, *m_sim).size() : 0;
    // The number of bytes one request draws. Both meter replies are read in full even though one
    // is examined, so none of the first round is left to be mistaken for the start of the second.
    const qsizetype total =
        module ? good.size()
               : offset + good.size() +
                     (device == Device::SmartMeter ? goodReply(Device::DigitalMeter, *m_sim).size() : 0);

    // Armed before the request goes out, as the fault applies to the next reply of this device.
    m_sim->corruptNextReply(device);
    sendRequestFor(device);
    const QByteArray first = m_station.readExactly(total);
    QCOMPARE(first.size(), total);
    const QByteArray bad = first.mid(offset, good.size());
    QVERIFY(bad != good);
    // One flipped bit shifts the byte sum by a power of two up to 128, which cannot vanish modulo
    // 256, and a CRC catches each single-bit error too. The check must therefore fail.
    QVERIFY(!checkHolds(device, bad));
    // The frame keeps its shape: only one bit of one value byte differs.
    int differing = 0;
    // XOR leaves a 1 wherever the two bytes disagree, and the ones are added up over the frame:
    // 0x35 against 0x34 gives 0x01 and counts as one.
    for (qsizetype i = 0; i < good.size(); ++i)
        differing += qPopulationCount(quint8(good.at(i) ^ bad.at(i)));
    QCOMPARE(differing, 1);

    // Nothing is armed again, so a good frame here shows that the fault was used up by the first
    // reply.
    sendRequestFor(device);
    const QByteArray second = m_station.readExactly(total);
    QCOMPARE(second.mid(offset, good.size()).toHex(' '), good.toHex(' '));
    QVERIFY(checkHolds(device, second.mid(offset, good.size())));
}

void TestBusFaults::shouldTruncateOnlyNextReply_data()
{
    QTest::addColumn<Device>("device");
    QTest::newRow("smart meter") << Device::SmartMeter;
    QTest::newRow("temperature module") << Device::TemperatureModule;
}

void TestBusFaults::shouldTruncateOnlyNextReply()
{
    QFETCH(Device, device);
    const QByteArray good = goodReply(device, *m_sim);
    const QByteArray after =
        device == Device::SmartMeter ? goodReply(Device::DigitalMeter, *m_sim) : QByteArray();
    // The half is rounded down: the module's 9 bytes are cut to 4. For the smart meter the digital
    // meter's whole reply must still follow the stump.
    const QByteArray expected = good.first(good.size() / 2) + after;

    m_sim->truncateNextReply(device);
    sendRequestFor(device);
    QCOMPARE(m_station.readExactly(expected.size()).toHex(' '), expected.toHex(' '));
    // A truncated reply still counts as sent. Once the counters have moved, any byte still
    // readable would be more than the cut frame should have given.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->repliesSent(device), 1, StationSide::kGenerousMs);
    if (device == Device::SmartMeter)
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->repliesSent(Device::DigitalMeter), 1, StationSide::kGenerousMs);
    QCOMPARE(m_station.readAvailable().toHex(' '), QByteArray());

    sendRequestFor(device);
    QCOMPARE(m_station.readExactly(good.size() + after.size()).toHex(' '), (good + after).toHex(' '));
}

void TestBusFaults::shouldWriteInjectedNoiseToStation()
{
    // The noise deliberately holds bytes that mean something in a frame: 0x68 and 0x16 as the
    // meter frame's marks, FE as its preamble, and 03 03 as the start of the module's request. It
    // must arrive unchanged and not be counted as a request.
    const QByteArray noise = QByteArray::fromHex("00FF6816FE0303");
    m_sim->injectNoise(noise);
    QCOMPARE(m_station.readExactly(noise.size()).toHex(' '), noise.toHex(' '));
    for (const Device device : {Device::SmartMeter, Device::DigitalMeter, Device::TemperatureModule})
        QCOMPARE(m_sim->requestsSeen(device), 0);
}

void TestBusFaults::shouldShowHangUpOnStationSide()
{
    QVERIFY(m_sim->isConnected());
    m_sim->hangUp();
    QVERIFY(!m_sim->isConnected());
    QVERIFY(m_sim->slavePath().isEmpty());
    QVERIFY(m_station.events() & POLLHUP);
    char byte;
    // Either end of file (0) or an error (-1) is accepted; what matters is that no byte comes.
    QVERIFY(::read(m_station.fd(), &byte, 1) <= 0);
    // Like a pulled adapter, the device is gone: opening it again fails.
    StationSide again;
    QVERIFY(!again.open(m_sim->devicePath()));
    // Losing the line is not the same as stopping: the simulator keeps running, which is what lets
    // reconnect() bring the line back.
    QVERIFY(m_sim->isRunning());
}

void TestBusFaults::shouldServeSamePathAfterReconnect()
{
    // Kept from before the hang-up, to show that the station can go on using the same path.
    const QString path = m_sim->devicePath();
    m_sim->hangUp();
    QVERIFY(m_station.events() & POLLHUP);
    // The old descriptor belongs to the terminal that hung up, so the station has to close it and
    // open the path anew.
    m_station.close();

    const Status reconnected = m_sim->reconnect();
    QVERIFY2(reconnected.ok(), qPrintable(reconnected.error()));
    QVERIFY(m_sim->isConnected());
    QCOMPARE(m_sim->devicePath(), path);
    // The public path is a symbolic link, and after reconnecting it must point at the current
    // slave terminal.
    QCOMPARE(QFileInfo(path).symLinkTarget(), m_sim->slavePath());

    QVERIFY(m_station.open(path));
    // Both protocols are tried, and with them both line speeds, as the new terminal has to serve
    // each.
    sendRequestFor(Device::TemperatureModule);
    QCOMPARE(m_station.readExactly(9).toHex(' '), goodReply(Device::TemperatureModule, *m_sim).toHex(' '));
    sendRequestFor(Device::SmartMeter);
    const QByteArray both = goodReply(Device::SmartMeter, *m_sim) + goodReply(Device::DigitalMeter, *m_sim);
    QCOMPARE(m_station.readExactly(both.size()).toHex(' '), both.toHex(' '));
}

void TestBusFaults::shouldStopCleanlyWhileReplying()
{
    sendRequestFor(Device::SmartMeter);
    // Waits only until the request has been seen, not answered, so that stop() falls while replies
    // may still be due.
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->requestsSeen(Device::SmartMeter), 1, StationSide::kGenerousMs);
    m_sim->stop();
    QVERIFY(!m_sim->isRunning());
    QVERIFY(m_station.events() & POLLHUP);
    // Stopping a bus that is already stopped must do no harm.
    m_sim->stop();
}

void TestBusFaults::shouldStartAgainAfterStop()
{
    const QString path = m_sim->devicePath();
    m_sim->stop();
    m_station.close();
    // The same object is started a second time and has to offer the same path as before.
    const Status started = m_sim->start();
    QVERIFY2(started.ok(), qPrintable(started.error()));
    QCOMPARE(m_sim->devicePath(), path);
    QVERIFY(m_station.open(path));
    sendRequestFor(Device::TemperatureModule);
    QCOMPARE(m_station.readExactly(9).toHex(' '), goodReply(Device::TemperatureModule, *m_sim).toHex(' '));
}

// The tests need an event loop for their timed waits but no display, hence the variant without a
// GUI.
QTEST_GUILESS_MAIN(TestBusFaults)
#include "tst_bus_faults.moc"

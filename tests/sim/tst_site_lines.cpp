// The site's devices on simulated lines of their own, over real pseudo-terminals: each meter at
// its address with its edition's frames and its quantities' layouts, each Modbus device at its
// slave with its registers' types and word orders, the latency and pacing of a real line, faults
// on request, and the main window's bus unchanged. Frames are built and read by the test itself.
#include "DeviceFrames.h"
#include "SiteClient.h"
#include "SiteSimulator.h"
#include "StationConfig.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>

using namespace quorvane::sim;
using namespace siteclient;
using std::chrono::milliseconds;

namespace {

// Two lines: the first keeps the main window's devices beside two 2007 meters and one at 2400
// baud; line b holds a 1997 meter and a Modbus device at 2400 baud 8N1.
const char kSite[] = R"(
[meter.M01]
address=000000000011
protocol=dlt645-2007
read=energy,voltage_a,current_a,power,power_factor,frequency
di.demand=01010000 XX.XXXX kW

[meter.M03]
address=000000000013
protocol=dlt645-2007

[meter.M04]
address=000000000014
protocol=dlt645-2007
baud=2400
read=energy

[line.b]
port=/dev/ttyUSB1

[meter.M02]
line=b
address=000000000012
protocol=dlt645-1997
read=energy,voltage_b,current_b

[modbus.T1]
line=b
slave=5
baud=2400
point.temperature=holding 53 int16 0.1 °C
point.count=holding 200 uint32 cdab
point.level=holding 202 uint16
point.offset=holding 210 int32
point.flow=input 10 float32 0.5 m3/h
)";

struct MeterOf
{
    const char *line;
    const char *address;
    bool edition2007;
    int baud;
};

MeterOf meterOf(const QString &name)
{
    if (name == QLatin1String("M01"))
        return {"line", "000000000011", true, 1200};
    if (name == QLatin1String("M02"))
        return {"b", "000000000012", false, 1200};
    if (name == QLatin1String("M03"))
        return {"line", "000000000013", true, 1200};
    return {"line", "000000000014", true, 2400};
}

} // namespace

class TestSiteLines : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shouldAnswerEachQuantityAtItsAddressInItsLayout_data();
    void shouldAnswerEachQuantityAtItsAddressInItsLayout();
    void shouldRefuseOrIgnoreWhatIsNotItsOwn_data();
    void shouldRefuseOrIgnoreWhatIsNotItsOwn();
    void shouldGiveRegistersInTheirTypeAndOrder_data();
    void shouldGiveRegistersInTheirTypeAndOrder();
    void shouldAnswerRegistersItHasNotWithAnException_data();
    void shouldAnswerRegistersItHasNotWithAnException();
    void shouldWaitItsLatencyBeforeReplying_data();
    void shouldWaitItsLatencyBeforeReplying();
    void shouldPaceTheReplyAtTheDevicesBaudRate_data();
    void shouldPaceTheReplyAtTheDevicesBaudRate();
    void shouldStaySilentOrGarbleOnRequest_data();
    void shouldStaySilentOrGarbleOnRequest();
    void shouldGarbleRepliesOfTwoMetersAnsweringAtOnce();
    void shouldEchoRequestsOnAnEchoingLine();
    void shouldMoveEachValueEnergyOnlyRising();
    void shouldKeepTheMainWindowsBus_data();
    void shouldKeepTheMainWindowsBus();
    void shouldPrintEachLinesPathFromTheTool();
    void shouldTellWhatItSentAndTakeFaultsWhileRunning();
    void shouldSimulateTheStationsFurtherLines();

private:
    std::unique_ptr<SiteSimulator> siteOf(const QByteArray &text);
    void openLine(const QString &line, int baud);
    // No byte within a while after the device is known to have let the request pass.
    void verifyNothingComes();

    QTemporaryDir m_dir;
    std::unique_ptr<SiteSimulator> m_sim;
    Client m_client;
};

std::unique_ptr<SiteSimulator> TestSiteLines::siteOf(const QByteArray &text)
{
    const auto config = quorvane::parseStationConfig(QStringLiteral("site.ini"), text);
    if (!config) {
        qWarning() << config.error();
        return nullptr;
    }
    auto made = SiteSimulator::create(config->site);
    if (!made) {
        qWarning() << made.error();
        return nullptr;
    }
    return std::move(*made);
}

void TestSiteLines::init()
{
    m_sim = siteOf(kSite);
    QVERIFY(m_sim);
    m_sim->setMoving(false);
    const Status started = m_sim->start();
    QVERIFY2(started.ok(), qPrintable(started.error()));
}

void TestSiteLines::cleanup()
{
    m_client.close();
    m_sim.reset();
}

void TestSiteLines::openLine(const QString &line, int baud)
{
    QVERIFY(!m_sim->devicePath(line).isEmpty());
    QVERIFY(m_client.openPath(m_sim->devicePath(line)));
    QVERIFY(m_client.setSpeed(baud));
}

void TestSiteLines::verifyNothingComes()
{
    QCOMPARE(m_client.events(1000), short(0));
}

void TestSiteLines::shouldAnswerEachQuantityAtItsAddressInItsLayout_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<quint32>("identifier");
    QTest::addColumn<double>("value");
    QTest::addColumn<QByteArray>("data"); // after the identifier, 33h taken off, lowest byte first
    QTest::newRow("2007 energy XXXXXX.XX")
        << "M01.energy" << 0x00010000u << 12345.67 << QByteArray("67452301");
    QTest::newRow("2007 voltage XXX.X") << "M01.voltage_a" << 0x02010100u << 230.4 << QByteArray("0423");
    QTest::newRow("2007 current XXX.XXX, negative")
        << "M01.current_a" << 0x02020100u << -12.345 << QByteArray("452381");
    QTest::newRow("2007 power XX.XXXX, negative")
        << "M01.power" << 0x02030000u << -1.2345 << QByteArray("452381");
    QTest::newRow("2007 power factor X.XXX, negative")
        << "M01.power_factor" << 0x02060000u << -0.987 << QByteArray("8789");
    QTest::newRow("2007 frequency XX.XX") << "M01.frequency" << 0x02800002u << 50.02 << QByteArray("0250");
    QTest::newRow("2007 identifier of the file")
        << "M01.demand" << 0x01010000u << 1.5 << QByteArray("005001");
    QTest::newRow("2007 at 2400 baud") << "M04.energy" << 0x00010000u << 0.01 << QByteArray("01000000");
    QTest::newRow("1997 energy XXXXXX.XX") << "M02.energy" << 0x9010u << 7.89 << QByteArray("89070000");
    QTest::newRow("1997 voltage XXX") << "M02.voltage_b" << 0xB612u << 231.0 << QByteArray("3102");
    QTest::newRow("1997 current XX.XX") << "M02.current_b" << 0xB622u << 4.56 << QByteArray("5604");
}

void TestSiteLines::shouldAnswerEachQuantityAtItsAddressInItsLayout()
{
    QFETCH(QString, point);
    QFETCH(quint32, identifier);
    QFETCH(double, value);
    QFETCH(QByteArray, data);
    const MeterOf meter = meterOf(point.section(QLatin1Char('.'), 0, 0));
    openLine(QString::fromLatin1(meter.line), meter.baud);
    QVERIFY(m_sim->setValue(point, value));

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(m_client.write(dltRead(wireAddress(meter.address), meter.edition2007, identifier)));
    const auto reply = readDlt(m_client.readDltReply());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(reply);
    QVERIFY(reply->checksumHolds);
    QCOMPARE(reply->address.toHex(), wireAddress(meter.address).toHex());
    QCOMPARE(reply->control, quint8(meter.edition2007 ? 0x91 : 0x81));
    const int identifierSize = meter.edition2007 ? 4 : 2;
    quint32 echoed = 0;
    for (int i = 0; i < identifierSize; ++i)
        echoed |= quint32(quint8(reply->data.at(i))) << (8 * i);
    QCOMPARE(echoed, identifier);
    QCOMPARE(reply->data.mid(identifierSize).toHex(), data.toLower());

    // The simulator notes the value once its last byte is out, which may be after the reply was read.
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->lastSent(point).has_value(), 10000);
    const auto sent = m_sim->lastSent(point);
    QCOMPARE(sent->value, value);
    QVERIFY(sent->startedMs >= before && sent->startedMs <= after && sent->atMs >= sent->startedMs);
}

void TestSiteLines::shouldRefuseOrIgnoreWhatIsNotItsOwn_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QByteArray>("reply"); // the frame after the preamble; empty: nothing comes
    const QByteArray m01 = wireAddress("000000000011");
    const QByteArray m02 = wireAddress("000000000012");
    QTest::newRow("2007 identifier it has not") << "line" << 1200 << dltRead(m01, true, 0x04000401) << "M01"
                                                << dltFrame(m01, 0xD1, QByteArray(1, '\x02')).mid(4);
    QTest::newRow("1997 identifier it has not") << "b" << 1200 << dltRead(m02, false, 0x9020) << "M02"
                                                << dltFrame(m02, 0xC1, QByteArray(1, '\x02')).mid(4);
    QTest::newRow("2007 read of a 1997 meter")
        << "b" << 1200 << dltRead(m02, true, 0x00010000) << "M02" << QByteArray();
    QTest::newRow("1997 read of a 2007 meter")
        << "line" << 1200 << dltRead(m01, false, 0x9010) << "M01" << QByteArray();
    QTest::newRow("another address") << "line" << 1200
                                     << dltRead(wireAddress("000000000099"), true, 0x00010000) << "M01"
                                     << QByteArray();
    QTest::newRow("the meter's line at another baud rate")
        << "b" << 2400 << dltRead(m02, false, 0x9010) << "M02" << QByteArray();
    QTest::newRow("a meter of the other line")
        << "b" << 1200 << dltRead(m01, true, 0x00010000) << "M01" << QByteArray();
    QTest::newRow("the Modbus device at another baud rate")
        << "b" << 9600 << modbusRead(5, 3, 53, 1) << "T1" << QByteArray();
    QTest::newRow("another slave") << "b" << 2400 << modbusRead(6, 3, 53, 1) << "T1" << QByteArray();
}

void TestSiteLines::shouldRefuseOrIgnoreWhatIsNotItsOwn()
{
    QFETCH(QString, line);
    QFETCH(int, baud);
    QFETCH(QByteArray, request);
    QFETCH(QString, device);
    QFETCH(QByteArray, reply);
    openLine(line, baud);
    const DeviceCounters before = *m_sim->counters(device);
    QVERIFY(m_client.write(request));
    if (reply.isEmpty()) {
        // Either the device saw it and let it pass, or it was never meant for it: both say nothing.
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->firstLine().isRunning(), 10000);
        verifyNothingComes();
        QCOMPARE(m_sim->counters(device)->repliesSent, before.repliesSent);
        return;
    }
    const QByteArray bytes = m_client.readDltReply();
    QVERIFY(bytes.endsWith(reply));
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->counters(device)->repliesSent, before.repliesSent + 1, 10000);
}

void TestSiteLines::shouldGiveRegistersInTheirTypeAndOrder_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("registers"); // as they travel, high byte first
    QTest::newRow("int16 at 0.1, negative")
        << "T1.temperature" << -12.3 << 3 << 53 << 1 << QByteArray("ff85");
    QTest::newRow("int16 at 0.1, positive") << "T1.temperature" << 25.6 << 3 << 53 << 1 << QByteArray("0100");
    QTest::newRow("uint32 cdab: low word first")
        << "T1.count" << 70000.0 << 3 << 200 << 2 << QByteArray("11700001");
    QTest::newRow("uint16") << "T1.level" << 65535.0 << 3 << 202 << 1 << QByteArray("ffff");
    QTest::newRow("int32 abcd: high word first, negative")
        << "T1.offset" << -2.0 << 3 << 210 << 2 << QByteArray("fffffffe");
    QTest::newRow("float32 input at 0.5") << "T1.flow" << 3.25 << 4 << 10 << 2 << QByteArray("40d00000");
    QTest::newRow("two points in one request")
        << "T1.level" << 258.0 << 3 << 200 << 3 << QByteArray("117000010102");
}

void TestSiteLines::shouldGiveRegistersInTheirTypeAndOrder()
{
    QFETCH(QString, point);
    QFETCH(double, value);
    QFETCH(int, function);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(QByteArray, registers);
    openLine(QStringLiteral("b"), 2400);
    QVERIFY(m_sim->setValue(QStringLiteral("T1.count"), 70000.0));
    QVERIFY(m_sim->setValue(point, value));

    QVERIFY(m_client.write(modbusRead(5, quint8(function), quint16(first), quint16(count))));
    const QByteArray reply = m_client.readModbusReply();
    QCOMPARE(reply.size(), 5 + 2 * count);
    QCOMPARE(reply.left(3).toHex(), QByteArray::fromHex("05").toHex() +
                                        QByteArray(1, char(function)).toHex() +
                                        QByteArray(1, char(2 * count)).toHex());
    QCOMPARE(crc16(reply.left(reply.size() - 2)),
             quint16(quint8(reply.at(reply.size() - 2)) | (quint8(reply.at(reply.size() - 1)) << 8)));
    QCOMPARE(reply.mid(3, 2 * count).toHex(), registers);
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->lastSent(point).has_value(), 10000);
    const auto sent = m_sim->lastSent(point);
    QCOMPARE(sent->value, value);
}

void TestSiteLines::shouldAnswerRegistersItHasNotWithAnException_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("a register no point has")
        << modbusRead(5, 3, 54, 1) << withCrc(QByteArray::fromHex("058302"));
    QTest::newRow("past the last point")
        << modbusRead(5, 3, 202, 2) << withCrc(QByteArray::fromHex("058302"));
    QTest::newRow("holding read of input registers")
        << modbusRead(5, 3, 10, 2) << withCrc(QByteArray::fromHex("058302"));
    QTest::newRow("input read of holding registers")
        << modbusRead(5, 4, 53, 1) << withCrc(QByteArray::fromHex("058402"));
    QTest::newRow("another function") << modbusRead(5, 6, 53, 1) << withCrc(QByteArray::fromHex("058601"));
}

void TestSiteLines::shouldAnswerRegistersItHasNotWithAnException()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    openLine(QStringLiteral("b"), 2400);
    QVERIFY(m_client.write(request));
    QCOMPARE(m_client.readModbusReply().toHex(), reply.toHex());
}

void TestSiteLines::shouldWaitItsLatencyBeforeReplying_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("latencyMs");
    QTest::newRow("meter at 60 ms") << "M01" << 60;
    QTest::newRow("meter at 400 ms") << "M01" << 400;
    QTest::newRow("Modbus device at 250 ms") << "T1" << 250;
    QTest::newRow("meter as drawn") << "M02" << -1;
}

void TestSiteLines::shouldWaitItsLatencyBeforeReplying()
{
    QFETCH(QString, device);
    QFETCH(int, latencyMs);
    if (latencyMs >= 0) {
        QVERIFY(m_sim->setLatency(device, milliseconds(latencyMs)));
    } else {
        latencyMs = int(m_sim->latency(device)->count());
        QVERIFY(latencyMs >= int(SiteLineDevices::kLeastDefaultLatency.count()));
        QVERIFY(latencyMs <= int(SiteLineDevices::kMostDefaultLatency.count()));
    }
    const bool modbus = device == QLatin1String("T1");
    const MeterOf meter = meterOf(device);
    openLine(modbus ? QStringLiteral("b") : QString::fromLatin1(meter.line), modbus ? 2400 : meter.baud);
    const QByteArray request = modbus ? modbusRead(5, 3, 53, 1)
                                      : dltRead(wireAddress(meter.address), meter.edition2007,
                                                meter.edition2007 ? 0x00010000 : 0x9010);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_client.write(request));
    const QByteArray first = m_client.readExactly(1);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(first.size(), 1);
    // The request's own line time and the latency both pass before the first byte.
    const double requestMs = request.size() * (modbus ? 10.0 : 11.0) * 1000.0 / (modbus ? 2400 : meter.baud);
    QVERIFY2(elapsed >= qint64(requestMs) + latencyMs,
             qPrintable(QStringLiteral("first byte after %1 ms").arg(elapsed)));
}

void TestSiteLines::shouldPaceTheReplyAtTheDevicesBaudRate_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("bitsPerCharacter");
    QTest::newRow("2007 meter at 1200 baud 8E1") << "M01" << 11;
    QTest::newRow("2007 meter at 2400 baud 8E1") << "M04" << 11;
    QTest::newRow("1997 meter at 1200 baud 8E1") << "M02" << 11;
    QTest::newRow("Modbus device at 2400 baud 8N1") << "T1" << 10;
}

void TestSiteLines::shouldPaceTheReplyAtTheDevicesBaudRate()
{
    QFETCH(QString, device);
    QFETCH(int, bitsPerCharacter);
    QVERIFY(m_sim->setLatency(device, milliseconds(0)));
    const bool modbus = device == QLatin1String("T1");
    const MeterOf meter = meterOf(device);
    const int baud = modbus ? 2400 : meter.baud;
    openLine(modbus ? QStringLiteral("b") : QString::fromLatin1(meter.line), baud);
    // The longest reply each has: three points of registers, or the energy's frame.
    const QByteArray request = modbus ? modbusRead(5, 3, 200, 3)
                                      : dltRead(wireAddress(meter.address), meter.edition2007,
                                                meter.edition2007 ? 0x00010000 : 0x9010);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_client.write(request));
    const QByteArray reply = modbus ? m_client.readModbusReply() : m_client.readDltReply();
    const qint64 elapsed = clock.elapsed();
    QVERIFY(reply.size() > 10);
    // The request as the line carries it at the far end (no parity bit seen on a pseudo-terminal
    // but at the meters' 1200 baud), then every byte of the reply at the device's own bits.
    const int requestBits = baud == 1200 ? 11 : 10;
    const double leastMs = (request.size() * requestBits + reply.size() * bitsPerCharacter) * 1000.0 / baud;
    QVERIFY2(
        elapsed >= qint64(leastMs),
        qPrintable(
            QStringLiteral("%1 bytes after %2 ms, at least %3").arg(reply.size()).arg(elapsed).arg(leastMs)));
}

void TestSiteLines::shouldStaySilentOrGarbleOnRequest_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("silent");
    QTest::newRow("silent meter") << "M02" << true;
    QTest::newRow("silent Modbus device") << "T1" << true;
    QTest::newRow("garbling meter") << "M02" << false;
    QTest::newRow("garbling Modbus device") << "T1" << false;
}

void TestSiteLines::shouldStaySilentOrGarbleOnRequest()
{
    QFETCH(QString, device);
    QFETCH(bool, silent);
    const bool modbus = device == QLatin1String("T1");
    const QString point = modbus ? QStringLiteral("T1.temperature") : QStringLiteral("M02.energy");
    openLine(QStringLiteral("b"), modbus ? 2400 : 1200);
    const QByteArray request =
        modbus ? modbusRead(5, 3, 53, 1) : dltRead(wireAddress("000000000012"), false, 0x9010);
    QVERIFY(silent ? m_sim->setSilent(device, true) : m_sim->setGarbling(device, true));

    QVERIFY(m_client.write(request));
    if (silent) {
        QTRY_COMPARE_WITH_TIMEOUT(m_sim->counters(device)->requestsDeclined, 1, 10000);
        verifyNothingComes();
    } else {
        const QByteArray reply = modbus ? m_client.readModbusReply() : m_client.readDltReply();
        QVERIFY(reply.size() > 5);
        if (modbus)
            QVERIFY(crc16(reply.left(reply.size() - 2)) !=
                    quint16(quint8(reply.at(reply.size() - 2)) | (quint8(reply.at(reply.size() - 1)) << 8)));
        else
            QVERIFY(!readDlt(reply)->checksumHolds);
    }
    QVERIFY(!m_sim->lastSent(point));

    // Back to normal, the next request is answered whole.
    QVERIFY(silent ? m_sim->setSilent(device, false) : m_sim->setGarbling(device, false));
    QVERIFY(m_client.write(request));
    const QByteArray reply = modbus ? m_client.readModbusReply() : m_client.readDltReply();
    if (modbus)
        QCOMPARE(crc16(reply.left(reply.size() - 2)),
                 quint16(quint8(reply.at(reply.size() - 2)) | (quint8(reply.at(reply.size() - 1)) << 8)));
    else
        QVERIFY(readDlt(reply)->checksumHolds);
    QTRY_VERIFY_WITH_TIMEOUT(m_sim->lastSent(point).has_value(), 10000);
}

void TestSiteLines::shouldGarbleRepliesOfTwoMetersAnsweringAtOnce()
{
    openLine(QStringLiteral("line"), 1200);
    // The wildcard address: both 2007 meters of the first line at 1200 baud answer it together.
    QVERIFY(m_client.write(dltRead(QByteArray(6, char(0xAA)), true, 0x00010000)));
    const QByteArray bytes = m_client.readDltReply();
    const auto reply = readDlt(bytes);
    QVERIFY2(!reply || !reply->checksumHolds, bytes.toHex(' ').constData());
    QTRY_COMPARE_WITH_TIMEOUT(m_sim->counters(QStringLiteral("M03"))->repliesSent, 1, 10000);
    QCOMPARE(m_sim->counters(QStringLiteral("M01"))->repliesSent, 1);
    QVERIFY(!m_sim->lastSent(QStringLiteral("M01.energy")));
    QVERIFY(!m_sim->lastSent(QStringLiteral("M03.energy")));
}

void TestSiteLines::shouldEchoRequestsOnAnEchoingLine()
{
    m_sim.reset();
    m_sim = siteOf(QByteArray(kSite).replace("port=/dev/ttyUSB1\n", "port=/dev/ttyUSB1\necho=yes\n"));
    QVERIFY(m_sim);
    QVERIFY(m_sim->start().ok());
    openLine(QStringLiteral("b"), 1200);
    const QByteArray request = dltRead(wireAddress("000000000012"), false, 0x9010);
    QVERIFY(m_client.write(request));
    // What the adapter sent comes back first, then the meter's reply.
    QCOMPARE(m_client.readExactly(request.size()).toHex(' '), request.toHex(' '));
    const auto reply = readDlt(m_client.readDltReply());
    QVERIFY(reply);
    QVERIFY(reply->checksumHolds);
    QCOMPARE(reply->control, quint8(0x81));
    // The first line does not echo.
    m_client.close();
    openLine(QStringLiteral("line"), 1200);
    const QByteArray first = dltRead(wireAddress("000000000011"), true, 0x00010000);
    QVERIFY(m_client.write(first));
    const QByteArray bytes = m_client.readDltReply();
    QVERIFY2(bytes.startsWith(QByteArray::fromHex("FEFEFEFE68") + wireAddress("000000000011") + "\x68\x91"),
             bytes.toHex(' ').constData());
}

void TestSiteLines::shouldMoveEachValueEnergyOnlyRising()
{
    m_sim->setMoving(true);
    openLine(QStringLiteral("line"), 1200);
    const QByteArray address = wireAddress("000000000011");
    QList<double> energies;
    QList<double> voltages;
    // Values move on with time between replies; a few dozen replies over several seconds.
    QElapsedTimer clock;
    clock.start();
    while (energies.size() < 12 || (energies.first() == energies.last() && clock.elapsed() < 60000)) {
        QVERIFY(m_client.write(dltRead(address, true, 0x00010000)));
        QVERIFY(readDlt(m_client.readDltReply()));
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->sent(QStringLiteral("M01.energy")).size() > energies.size(), 10000);
        energies.append(m_sim->lastSent(QStringLiteral("M01.energy"))->value);
        QVERIFY(m_client.write(dltRead(address, true, 0x02010100)));
        QVERIFY(readDlt(m_client.readDltReply()));
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->sent(QStringLiteral("M01.voltage_a")).size() > voltages.size(),
                                 10000);
        voltages.append(m_sim->lastSent(QStringLiteral("M01.voltage_a"))->value);
    }
    for (qsizetype i = 1; i < energies.size(); ++i)
        QVERIFY2(energies.at(i) >= energies.at(i - 1), qPrintable(QString::number(energies.at(i))));
    QVERIFY(energies.last() > energies.first());
    for (const double voltage : std::as_const(voltages))
        QVERIFY2(voltage >= 220.0 && voltage <= 240.0, qPrintable(QString::number(voltage)));
}

void TestSiteLines::shouldKeepTheMainWindowsBus_data()
{
    QTest::addColumn<QByteArray>("site");
    QTest::newRow("no site devices") << QByteArray();
    QTest::newRow("beside the site's devices") << QByteArray(kSite);
}

void TestSiteLines::shouldKeepTheMainWindowsBus()
{
    QFETCH(QByteArray, site);
    m_sim.reset();
    m_sim = siteOf(site);
    QVERIFY(m_sim);
    if (site.isEmpty())
        QCOMPARE(m_sim->lineNames(), QStringList{"line"});
    BusSimulator &bus = m_sim->firstLine();
    bus.setMoving(false);
    bus.setSmartMeterHundredths(123456);
    bus.setDigitalMeterHundredths(789);
    QVERIFY(m_sim->start().ok());
    openLine(QStringLiteral("line"), 1200);
    // The broadcast read of total energy: the smart meter answers, then the digital meter.
    QVERIFY(m_client.write(QByteArray::fromHex("FEFEFEFE6899999999999968010243C36F16")));
    const QByteArray expected = encodeMeterReadReply(BusSimulator::smartMeterAddress(), 123456, 2) +
                                encodeMeterReadReply(BusSimulator::digitalMeterAddress(), 789, 2);
    QCOMPARE(m_client.readExactly(expected.size()).toHex(' '), expected.toHex(' '));
    QVERIFY(m_client.setSpeed(9600));
    QVERIFY(m_client.write(QByteArray::fromHex("030300350002D5E7")));
    bus.setTemperatureTenths(253);
    const QByteArray temperature = encodeTemperatureReply(253);
    QCOMPARE(m_client.readExactly(temperature.size()).toHex(' '), temperature.toHex(' '));
    QCOMPARE(bus.unrecognisedRequests(), 0);
}

void TestSiteLines::shouldPrintEachLinesPathFromTheTool()
{
    m_sim.reset();
    QVERIFY(m_dir.isValid());
    const QString file = m_dir.filePath(QStringLiteral("site.ini"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(kSite);
    out.close();
    QProcess tool;
    tool.start(QStringLiteral(QUORVANE_BUS_SIM), {"--config", file, "--fixed", "--latency", "M02=0"});
    QVERIFY(tool.waitForStarted(StationSide::kGenerousMs));
    QStringList lines;
    while (lines.size() < 2 && (tool.canReadLine() || tool.waitForReadyRead(StationSide::kGenerousMs))) {
        while (tool.canReadLine())
            lines << QString::fromLocal8Bit(tool.readLine()).trimmed();
    }
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).startsWith(QLatin1String("line /")), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).startsWith(QLatin1String("b /")), qPrintable(lines.at(1)));
    QVERIFY(m_client.openPath(lines.at(1).section(QLatin1Char(' '), 1)));
    QVERIFY(m_client.setSpeed(1200));
    QVERIFY(m_client.write(dltRead(wireAddress("000000000012"), false, 0x9010)));
    const auto reply = readDlt(m_client.readDltReply());
    QVERIFY(reply);
    QVERIFY(reply->checksumHolds);
    QCOMPARE(reply->control, quint8(0x81));
    QCOMPARE(reply->address.toHex(), wireAddress("000000000012").toHex());
    m_client.close();
    tool.terminate();
    QVERIFY(tool.waitForFinished(StationSide::kGenerousMs));
    QCOMPARE(tool.exitCode(), 0);
}

void TestSiteLines::shouldTellWhatItSentAndTakeFaultsWhileRunning()
{
    m_sim.reset();
    QVERIFY(m_dir.isValid());
    const QString file = m_dir.filePath(QStringLiteral("told.ini"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(kSite);
    out.close();
    QProcess tool;
    tool.start(QStringLiteral(QUORVANE_BUS_SIM),
               {"--config", file, "--latency", "M02=0", "--print-sent", "--commands"});
    QVERIFY(tool.waitForStarted(StationSide::kGenerousMs));
    QStringList lines;
    const auto lineComes = [&](const QString &start) {
        while (true) {
            while (tool.canReadLine()) {
                lines << QString::fromLocal8Bit(tool.readLine()).trimmed();
                if (lines.last().startsWith(start))
                    return lines.last();
            }
            if (!tool.waitForReadyRead(StationSide::kGenerousMs))
                return QString();
        }
    };
    QVERIFY(!lineComes(QStringLiteral("line /")).isEmpty());
    const QString b = lineComes(QStringLiteral("b /"));
    QVERIFY(!b.isEmpty());
    QVERIFY(m_client.openPath(b.section(QLatin1Char(' '), 1)));
    QVERIFY(m_client.setSpeed(1200));

    // The value the reply carried, told with the times of its first and last byte.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(m_client.write(dltRead(wireAddress("000000000012"), false, 0x9010)));
    const auto reply = readDlt(m_client.readDltReply());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(reply);
    QVERIFY(reply->checksumHolds);
    QByteArray digits = reply->data.mid(2, 4);
    std::reverse(digits.begin(), digits.end());
    const double carried = digits.toHex().toLongLong() / 100.0;
    const QStringList told = lineComes(QStringLiteral("sent M02.energy ")).split(QLatin1Char(' '));
    QCOMPARE(told.size(), 5);
    QCOMPARE(told.at(2).toDouble(), carried);
    QVERIFY(told.at(3).toLongLong() >= before && told.at(3).toLongLong() <= after);
    QVERIFY(told.at(4).toLongLong() >= told.at(3).toLongLong());

    // Silent from the command on, until told otherwise; a line that is no command changes nothing.
    tool.write("silence everyone\nsilent M02 yes\n");
    QCOMPARE(lineComes(QStringLiteral("ok ")), QStringLiteral("ok silent M02 yes"));
    QVERIFY(m_client.write(dltRead(wireAddress("000000000012"), false, 0x9010)));
    verifyNothingComes();
    tool.write("silent M02 no\n");
    QCOMPARE(lineComes(QStringLiteral("ok ")), QStringLiteral("ok silent M02 no"));
    QVERIFY(m_client.write(dltRead(wireAddress("000000000012"), false, 0x9010)));
    QVERIFY(readDlt(m_client.readDltReply()));
    m_client.close();
    tool.terminate();
    QVERIFY(tool.waitForFinished(StationSide::kGenerousMs));
    QCOMPARE(tool.exitCode(), 0);
    QVERIFY(tool.readAllStandardError().contains("not a command: 'silence everyone'"));
}

void TestSiteLines::shouldSimulateTheStationsFurtherLines()
{
    m_sim.reset();
    QVERIFY(m_dir.isValid());
    const QString file = m_dir.filePath(QStringLiteral("station.ini"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(kSite);
    out.close();
    QProcess station;
    station.start(QStringLiteral(QUORVANE_STATION_BIN),
                  {"--headless", "--simulate", "--config", file, "--database", m_dir.filePath("station.db")});
    QVERIFY(station.waitForStarted(StationSide::kGenerousMs));
    // The further line's port is the simulated line's path, told on standard error.
    const QByteArray told = "Simulated line b at ";
    QByteArray errors;
    while (!errors.contains(told) || !errors.mid(errors.indexOf(told)).contains('\n')) {
        QVERIFY2(station.waitForReadyRead(StationSide::kGenerousMs), errors.constData());
        errors += station.readAllStandardError();
    }
    const qsizetype at = errors.indexOf(told) + told.size();
    const QString path = QString::fromLocal8Bit(errors.mid(at, errors.indexOf('\n', at) - at));
    // The station itself now asks that line (its readings are looked at in the end-to-end run of
    // a site station); a second talker here would garble its polls, so only the line is looked at.
    const QFileInfo line(path);
    QVERIFY2(line.exists(), qPrintable(path));
    QVERIFY(line.isSymLink());
    QVERIFY2(line.symLinkTarget().startsWith("/dev/pts/"), qPrintable(line.symLinkTarget()));
    station.terminate();
    QVERIFY(station.waitForFinished(StationSide::kGenerousMs));
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
}

QTEST_GUILESS_MAIN(TestSiteLines)
#include "tst_site_lines.moc"

// A further line of the site polled on its own thread over a real pseudo-terminal, with Modbus
// slaves answering on the far end from the test's own register maps and frames.

#include "MeterQuantities.h"
#include "ModbusPoint.h"
#include "PtyPair.h"
#include "SitePolling.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>

#include <cstring>
#include <map>

using namespace quorvane;

namespace {

// CRC-16/MODBUS bit by bit, as the protocol's text gives it, apart from the station's table.
quint16 crcOf(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray withCrc(QByteArray frame)
{
    const quint16 crc = crcOf(frame);
    frame.append(char(crc & 0xFF)).append(char(crc >> 8));
    return frame;
}

// The far end of the line: slaves with register maps, each answering functions 03 and 04 of a
// whole request, silent when told, and an adapter that may echo what it hears.
class FarEnd : public QObject
{
public:
    struct Slave
    {
        std::map<int, quint16> holding;
        std::map<int, quint16> input;
        bool silent = false;
        int requests = 0;
    };

    explicit FarEnd(PtyPair *line)
        : m_line(line)
        , m_notifier(line->masterFd(), QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { take(); });
    }

    // A DL/T 645 meter: the plain data (33h not yet added) of each identifier it answers.
    struct Meter
    {
        QByteArray address; // six bytes, lowest first, as on the wire
        bool edition2007 = true;
        std::map<quint32, QByteArray> data;
        int requests = 0;
    };

    std::map<int, Slave> slaves;
    std::vector<Meter> meters;
    bool echo = false;
    qint64 lastReplyAtMs = 0; // just before the last reply's first byte was written

private:
    void take()
    {
        m_bytes += m_line->received();
        m_line->forget();
        if (!meters.empty()) {
            takeMeterFrames();
            return;
        }
        while (m_bytes.size() >= 8) {
            const QByteArray request = m_bytes.left(8);
            m_bytes.remove(0, 8);
            if (crcOf(request.left(6)) != quint16(quint8(request[6]) | quint8(request[7]) << 8))
                continue;
            answer(request);
        }
    }

    void answer(const QByteArray &request)
    {
        if (echo)
            m_line->write(request);
        const auto found = slaves.find(quint8(request[0]));
        if (found == slaves.end())
            return;
        Slave &slave = found->second;
        ++slave.requests;
        if (slave.silent)
            return;
        const quint8 function = quint8(request[1]);
        const int first = quint8(request[2]) << 8 | quint8(request[3]);
        const int count = quint8(request[4]) << 8 | quint8(request[5]);
        const std::map<int, quint16> &registers = function == 3 ? slave.holding : slave.input;
        QByteArray reply;
        reply.append(request[0]).append(char(function)).append(char(2 * count));
        for (int r = first; r < first + count; ++r) {
            const auto value = registers.find(r);
            const quint16 word = value == registers.end() ? 0 : value->second;
            reply.append(char(word >> 8)).append(char(word & 0xFF));
        }
        lastReplyAtMs = QDateTime::currentMSecsSinceEpoch();
        m_line->write(withCrc(reply));
    }

    // 68 A0..A5 68 C L data CS 16 after any FE; a whole frame is answered at once.
    void takeMeterFrames()
    {
        while (true) {
            const qsizetype start = m_bytes.indexOf('\x68');
            if (start < 0 || m_bytes.size() < start + 10)
                return;
            const int length = quint8(m_bytes[start + 9]);
            if (m_bytes.size() < start + 12 + length)
                return;
            const QByteArray frame = m_bytes.mid(start, 12 + length);
            m_bytes.remove(0, start + 12 + length);
            if (echo)
                m_line->write(QByteArray(4, '\xFE') + frame);
            const QByteArray address = frame.mid(1, 6);
            const quint8 control = quint8(frame[8]);
            quint32 identifier = 0;
            for (int i = length - 1; i >= 0; --i)
                identifier = identifier << 8 | quint8(frame[10 + i] - 0x33);
            for (Meter &meter : meters) {
                if (meter.address != address || control != (meter.edition2007 ? 0x11 : 0x01))
                    continue;
                ++meter.requests;
                const auto found = meter.data.find(identifier);
                if (found == meter.data.end())
                    continue;
                QByteArray plain;
                for (int i = 0; i < length; ++i)
                    plain.append(char(identifier >> (8 * i)));
                plain += found->second;
                QByteArray reply =
                    QByteArray("\x68") + address + '\x68' + char(control | 0x80) + char(plain.size());
                for (const char byte : plain)
                    reply.append(char(quint8(byte) + 0x33));
                quint8 sum = 0;
                for (const char byte : reply)
                    sum = quint8(sum + quint8(byte));
                reply.append(char(sum)).append('\x16');
                lastReplyAtMs = QDateTime::currentMSecsSinceEpoch();
                m_line->write(QByteArray(4, '\xFE') + reply);
            }
        }
    }

    PtyPair *m_line;
    QSocketNotifier m_notifier;
    QByteArray m_bytes;
};

SiteModbusDevice modbusDevice(const QString &name, int slave,
                              const QList<std::pair<QString, QString>> &points, int timeoutMs = 300)
{
    SiteModbusDevice device;
    device.name = name;
    device.line = "north";
    device.slave = slave;
    device.timeoutMs = timeoutMs;
    device.points = points;
    for (const auto &point : points)
        device.parsedPoints << parseModbusPoint(point.second).value();
    return device;
}

Site siteOf(QList<SiteModbusDevice> devices, bool echo)
{
    Site site;
    site.lines << SiteLine{kFirstLineName, {}, 20, false} << SiteLine{"north", "set by the test", 5, echo};
    site.modbus = std::move(devices);
    return site;
}

// Packed BCD, lowest byte first: the digits of a whole number in `bytes` bytes.
QByteArray bcdOf(qint64 number, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i) {
        out.append(char((number % 10) | ((number / 10) % 10) << 4));
        number /= 100;
    }
    return out;
}

SiteMeter siteMeter(const QString &name, const QString &address, MeterProtocol protocol,
                    const QStringList &read)
{
    SiteMeter meter;
    meter.name = name;
    meter.line = "north";
    meter.address = address;
    meter.protocol = protocol;
    meter.timeoutMs = 500;
    meter.quantities = read;
    for (const QString &quantity : read)
        meter.points << namedMeterQuantity(quantity, protocol).value();
    return meter;
}

quint32 floatBits(float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The latest value of each point among the readings taken so far.
std::map<QString, double> latestOf(const QSignalSpy &spy)
{
    std::map<QString, double> latest;
    for (const QList<QVariant> &signal : spy) {
        for (const Reading &reading : signal.at(0).value<QList<Reading>>())
            latest[reading.point] = reading.value;
    }
    return latest;
}

} // namespace

class LinePollerTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldReadEveryPointOfEachDeviceAtItsReplysTime_data();
    void shouldReadEveryPointOfEachDeviceAtItsReplysTime();
    void shouldReadMetersOfEitherEdition();
    void shouldBackOffADeadDeviceWhileTheOthersAreAsked();
    void shouldAskADeadMetersFirstQuantityAlone_data();
    void shouldAskADeadMetersFirstQuantityAlone();
    void shouldSayWhenThePortCannotBeOpened();
};

void LinePollerTest::shouldReadEveryPointOfEachDeviceAtItsReplysTime_data()
{
    QTest::addColumn<bool>("adapterEchoes");
    QTest::addColumn<bool>("lineSaysEcho");
    QTest::addColumn<bool>("read");

    QTest::newRow("a plain adapter") << false << false << true;
    QTest::newRow("an echoing adapter, said so") << true << true << true;
    QTest::newRow("echo said, none heard") << false << true << true;
    // The echo of a request is no reply: taken for one, it is refused, and no value is made of it.
    QTest::newRow("an echoing adapter, not said") << true << false << false;
}

void LinePollerTest::shouldReadEveryPointOfEachDeviceAtItsReplysTime()
{
    QFETCH(bool, adapterEchoes);
    QFETCH(bool, lineSaysEcho);
    QFETCH(bool, read);

    PtyPair line;
    QVERIFY(line.isValid());
    FarEnd farEnd(&line);
    farEnd.echo = adapterEchoes;
    farEnd.slaves[5].holding[53] = quint16(-200);
    const quint32 flow = floatBits(230.5f);
    farEnd.slaves[6].input[10] = quint16(flow >> 16);
    farEnd.slaves[6].input[11] = quint16(flow & 0xFFFF);
    farEnd.slaves[6].holding[200] = 0x2345; // cdab: the low word first
    farEnd.slaves[6].holding[201] = 0x0001;

    SitePolling polling;
    QSignalSpy readings(&polling, &SitePolling::readingsTaken);
    QSignalSpy devices(&polling, &SitePolling::deviceChanged);
    const Site site = siteOf(
        {modbusDevice("T1", 5, {{"temperature", "holding 53 int16 0.1 °C"}}),
         modbusDevice("P1", 6, {{"count", "holding 200 uint32 cdab"}, {"flow", "input 10 float32 m³/h"}})},
        lineSaysEcho);
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    QVERIFY2(polling.start(site, [&line](const SiteLine &) { return line.slavePath(); }), "not started");
    QCOMPARE(polling.lineCount(), 1);

    if (!read) {
        QTRY_VERIFY_WITH_TIMEOUT(farEnd.slaves[5].requests >= 3 && farEnd.slaves[6].requests >= 3, 30'000);
        QVERIFY(readings.isEmpty());
        const auto last = devices.last();
        QCOMPARE(last.at(3).value<PolledCounts>().replies, 0);
        QVERIFY(last.at(3).value<PolledCounts>().refused > 0);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(latestOf(readings).size() == 3, 30'000);
    const std::map<QString, double> latest = latestOf(readings);
    QCOMPARE(latest.at("T1.temperature"), -20.0);
    QCOMPARE(latest.at("P1.count"), 74565.0);
    QCOMPARE(latest.at("P1.flow"), 230.5);
    // Each reply's readings carry one time: after its slave began to answer, never before the start.
    for (const QList<QVariant> &signal : readings) {
        const QList<Reading> taken = signal.at(0).value<QList<Reading>>();
        for (const Reading &reading : taken) {
            QVERIFY(reading.atMs >= started);
            QCOMPARE(reading.atMs, taken.first().atMs);
        }
    }
    const Reading last = readings.last().at(0).value<QList<Reading>>().last();
    QVERIFY(last.atMs >= farEnd.lastReplyAtMs || readings.size() > 1);
    QVERIFY(last.atMs <= QDateTime::currentMSecsSinceEpoch());
}

void LinePollerTest::shouldReadMetersOfEitherEdition()
{
    PtyPair line;
    QVERIFY(line.isValid());
    FarEnd farEnd(&line);
    farEnd.echo = true;
    // 000000000011 as six bytes, lowest first; the 1997 meter at 000000000012.
    FarEnd::Meter m2007{QByteArray::fromHex("110000000000"), true, {}, 0};
    m2007.data[0x00010000] = bcdOf(1234567, 4); // 12345.67 kWh
    m2007.data[0x02010100] = bcdOf(2301, 2);    // 230.1 V
    m2007.data[0x02020100] = bcdOf(5250, 3);    // 5.250 A
    FarEnd::Meter m1997{QByteArray::fromHex("120000000000"), false, {}, 0};
    m1997.data[0x9010] = bcdOf(99999999, 4); // the largest energy: 999999.99 kWh
    m1997.data[0xB611] = bcdOf(229, 2);      // 229 V
    farEnd.meters = {m2007, m1997};

    Site site = siteOf({}, true);
    site.meters << siteMeter("M01", "000000000011", MeterProtocol::Dlt645_2007,
                             {"energy", "voltage_a", "current_a"})
                << siteMeter("M02", "000000000012", MeterProtocol::Dlt645_1997, {"energy", "voltage_a"});
    SitePolling polling;
    QSignalSpy readings(&polling, &SitePolling::readingsTaken);
    QVERIFY(polling.start(site, [&line](const SiteLine &) { return line.slavePath(); }));
    QTRY_VERIFY_WITH_TIMEOUT(latestOf(readings).size() == 5, 60'000);
    const std::map<QString, double> latest = latestOf(readings);
    QCOMPARE(latest.at("M01.energy"), 12345.67);
    QCOMPARE(latest.at("M01.voltage_a"), 230.1);
    QCOMPARE(latest.at("M01.current_a"), 5.25);
    QCOMPARE(latest.at("M02.energy"), 999999.99);
    QCOMPARE(latest.at("M02.voltage_a"), 229.0);
}

void LinePollerTest::shouldBackOffADeadDeviceWhileTheOthersAreAsked()
{
    PtyPair line;
    QVERIFY(line.isValid());
    FarEnd farEnd(&line);
    farEnd.slaves[5].holding[1] = 7;
    farEnd.slaves[6].silent = true;

    SitePolling polling;
    QSignalSpy devices(&polling, &SitePolling::deviceChanged);
    const Site site = siteOf({modbusDevice("alive", 5, {{"v", "holding 1 uint16"}}),
                              modbusDevice("dead", 6, {{"v", "holding 1 uint16"}}, 100)},
                             false);
    QVERIFY(polling.start(site, [&line](const SiteLine &) { return line.slavePath(); }));

    QTRY_VERIFY_WITH_TIMEOUT(farEnd.slaves[5].requests >= 60, 60'000);
    // Three misses in a row back it off; after that it is asked at most once a second, doubling,
    // while the line's gap and the live slave's replies take a few milliseconds each.
    QVERIFY2(farEnd.slaves[6].requests <= 8, qPrintable(QString::number(farEnd.slaves[6].requests)));
    QVERIFY(farEnd.slaves[6].requests >= 3);
    bool backedOff = false;
    for (const QList<QVariant> &signal : devices) {
        if (signal.at(1).toInt() == 1 && signal.at(2).value<DeviceHealth>() == DeviceHealth::BackedOff)
            backedOff = true;
    }
    QVERIFY(backedOff);

    // Its first good reply brings it back at once.
    farEnd.slaves[6].silent = false;
    farEnd.slaves[6].holding[1] = 9;
    const int before = farEnd.slaves[6].requests;
    QTRY_VERIFY_WITH_TIMEOUT(farEnd.slaves[6].requests >= before + 10, 120'000);
    QCOMPARE(devices.last().at(2).value<DeviceHealth>(), DeviceHealth::Answering);
}

void LinePollerTest::shouldAskADeadMetersFirstQuantityAlone_data()
{
    QTest::addColumn<bool>("answersAny");
    QTest::addColumn<int>("requestsAfterItsFirstPoll"); // of each of its later polls

    // Once a poll of the meter went unanswered, the next one stops at its first missed request:
    // each of its quantities waiting out its timeout would cost the line the meter's whole poll.
    QTest::newRow("a dead meter") << false << 1;
    // A meter that keeps silent on one identifier but answers the others is asked for every one.
    QTest::newRow("a meter silent on its first identifier") << true << 4;
}

void LinePollerTest::shouldAskADeadMetersFirstQuantityAlone()
{
    QFETCH(bool, answersAny);
    QFETCH(int, requestsAfterItsFirstPoll);

    PtyPair line;
    QVERIFY(line.isValid());
    FarEnd farEnd(&line);
    FarEnd::Meter meter{QByteArray::fromHex("110000000000"), true, {}, 0};
    if (answersAny) {
        meter.data[0x02010100] = bcdOf(2301, 2); // voltage_a; energy, the first, never answered
        meter.data[0x02020100] = bcdOf(5250, 3);
        meter.data[0x02030000] = bcdOf(12345, 3);
    }
    FarEnd::Meter alive{QByteArray::fromHex("120000000000"), true, {}, 0};
    alive.data[0x00010000] = bcdOf(1234567, 4);
    farEnd.meters = {meter, alive};

    Site site = siteOf({}, false);
    site.meters << siteMeter("M01", "000000000011", MeterProtocol::Dlt645_2007,
                             {"energy", "voltage_a", "current_a", "power"})
                << siteMeter("M02", "000000000012", MeterProtocol::Dlt645_2007, {"energy"});
    site.meters[0].timeoutMs = 150;
    SitePolling polling;
    QSignalSpy devices(&polling, &SitePolling::deviceChanged);
    QVERIFY(polling.start(site, [&line](const SiteLine &) { return line.slavePath(); }));

    // The requests of M01 at the end of each of its polls.
    const auto polls = [&devices] {
        QList<qint64> requests;
        for (const QList<QVariant> &signal : devices) {
            if (signal.at(1).toInt() == 0)
                requests << signal.at(3).value<PolledCounts>().requests;
        }
        return requests;
    };
    QTRY_VERIFY_WITH_TIMEOUT(polls().size() >= 5, 60'000);
    const QList<qint64> requests = polls();
    QCOMPARE(requests.first(), 4);
    for (qsizetype i = 1; i < requests.size(); ++i)
        QCOMPARE(requests[i] - requests[i - 1], qint64(requestsAfterItsFirstPoll));
}

void LinePollerTest::shouldSayWhenThePortCannotBeOpened()
{
    SitePolling polling;
    QSignalSpy ports(&polling, &SitePolling::portChanged);
    const Site site = siteOf({modbusDevice("T1", 5, {{"v", "holding 1 uint16"}})}, false);
    QVERIFY(
        polling.start(site, [](const SiteLine &) { return QStringLiteral("/dev/quorvane-no-such-port"); }));
    QTRY_VERIFY_WITH_TIMEOUT(!ports.isEmpty(), 30'000);
    QCOMPARE(ports.first().at(0).toString(), QString("north"));
    QCOMPARE(ports.first().at(1).toBool(), false);
    QVERIFY2(ports.first().at(2).toString().contains("/dev/quorvane-no-such-port"),
             qPrintable(ports.first().at(2).toString()));
    // And it tries again.
    QTRY_VERIFY_WITH_TIMEOUT(ports.size() >= 2, 30'000);
}

QTEST_GUILESS_MAIN(LinePollerTest)
#include "tst_line_poller.moc"

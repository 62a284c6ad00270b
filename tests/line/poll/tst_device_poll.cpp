// One poll of a line's devices as both owners of a line drive it: a real serial line on a
// pseudo-terminal, the test as the owner that lends the line and hands over what arrives, and the
// far end answering each request as the case says, from frames the test writes itself.

#include "DevicePoll.h"
#include "MSComm.h"
#include "MeterQuantities.h"
#include "ModbusPoint.h"
#include "PtyPair.h"
#include "SiteDevices.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>

using namespace quorvane;

namespace {

// CRC-16/MODBUS bit by bit, as the protocol's text gives it, apart from the station's table.
QByteArray withCrc(QByteArray frame)
{
    quint16 crc = 0xFFFF;
    for (const char byte : frame) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return frame.append(char(crc & 0xFF)).append(char(crc >> 8));
}

// The far end: each whole request of the device heard is answered by `answer` (empty: silence).
class FarEnd : public QObject
{
public:
    FarEnd(PtyPair *line, QList<QByteArray> requests)
        : m_line(line)
        , m_requests(std::move(requests))
        , m_notifier(line->masterFd(), QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { take(); });
    }

    std::function<QByteArray(int request)> answer;
    QList<int> heard; // the index of each request heard, in order

private:
    void take()
    {
        m_bytes += m_line->received();
        m_line->forget();
        for (bool found = true; found;) {
            found = false;
            for (int i = 0; i < m_requests.size(); ++i) {
                if (!m_bytes.startsWith(m_requests[i]))
                    continue;
                m_bytes.remove(0, m_requests[i].size());
                heard << i;
                if (const QByteArray reply = answer ? answer(i) : QByteArray(); !reply.isEmpty())
                    m_line->write(reply);
                found = true;
            }
        }
    }

    PtyPair *m_line;
    QList<QByteArray> m_requests;
    QSocketNotifier m_notifier;
    QByteArray m_bytes;
};

Site siteWith(QList<SiteMeter> meters, QList<SiteModbusDevice> modbus)
{
    Site site;
    site.lines << SiteLine{kFirstLineName, {}, 20, false} << SiteLine{"north", "set by the test", 5, false};
    site.meters = std::move(meters);
    site.modbus = std::move(modbus);
    return site;
}

SiteModbusDevice temperatureModule(int timeoutMs)
{
    SiteModbusDevice device;
    device.name = "T1";
    device.line = "north";
    device.slave = 5;
    device.timeoutMs = timeoutMs;
    device.points = {{"temperature", "holding 53 int16 0.1 °C"}};
    device.parsedPoints << parseModbusPoint(device.points.first().second).value();
    return device;
}

SiteMeter meterReading(const QStringList &quantities, int timeoutMs)
{
    SiteMeter meter;
    meter.name = "M01";
    meter.line = "north";
    meter.address = "000000000011";
    meter.protocol = MeterProtocol::Dlt645_2007;
    meter.timeoutMs = timeoutMs;
    meter.quantities = quantities;
    for (const QString &quantity : quantities)
        meter.points << namedMeterQuantity(quantity, meter.protocol).value();
    return meter;
}

// A 2007 meter's read reply: the identifier and the data, 33h added to each byte.
QByteArray meterReply(quint32 identifier, const QByteArray &data)
{
    const QByteArray address = QByteArray::fromHex("110000000000");
    QByteArray plain;
    for (int i = 0; i < 4; ++i)
        plain.append(char(identifier >> (8 * i)));
    plain += data;
    QByteArray reply = QByteArray("\x68") + address + '\x68' + char(0x91) + char(plain.size());
    for (const char byte : plain)
        reply.append(char(quint8(byte) + 0x33));
    quint8 sum = 0;
    for (const char byte : reply)
        sum = quint8(sum + quint8(byte));
    return QByteArray(4, '\xFE') + reply.append(char(sum)).append('\x16');
}

// The owner's side of the line: the port open on the pseudo-terminal and the poll over it.
struct OwnedLine
{
    OwnedLine(const Site &site, bool echo, qint64 longestWaitMs)
    {
        if (!pty.isValid())
            return;
        Result<std::vector<std::unique_ptr<LineDevice>>> devices = lineDevicesOf(site, "north");
        if (!devices)
            return;
        requests = devices->front()->requests();
        comm.setDevice(pty.slavePath());
        (void)comm.setSettings(devices->front()->lineSettings());
        comm.setRThreshold(1);
        poll = std::make_unique<DevicePoll>("north", 5, echo, longestWaitMs, std::move(*devices));
        poll->attach(&comm);
        opened = comm.setPortOpen(true).ok() && poll->startSchedule(poll->nowMs()).ok();
    }

    // Holds the poll the moment its first poll ends, however late the test looks: on a loaded
    // machine a check that comes later would find further polls made meanwhile.
    void holdAfterTheFirstPoll(QObject *context)
    {
        QObject::connect(poll.get(), &DevicePoll::deviceChanged, context, [this] {
            if (!heldAfterFirst) {
                heldAfterFirst = true;
                (void)poll->hold(QStringLiteral("the test is over"));
            }
        });
    }

    PtyPair pty;
    MSComm comm;
    QList<QByteArray> requests;
    std::unique_ptr<DevicePoll> poll;
    bool opened = false;
    bool heldAfterFirst = false;
};

} // namespace

class DevicePollTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldEndEachRequestAsItsReplyTells_data();
    void shouldEndEachRequestAsItsReplyTells();
    void shouldAskAStillAwayMetersFirstQuantityAlone_data();
    void shouldAskAStillAwayMetersFirstQuantityAlone();
    void shouldGoOnWithAPollHeldWhenTheLineComesBack();
};

void DevicePollTest::shouldEndEachRequestAsItsReplyTells_data()
{
    QTest::addColumn<bool>("lineSaysEcho");
    QTest::addColumn<bool>("adapterEchoes");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<double>("value"); // NaN: no reading
    QTest::addColumn<int>("refused");
    QTest::addColumn<int>("missing");
    QTest::addColumn<QString>("reason"); // a part of the last reason; empty: none

    const QByteArray whole = withCrc(QByteArray::fromHex("050302FF38")); // -200: -20.0 °C
    const double none = std::nan("");
    QTest::newRow("whole") << false << false << whole << -20.0 << 0 << 0 << QString();
    QTest::newRow("echo dropped") << true << true << whole << -20.0 << 0 << 0 << QString();
    QTest::newRow("echo said, none heard") << true << false << whole << -20.0 << 0 << 0 << QString();
    // The echo taken for the reply: a frame of function 03 whose byte count says no register.
    QTest::newRow("echo not said") << false << true << whole << none << 1 << 0 << "byte count 0";
    QTest::newRow("exception") << false << false << withCrc(QByteArray::fromHex("058302")) << none << 1 << 0
                               << "exception 02";
    QTest::newRow("another slave") << false << false << withCrc(QByteArray::fromHex("06030200C8")) << none
                                   << 1 << 0 << "from slave 6";
    // More than any frame, in one read: noise, refused at once rather than waited out.
    QTest::newRow("too long") << false << false << QByteArray::fromHex("0503FF") + QByteArray(600, '\x55')
                              << none << 1 << 0 << "a reply of more than 512 bytes";
    QTest::newRow("silent") << false << false << QByteArray() << none << 0 << 1 << "no reply";
    QTest::newRow("half a reply") << false << false << whole.left(3) << none << 0 << 1
                                  << "no whole reply (3 bytes)";
}

void DevicePollTest::shouldEndEachRequestAsItsReplyTells()
{
    QFETCH(bool, lineSaysEcho);
    QFETCH(bool, adapterEchoes);
    QFETCH(QByteArray, reply);
    QFETCH(double, value);
    QFETCH(int, refused);
    QFETCH(int, missing);
    QFETCH(QString, reason);

    OwnedLine line(siteWith({}, {temperatureModule(300)}), lineSaysEcho, LineScheduler::kMaxTimeoutMs);
    QVERIFY(line.opened);
    FarEnd farEnd(&line.pty, line.requests);
    farEnd.answer = [&](int request) {
        return (adapterEchoes ? line.requests[request] : QByteArray()) + reply;
    };
    // The owner hands over what came once all of it is there: each case is read in one piece.
    const qsizetype sent = reply.size() + (adapterEchoes ? line.requests.first().size() : 0);
    connect(&line.comm, &MSComm::received, this, [&] {
        if (line.comm.inBufferCount() >= sent)
            (void)line.poll->takeReply();
    });
    QSignalSpy readings(line.poll.get(), &DevicePoll::readingsTaken);
    QSignalSpy devices(line.poll.get(), &DevicePoll::deviceChanged);

    line.holdAfterTheFirstPoll(this);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    line.poll->run();
    QTRY_VERIFY_WITH_TIMEOUT(!devices.isEmpty(), 10'000);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    QTRY_VERIFY_WITH_TIMEOUT(!farEnd.heard.isEmpty(), 10'000);
    QCOMPARE(farEnd.heard.first(), 0);
    const PolledCounts counts = devices.first().at(2).value<PolledCounts>();
    QCOMPARE(counts.requests, 1);
    QCOMPARE(counts.refused, qint64(refused));
    QCOMPARE(counts.missing, qint64(missing));
    QCOMPARE(counts.replies, qint64(std::isnan(value) ? 0 : 1));
    if (reason.isEmpty())
        QVERIFY2(counts.lastReason.isEmpty(), qPrintable(counts.lastReason));
    else
        QVERIFY2(counts.lastReason.contains(reason), qPrintable(counts.lastReason));
    if (std::isnan(value)) {
        QVERIFY(readings.isEmpty());
        QCOMPARE(counts.lastReplyAtMs, 0);
        return;
    }
    QCOMPARE(readings.size(), 1);
    const QList<Reading> taken = readings.first().at(0).value<QList<Reading>>();
    QCOMPARE(taken.size(), 1);
    QCOMPARE(taken.first().point, QString("T1.temperature"));
    QCOMPARE(taken.first().value, value);
    // One time, taken once: the counts carry the readings' own.
    QCOMPARE(counts.lastReplyAtMs, taken.first().atMs);
    QVERIFY(taken.first().atMs >= before && taken.first().atMs <= after);
}

void DevicePollTest::shouldAskAStillAwayMetersFirstQuantityAlone_data()
{
    QTest::addColumn<bool>("answersAny");
    QTest::addColumn<bool>("lent");
    QTest::addColumn<int>("requestsAfterItsFirstPoll"); // of each of its later polls

    // Once a poll went unanswered, the next one stops at its first missed request, on a line of
    // its own and on one lent in the idle time of another's walk alike.
    QTest::newRow("a dead meter, its own line") << false << false << 1;
    QTest::newRow("a dead meter, a lent line") << false << true << 1;
    // A meter silent on one identifier but answering the others is asked for every one.
    QTest::newRow("silent on its first identifier, its own line") << true << false << 3;
    QTest::newRow("silent on its first identifier, a lent line") << true << true << 3;
}

void DevicePollTest::shouldAskAStillAwayMetersFirstQuantityAlone()
{
    QFETCH(bool, answersAny);
    QFETCH(bool, lent);
    QFETCH(int, requestsAfterItsFirstPoll);

    constexpr int kTimeoutMs = 150;
    constexpr qint64 kLentMs = 600;
    OwnedLine line(siteWith({meterReading({"energy", "voltage_a", "current_a"}, kTimeoutMs)}, {}), false,
                   100);
    QVERIFY(line.opened);
    FarEnd farEnd(&line.pty, line.requests);
    farEnd.answer = [&](int request) {
        if (!answersAny || request == 0)
            return QByteArray();
        return request == 1 ? meterReply(0x02010100, QByteArray::fromHex("0123"))
                            : meterReply(0x02020100, QByteArray::fromHex("002501"));
    };
    connect(&line.comm, &MSComm::received, this, [&] { (void)line.poll->takeReply(); });
    QSignalSpy devices(line.poll.get(), &DevicePoll::deviceChanged);
    QSignalSpy readings(line.poll.get(), &DevicePoll::readingsTaken);
    // Lent, the line comes back whenever the poll says it needs it no longer, after a pause.
    QTimer lendAgain;
    lendAgain.setSingleShot(true);
    connect(&lendAgain, &QTimer::timeout, this, [&] { line.poll->run(line.poll->nowMs() + kLentMs); });
    connect(line.poll.get(), &DevicePoll::held, this, [&] { lendAgain.start(50); });
    if (lent)
        line.poll->run(line.poll->nowMs() + kLentMs);
    else
        line.poll->run();

    QTRY_VERIFY_WITH_TIMEOUT(devices.size() >= 5, 120'000);
    line.poll->hold(QStringLiteral("the test is over"));
    QList<qint64> requests;
    for (const QList<QVariant> &signal : devices)
        requests << signal.at(2).value<PolledCounts>().requests;
    QCOMPARE(requests.first(), 3);
    for (qsizetype i = 1; i < requests.size(); ++i)
        QCOMPARE(requests[i] - requests[i - 1], qint64(requestsAfterItsFirstPoll));
    // Every unanswered request is missed once: the first of each poll, or each one asked of the dead.
    QCOMPARE(devices.last().at(2).value<PolledCounts>().missing,
             answersAny ? qint64(devices.size()) : requests.last());
    QCOMPARE(readings.isEmpty(), !answersAny);
}

void DevicePollTest::shouldGoOnWithAPollHeldWhenTheLineComesBack()
{
    OwnedLine line(siteWith({meterReading({"voltage_a", "current_a"}, 400)}, {}), false,
                   LineScheduler::kMaxTimeoutMs);
    QVERIFY(line.opened);
    FarEnd farEnd(&line.pty, line.requests);
    // The first request's reply comes only after the line was taken back; the second's at once.
    farEnd.answer = [&](int request) {
        return request == 1 ? meterReply(0x02020100, QByteArray::fromHex("002501")) : QByteArray();
    };
    connect(&line.comm, &MSComm::received, this, [&] { (void)line.poll->takeReply(); });
    QSignalSpy held(line.poll.get(), &DevicePoll::held);
    QSignalSpy readings(line.poll.get(), &DevicePoll::readingsTaken);
    QSignalSpy devices(line.poll.get(), &DevicePoll::deviceChanged);

    // Lent for less than a reply may take: nothing goes out, and the line is given back at once.
    line.poll->run(line.poll->nowMs() + 100);
    QCOMPARE(held.size(), 1);
    QVERIFY(!line.poll->polling());

    line.poll->run(line.poll->nowMs() + 10'000);
    QTRY_VERIFY_WITH_TIMEOUT(line.poll->awaiting(), 10'000);
    QTRY_COMPARE_WITH_TIMEOUT(farEnd.heard.size(), 1, 10'000);
    QVERIFY(line.poll->hold(QStringLiteral("taken back")));
    QVERIFY(line.poll->polling());
    // The late reply to the first request lands while the line is another's.
    line.pty.write(meterReply(0x02010100, QByteArray::fromHex("0123")));
    QTRY_VERIFY_WITH_TIMEOUT(line.comm.inBufferCount() > 0, 10'000);
    QVERIFY(!line.poll->takeReply());

    line.holdAfterTheFirstPoll(this);
    line.poll->run(line.poll->nowMs() + 10'000);
    QTRY_VERIFY_WITH_TIMEOUT(!devices.isEmpty(), 10'000);
    QCOMPARE(devices.size(), 1);
    QCOMPARE(farEnd.heard, (QList<int>{0, 1}));
    const PolledCounts counts = devices.first().at(2).value<PolledCounts>();
    QCOMPARE(counts.requests, 2);
    QCOMPARE(counts.missing, 1);
    QCOMPARE(counts.replies, 1);
    QCOMPARE(devices.first().at(1).value<DeviceHealth>(), DeviceHealth::Answering);
    // Only the second request's reading: the first's late reply was no answer to it.
    QCOMPARE(readings.size(), 1);
    const QList<Reading> taken = readings.first().at(0).value<QList<Reading>>();
    QCOMPARE(taken.size(), 1);
    QCOMPARE(taken.first().point, QString("M01.current_a"));
    QCOMPARE(taken.first().value, 12.5);
}

QTEST_GUILESS_MAIN(DevicePollTest)
#include "tst_device_poll.moc"

// What Modbus TCP clients can make the register server hold, on raw sockets against the output of
// a station logging one row a second beside it: requests to units 0 and 255 are answered as unit 1
// and other units not at all; a frame cut into single bytes is answered whole; a client that sends
// no Modbus TCP frame (protocol id not 0, length out of 2..254) is closed; an idle client is closed
// after the bound; when idle clients hold every connection a newcomer SCADA is served and the one
// idle longest closed; and a SCADA polling throughout is answered while the rows go on landing.

#include "LoopbackPeers.h"
#include "ModbusTcpOutput.h"
#include "RawSocket.h"
#include "StationBeside.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <vector>

using namespace quorvane;
using quorvane::modbustcp::ModbusTcpLimits;
using quorvane::test::RawSocket;

namespace {

constexpr int kWaitMs = 30000;

// A read of count registers from first (function 04 unless told), as a SCADA frames it.
QByteArray readRequest(quint16 transaction, quint8 unit, quint16 first = 0, quint16 count = 10,
                       quint8 function = 0x04)
{
    QByteArray frame;
    frame.append(char(transaction >> 8)).append(char(transaction & 0xFF));
    frame.append(char(0)).append(char(0)).append(char(0)).append(char(6));
    frame.append(char(unit)).append(char(function));
    frame.append(char(first >> 8))
        .append(char(first & 0xFF))
        .append(char(count >> 8))
        .append(char(count & 0xFF));
    return frame;
}

// The bytes of one answer at the start of bytes, by the length in its header; empty until whole.
QByteArray firstAnswer(const QByteArray &bytes)
{
    if (bytes.size() < 7)
        return {};
    const qsizetype size = 6 + ((quint8(bytes[4]) << 8) | quint8(bytes[5]));
    return bytes.size() >= size ? bytes.left(size) : QByteArray();
}

// Asks once on a client's connection and waits for the whole answer.
QByteArray ask(RawSocket &client, const QByteArray &request)
{
    const qsizetype before = client.received().size();
    if (client.send(request) != request.size())
        return {};
    const bool whole = QTest::qWaitFor(
        [&] { return !client.receive() || !firstAnswer(client.received().mid(before)).isEmpty(); }, kWaitMs);
    return whole ? firstAnswer(client.received().mid(before)) : QByteArray();
}

// A station logging beside the Modbus TCP output under test, listening on a port of its own.
class StationWithModbusTcp
{
public:
    explicit StationWithModbusTcp(const ModbusTcpLimits &limits)
    {
        if (!m_station.ready())
            return;
        m_port = quorvane::test::freePort();
        m_output = std::make_unique<ModbusTcpOutput>(m_station.feed(), QStringLiteral("127.0.0.1"),
                                                     quint16(m_port), limits);
        QObject::connect(m_output.get(), &ModbusTcpOutput::said, m_output.get(), [this](const QString &line) {
            m_listening = line.startsWith("Modbus TCP: unit 1 on");
        });
        m_output->start();
        m_ready = QTest::qWaitFor([this] { return m_listening; }, kWaitMs);
    }

    bool ready() const { return m_ready; }
    int port() const { return m_port; }
    qint64 rowsWritten() const { return m_station.rowsWritten(); }

private:
    quorvane::test::StationBeside m_station;
    std::unique_ptr<ModbusTcpOutput> m_output; // ends before the station
    int m_port = 0;
    bool m_listening = false;
    bool m_ready = false;
};

ModbusTcpLimits quickLimits()
{
    ModbusTcpLimits limits;
    limits.idleMs = 2000;
    return limits;
}

} // namespace

class ModbusTcpLimitsTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldAnswerUnitsZeroAnd255AsUnitOne_data();
    void shouldAnswerUnitsZeroAnd255AsUnitOne();
    void shouldAnswerAFrameSentAByteAtATime();
    void shouldCloseAClientThatSendsNoModbusFrame_data();
    void shouldCloseAClientThatSendsNoModbusFrame();
    void shouldCloseAnIdleClient();
    void shouldServeANewcomerWhenIdleClientsHoldEveryConnection();
    void shouldServeAScadaThroughoutWhileRowsLand();
};

void ModbusTcpLimitsTest::shouldAnswerUnitsZeroAnd255AsUnitOne_data()
{
    QTest::addColumn<int>("unit");
    QTest::addColumn<bool>("answered");

    QTest::newRow("unit 1") << 1 << true;
    QTest::newRow("unit 0") << 0 << true;
    QTest::newRow("unit 255") << 255 << true;
    QTest::newRow("unit 2") << 2 << false;
    QTest::newRow("unit 247") << 247 << false;
}

void ModbusTcpLimitsTest::shouldAnswerUnitsZeroAnd255AsUnitOne()
{
    QFETCH(int, unit);
    QFETCH(bool, answered);
    StationWithModbusTcp station(quickLimits());
    QVERIFY(station.ready());
    QTRY_VERIFY_WITH_TIMEOUT(station.rowsWritten() >= 1, kWaitMs);

    RawSocket client(station.port());
    QVERIFY(client.connected());
    // Holding registers, then input registers; each after unit 1's own answer to the same read,
    // so that the registers cannot have moved in between (the station's readings stand still).
    for (const quint8 function : {quint8(0x03), quint8(0x04)}) {
        const QByteArray own = ask(client, readRequest(0x0101, 1, 0, 6, function));
        QCOMPARE(own.size(), 9 + 12);
        const qsizetype before = client.received().size();
        QCOMPARE(client.send(readRequest(0x0202, quint8(unit), 0, 6, function)), 12);
        // A request to unit 1 behind it tells when the first was taken.
        const QByteArray behind = readRequest(0x0303, 1, 0, 6, function);
        QCOMPARE(client.send(behind), behind.size());
        QVERIFY(client.waitForBytes(before + own.size() * (answered ? 2 : 1), kWaitMs));
        const QByteArray first = firstAnswer(client.received().mid(before));
        if (!answered) {
            QCOMPARE(first.left(2).toHex(), QByteArray("0303"));
            QCOMPARE(client.received().size(), before + own.size());
            continue;
        }
        // The transaction and the unit as asked, the registers of unit 1.
        QByteArray expected = own;
        expected[0] = 0x02;
        expected[1] = 0x02;
        expected[6] = char(unit);
        QCOMPARE(first.toHex(' '), expected.toHex(' '));
        QVERIFY(client.waitForBytes(before + 2 * own.size(), kWaitMs));
    }
}

void ModbusTcpLimitsTest::shouldAnswerAFrameSentAByteAtATime()
{
    StationWithModbusTcp station(quickLimits());
    QVERIFY(station.ready());
    RawSocket client(station.port());
    QVERIFY(client.connected());
    const QByteArray whole = ask(client, readRequest(7, 1));
    QCOMPARE(whole.size(), 9 + 20);

    const QByteArray request = readRequest(8, 1) + readRequest(9, 1, 9, 2);
    const qsizetype before = client.received().size();
    // Paced, so that each byte reaches the server in a read of its own.
    for (const char byte : request) {
        QCOMPARE(client.send(QByteArray(1, byte)), 1);
        QTest::qWait(5);
    }
    // The read, then a read past the ten registers: exception 02.
    QVERIFY(client.waitForBytes(before + whole.size() + 9, kWaitMs));
    const QByteArray read = client.received().mid(before, whole.size());
    QCOMPARE(read.left(2).toHex(), QByteArray("0008"));
    QCOMPARE(read.mid(2).size(), whole.mid(2).size());
    QCOMPARE(client.received().mid(before + whole.size()).toHex(' '),
             QByteArray("00 09 00 00 00 03 01 84 02"));
}

void ModbusTcpLimitsTest::shouldCloseAClientThatSendsNoModbusFrame_data()
{
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("protocol id 1") << QByteArray::fromHex("0001 0001 0006 01 04 0000 000A");
    QTest::newRow("protocol id FFFF") << QByteArray::fromHex("0001 FFFF 0006 01 04 0000 000A");
    QTest::newRow("length 255") << QByteArray::fromHex("0001 0000 00FF 01 04 0000 000A");
    QTest::newRow("length FFFF") << QByteArray::fromHex("0001 0000 FFFF 01 04 0000 000A");
    QTest::newRow("length 0") << QByteArray::fromHex("0001 0000 0000 01 04 0000 000A");
    QTest::newRow("length 1, no function") << QByteArray::fromHex("0001 0000 0001 01");
}

void ModbusTcpLimitsTest::shouldCloseAClientThatSendsNoModbusFrame()
{
    QFETCH(QByteArray, frame);
    ModbusTcpLimits limits = quickLimits();
    limits.idleMs = 60000; // only the frame may close it
    StationWithModbusTcp station(limits);
    QVERIFY(station.ready());

    RawSocket client(station.port());
    QVERIFY(client.connected());
    QCOMPARE(ask(client, readRequest(1, 1)).size(), 9 + 20);
    const qsizetype before = client.received().size();
    QCOMPARE(client.send(frame), frame.size());
    QVERIFY2(client.waitForClose(kWaitMs), "the connection stays open");
    QCOMPARE(client.received().size(), before);
    // Another client is served.
    RawSocket other(station.port());
    QCOMPARE(ask(other, readRequest(2, 1)).size(), 9 + 20);
}

void ModbusTcpLimitsTest::shouldCloseAnIdleClient()
{
    const ModbusTcpLimits limits = quickLimits();
    StationWithModbusTcp station(limits);
    QVERIFY(station.ready());

    RawSocket silent(station.port());
    QVERIFY(silent.connected());
    RawSocket polling(station.port());
    QVERIFY(polling.connected());
    QCOMPARE(ask(silent, readRequest(1, 1)).size(), 9 + 20);
    QElapsedTimer since;
    since.start();
    // The client polling within the bound stays, the silent one goes.
    QElapsedTimer poll;
    poll.start();
    qsizetype polls = 0;
    const bool closed = QTest::qWaitFor(
        [&] {
            if (poll.elapsed() >= limits.idleMs / 4) {
                polling.send(readRequest(2, 1));
                ++polls;
                poll.start();
            }
            return !silent.receive();
        },
        kWaitMs);
    QVERIFY2(closed, "the idle client is never closed");
    QVERIFY2(since.elapsed() >= limits.idleMs * 3 / 4,
             qPrintable(QStringLiteral("closed after %1 ms").arg(since.elapsed())));
    QVERIFY(polling.receive());
    // Every poll answered first, so the answer read next is the one to the last request.
    QVERIFY(polling.waitForBytes(polls * (9 + 20), kWaitMs));
    QCOMPARE(ask(polling, readRequest(3, 1)).left(2).toHex(), QByteArray("0003"));
}

void ModbusTcpLimitsTest::shouldServeANewcomerWhenIdleClientsHoldEveryConnection()
{
    ModbusTcpLimits limits;
    limits.idleMs = 60000; // only the making of room closes one
    StationWithModbusTcp station(limits);
    QVERIFY(station.ready());

    // Every connection taken, each by a client that asked once, in turn, and fell silent.
    std::vector<std::unique_ptr<RawSocket>> idle;
    for (int i = 0; i < limits.maxClients; ++i) {
        idle.push_back(std::make_unique<RawSocket>(station.port()));
        QVERIFY(idle.back()->connected());
        QCOMPARE(ask(*idle.back(), readRequest(quint16(i), 1)).size(), 9 + 20);
    }
    RawSocket scada(station.port());
    QVERIFY(scada.connected());
    QCOMPARE(ask(scada, readRequest(0x5CADA & 0xFFFF, 0)).size(), 9 + 20);
    QVERIFY2(idle[0]->waitForClose(kWaitMs), "the client idle longest is kept");
    for (size_t i = 1; i < idle.size(); ++i)
        QVERIFY2(idle[i]->receive(), qPrintable(QStringLiteral("client %1 closed").arg(i)));
    // A second newcomer makes the next one go.
    RawSocket another(station.port());
    QCOMPARE(ask(another, readRequest(0x7777, 1)).size(), 9 + 20);
    QVERIFY2(idle[1]->waitForClose(kWaitMs), "the client idle longest is kept");
    QVERIFY(scada.receive());
}

void ModbusTcpLimitsTest::shouldServeAScadaThroughoutWhileRowsLand()
{
    const ModbusTcpLimits limits = quickLimits();
    StationWithModbusTcp station(limits);
    QVERIFY(station.ready());
    QTRY_VERIFY_WITH_TIMEOUT(station.rowsWritten() >= 2, kWaitMs);

    // Clients that connect and never ask, on every connection, and clients that send no Modbus
    // frame; both renewed each second as they are closed.
    std::vector<std::unique_ptr<RawSocket>> idle;
    std::vector<std::unique_ptr<RawSocket>> garbage;
    QElapsedTimer second;
    const auto attack = [&] {
        if (second.isValid() && second.elapsed() < 1000)
            return;
        second.start();
        std::erase_if(idle, [](const auto &client) { return !client->receive(); });
        while (int(idle.size()) < limits.maxClients)
            idle.push_back(std::make_unique<RawSocket>(station.port()));
        std::erase_if(garbage, [](const auto &client) { return !client->receive(); });
        while (garbage.size() < 2) {
            garbage.push_back(std::make_unique<RawSocket>(station.port()));
            garbage.back()->send(QByteArray::fromHex("0001 0002 0006 01 04 0000 000A"));
        }
    };

    // The attackers come first and hold every connection; the SCADA comes after them, polls and,
    // as some do after each scan, connects anew every second.
    attack();
    const qint64 rowsBefore = station.rowsWritten();
    QElapsedTimer during;
    during.start();
    quint16 transaction = 0;
    quint32 lastRowsRegister = 0;
    std::unique_ptr<RawSocket> scada;
    QElapsedTimer connectedFor;
    while (during.elapsed() < 6000) {
        if (!scada || connectedFor.elapsed() >= 1000) {
            scada = std::make_unique<RawSocket>(station.port());
            QVERIFY(scada->connected());
            connectedFor.start();
        }
        const QByteArray answer = ask(*scada, readRequest(++transaction, 1));
        QCOMPARE(answer.size(), 9 + 20);
        QCOMPARE(quint16((quint8(answer[0]) << 8) | quint8(answer[1])), transaction);
        // Registers 8-9: the rows written, never going back.
        const quint32 rows = (quint32(quint8(answer[25])) << 24) | (quint32(quint8(answer[26])) << 16) |
                             (quint32(quint8(answer[27])) << 8) | quint32(quint8(answer[28]));
        QVERIFY(rows >= lastRowsRegister);
        lastRowsRegister = rows;
        // The next poll a moment later, the attack going on meanwhile.
        QElapsedTimer pause;
        pause.start();
        QVERIFY(QTest::qWaitFor(
            [&] {
                attack();
                return pause.elapsed() >= 300;
            },
            kWaitMs));
    }
    const qint64 seconds = during.elapsed() / 1000;
    QTRY_VERIFY_WITH_TIMEOUT(station.rowsWritten() - rowsBefore >= seconds - 2, kWaitMs);
    QVERIFY(lastRowsRegister >= quint32(rowsBefore));
}

QTEST_GUILESS_MAIN(ModbusTcpLimitsTest)
#include "tst_modbus_tcp_limits.moc"

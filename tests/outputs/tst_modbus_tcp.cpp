// The station's process with --modbus-tcp, read by Debian's mbpoll as an independent client: the
// registers carry what the station printed, holding registers the same as input registers, the
// last row's time and the rows written growing, every write refused with exception 01, NaN before
// a device's first reply; an address already taken is said and the logging goes on until it is
// free; a client that never reads its answers holds up neither the rows nor other clients.

#include "MeasurementStore.h"
#include "PtyPair.h"
#include "StoredRows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

using quorvane::MeasurementRow;
using quorvane::MeasurementStore;
using quorvane::TimeRange;
using quorvane::test::LastRow;
using quorvane::test::oneRowASecond;
using quorvane::test::storedRows;

namespace {

constexpr int kStartMs = 60000;

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// What one run of mbpoll printed, and the values it read by reference.
struct Poll
{
    int exitCode = -1;
    QString output;
    QMap<int, QString> values;
};

// mbpoll against unit 1 of 127.0.0.1:port, once; two-register values big-endian word order.
// Values to write, if any, follow the host.
Poll mbpoll(quint16 port, const QStringList &options, const QStringList &values = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("mbpoll",
                  QStringList{"-m", "tcp", "-a", "1", "-B", "-1", "-o", "5", "-p", QString::number(port)} +
                      options + QStringList{"127.0.0.1"} + values);
    Poll poll;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return poll;
    }
    poll.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    poll.output = QString::fromUtf8(process.readAll());
    static const QRegularExpression valueLine(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\S+)"),
                                              QRegularExpression::MultilineOption);
    for (auto it = valueLine.globalMatch(poll.output); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        poll.values.insert(m.captured(1).toInt(), m.captured(2));
    }
    return poll;
}

// Reads count values of type ("3:float", "4:hex", ...) from the 1-based reference.
Poll readRegisters(quint16 port, const QString &type, int reference, int count)
{
    return mbpoll(port, {"-t", type, "-r", QString::number(reference), "-c", QString::number(count)});
}

// The station under test, its printed lines gathered as they come.
class StationRun
{
public:
    // Headless unless told otherwise.
    void start(const QStringList &arguments, bool headless = true)
    {
        m_process.start(QUORVANE_STATION_BIN,
                        (headless ? QStringList{"--headless"} : QStringList{}) + arguments);
        m_process.waitForStarted();
    }

    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // What the station wrote so far: the pipes are read in the event loop, which the test's
    // waits for mbpoll do not turn.
    const QString &out()
    {
        QCoreApplication::processEvents();
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out;
    }

    const QString &err()
    {
        QCoreApplication::processEvents();
        m_err += QString::fromUtf8(m_process.readAllStandardError());
        return m_err;
    }

    // Every value printed for the device ("智能表", "数字表", "温度") so far.
    QList<double> printed(const QString &device)
    {
        QList<double> values;
        for (const QString &line : out().split('\n')) {
            const QStringList words = line.split(' ');
            if (words.size() == 5 && words[2] == device)
                values << words[3].toDouble();
        }
        return values;
    }

    bool stop()
    {
        m_process.terminate();
        return m_process.waitForFinished(30000) && m_process.exitStatus() == QProcess::NormalExit &&
               m_process.exitCode() == 0;
    }

    ~StationRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
};

QString listening(quint16 port)
{
    return QString("Modbus TCP: unit 1 on 127.0.0.1:%1").arg(port);
}

// True when value (as mbpoll printed it) is one of the values the station printed, to the tenth
// the station shows.
bool isOneOf(const QString &value, const QList<double> &printed)
{
    bool ok = false;
    const double read = value.toDouble(&ok);
    return ok && std::any_of(printed.cbegin(), printed.cend(),
                             [read](double shown) { return std::abs(read - shown) < 0.01; });
}

} // namespace

class ModbusTcpTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void shouldServeTheReadingsTheStationPrinted_data();
    void shouldServeTheReadingsTheStationPrinted();
    void shouldServeTheLastRowsTimeAndTheRowsWritten();
    void shouldRefuseEveryWrite_data();
    void shouldRefuseEveryWrite();
    void shouldAnswerEveryFunctionButTheReadsWithIllegalFunction_data();
    void shouldAnswerEveryFunctionButTheReadsWithIllegalFunction();
    void shouldKeepLoggingWhileAClientNeverReads();
    void shouldServeNaNBeforeTheFirstReply();
    void shouldSayTheAddressIsTakenAndServeOnceItIsFree();
    void shouldServeTheMainWindowsStationAsWell();

private:
    QTemporaryDir m_dir;
    StationRun m_station; // on the built-in bus, for the suites that only read and write
    quint16 m_port = 0;
};

void ModbusTcpTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_port = freePort();
    QVERIFY(m_port != 0);
    m_station.start({"--simulate", "--database", m_dir.filePath("sim.db"), "--modbus-tcp",
                     QString("127.0.0.1:%1").arg(m_port)});
    QTRY_VERIFY_WITH_TIMEOUT(m_station.err().contains(listening(m_port)) || !m_station.isRunning(), kStartMs);
    QVERIFY2(m_station.isRunning(), qPrintable(m_station.err()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_station.printed("智能表").isEmpty() &&
                                 !m_station.printed("数字表").isEmpty() &&
                                 !m_station.printed("温度").isEmpty(),
                             kStartMs);
}

void ModbusTcpTest::cleanupTestCase()
{
    QVERIFY2(m_station.stop(), qPrintable(m_station.err()));
}

void ModbusTcpTest::shouldServeTheReadingsTheStationPrinted_data()
{
    QTest::addColumn<QString>("type");
    QTest::newRow("input registers") << "3:float";
    QTest::newRow("holding registers") << "4:float";
}

void ModbusTcpTest::shouldServeTheReadingsTheStationPrinted()
{
    QFETCH(QString, type);

    const Poll poll = readRegisters(m_port, type, 1, 3);
    QCOMPARE(poll.exitCode, 0);
    QCOMPARE(poll.values.size(), 3);
    // Reference 1 is register 0: the smart meter; 3 the digital meter; 5 the temperature. The
    // simulated bus moves, so each is one of the values printed up to now.
    QVERIFY2(isOneOf(poll.values.value(1), m_station.printed("智能表")), qPrintable(poll.output));
    QVERIFY2(isOneOf(poll.values.value(3), m_station.printed("数字表")), qPrintable(poll.output));
    QVERIFY2(isOneOf(poll.values.value(5), m_station.printed("温度")), qPrintable(poll.output));
}

void ModbusTcpTest::shouldServeTheLastRowsTimeAndTheRowsWritten()
{
    const QString db = m_dir.filePath("sim.db");
    QTRY_VERIFY_WITH_TIMEOUT(storedRows(db).size() >= 2, kStartMs);
    const qsizetype before = storedRows(db).size();
    const Poll first = readRegisters(m_port, "3:int", 7, 2);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qsizetype after = storedRows(db).size();
    QCOMPARE(first.exitCode, 0);
    const qint64 lastRowAt = first.values.value(7).toLongLong();
    const qint64 rows = first.values.value(9).toLongLong();
    // A row a second: the last one at most a few seconds old.
    QVERIFY2(lastRowAt <= now && lastRowAt >= now - 5, qPrintable(first.output));
    // The rows in table data, one update behind at most.
    QVERIFY2(rows >= before - 1 && rows <= after,
             qPrintable(QString("%1 .. %2: %3").arg(before).arg(after).arg(rows)));

    // Both go on growing, and the holding registers say the same.
    Poll later;
    QTRY_VERIFY_WITH_TIMEOUT(
        (later = readRegisters(m_port, "4:int", 7, 2)).values.value(9).toLongLong() >= rows + 3, 30000);
    QVERIFY2(later.values.value(7).toLongLong() >= lastRowAt + 2, qPrintable(later.output));
}

void ModbusTcpTest::shouldRefuseEveryWrite_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("values");
    QTest::newRow("one holding register (06)") << QStringList{"-t", "4", "-r", "1"} << QStringList{"123"};
    QTest::newRow("holding registers (10h)")
        << QStringList{"-t", "4", "-r", "1"} << QStringList{"123", "456"};
    QTest::newRow("a float (10h)") << QStringList{"-t", "4:float", "-r", "5"} << QStringList{"99.5"};
    QTest::newRow("the row count (10h)") << QStringList{"-t", "4:int", "-r", "9"} << QStringList{"0"};
    QTest::newRow("a coil (05)") << QStringList{"-t", "0", "-r", "1"} << QStringList{"1"};
}

void ModbusTcpTest::shouldRefuseEveryWrite()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, values);

    const Poll refused = mbpoll(m_port, options, values);
    QVERIFY2(refused.exitCode != 0, qPrintable(refused.output));
    QVERIFY2(refused.output.contains("Illegal function"), qPrintable(refused.output));

    // Nothing was taken: the registers still show the station.
    const Poll poll = readRegisters(m_port, "4:float", 1, 3);
    QCOMPARE(poll.exitCode, 0);
    QVERIFY2(isOneOf(poll.values.value(1), m_station.printed("智能表")), qPrintable(poll.output));
    QVERIFY2(isOneOf(poll.values.value(5), m_station.printed("温度")), qPrintable(poll.output));
}

void ModbusTcpTest::shouldAnswerEveryFunctionButTheReadsWithIllegalFunction_data()
{
    QTest::addColumn<QByteArray>("pdu");
    QTest::addColumn<QByteArray>("answer");
    // Frames a SCADA may send that mbpoll cannot: each is answered with function | 80h and 01h.
    QTest::newRow("write single coil (05)")
        << QByteArray::fromHex("05 0000 FF00") << QByteArray::fromHex("85 01");
    QTest::newRow("write single register (06)")
        << QByteArray::fromHex("06 0004 007B") << QByteArray::fromHex("86 01");
    QTest::newRow("write multiple coils (0F)")
        << QByteArray::fromHex("0F 0000 0001 01 01") << QByteArray::fromHex("8F 01");
    QTest::newRow("write multiple registers (10)")
        << QByteArray::fromHex("10 0000 0001 02 007B") << QByteArray::fromHex("90 01");
    QTest::newRow("mask write register (16)")
        << QByteArray::fromHex("16 0000 FFFF 0000") << QByteArray::fromHex("96 01");
    QTest::newRow("read/write multiple registers (17)")
        << QByteArray::fromHex("17 0000 0001 0000 0001 02 007B") << QByteArray::fromHex("97 01");
    QTest::newRow("read coils (01)") << QByteArray::fromHex("01 0000 0001") << QByteArray::fromHex("81 01");
    QTest::newRow("read discrete inputs (02)")
        << QByteArray::fromHex("02 0000 0001") << QByteArray::fromHex("82 01");
    // The reads are served: a register past the ten is the address's fault, not the function's.
    QTest::newRow("read past the registers (04)")
        << QByteArray::fromHex("04 0009 0002") << QByteArray::fromHex("84 02");
}

void ModbusTcpTest::shouldAnswerEveryFunctionButTheReadsWithIllegalFunction()
{
    QFETCH(QByteArray, pdu);
    QFETCH(QByteArray, answer);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(client.waitForConnected(30000));
    // MBAP header: transaction 0x1234, protocol 0, length of unit id and PDU, unit 1.
    QByteArray adu = QByteArray::fromHex("1234 0000");
    adu.append(char((pdu.size() + 1) >> 8)).append(char((pdu.size() + 1) & 0xFF)).append(char(1)).append(pdu);
    client.write(adu);
    QByteArray reply;
    QTRY_VERIFY_WITH_TIMEOUT((reply += client.readAll()).size() >= 7 + answer.size(), 30000);
    QByteArray expected = QByteArray::fromHex("1234 0000");
    expected.append(char(0)).append(char(answer.size() + 1)).append(char(1)).append(answer);
    QCOMPARE(reply.toHex(' '), expected.toHex(' '));
}

void ModbusTcpTest::shouldKeepLoggingWhileAClientNeverReads()
{
    // A client that asks and asks for the ten registers and never reads an answer: the answers
    // fill its receive buffer, then the station's send buffer, then wait in the station's memory.
    QTcpSocket stuck;
    stuck.setReadBufferSize(1); // the test's side takes in no more than a byte either
    stuck.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(stuck.waitForConnected(30000));
    QByteArray requests;
    for (quint16 id = 0; id < 20000; ++id) {
        const char request[] = {char(id >> 8), char(id & 0xFF), 0, 0, 0, 6, 1, 4, 0, 0, 0, 10};
        requests.append(request, sizeof request);
    }
    const QDateTime since = QDateTime::currentDateTime().addSecs(1);
    for (int i = 0; i < 10; ++i)
        stuck.write(requests);
    QTest::qWait(10000); // the rows to look at, while the requests go out
    QVERIFY(stuck.state() == QAbstractSocket::ConnectedState);
    QVERIFY2(stuck.bytesToWrite() < 10 * requests.size(), "no request reached the station");

    QString why;
    QVERIFY2(oneRowASecond(storedRows(m_dir.filePath("sim.db")), since, QDateTime::currentDateTime(),
                           LastRow::NearUntil, &why) > 0,
             qPrintable(why));
    // Another client is still answered meanwhile.
    const Poll poll = readRegisters(m_port, "3:float", 1, 3);
    QVERIFY2(poll.exitCode == 0, qPrintable(poll.output + m_station.err()));
    QVERIFY2(isOneOf(poll.values.value(5), m_station.printed("温度")), qPrintable(poll.output));
    QVERIFY(m_station.isRunning());
}

void ModbusTcpTest::shouldServeNaNBeforeTheFirstReply()
{
    // A line on which nothing answers.
    PtyPair line;
    QVERIFY(line.isValid());
    const quint16 port = freePort();
    StationRun station;
    station.start({"--port", line.slavePath(), "--database", m_dir.filePath("silent.db"), "--modbus-tcp",
                   QString::number(port)});
    QTRY_VERIFY_WITH_TIMEOUT(station.err().contains(listening(port)) || !station.isRunning(), kStartMs);
    QVERIFY2(station.isRunning(), qPrintable(station.err()));
    QTRY_VERIFY_WITH_TIMEOUT(!storedRows(m_dir.filePath("silent.db")).isEmpty(), kStartMs);

    for (const QString &type : {QStringLiteral("3:hex"), QStringLiteral("4:hex")}) {
        const Poll poll = readRegisters(port, type, 1, 6);
        QCOMPARE(poll.exitCode, 0);
        // A quiet NaN, high word first, for each of the three readings.
        const QStringList nan{"0x7FC0", "0x0000", "0x7FC0", "0x0000", "0x7FC0", "0x0000"};
        QCOMPARE(QStringList(poll.values.values()), nan);
    }
    const Poll floats = readRegisters(port, "3:float", 1, 3);
    QCOMPARE(floats.exitCode, 0);
    for (const QString &value : floats.values)
        QVERIFY2(value.compare("nan", Qt::CaseInsensitive) == 0 || value == "-nan",
                 qPrintable(floats.output));
    QVERIFY(station.stop());
}

void ModbusTcpTest::shouldSayTheAddressIsTakenAndServeOnceItIsFree()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    const quint16 port = taken.serverPort();
    const QString db = m_dir.filePath("taken.db");
    StationRun station;
    station.start({"--simulate", "--database", db, "--modbus-tcp", QString("127.0.0.1:%1").arg(port)});
    QTRY_VERIFY_WITH_TIMEOUT(
        station.err().contains(QString("Modbus TCP: cannot listen on 127.0.0.1:%1").arg(port)) ||
            !station.isRunning(),
        kStartMs);
    // The logging goes on without the output.
    QTRY_VERIFY_WITH_TIMEOUT(storedRows(db).size() >= 3, kStartMs);
    QVERIFY(station.isRunning());
    QVERIFY2(!station.err().contains(listening(port)), qPrintable(station.err()));

    taken.close();
    QTRY_VERIFY_WITH_TIMEOUT(station.err().contains(listening(port)), kStartMs);
    const Poll poll = readRegisters(port, "3:float", 1, 3);
    QCOMPARE(poll.exitCode, 0);
    QVERIFY2(isOneOf(poll.values.value(1), station.printed("智能表")), qPrintable(poll.output));
    QVERIFY(station.stop());
}

void ModbusTcpTest::shouldServeTheMainWindowsStationAsWell()
{
    // The window opens in manual mode: the port open, nothing polled, no row logged.
    const quint16 port = freePort();
    StationRun station;
    station.start(
        {"--simulate", "--database", m_dir.filePath("window.db"), "--modbus-tcp", QString::number(port)},
        false);
    QTRY_VERIFY_WITH_TIMEOUT(station.err().contains(listening(port)) || !station.isRunning(), kStartMs);
    QVERIFY2(station.isRunning(), qPrintable(station.err()));
    const Poll poll = readRegisters(port, "4:hex", 1, 10);
    QCOMPARE(poll.exitCode, 0);
    const QStringList none{"0x7FC0", "0x0000", "0x7FC0", "0x0000", "0x7FC0",
                           "0x0000", "0x0000", "0x0000", "0x0000", "0x0000"};
    QCOMPARE(QStringList(poll.values.values()), none);
    QVERIFY(station.stop());
}

QTEST_GUILESS_MAIN(ModbusTcpTest)
#include "tst_modbus_tcp.moc"

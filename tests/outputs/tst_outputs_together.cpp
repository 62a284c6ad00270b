// The three outputs of the station's process at once, each against an independent peer on the
// loopback interface: MQTT to Debian's mosquitto read by mosquitto_sub, Modbus TCP read by mbpoll,
// HTTP read by a plain client. They carry the values the station printed, in the window and
// headless; and peers that stop reading (HTTP clients that never read, a Modbus client that floods
// and never reads, a broker that takes the connection and never answers) hold up no row.

#include "LoopbackPeers.h"
#include "MeasurementStore.h"
#include "SilentListener.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

using namespace quorvane;
using namespace quorvane::test;

namespace {

constexpr int kLongWaitMs = 60000;

// The seconds logged into table data: each row's date and time.
QSet<QString> loggedSeconds(const QString &file)
{
    QSet<QString> seconds;
    auto store = MeasurementStore::create(file, StoreAccess::Reading);
    if (!store || !(*store)->open())
        return seconds;
    const TimeRange all{QDate(2000, 1, 1), QDate(2100, 1, 1), QTime(0, 0, 0), QTime(23, 59, 59)};
    (void)(*store)->forEachRow(all, [&seconds](const MeasurementRow &row) {
        seconds << row.date.toString(Qt::ISODate) + ' ' + row.time.toString("HH:mm:ss");
        return true;
    });
    return seconds;
}

// The value texts the headless station printed for a device ("智能表", "数字表", "温度").
QSet<QString> printed(const QByteArray &out, const QString &device)
{
    QSet<QString> values;
    for (const QByteArray &line : out.split('\n')) {
        const QStringList words = QString::fromUtf8(line).split(' ');
        if (words.size() == 5 && words[2] == device)
            values << words[3];
    }
    return values;
}

// One GET over a fresh connection; the body, or empty when nothing came within the bound.
QByteArray httpGet(int port, const QString &path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(
        QString("GET %1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n").arg(path).toLatin1());
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 10000) {
        if (socket.waitForReadyRead(1000))
            reply += socket.readAll();
    }
    reply += socket.readAll();
    const qsizetype body = reply.indexOf("\r\n\r\n");
    return body < 0 ? QByteArray() : reply.mid(body + 4);
}

// mbpoll's reading of the three floats (references 1, 3, 5 of the input registers), or none.
QList<double> modbusFloats(int port)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("mbpoll", {"-m", "tcp", "-a", "1", "-B", "-1", "-o", "5", "-p", QString::number(port), "-t",
                             "3:float", "-r", "1", "-c", "3", "127.0.0.1"});
    if (!process.waitForFinished(30000))
        return {};
    static const QRegularExpression value(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\S+)"),
                                          QRegularExpression::MultilineOption);
    QList<double> floats;
    auto it = value.globalMatch(QString::fromUtf8(process.readAll()));
    while (it.hasNext())
        floats << it.next().captured(2).toDouble();
    return floats;
}

bool closeTo(double value, const QSet<QString> &texts)
{
    for (const QString &text : texts) {
        if (std::abs(text.toDouble() - value) < 0.051)
            return true;
    }
    return false;
}

} // namespace

class OutputsTogetherTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void shouldCarryThePrintedValuesOnAllThreeAtOnce();
    void shouldServeAllThreeFromTheWindow();
    void shouldLogEverySecondWhileEveryPeerStopsReading();

private:
    QStringList outputs(int mqttPort, int modbusPort, int httpPort) const
    {
        return {"--mqtt",       QString("mqtt://127.0.0.1:%1/together").arg(mqttPort),
                "--modbus-tcp", QString("127.0.0.1:%1").arg(modbusPort),
                "--http",       QString("127.0.0.1:%1").arg(httpPort)};
    }
    QTemporaryDir m_dir;
};

void OutputsTogetherTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (const char *program : {"mosquitto", "mosquitto_sub", "mosquitto_pub", "mbpoll"})
        QVERIFY2(!tool(program).isEmpty(), program); // scripts/deps.sh installs them
}

void OutputsTogetherTest::shouldCarryThePrintedValuesOnAllThreeAtOnce()
{
    const QString folder = m_dir.filePath("values");
    QVERIFY(QDir().mkpath(folder));
    Broker broker(folder);
    QVERIFY(broker.start());
    Subscriber subscriber;
    subscriber.start(broker.port(), {"-t", "together/#"});
    QVERIFY(subscriber.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.subscribed(), kLongWaitMs);

    const int modbusPort = freePort();
    const int httpPort = freePort();
    QProcess station;
    station.start(QUORVANE_STATION_BIN,
                  QStringList{"--headless", "--simulate", "--database", folder + "/rows.db"} +
                      outputs(broker.port(), modbusPort, httpPort));
    QVERIFY(station.waitForStarted());
    QByteArray out;
    const auto read = [&] { return out += station.readAllStandardOutput(); };
    QTRY_VERIFY_WITH_TIMEOUT(read().contains("智能表") && out.contains("温度"), kLongWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!subscriber.on("together/smart_meter/energy_kwh").isEmpty() &&
                                 !subscriber.on("together/temperature_module/temperature_c").isEmpty() &&
                                 !subscriber.on("together/row").isEmpty(),
                             kLongWaitMs);

    const QJsonObject latest = QJsonDocument::fromJson(httpGet(httpPort, "/api/latest")).object();
    const QList<double> floats = modbusFloats(modbusPort);
    // A reading reaches the outputs as it is printed; the line may still be on its way.
    QTest::qWait(1500);
    read();
    const QSet<QString> smart = printed(out, "智能表");
    const QSet<QString> digital = printed(out, "数字表");
    const QSet<QString> celsius = printed(out, "温度");

    // MQTT: every reading published is one the station printed.
    for (const Message &m : subscriber.on("together/smart_meter/energy_kwh"))
        QVERIFY2(smart.contains(m.payload), qPrintable(m.payload));
    for (const Message &m : subscriber.on("together/temperature_module/temperature_c"))
        QVERIFY2(celsius.contains(m.payload), qPrintable(m.payload));
    // HTTP: the latest texts are printed ones.
    const QJsonObject readings = latest["readings"].toObject();
    QVERIFY2(smart.contains(readings["smart"].toObject()["text"].toString()),
             qPrintable(QJsonDocument(latest).toJson()));
    QVERIFY2(digital.contains(readings["digital"].toObject()["text"].toString()),
             qPrintable(QJsonDocument(latest).toJson()));
    QVERIFY2(celsius.contains(readings["temperature"].toObject()["text"].toString()),
             qPrintable(QJsonDocument(latest).toJson()));
    // Modbus TCP: the three floats are printed values, to the tenth.
    QCOMPARE(floats.size(), 3);
    QVERIFY2(closeTo(floats[0], smart), qPrintable(QString::number(floats[0])));
    QVERIFY2(closeTo(floats[1], digital), qPrintable(QString::number(floats[1])));
    QVERIFY2(closeTo(floats[2], celsius), qPrintable(QString::number(floats[2])));

    station.terminate();
    QVERIFY(station.waitForFinished(30000));
    QCOMPARE(station.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!subscriber.on("together/status").isEmpty() &&
                                 subscriber.on("together/status").last().payload == "offline",
                             kLongWaitMs);
}

void OutputsTogetherTest::shouldServeAllThreeFromTheWindow()
{
    const QString folder = m_dir.filePath("window");
    QVERIFY(QDir().mkpath(folder));
    Broker broker(folder);
    QVERIFY(broker.start());
    Subscriber subscriber;
    subscriber.start(broker.port(), {"-t", "together/status"});
    QVERIFY(subscriber.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(subscriber.subscribed(), kLongWaitMs);

    const int modbusPort = freePort();
    const int httpPort = freePort();
    QProcess station;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    station.setProcessEnvironment(environment);
    station.start(QUORVANE_STATION_BIN, QStringList{"--simulate", "--database", folder + "/rows.db"} +
                                            outputs(broker.port(), modbusPort, httpPort));
    QVERIFY(station.waitForStarted());
    // The window waits in manual mode: the outputs tell that, and no reading yet.
    QTRY_VERIFY_WITH_TIMEOUT(!subscriber.on("together/status").isEmpty() &&
                                 subscriber.on("together/status").last().payload == "online",
                             kLongWaitMs);
    QJsonObject latest;
    QTRY_VERIFY_WITH_TIMEOUT(
        (latest = QJsonDocument::fromJson(httpGet(httpPort, "/api/latest")).object())["portOpen"].toBool(),
        kLongWaitMs);
    QCOMPARE(latest["automatic"].toBool(), false);
    const QList<double> floats = modbusFloats(modbusPort);
    QCOMPARE(floats.size(), 3);
    for (const double value : floats)
        QVERIFY(std::isnan(value));

    station.terminate();
    QVERIFY(station.waitForFinished(30000));
    QVERIFY2(station.exitStatus() == QProcess::NormalExit && station.exitCode() == 0,
             station.readAllStandardError().right(4000).constData());
}

void OutputsTogetherTest::shouldLogEverySecondWhileEveryPeerStopsReading()
{
    const QString folder = m_dir.filePath("stalled");
    QVERIFY(QDir().mkpath(folder));
    SilentListener broker; // takes the connection, never answers
    QVERIFY(broker.port() != 0);
    const int modbusPort = freePort();
    const int httpPort = freePort();
    const QString db = folder + "/rows.db";
    QProcess station;
    station.start(QUORVANE_STATION_BIN, QStringList{"--headless", "--simulate", "--database", db} +
                                            outputs(broker.port(), modbusPort, httpPort));
    QVERIFY(station.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!httpGet(httpPort, "/metrics").isEmpty(), kLongWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(modbusFloats(modbusPort).size(), 3, kLongWaitMs);

    // Clients that ask and never read: HTTP requests by the dozen, Modbus requests by the thousand.
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    for (int i = 0; i < 24; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->setReadBufferSize(1);
        socket->connectToHost(QHostAddress::LocalHost, quint16(httpPort));
        if (socket->waitForConnected(5000)) {
            for (int request = 0; request < 50; ++request)
                socket->write("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        }
        stalled.push_back(std::move(socket));
    }
    auto flood = std::make_unique<QTcpSocket>();
    flood->setReadBufferSize(1);
    flood->connectToHost(QHostAddress::LocalHost, quint16(modbusPort));
    QVERIFY(flood->waitForConnected(5000));
    QByteArray burst;
    for (int i = 0; i < 2000; ++i)
        burst += QByteArray::fromHex("000100000006010400000006");
    flood->write(burst);

    const QSet<QString> before = loggedSeconds(db);
    QElapsedTimer clock;
    clock.start();
    // Ten seconds of stalled peers, the event loop turning so the sockets push what they hold.
    while (clock.elapsed() < 10000) {
        QTest::qWait(250);
        flood->write(QByteArray::fromHex("000100000006010400000006").repeated(50));
    }
    const QSet<QString> after = loggedSeconds(db);
    // A row a second: at most two seconds lost to the edges of the window and the clock.
    const qsizetype added = after.size() - before.size();
    QVERIFY2(added >= 8, qPrintable(QString("%1 rows in 10 s").arg(added)));
    QByteArray out = station.readAllStandardOutput();
    QVERIFY2(printed(out, "温度").size() >= 3, out.constData());

    stalled.clear();
    flood.reset();
    station.terminate();
    QVERIFY(station.waitForFinished(30000));
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
}

QTEST_GUILESS_MAIN(OutputsTogetherTest)
#include "tst_outputs_together.moc"

// The station's MQTT output against Debian's mosquitto broker, read by mosquitto_sub: every topic
// with the values the station printed and logged, no row lost while the broker is stopped and
// started again, a broker that needs a password, a password refused in the address, and a broker
// that takes the connection and never answers, which holds up neither the polling nor the rows.

#include "BusyCores.h"
#include "LoopbackPeers.h"
#include "MeasurementStore.h"
#include "SilentListener.h"
#include "StoredRows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using quorvane::MeasurementRow;
using quorvane::MeasurementStore;
using quorvane::TimeRange;
using quorvane::test::SilentListener;
using namespace quorvane::test;

namespace {

constexpr int kLongWaitMs = 60000;
constexpr char kStationPassword[] = "Stat10n-pw-7f3a";
constexpr char kReaderPassword[] = "reader-pw-91c2";

// A TCP link from the station to the broker that can go deaf: while deaf, what either side sends is
// thrown away, as on a line that went down; dropping it closes both ends. What the station sent
// meanwhile never reached the broker, nor did the broker's acknowledgements.
class Link : public QObject
{
public:
    explicit Link(int brokerPort)
        : m_brokerPort(quint16(brokerPort))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *station = m_server.nextPendingConnection()) {
                auto *broker = new QTcpSocket(this);
                station->setParent(this);
                broker->connectToHost(QHostAddress::LocalHost, m_brokerPort);
                pass(station, broker);
                pass(broker, station);
                m_ends << station << broker;
            }
        });
    }
    int port() const { return m_server.serverPort(); }
    int connections() const { return int(m_ends.size() / 2); }
    void setDeaf(bool deaf) { m_deaf = deaf; }
    void drop()
    {
        for (QTcpSocket *end : std::exchange(m_ends, {})) {
            end->abort();
            end->deleteLater();
        }
        m_dropped = true;
    }

private:
    void pass(QTcpSocket *from, QTcpSocket *to)
    {
        connect(from, &QTcpSocket::readyRead, this, [this, from, to] {
            const QByteArray bytes = from->readAll();
            if (!m_deaf)
                to->write(bytes);
        });
        connect(from, &QTcpSocket::disconnected, to, &QTcpSocket::disconnectFromHost);
    }

    QTcpServer m_server;
    quint16 m_brokerPort;
    QList<QTcpSocket *> m_ends;
    bool m_deaf = false;
    bool m_dropped = false;
};

qsizetype rowCount(const QString &file)
{
    return storedRows(file).size();
}

// Another writer on an SQLite store (a second program, a backup) that holds its write lock from
// halfway through each second to a fifth into the next: a row written meanwhile waits for the lock
// (within the station's busy timeout) and lands in the table after its second has ended.
class LockHolder : public QObject
{
public:
    explicit LockHolder(const QString &file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "lock-holder");
        db.setDatabaseName(file);
        db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=5000");
        m_open = db.open();
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &LockHolder::turn);
        aim(500);
    }
    ~LockHolder() override
    {
        m_timer.stop();
        {
            QSqlDatabase db = QSqlDatabase::database("lock-holder");
            if (m_holding)
                QSqlQuery(db).exec("COMMIT");
            db.close();
        }
        QSqlDatabase::removeDatabase("lock-holder");
    }
    bool open() const { return m_open; }
    int times() const { return m_times; }

private:
    void turn()
    {
        QSqlQuery query(QSqlDatabase::database("lock-holder"));
        if (!m_holding) {
            m_holding = query.exec("BEGIN IMMEDIATE");
            m_times += m_holding ? 1 : 0;
            aim(m_holding ? 200 : 500);
        } else {
            query.exec("COMMIT");
            m_holding = false;
            aim(500);
        }
    }
    // At msIntoSecond of the next second that comes to it.
    void aim(int msIntoSecond)
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        qint64 at = now / 1000 * 1000 + msIntoSecond;
        if (at <= now)
            at += 1000;
        m_timer.start(int(at - now));
    }

    QTimer m_timer;
    bool m_open = false;
    bool m_holding = false;
    int m_times = 0;
};

// The station as an operator starts it, its state folder the test's; the MQTT warnings on.
void startStation(QProcess &station, const QString &folder, const QStringList &arguments,
                  const QProcessEnvironment &extra = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", folder);
    environment.insert("QT_LOGGING_RULES", "quorvane.*=false\nquorvane.mqtt.warning=true");
    environment.remove("QUORVANE_MQTT_PASSWORD");
    for (const QString &key : extra.keys())
        environment.insert(key, extra.value(key));
    station.setProcessEnvironment(environment);
    station.start(QUORVANE_STATION_BIN, arguments);
}

QStringList headless(const QString &db, const QString &mqtt)
{
    return {"--headless", "--simulate", "--database", db, "--mqtt", mqtt};
}

// The values the station printed for one device ("… 智能表 12345.7 kWh"), the same one in a row
// said once.
QStringList printedValues(const QByteArray &out, const QString &device)
{
    QStringList values;
    for (const QByteArray &line : out.split('\n')) {
        const QStringList words = QString::fromUtf8(line).split(' ');
        if (words.size() == 5 && words[2] == device && (values.isEmpty() || values.last() != words[3]))
            values << words[3];
    }
    return values;
}

// The row of a JSON payload on <prefix>/row.
MeasurementRow rowOf(const QString &payload)
{
    const QJsonObject o = QJsonDocument::fromJson(payload.toUtf8()).object();
    return MeasurementRow{QDate::fromString(o["date"].toString(), "yyyy-MM-dd"),
                          QTime::fromString(o["time"].toString(), "HH:mm:ss"),
                          o["smart_meter_kwh"].toString(), o["digital_meter_kwh"].toString(),
                          o["temperature_c"].toString()};
}

// The row on the broker names the very second the table holds: both take it from the tick. The
// table keeps a text as the box held it (a box never filled holds a space); the row on the broker
// has it trimmed.
bool sameRow(const MeasurementRow &stored, const MeasurementRow &sent)
{
    return stored.date == sent.date && stored.time == sent.time &&
           stored.smartMeterKwh.trimmed() == sent.smartMeterKwh &&
           stored.digitalMeterKwh.trimmed() == sent.digitalMeterKwh &&
           stored.temperatureC.trimmed() == sent.temperatureC;
}

QString describe(const MeasurementRow &row)
{
    return QString("%1 %2 \"%3\" \"%4\" \"%5\"")
        .arg(row.date.toString("yyyy-MM-dd"), row.time.toString("HH:mm:ss.zzz"), row.smartMeterKwh,
             row.digitalMeterKwh, row.temperatureC);
}

// Every stored row was sent, in order, each at least once (exactly once when exactlyOnce) and
// nothing else was: the rows of messages, compared with the table's. Empty when that holds,
// else what does not.
QString compareRows(const QList<MeasurementRow> &stored, const QList<Message> &messages, bool exactlyOnce)
{
    QList<MeasurementRow> sent;
    for (const Message &m : messages)
        sent << rowOf(m.payload);
    if (exactlyOnce && sent.size() != stored.size())
        return QString("%1 rows stored, %2 sent").arg(stored.size()).arg(sent.size());
    qsizetype next = 0; // the first stored row not yet seen
    for (const MeasurementRow &row : sent) {
        if (next < stored.size() && sameRow(stored[next], row)) {
            ++next;
            continue;
        }
        // Sent again: a row already seen (QoS 1 may bring a row twice across a reconnect).
        bool seen = false;
        for (qsizetype i = 0; i < next && !seen; ++i)
            seen = sameRow(stored[i], row);
        if (!seen || exactlyOnce)
            return QString("sent out of order or never stored: %1 (expected %2)")
                .arg(describe(row), next < stored.size() ? describe(stored[next]) : "nothing");
    }
    if (next != stored.size())
        return QString("%1 of %2 stored rows never sent, the first %3")
            .arg(stored.size() - next)
            .arg(stored.size())
            .arg(describe(stored[next]));
    return {};
}

bool stopStation(QProcess &station)
{
    station.terminate();
    return station.waitForFinished(30000) && station.exitStatus() == QProcess::NormalExit &&
           station.exitCode() == 0;
}

} // namespace

class MqttBrokerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void shouldPublishEveryTopicWithTheStationsValues();
    void shouldPublishEachRowAsStoredWhileItsWriteWaits();
    void shouldLoseNoRowWhileTheBrokerIsStoppedAndStartedAgain();
    void shouldSendAgainTheRowsTheBrokerNeverAcknowledged();
    void shouldLogInWithAPasswordItNeverShows_data();
    void shouldLogInWithAPasswordItNeverShows();
    void shouldRefuseAPasswordItCannotUse_data();
    void shouldRefuseAPasswordItCannotUse();
    void shouldKeepLoggingWhileTheBrokerNeverAnswers();
    void shouldPublishOverTlsOnlyToABrokerItTrusts_data();
    void shouldPublishOverTlsOnlyToABrokerItTrusts();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void MqttBrokerTest::initTestCase()
{
    for (const char *name : {"mosquitto", "mosquitto_sub", "mosquitto_passwd"})
        QVERIFY2(!tool(name).isEmpty(),
                 qPrintable(QString("%1 is missing: scripts/deps.sh installs it").arg(name)));
}

void MqttBrokerTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void MqttBrokerTest::shouldPublishEveryTopicWithTheStationsValues()
{
    Broker broker(m_dir->path());
    QVERIFY2(broker.start(), qPrintable(broker.log()));
    Subscriber live;
    live.start(broker.port(), {"-q", "1", "-t", "t1/#", "-t", "homeassistant/#"});
    QVERIFY(live.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(live.subscribed(), qPrintable(live.said() + broker.log()), kLongWaitMs);

    const QString db = m_dir->filePath("station.db");
    QProcess station;
    startStation(station, m_dir->path(), headless(db, QString("mqtt://127.0.0.1:%1/t1").arg(broker.port())));
    QVERIFY(station.waitForStarted());
    QByteArray printed;
    const auto readingsPrinted = [&] {
        printed += station.readAllStandardOutput();
        return printed.count("°C") >= 4 && printed.count("kWh") >= 8;
    };
    QTRY_VERIFY_WITH_TIMEOUT(readingsPrinted(), kLongWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(live.on("t1/row").size() >= 5, kLongWaitMs);
    QVERIFY(stopStation(station));
    printed += station.readAllStandardOutput();
    const QByteArray errors = station.readAllStandardError();

    // A clean stop says offline; the rows of the run came each once, in order, as stored.
    QTRY_VERIFY_WITH_TIMEOUT(
        !live.on("t1/status").isEmpty() && live.on("t1/status").last().payload == "offline", kLongWaitMs);
    QStringList status;
    for (const Message &m : live.on("t1/status"))
        status << m.payload;
    QCOMPARE(status, (QStringList{"online", "offline"}));
    const QString rows = compareRows(storedRows(db), live.on("t1/row"), true);
    QVERIFY2(rows.isEmpty(), qPrintable(rows + '\n' + errors));
    for (const Message &m : live.on("t1/row"))
        QCOMPARE(m.qos, 1);

    // Each reading went out as it changed: what the station printed since it was connected.
    const struct
    {
        const char *topic;
        QString device;
        const char *discovery;
        const char *unit;
    } sensors[] = {
        {"t1/smart_meter/energy_kwh", "智能表", "homeassistant/sensor/t1_smart_meter/config", "kWh"},
        {"t1/digital_meter/energy_kwh", "数字表", "homeassistant/sensor/t1_digital_meter/config", "kWh"},
        {"t1/temperature_module/temperature_c", "温度", "homeassistant/sensor/t1_temperature_module/config",
         "°C"},
    };
    for (const auto &sensor : sensors) {
        QStringList published;
        for (const Message &m : live.on(sensor.topic))
            published << m.payload;
        const QStringList shown = printedValues(printed, sensor.device);
        QVERIFY2(!published.isEmpty(), sensor.topic);
        // From the one current at the connection on, every change, none left out, none made up.
        QVERIFY2(published.size() <= shown.size() && shown.mid(shown.size() - published.size()) == published,
                 qPrintable(QString("%1: published %2, printed %3")
                                .arg(sensor.topic, published.join(','), shown.join(','))));
        QCOMPARE(published.last(), shown.last());
        const QList<Message> config = live.on(sensor.discovery);
        QCOMPARE(config.size(), 1);
        const QJsonObject o = QJsonDocument::fromJson(config.first().payload.toUtf8()).object();
        QCOMPARE(o["state_topic"].toString(), sensor.topic);
        QCOMPARE(o["unit_of_measurement"].toString(), sensor.unit);
        QCOMPARE(o["availability_topic"].toString(), "t1/status");
    }

    // What stays at the broker for a newcomer: the status, the last readings, each meter's energy
    // today, each alarm's state and the discovery; no row.
    live.stop();
    Subscriber later;
    later.start(broker.port(), {"--retained-only", "-W", "3", "-t", "t1/#", "-t", "homeassistant/#"});
    QVERIFY(later.waitForFinished(kLongWaitMs));
    QMap<QString, QString> retained;
    for (const Message &m : later.messages()) {
        if (m.topic == kProbeTopic)
            continue;
        QVERIFY(m.retained);
        retained.insert(m.topic, m.payload);
    }
    QCOMPARE(retained.value("t1/status"), "offline");
    QVERIFY(!retained.contains("t1/row"));
    for (const auto &sensor : sensors) {
        QCOMPARE(retained.value(sensor.topic), printedValues(printed, sensor.device).last());
        QVERIFY(retained.contains(sensor.discovery));
    }
    for (const QString meter : {"smart_meter", "digital_meter"}) {
        QVERIFY2(retained.contains("t1/" + meter + "/energy_today_kwh"), qPrintable(meter));
        QVERIFY2(retained.contains("homeassistant/sensor/t1_" + meter + "_energy_today_kwh/config"),
                 qPrintable(meter));
    }
    // Each built-in alarm's state and its binary sensor.
    for (const QString alarm : {"port_lost", "store_failing", "spool_backlog"}) {
        QVERIFY2(retained.contains("t1/alarm/" + alarm), qPrintable(alarm));
        QVERIFY2(retained.contains("homeassistant/binary_sensor/t1_alarm_" + alarm + "/config"),
                 qPrintable(alarm));
    }
    QCOMPARE(retained.size(), 11 + 3 * 2);
}

void MqttBrokerTest::shouldPublishEachRowAsStoredWhileItsWriteWaits()
{
    Broker broker(m_dir->path());
    QVERIFY2(broker.start(), qPrintable(broker.log()));
    Subscriber live;
    live.start(broker.port(), {"-q", "1", "-t", "busy/row"});
    QVERIFY(live.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(live.subscribed(), qPrintable(live.said() + broker.log()), kLongWaitMs);

    // Every core busy, so that the tick, the store's writer and the publisher each wait for one,
    // and then the store's lock taken by another writer for most of each second.
    const BusyCores load;
    QVERIFY(load.running() > 0);
    const QString db = m_dir->filePath("busy.db");
    QProcess station;
    startStation(station, m_dir->path(),
                 headless(db, QString("mqtt://127.0.0.1:%1/busy").arg(broker.port())));
    QVERIFY(station.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!live.on("busy/row").isEmpty(), kLongWaitMs);
    {
        const LockHolder holder(db);
        QVERIFY(holder.open());
        const qsizetype before = live.on("busy/row").size();
        QTRY_VERIFY_WITH_TIMEOUT(live.on("busy/row").size() >= before + 10, kLongWaitMs);
        QVERIFY(holder.times() >= 5);
    }
    QVERIFY(stopStation(station));
    const QByteArray errors = station.readAllStandardError();

    // The rows on the broker are the table's: each second and each value, once, in order.
    const QString rows = compareRows(storedRows(db), live.on("busy/row"), true);
    QVERIFY2(rows.isEmpty(), qPrintable(rows + '\n' + errors));
}

void MqttBrokerTest::shouldLoseNoRowWhileTheBrokerIsStoppedAndStartedAgain()
{
    Broker broker(m_dir->path());
    QVERIFY2(broker.start(), qPrintable(broker.log()));
    // A reader's session that the broker keeps, with its QoS 1 messages, while the reader is
    // away and across the broker's restart: whatever the broker took from the station reaches
    // the reader when it comes.
    const QStringList reader{"-i", "row-reader", "-c", "-q", "1", "-t", "t1/row"};
    Subscriber session;
    session.start(broker.port(), reader + QStringList{"-E"});
    QVERIFY2(session.waitForFinished(kLongWaitMs), qPrintable(session.said() + broker.log()));
    QCOMPARE(session.exitCode(), 0);

    const QString db = m_dir->filePath("station.db");
    QProcess station;
    startStation(station, m_dir->path(), headless(db, QString("mqtt://127.0.0.1:%1/t1").arg(broker.port())));
    QVERIFY(station.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(rowCount(db) >= 5, kLongWaitMs);

    QVERIFY(broker.stop());
    const qsizetype atStop = rowCount(db);
    // Rows go on into the table while the broker is away, and wait for it.
    QTRY_VERIFY_WITH_TIMEOUT(rowCount(db) >= atStop + 5, kLongWaitMs);
    QVERIFY2(broker.start(), qPrintable(broker.log()));

    // The station is back once a new row comes through; the waiting ones went before it.
    Subscriber live;
    live.start(broker.port(), {"-t", "t1/row"});
    QVERIFY(live.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!live.on("t1/row").isEmpty(), kLongWaitMs);
    live.stop();
    QVERIFY(stopStation(station));
    const QByteArray errors = station.readAllStandardError();

    Subscriber rows;
    rows.start(broker.port(), reader + QStringList{"-W", "5"});
    QVERIFY(rows.waitForFinished(kLongWaitMs));
    const QString compared = compareRows(storedRows(db), rows.on("t1/row"), false);
    QVERIFY2(compared.isEmpty(), qPrintable(compared + '\n' + errors + '\n' + broker.log()));
}

void MqttBrokerTest::shouldSendAgainTheRowsTheBrokerNeverAcknowledged()
{
    Broker broker(m_dir->path());
    QVERIFY2(broker.start(), qPrintable(broker.log()));
    Subscriber live;
    live.start(broker.port(), {"-q", "1", "-t", "t1/row"});
    QVERIFY(live.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(live.subscribed(), qPrintable(live.said() + broker.log()), kLongWaitMs);
    Link link(broker.port());
    QVERIFY(link.port() != 0);

    const QString db = m_dir->filePath("station.db");
    QProcess station;
    startStation(station, m_dir->path(), headless(db, QString("mqtt://127.0.0.1:%1/t1").arg(link.port())));
    QVERIFY(station.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(live.on("t1/row").size() >= 3, kLongWaitMs);

    // Rows handed to the library on a link that went down: the broker never had them and the
    // station never had their PUBACK.
    link.setDeaf(true);
    const qsizetype before = rowCount(db);
    QTRY_VERIFY_WITH_TIMEOUT(rowCount(db) >= before + 4, kLongWaitMs);
    const qsizetype heard = live.on("t1/row").size();
    link.setDeaf(false);
    link.drop();
    QTRY_VERIFY_WITH_TIMEOUT(link.connections() >= 1 && live.on("t1/row").size() >= heard + 6, kLongWaitMs);
    QVERIFY(stopStation(station));
    const QByteArray errors = station.readAllStandardError();

    QTRY_VERIFY_WITH_TIMEOUT(live.on("t1/row").size() >= rowCount(db), kLongWaitMs);
    const QString compared = compareRows(storedRows(db), live.on("t1/row"), false);
    QVERIFY2(compared.isEmpty(), qPrintable(compared + '\n' + errors));
}

void MqttBrokerTest::shouldLogInWithAPasswordItNeverShows_data()
{
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("environment") << false << QByteArray(kStationPassword) << true;
    QTest::newRow("file") << true << QByteArray(kStationPassword) << true;
    QTest::newRow("wrong password") << false << QByteArray("Wr0ng-pw-55e1") << false;
}

void MqttBrokerTest::shouldLogInWithAPasswordItNeverShows()
{
    QFETCH(bool, fromFile);
    QFETCH(QByteArray, password);
    QFETCH(bool, accepted);

    const QString passwords = m_dir->filePath("passwords");
    QCOMPARE(
        QProcess::execute(tool("mosquitto_passwd"), {"-c", "-b", passwords, "station", kStationPassword}), 0);
    QCOMPARE(QProcess::execute(tool("mosquitto_passwd"), {"-b", passwords, "reader", kReaderPassword}), 0);
    Broker broker(m_dir->path(), QString("allow_anonymous false\npassword_file %1\n").arg(passwords).toUtf8(),
                  {"-u", "reader", "-P", kReaderPassword});
    QVERIFY2(broker.start(), qPrintable(broker.log()));
    Subscriber reader;
    reader.start(broker.port(), {"-u", "reader", "-P", kReaderPassword, "-q", "1", "-t", "t1/row"});
    QVERIFY(reader.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(reader.subscribed(), qPrintable(reader.said() + broker.log()), kLongWaitMs);

    const QString db = m_dir->filePath("station.db");
    QStringList arguments = headless(db, QString("mqtt://station@127.0.0.1:%1/t1").arg(broker.port()));
    QProcessEnvironment environment;
    if (fromFile) {
        QFile file(m_dir->filePath("mqtt-password"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(password + '\n');
        file.close();
        arguments << "--mqtt-password-file" << file.fileName();
    } else {
        environment.insert("QUORVANE_MQTT_PASSWORD", QString::fromUtf8(password));
    }
    QProcess station;
    startStation(station, m_dir->path(), arguments, environment);
    QVERIFY(station.waitForStarted());
    if (accepted) {
        QTRY_VERIFY_WITH_TIMEOUT(reader.on("t1/row").size() >= 3, kLongWaitMs);
    } else {
        // Refused: the rows go on into the table and wait, and the station says why.
        QTRY_VERIFY_WITH_TIMEOUT(rowCount(db) >= 8, kLongWaitMs);
    }
    QVERIFY(stopStation(station));
    const QByteArray said = station.readAllStandardOutput() + station.readAllStandardError();
    QVERIFY2(!said.contains(password), said.constData());
    QVERIFY(!said.contains(kStationPassword));
    if (!accepted) {
        QVERIFY2(said.contains("not authorised"), said.constData());
        QVERIFY(reader.on("t1/row").isEmpty());
    }
    reader.stop();
}

void MqttBrokerTest::shouldRefuseAPasswordItCannotUse_data()
{
    QTest::addColumn<QStringList>("mqtt");
    QTest::addColumn<QString>("reason");

    QTest::newRow("in the address")
        << QStringList{"--mqtt", QString("mqtt://station:%1@127.0.0.1/t1").arg(kStationPassword)}
        << "no password";
    QTest::newRow("in the address, tls")
        << QStringList{"--mqtt", QString("mqtts://station:%1@broker").arg(kStationPassword)} << "no password";
    QTest::newRow("file missing") << QStringList{"--mqtt", "mqtt://station@127.0.0.1/t1",
                                                 "--mqtt-password-file", "/nonexistent/mqtt-password"}
                                  << "/nonexistent/mqtt-password";
}

void MqttBrokerTest::shouldRefuseAPasswordItCannotUse()
{
    QFETCH(QStringList, mqtt);
    QFETCH(QString, reason);

    const QString db = m_dir->filePath("station.db");
    QProcess station;
    startStation(station, m_dir->path(), QStringList{"--headless", "--simulate", "--database", db} + mqtt);
    QVERIFY(station.waitForFinished(kLongWaitMs));
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 2);
    const QByteArray said = station.readAllStandardOutput() + station.readAllStandardError();
    QVERIFY2(said.contains(reason.toUtf8()), said.constData());
    QVERIFY2(!said.contains(kStationPassword), said.constData());
    QCOMPARE(rowCount(db), 0);
}

void MqttBrokerTest::shouldKeepLoggingWhileTheBrokerNeverAnswers()
{
    SilentListener silent;
    QVERIFY(silent.port() != 0);
    const QString db = m_dir->filePath("station.db");
    QProcess station;
    startStation(station, m_dir->path(), headless(db, QString("mqtt://127.0.0.1:%1/t1").arg(silent.port())));
    QVERIFY(station.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(rowCount(db) >= 1, kLongWaitMs);
    const QDateTime first = QDateTime::currentDateTime();
    // Past the wait for the broker's answer, the give-up and the next try.
    constexpr int kSeconds = 16;
    QTest::qWait(kSeconds * 1000);
    QElapsedTimer stopping;
    stopping.start();
    QVERIFY(stopStation(station));
    QVERIFY2(stopping.elapsed() < 15000, qPrintable(QString::number(stopping.elapsed())));
    const QByteArray errors = station.readAllStandardError();
    QVERIFY2(errors.contains("no answer to the connection"), errors.constData());

    // A row every second all along: a second or two may fall either side of a tick.
    QSet<QDateTime> seconds;
    for (const MeasurementRow &row : storedRows(db)) {
        const QDateTime at(row.date, row.time);
        if (at >= first.addSecs(-1) && at < first.addSecs(kSeconds))
            seconds << at;
    }
    QVERIFY2(seconds.size() >= kSeconds - 2, qPrintable(QString("%1 seconds with a row of %2\n%3")
                                                            .arg(seconds.size())
                                                            .arg(kSeconds)
                                                            .arg(QString::fromUtf8(errors))));
}

void MqttBrokerTest::shouldPublishOverTlsOnlyToABrokerItTrusts_data()
{
    QTest::addColumn<bool>("caGiven");

    QTest::newRow("the site's CA given") << true;
    QTest::newRow("the system's CA store, which does not know it") << false;
}

void MqttBrokerTest::shouldPublishOverTlsOnlyToABrokerItTrusts()
{
    QFETCH(bool, caGiven);

    // A CA of the site's own and the broker's certificate for 127.0.0.1, signed by it.
    const QString openssl = tool("openssl");
    QVERIFY2(!openssl.isEmpty(), "openssl is missing: scripts/deps.sh installs it");
    const auto file = [this](const char *name) { return m_dir->filePath(name); };
    QFile extensions(file("server.ext"));
    QVERIFY(extensions.open(QIODevice::WriteOnly));
    extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    extensions.close();
    const QList<QStringList> steps{
        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", file("ca.key"), "-out", file("ca.pem"),
         "-days", "2", "-subj", "/CN=site test CA"},
        {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", file("server.key"), "-out", file("server.csr"),
         "-subj", "/CN=127.0.0.1"},
        {"x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"),
         "-CAcreateserial", "-out", file("server.pem"), "-days", "2", "-extfile", file("server.ext")},
    };
    for (const QStringList &step : steps) {
        QProcess run;
        run.start(openssl, step);
        QVERIFY(run.waitForFinished(kLongWaitMs));
        QVERIFY2(run.exitCode() == 0, run.readAllStandardError().constData());
    }
    // The reader on the plain listener, the station on the TLS one.
    const int tlsPort = freePort();
    Broker broker(m_dir->path(), QString("allow_anonymous true\n"
                                         "listener %1 127.0.0.1\n"
                                         "certfile %2\n"
                                         "keyfile %3\n")
                                     .arg(tlsPort)
                                     .arg(file("server.pem"), file("server.key"))
                                     .toUtf8());
    QVERIFY2(broker.start(), qPrintable(broker.log()));
    Subscriber live;
    live.start(broker.port(), {"-q", "1", "-t", "t1/#"});
    QVERIFY(live.waitForStarted());
    QTRY_VERIFY2_WITH_TIMEOUT(live.subscribed(), qPrintable(live.said() + broker.log()), kLongWaitMs);

    const QString db = m_dir->filePath("station.db");
    QStringList arguments = headless(db, QString("mqtts://127.0.0.1:%1/t1").arg(tlsPort));
    if (caGiven)
        arguments << "--mqtt-ca" << file("ca.pem");
    QProcess station;
    startStation(station, m_dir->path(), arguments);
    QVERIFY(station.waitForStarted());
    if (caGiven)
        QTRY_VERIFY_WITH_TIMEOUT(live.on("t1/row").size() >= 3, kLongWaitMs);
    else
        QTRY_VERIFY_WITH_TIMEOUT(rowCount(db) >= 6, kLongWaitMs);
    QVERIFY(stopStation(station));
    const QByteArray errors = station.readAllStandardError();
    if (caGiven) {
        // "offline" comes after the last row.
        QTRY_COMPARE_WITH_TIMEOUT(live.on("t1/status").last().payload, "offline", kLongWaitMs);
        const QString compared = compareRows(storedRows(db), live.on("t1/row"), true);
        QVERIFY2(compared.isEmpty(), qPrintable(compared + '\n' + errors));
    } else {
        // Nothing goes to a broker whose certificate the station cannot check.
        QVERIFY2(live.on("t1/row").isEmpty() && live.on("t1/status").isEmpty(), errors.constData());
        QVERIFY2(errors.contains("TLS"), errors.constData());
    }
}

QTEST_GUILESS_MAIN(MqttBrokerTest)
#include "tst_mqtt_broker.moc"

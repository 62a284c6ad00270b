// Every point of a site over MQTT: the built station's process polls a meter and a Modbus module
// on a simulated line of their own (the simulator in this test's process, so that a device can be
// silenced while the station runs) and publishes to Debian's mosquitto broker, read by
// mosquitto_sub. Each point's value is retained and said once while it holds still; a silenced
// device goes offline once its points are stale and online again with its first reply; the
// sensors Home Assistant is told of, and the rows, carry every point.

#include "HeldSite.h"
#include "LoopbackPeers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quorvane;
using namespace quorvane::test;

namespace {

constexpr int kStartMs = 60000;
// A point is stale after three of its device's intervals, at least 10 s; a device missing its
// replies takes its timeout for each: generous for a loaded machine.
constexpr int kStaleMs = 90000;

const char kPrefix[] = "plant";

// PORT is replaced by the simulated line's path.
const char kSite[] = R"([station]
name=plant 1

[line.east]
port=PORT

[meter.M01]
line=east
address=000020260001
read=energy, voltage_a
every=1s

[modbus.T1]
line=east
slave=5
every=1s
point.temperature=holding 53 int16 0.1 °C
)";

QString topic(const QString &rest)
{
    return QString(kPrefix) + '/' + rest;
}

} // namespace

class MqttSiteTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void shouldRetainEachPointsValueOnceWhileItHoldsStill_data();
    void shouldRetainEachPointsValueOnceWhileItHoldsStill();
    void shouldTellHomeAssistantOfEverySitePoint();
    void shouldCarryTheStationAndThePointsInEachRow();
    void shouldTakeASilencedDeviceOfflineUntilItAnswersAgain();

private:
    QString lastOn(const QString &name)
    {
        const QList<Message> got = m_subscriber.on(name);
        return got.isEmpty() ? QString() : got.last().payload;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<sim::SiteSimulator> m_simulator;
    std::unique_ptr<Broker> m_broker;
    Subscriber m_subscriber;
    QProcess m_station;
};

void MqttSiteTest::initTestCase()
{
    for (const char *name : {"mosquitto", "mosquitto_sub", "mosquitto_pub"})
        QVERIFY2(!tool(name).isEmpty(), name);
    QVERIFY(m_dir.isValid());
    const QString file = m_dir.filePath("site.ini");
    auto held = test::startHeldSite(kSite, file);
    QVERIFY2(held, qPrintable(held.error()));
    m_simulator = std::move(held).value();

    m_broker = std::make_unique<Broker>(m_dir.path());
    QVERIFY(m_broker->start());
    m_subscriber.start(m_broker->port(), {"-t", QString(kPrefix) + "/#", "-t", "homeassistant/#", "-q", "1"});
    QVERIFY(m_subscriber.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_subscriber.subscribed(), kStartMs);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", m_dir.path());
    environment.insert("QT_LOGGING_RULES", "quorvane.*=false\nquorvane.mqtt.warning=true");
    m_station.setProcessEnvironment(environment);
    m_station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_station.start(QUORVANE_STATION_BIN,
                    {"--headless", "--config", file, "--port", m_simulator->devicePath("line"), "--database",
                     m_dir.filePath("site.db"), "--mqtt",
                     QString("mqtt://127.0.0.1:%1/%2").arg(m_broker->port()).arg(kPrefix)});
    QVERIFY(m_station.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!m_subscriber.on(topic("T1/temperature")).isEmpty() &&
                                 !m_subscriber.on(topic("M01/voltage_a")).isEmpty() &&
                                 !m_subscriber.on(topic("M01/energy")).isEmpty(),
                             kStartMs);
}

void MqttSiteTest::cleanupTestCase()
{
    if (m_station.state() != QProcess::NotRunning) {
        m_station.terminate();
        QVERIFY(m_station.waitForFinished(30000));
        QCOMPARE(m_station.exitCode(), 0);
    }
    m_subscriber.stop();
    if (m_broker)
        QVERIFY(m_broker->stop());
    if (m_simulator)
        m_simulator->stop();
}

void MqttSiteTest::shouldRetainEachPointsValueOnceWhileItHoldsStill_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("value");

    QTest::newRow("energy") << "M01/energy"
                            << "1234.5";
    QTest::newRow("voltage") << "M01/voltage_a"
                             << "231.5";
    QTest::newRow("temperature") << "T1/temperature"
                                 << "21.5";
}

void MqttSiteTest::shouldRetainEachPointsValueOnceWhileItHoldsStill()
{
    QFETCH(QString, point);
    QFETCH(QString, value);

    // Asked every second: a few more polls of the same value are no news.
    const int rowsBefore = int(m_subscriber.on(topic("row")).size());
    QTRY_VERIFY_WITH_TIMEOUT(m_subscriber.on(topic("row")).size() >= rowsBefore + 4, kStartMs);
    const QList<Message> got = m_subscriber.on(topic(point));
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().payload, value);
    QCOMPARE(got.first().qos, 1);
    QCOMPARE(lastOn(topic(point.section('/', 0, 0) + "/availability")), QString("online"));
    // A subscriber coming later gets it retained.
    Subscriber later;
    later.start(m_broker->port(), {"-t", topic(point)});
    QVERIFY(later.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!later.on(topic(point)).isEmpty(), kStartMs);
    QVERIFY(later.on(topic(point)).first().retained);
    QCOMPARE(later.on(topic(point)).first().payload, value);
    // The legacy topics are where they were.
    QVERIFY(!m_subscriber.on(topic("smart_meter/energy_kwh")).isEmpty());
    QVERIFY(m_subscriber.on(topic("smart_meter/energy")).isEmpty());
    QVERIFY(m_subscriber.on(topic("smart_meter/availability")).isEmpty());
    QCOMPARE(lastOn(topic("status")), QString("online"));
}

void MqttSiteTest::shouldTellHomeAssistantOfEverySitePoint()
{
    const QStringList expected{"plant_M01_energy", "plant_M01_voltage_a", "plant_T1_temperature"};
    QTRY_VERIFY_WITH_TIMEOUT(!m_subscriber.on("homeassistant/sensor/plant_T1_temperature/config").isEmpty(),
                             kStartMs);
    // The station's own device, which the site's devices are reached through.
    const QJsonObject legacy =
        QJsonDocument::fromJson(lastOn("homeassistant/sensor/plant_smart_meter/config").toUtf8()).object();
    const QString station = legacy["device"].toObject()["identifiers"].toArray().first().toString();
    QVERIFY(!station.isEmpty());

    struct Want
    {
        QString deviceClass, stateClass, unit, model;
    };
    const QHash<QString, Want> wants{
        {"plant_M01_energy", {"energy", "total_increasing", "kWh", "DL/T 645-2007"}},
        {"plant_M01_voltage_a", {"voltage", "measurement", "V", "DL/T 645-2007"}},
        {"plant_T1_temperature", {"temperature", "measurement", "°C", "Modbus RTU"}},
    };
    // Kept by the broker for a Home Assistant that starts later.
    Subscriber later;
    later.start(m_broker->port(), {"--retained-only", "-t", "homeassistant/sensor/+/config"});
    QVERIFY(later.waitForStarted());
    const auto configs = [&later] {
        QList<Message> found;
        for (const Message &m : later.messages()) {
            // Each meter's energy today has a sensor of its own, looked at below.
            if (m.topic.startsWith("homeassistant/sensor/") && !m.topic.contains("smart_meter") &&
                !m.topic.contains("digital_meter") && !m.topic.contains("temperature_module") &&
                !m.topic.endsWith("_energy_today_kwh/config"))
                found << m;
        }
        return found;
    };
    QTRY_VERIFY_WITH_TIMEOUT(configs().size() >= expected.size(), kStartMs);
    QSet<QString> ids;
    for (const Message &m : configs()) {
        QVERIFY(m.retained);
        const QJsonObject config = QJsonDocument::fromJson(m.payload.toUtf8()).object();
        const QString id = config["unique_id"].toString();
        QCOMPARE(m.topic, "homeassistant/sensor/" + id + "/config");
        ids << id;
        QVERIFY2(wants.contains(id), qPrintable(id));
        const Want &want = wants[id];
        QCOMPARE(config["device_class"].toString(), want.deviceClass);
        QCOMPARE(config["state_class"].toString(), want.stateClass);
        QCOMPARE(config["unit_of_measurement"].toString(), want.unit);
        const QString device = id.section('_', 1, 1);
        QCOMPARE(config["state_topic"].toString(), topic(device + '/' + id.section('_', 2)));
        QCOMPARE(config["availability_mode"].toString(), "all");
        QCOMPARE(config["availability"].toArray().first().toObject()["topic"].toString(), topic("status"));
        QCOMPARE(config["availability"].toArray().last().toObject()["topic"].toString(),
                 topic(device + "/availability"));
        QCOMPARE(config["expire_after"].toInt(), 10);
        const QJsonObject block = config["device"].toObject();
        QCOMPARE(block["name"].toString(), device);
        QCOMPARE(block["model"].toString(), want.model);
        QCOMPARE(block["via_device"].toString(), station);
        // The state topic carries a number Home Assistant reads.
        bool number = false;
        lastOn(config["state_topic"].toString()).toDouble(&number);
        QVERIFY(number);
    }
    QCOMPARE(QStringList(ids.begin(), ids.end()).size(), expected.size());
    for (const QString &id : expected)
        QVERIFY2(ids.contains(id), qPrintable(id));

    // M01's energy today: a sensor of the same device as its points.
    const QString today = QStringLiteral("homeassistant/sensor/plant_M01_energy_today_kwh/config");
    QTRY_VERIFY_WITH_TIMEOUT(!later.on(today).isEmpty(), kStartMs);
    const QJsonObject energy = QJsonDocument::fromJson(later.on(today).last().payload.toUtf8()).object();
    QCOMPARE(energy["state_topic"].toString(), topic("M01/energy_today_kwh"));
    QCOMPARE(energy["device_class"].toString(), "energy");
    QCOMPARE(energy["state_class"].toString(), "total_increasing");
    const QJsonObject points =
        QJsonDocument::fromJson(lastOn("homeassistant/sensor/plant_M01_energy/config").toUtf8()).object();
    QCOMPARE(energy["device"].toObject()["identifiers"], points["device"].toObject()["identifiers"]);
}

void MqttSiteTest::shouldCarryTheStationAndThePointsInEachRow()
{
    QTRY_VERIFY_WITH_TIMEOUT(!m_subscriber.on(topic("row")).isEmpty(), kStartMs);
    const QJsonObject row = QJsonDocument::fromJson(lastOn(topic("row")).toUtf8()).object();
    for (const char *legacy : {"date", "time", "smart_meter_kwh", "digital_meter_kwh", "temperature_c"})
        QVERIFY2(row.contains(legacy), legacy);
    QCOMPARE(row["station"].toString(), "plant 1");
    const QJsonObject points = row["points"].toObject();
    QCOMPARE(points["M01.voltage_a"].toDouble(), 231.5);
    QCOMPARE(points["T1.temperature"].toDouble(), 21.5);
    QCOMPARE(points["M01.energy"].toDouble(), 1234.5);
    QVERIFY(points.contains("smart_meter.energy"));
}

void MqttSiteTest::shouldTakeASilencedDeviceOfflineUntilItAnswersAgain()
{
    const QString t1 = topic("T1/availability");
    QCOMPARE(lastOn(t1), QString("online"));
    QVERIFY(m_simulator->setSilent("T1", true));
    QTRY_COMPARE_WITH_TIMEOUT(lastOn(t1), QString("offline"), kStaleMs);
    QVERIFY(m_subscriber.on(t1).last().qos == 1);
    // The meter on the same line goes on.
    QCOMPARE(lastOn(topic("M01/availability")), QString("online"));
    QCOMPARE(lastOn(topic("status")), QString("online"));
    // While offline, its last value is not said again.
    QCOMPARE(m_subscriber.on(topic("T1/temperature")).size(), 1);

    QVERIFY(m_simulator->setValue("T1.temperature", 19.5));
    QVERIFY(m_simulator->setSilent("T1", false));
    QTRY_COMPARE_WITH_TIMEOUT(lastOn(topic("T1/temperature")), QString("19.5"), kStaleMs);
    QTRY_COMPARE_WITH_TIMEOUT(lastOn(t1), QString("online"), kStartMs);
}

QTEST_GUILESS_MAIN(MqttSiteTest)
#include "tst_mqtt_site.moc"

// The alarms of a real station on the simulated bus in its outputs: a temperature alarm that fires
// some seconds after the first reading is retained over MQTT in Debian's mosquitto broker, first
// inactive and then active, read by mosquitto_sub; Home Assistant is told of a binary sensor per
// alarm on the station's device; /metrics counts the alarm 0 and then 1.
#include "HttpStationRun.h"
#include "LoopbackPeers.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

using namespace Qt::StringLiterals;
using namespace quorvane::test;

namespace {

const char kPrefix[] = "plant";

// The simulated module reads some 20-odd °C: below 100 for 10 s fires, and with clear=101 it
// never clears.
const QByteArray kAlarms =
    "[alarm.cold]\npoint=temperature_module.temperature\nbelow=100\nfor=10s\nclear=101\n";

QJsonObject objectOf(const QString &payload)
{
    return QJsonDocument::fromJson(payload.toUtf8()).object();
}

// The sample of quorvane_alarm_active for alarm in a /metrics text; -1: none.
int alarmSample(const QByteArray &metrics, const QString &alarm)
{
    const QRegularExpression sample(u"^quorvane_alarm_active\\{alarm=\"%1\"\\} (\\d+)$"_s.arg(alarm),
                                    QRegularExpression::MultilineOption);
    const QRegularExpressionMatch found = sample.match(QString::fromUtf8(metrics));
    return found.hasMatch() ? found.captured(1).toInt() : -1;
}

} // namespace

class AlarmOutputs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void shouldRetainEachAlarmsStateAndItsChange();
    void shouldTellHomeAssistantOfABinarySensorPerAlarm();
    void shouldCountTheAlarmInTheMetrics();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Broker> m_broker;
    Subscriber m_subscriber;
    StationRun m_station;
    // The metric's samples seen while the station started, in order, repeats left out.
    QList<int> m_samples;
};

void AlarmOutputs::initTestCase()
{
    for (const char *name : {"mosquitto", "mosquitto_sub"})
        QVERIFY2(!tool(name).isEmpty(), name);
    QVERIFY(m_dir.isValid());
    m_broker = std::make_unique<Broker>(m_dir.path());
    QVERIFY(m_broker->start());
    m_subscriber.start(m_broker->port(), {"-t", QString(kPrefix) + "/#", "-t", "homeassistant/#", "-q", "1"});
    QVERIFY(m_subscriber.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_subscriber.subscribed(), kStartMs);

    const QString config = m_station.folder(u"site.ini"_s);
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kAlarms);
    file.close();
    QVERIFY(m_station.start({u"--simulate"_s, u"--config"_s, config, u"--mqtt"_s,
                             u"mqtt://127.0.0.1:%1/%2"_s.arg(m_broker->port()).arg(kPrefix)}));
    // Looked at while the alarm is pending, until it has fired.
    QVERIFY2(QTest::qWaitFor(
                 [this] {
                     const Reply reply = fetch(m_station.url(u"/metrics"_s));
                     const int sample = reply.status == 200 ? alarmSample(reply.body, u"cold"_s) : -1;
                     if (sample >= 0 && (m_samples.isEmpty() || m_samples.last() != sample))
                         m_samples << sample;
                     return sample == 1;
                 },
                 kStartMs * 2),
             m_station.err().constData());
}

void AlarmOutputs::cleanupTestCase()
{
    QVERIFY(m_station.stop());
    m_subscriber.stop();
    if (m_broker)
        QVERIFY(m_broker->stop());
}

void AlarmOutputs::shouldRetainEachAlarmsStateAndItsChange()
{
    const QString topic = QString(kPrefix) + "/alarm/cold";
    QTRY_VERIFY_WITH_TIMEOUT(!m_subscriber.on(topic).isEmpty() &&
                                 objectOf(m_subscriber.on(topic).last().payload)["active"].toBool(),
                             kStartMs);
    const QList<Message> told = m_subscriber.on(topic);
    // Told before it fired, then once as it fired.
    const QJsonObject first = objectOf(told.first().payload);
    QCOMPARE(first["alarm"].toString(), u"cold"_s);
    QCOMPARE(first["active"].toBool(), false);
    QVERIFY2(first["state"].toString() == u"inactive"_s || first["state"].toString() == u"pending"_s,
             qPrintable(told.first().payload));
    QCOMPARE(told.first().qos, 1);
    const QJsonObject fired = objectOf(told.last().payload);
    QCOMPARE(fired["state"].toString(), u"active"_s);
    QCOMPARE(fired["acknowledged"].toBool(), false);
    QVERIFY(fired["value"].isDouble());
    QVERIFY(fired["value"].toDouble() < 100);
    QVERIFY(fired["text"].toString().contains(u"temperature_module.temperature"_s));
    const QDateTime at = QDateTime::fromString(fired["at"].toString(), Qt::ISODateWithMs);
    QVERIFY2(at.isValid(), qPrintable(told.last().payload));
    QVERIFY(qAbs(at.msecsTo(QDateTime::currentDateTime())) < 10 * 60 * 1000);
    int active = 0;
    for (const Message &m : told)
        active += objectOf(m.payload)["active"].toBool() ? 1 : 0;
    QCOMPARE(active, 1);

    // A subscriber coming later gets every alarm's state retained, the built-in ones too.
    Subscriber later;
    later.start(m_broker->port(), {"--retained-only", "-t", QString(kPrefix) + "/alarm/+"});
    QVERIFY(later.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!later.on(topic).isEmpty() &&
                                 !later.on(QString(kPrefix) + "/alarm/store_failing").isEmpty(),
                             kStartMs);
    QVERIFY(later.on(topic).first().retained);
    QCOMPARE(later.on(topic).first().payload, told.last().payload);
    const QJsonObject store = objectOf(later.on(QString(kPrefix) + "/alarm/store_failing").first().payload);
    QCOMPARE(store["state"].toString(), u"inactive"_s);
    QCOMPARE(store["active"].toBool(), false);
    QVERIFY(store["value"].isNull());
}

void AlarmOutputs::shouldTellHomeAssistantOfABinarySensorPerAlarm()
{
    const QString discovery = u"homeassistant/binary_sensor/plant_alarm_cold/config"_s;
    QTRY_VERIFY_WITH_TIMEOUT(!m_subscriber.on(discovery).isEmpty(), kStartMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_subscriber.on(u"homeassistant/sensor/plant_smart_meter/config"_s).isEmpty(),
                             kStartMs);
    const Message told = m_subscriber.on(discovery).last();
    QCOMPARE(told.qos, 1);
    // Kept by the broker for a Home Assistant that starts later.
    Subscriber later;
    later.start(m_broker->port(), {"--retained-only", "-t", discovery});
    QVERIFY(later.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!later.on(discovery).isEmpty(), kStartMs);
    QVERIFY(later.on(discovery).first().retained);
    QCOMPARE(later.on(discovery).first().payload, told.payload);
    const QJsonObject config = objectOf(told.payload);
    QCOMPARE(config["unique_id"].toString(), u"plant_alarm_cold"_s);
    QCOMPARE(config["device_class"].toString(), u"problem"_s);
    QCOMPARE(config["state_topic"].toString(), u"plant/alarm/cold"_s);
    QCOMPARE(config["payload_on"].toString(), u"ON"_s);
    QCOMPARE(config["payload_off"].toString(), u"OFF"_s);
    QVERIFY(config["value_template"].toString().contains(u"value_json.active"_s));
    QCOMPARE(config["availability_topic"].toString(), u"plant/status"_s);
    QCOMPARE(config["payload_available"].toString(), u"online"_s);
    QCOMPARE(config["payload_not_available"].toString(), u"offline"_s);
    // On the station's own device, the one its sensors are on.
    const QJsonObject sensor =
        objectOf(m_subscriber.on(u"homeassistant/sensor/plant_smart_meter/config"_s).last().payload);
    QCOMPARE(config["device"].toObject()["identifiers"], sensor["device"].toObject()["identifiers"]);

    // Told before the alarm's first state, so that Home Assistant has the sensor for it.
    const QList<Message> all = m_subscriber.messages();
    qsizetype sensorAt = -1;
    qsizetype stateAt = -1;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (sensorAt < 0 && all[i].topic == discovery)
            sensorAt = i;
        if (stateAt < 0 && all[i].topic == u"plant/alarm/cold"_s)
            stateAt = i;
    }
    QVERIFY(sensorAt >= 0 && stateAt > sensorAt);
    // One for each built-in alarm as well.
    QVERIFY(!m_subscriber.on(u"homeassistant/binary_sensor/plant_alarm_store_failing/config"_s).isEmpty());
    QVERIFY(!m_subscriber.on(u"homeassistant/binary_sensor/plant_alarm_spool_backlog/config"_s).isEmpty());
}

void AlarmOutputs::shouldCountTheAlarmInTheMetrics()
{
    // 0 while it was pending, 1 once it fired.
    QCOMPARE(m_samples, (QList<int>{0, 1}));
    const Reply reply = fetch(m_station.url(u"/metrics"_s));
    QCOMPARE(reply.status, 200);
    const QString text = QString::fromUtf8(reply.body);
    QVERIFY(text.contains(u"\n# HELP quorvane_alarm_active "_s));
    QVERIFY(text.contains(u"\n# TYPE quorvane_alarm_active gauge\n"_s));
    QCOMPARE(alarmSample(reply.body, u"cold"_s), 1);
    QCOMPARE(alarmSample(reply.body, u"store_failing"_s), 0);
    QCOMPARE(alarmSample(reply.body, u"spool_backlog"_s), 0);
}

QTEST_GUILESS_MAIN(AlarmOutputs)
#include "tst_alarm_outputs.moc"

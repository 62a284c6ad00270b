// Each meter's consumption today over the MQTT output, against Debian's mosquitto broker read by
// mosquitto_sub: retained under <prefix>/<meter>/energy_today_kwh for every meter, the main window's
// two too, with its Home Assistant sensor; the value the store's readings give, and the new one once
// more readings reach the store.

#include "EnergyFeed.h"
#include "EnergySite.h"
#include "LoopbackPeers.h"
#include "MqttOutput.h"
#include "SiteFeed.h"
#include "StationFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quorvane;
using namespace quorvane::test;

namespace {

constexpr int kLongWaitMs = 60000;
const QString kPrefix = QStringLiteral("energy-test");

QString topicOf(const QString &meter)
{
    return kPrefix + '/' + meter + QStringLiteral("/energy_today_kwh");
}

QString lastPayload(Subscriber &subscriber, const QString &topic)
{
    const QList<Message> messages = subscriber.on(topic);
    return messages.isEmpty() ? QString() : messages.last().payload;
}

} // namespace

class EnergyMqttTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void shouldPublishTodaysEnergyRetainedAndAgainAsTheStoreFills();
    void shouldPublishTheNewDaysValueJustAfterMidnight();
    void shouldTellHomeAssistantOfAnEnergySensorForEachMeter_data();
    void shouldTellHomeAssistantOfAnEnergySensorForEachMeter();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Broker> m_broker;
};

void EnergyMqttTest::initTestCase()
{
    for (const char *name : {"mosquitto", "mosquitto_sub", "mosquitto_pub"})
        QVERIFY2(!tool(name).isEmpty(), name);
    QVERIFY(m_dir.isValid());
    m_broker = std::make_unique<Broker>(m_dir.path());
    QVERIFY(m_broker->start());
}

void EnergyMqttTest::shouldPublishTodaysEnergyRetainedAndAgainAsTheStoreFills()
{
    const QTimeZone zone = noonZone();
    const Site site = energySite(zone, false);
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const TodayCounter counter(zone, nowMs);
    const QDate today = counter.today(nowMs);
    // At first the readings reach only into today's third hour: its first two are known, 12 kWh.
    const qint64 firstLastMs = counter.readingAtOrBefore(counter.midnightMs(today) + 2 * kHourMs + kMinuteMs);
    const QString file = m_dir.filePath("energy.db");
    QVERIFY(putIn(file, counter.readings(site.station, "M01.energy", counter.startMs, firstLastMs)));

    StationFeed feed(nullptr, nullptr);
    SiteFeed siteFeed(site);
    EnergyFeed energy(site, readerOf(file), 1000);
    const auto address =
        parseMqttAddress(QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(m_broker->port()).arg(kPrefix));
    QVERIFY2(address.ok(), qPrintable(address.error()));
    MqttOutput output(&feed, MqttSettings{*address, {}, {}}, &siteFeed, &energy);

    Subscriber live;
    live.start(m_broker->port(), {"-t", kPrefix + "/+/energy_today_kwh"});
    QVERIFY(live.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(lastPayload(live, topicOf("M01")), QStringLiteral("12"), kLongWaitMs);
    // Meters without readings today have no figure: Home Assistant's word for unknown, never 0.
    for (const QString meter : {"smart_meter", "digital_meter", "M02"})
        QTRY_COMPARE_WITH_TIMEOUT(lastPayload(live, topicOf(meter)), QStringLiteral("None"), kLongWaitMs);

    // A subscriber that comes later has it from the broker, retained.
    {
        Subscriber later;
        later.start(m_broker->port(), {"-q", "1", "-t", topicOf("M01"), "-C", "2", "-W", "30"});
        QVERIFY(later.waitForFinished(40000));
        const QList<Message> kept = later.on(topicOf("M01"));
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept.first().retained);
        QCOMPARE(kept.first().qos, 1);
        QCOMPARE(kept.first().payload, QStringLiteral("12"));
    }

    // The rest of the day's readings reach the store: every whole hour since midnight at 6 kW.
    const qint64 lastMs = counter.readingAtOrBefore(QDateTime::currentMSecsSinceEpoch());
    QVERIFY(putIn(file, counter.readings(site.station, "M01.energy", firstLastMs + kMinuteMs, lastMs)));
    const double todayKwh = 6.0 * counter.hoursKnown(today, lastMs);
    QVERIFY2(todayKwh > 12, "the test runs about noon in its zone");
    QTRY_COMPARE_WITH_TIMEOUT(lastPayload(live, topicOf("M01")), QString::number(todayKwh), kLongWaitMs);
    // Published when it changed: no value in between, none twice in a row.
    QStringList values;
    for (const Message &message : live.on(topicOf("M01")))
        values << message.payload;
    QCOMPARE(values, (QStringList{"12", QString::number(todayKwh)}));
    output.stop();
}

void EnergyMqttTest::shouldPublishTheNewDaysValueJustAfterMidnight()
{
    // A zone where it is 23:59 now, at least 20 s before its midnight.
    QVERIFY(QTest::qWaitFor([] { return QDateTime::currentDateTimeUtc().time().second() < 40; }, 30000));
    const QDateTime utc = QDateTime::currentDateTimeUtc();
    int minutes = (24 * 60 - 1 - (utc.time().hour() * 60 + utc.time().minute())) % (24 * 60);
    if (minutes > 12 * 60)
        minutes -= 24 * 60;
    const QTimeZone zone(minutes * 60);
    QVERIFY(zone.isValid());
    const Site site = energySite(zone, false);
    const qint64 nowMs = utc.toMSecsSinceEpoch();
    const TodayCounter counter(zone, nowMs);
    const QDate day = counter.today(nowMs);
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(nowMs, zone).time().hour(), 23);
    const qint64 lastMs = counter.readingAtOrBefore(nowMs);
    const QString file = m_dir.filePath("midnight.db");
    QVERIFY(putIn(file, counter.readings(site.station, "M01.energy", counter.startMs, lastMs)));

    StationFeed feed(nullptr, nullptr);
    SiteFeed siteFeed(site);
    // Computed at the start and then only hourly: what comes within the next minute comes of the
    // midnight.
    EnergyFeed energy(site, readerOf(file), 3'600'000);
    const auto address =
        parseMqttAddress(QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(m_broker->port()).arg("midnight"));
    QVERIFY(address.ok());
    MqttOutput output(&feed, MqttSettings{*address, {}, {}}, &siteFeed, &energy);
    Subscriber live;
    const QString topic = QStringLiteral("midnight/M01/energy_today_kwh");
    live.start(m_broker->port(), {"-t", topic});
    QVERIFY(live.waitForStarted());
    // The day's 23 whole hours, then the new day's nothing yet.
    const QString dayKwh = QString::number(6.0 * counter.hoursKnown(day, lastMs));
    QTRY_COMPARE_WITH_TIMEOUT(lastPayload(live, topic), dayKwh, kLongWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(lastPayload(live, topic), QStringLiteral("0"), 2 * kLongWaitMs);
    QCOMPARE(energy.snapshot().day, day.addDays(1));
    output.stop();
}

void EnergyMqttTest::shouldTellHomeAssistantOfAnEnergySensorForEachMeter_data()
{
    QTest::addColumn<QString>("meter");
    QTest::addColumn<QString>("device");
    QTest::newRow("a meter of the main window, the station's") << "smart_meter"
                                                               << "quorvane_energy-test";
    QTest::newRow("a meter of the site, its own device") << "M01"
                                                         << "quorvane_energy-test_east_000020260001";
}

void EnergyMqttTest::shouldTellHomeAssistantOfAnEnergySensorForEachMeter()
{
    QFETCH(QString, meter);
    QFETCH(QString, device);
    const Site site = energySite(noonZone(), false);
    const QString file = m_dir.filePath("discovery.db");
    QVERIFY(putIn(file, {}));
    StationFeed feed(nullptr, nullptr);
    SiteFeed siteFeed(site);
    EnergyFeed energy(site, readerOf(file), 1000);
    const auto address =
        parseMqttAddress(QStringLiteral("mqtt://127.0.0.1:%1/%2").arg(m_broker->port()).arg(kPrefix));
    QVERIFY(address.ok());
    MqttOutput output(&feed, MqttSettings{*address, {}, {}}, &siteFeed, &energy);

    const QString topic =
        QStringLiteral("homeassistant/sensor/energy-test_%1_energy_today_kwh/config").arg(meter);
    Subscriber subscriber;
    subscriber.start(m_broker->port(), {"-t", topic});
    QVERIFY(subscriber.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!subscriber.on(topic).isEmpty(), kLongWaitMs);
    // Kept by the broker for a Home Assistant that starts later.
    Subscriber later;
    later.start(m_broker->port(), {"-t", topic, "-C", "2", "-W", "30"});
    QVERIFY(later.waitForFinished(40000));
    QCOMPARE(later.on(topic).size(), 1);
    const Message config = later.on(topic).last();
    QVERIFY(config.retained);
    const QJsonObject sensor = QJsonDocument::fromJson(config.payload.toUtf8()).object();
    QCOMPARE(sensor["state_topic"].toString(), topicOf(meter));
    QCOMPARE(sensor["unique_id"].toString(), QStringLiteral("energy-test_%1_energy_today_kwh").arg(meter));
    QCOMPARE(sensor["device_class"].toString(), QStringLiteral("energy"));
    // A sum that starts again at 0 each midnight: a new cycle to Home Assistant, not energy given back.
    QCOMPARE(sensor["state_class"].toString(), QStringLiteral("total_increasing"));
    QCOMPARE(sensor["unit_of_measurement"].toString(), QStringLiteral("kWh"));
    QCOMPARE(sensor["availability_topic"].toString(), kPrefix + "/status");
    QCOMPARE(sensor["device"]["identifiers"][0].toString(), device);
    output.stop();
}

QTEST_GUILESS_MAIN(EnergyMqttTest)
#include "tst_energy_mqtt.moc"

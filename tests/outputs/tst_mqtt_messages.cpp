// What a subscriber reads from the station: the topics under the prefix, a row as JSON with its
// date, time and texts, and Home Assistant's discovery of the three sensors.

#include "MqttMessages.h"
#include "StationFeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace quorvane;

// Pins the text that the mqtt functions build from a row, a prefix or a device, so that a changed
// topic, JSON key or unit fails here. Each test slot is paired with a slot of the same name plus
// _data, which fills a table. Qt Test then runs the test once per table row, and QFETCH reads the
// columns by name, so names and types must match on both sides. The tests call the functions
// directly, with no broker, and share no state.
class MqttMessagesTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldWriteARowAsJson_data();
    void shouldWriteARowAsJson();
    void shouldNameEveryTopicUnderThePrefix_data();
    void shouldNameEveryTopicUnderThePrefix();
    void shouldDescribeEachSensorForHomeAssistant_data();
    void shouldDescribeEachSensorForHomeAssistant();
};

void MqttMessagesTest::shouldWriteARowAsJson_data()
{
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("smart");
    QTest::addColumn<QString>("digital");
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<QByteArray>("json");

    // The 640 ms are dropped, not rounded: the rows below expect 07:21:38, where rounding would
    // give 07:21:39.
    const QDateTime at(QDate(2026, 12, 22), QTime(7, 21, 38, 640));
    // Readings travel as JSON strings, which keeps the trailing zero of "26.0"; a JSON number
    // could lose it.
    QTest::newRow("readings") << at << "1234.6"
                              << "7654.6"
                              << "26.0"
                              << QByteArray(
                                     R"({"date":"2026-12-22","time":"07:21:38","smart_meter_kwh":"1234.6",)"
                                     R"("digital_meter_kwh":"7654.6","temperature_c":"26.0"})");
    QTest::newRow("texts trimmed")
        << at << " 1234.6"
        << "7654.6 "
        << "\t-3.5"
        << QByteArray(R"({"date":"2026-12-22","time":"07:21:38","smart_meter_kwh":"1234.6",)"
                      R"("digital_meter_kwh":"7654.6","temperature_c":"-3.5"})");
    // An empty text stays in the payload as "" under its own key, so subscribers find the same
    // five keys in each row. The "0.0" beside it shows that a zero reading remains distinct from
    // no reading, and midnight keeps its padding as 00:00:00.
    QTest::newRow("a device never heard")
        << QDateTime(QDate(2027, 1, 2), QTime(0, 0, 0)) << ""
        << "0.0"
        << ""
        << QByteArray(R"({"date":"2027-01-02","time":"00:00:00","smart_meter_kwh":"",)"
                      R"("digital_meter_kwh":"0.0","temperature_c":""})");
    // The inputs are ordinary literals, so the first is the three characters 1"2 and the second
    // 3\4. The expected text is a raw literal, where the backslashes are part of the JSON itself.
    QTest::newRow("quote and backslash escaped")
        << at << "1\"2"
        << "3\\4"
        << "5"
        << QByteArray(R"({"date":"2026-12-22","time":"07:21:38","smart_meter_kwh":"1\"2",)"
                      R"("digital_meter_kwh":"3\\4","temperature_c":"5"})");
}

void MqttMessagesTest::shouldWriteARowAsJson()
{
    QFETCH(QDateTime, at);
    QFETCH(QString, smart);
    QFETCH(QString, digital);
    QFETCH(QString, temperature);
    QFETCH(QByteArray, json);

    const QByteArray payload = mqtt::rowPayload(FeedRow{at, smart, digital, temperature});
    // Comparing bytes also fixes the key order and the absence of whitespace. QJsonObject sorts
    // its keys, which would put digital_meter_kwh before time, so building the payload from one
    // would fail here.
    QCOMPARE(payload, json);
    QJsonParseError error;
    // Equality alone would accept a mistake made in both the payload and the expected literal;
    // parsing shows that the text is valid JSON.
    QJsonDocument::fromJson(payload, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
}

void MqttMessagesTest::shouldNameEveryTopicUnderThePrefix_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("topics");

    QTest::newRow("default") << "quorvane"
                             << QStringList{"quorvane/status", "quorvane/row",
                                            "quorvane/smart_meter/energy_kwh",
                                            "quorvane/digital_meter/energy_kwh",
                                            "quorvane/temperature_module/temperature_c"};
    // A slash inside the prefix is kept and gives additional topic levels.
    QTest::newRow("levels") << "plant/line1"
                            << QStringList{"plant/line1/status", "plant/line1/row",
                                           "plant/line1/smart_meter/energy_kwh",
                                           "plant/line1/digital_meter/energy_kwh",
                                           "plant/line1/temperature_module/temperature_c"};
}

void MqttMessagesTest::shouldNameEveryTopicUnderThePrefix()
{
    QFETCH(QString, prefix);
    QFETCH(QStringList, topics);

    // The lists are compared by position, so this order must match the one in the data rows.
    const QStringList named{mqtt::statusTopic(prefix), mqtt::rowTopic(prefix),
                            mqtt::readingTopic(prefix, PolledDevice::SmartMeter),
                            mqtt::readingTopic(prefix, PolledDevice::DigitalMeter),
                            mqtt::readingTopic(prefix, PolledDevice::TemperatureModule)};
    QCOMPARE(named, topics);
}

void MqttMessagesTest::shouldDescribeEachSensorForHomeAssistant_data()
{
    QTest::addColumn<QString>("prefix");
    // The device travels as an int, a type Qt Test can already store in a column, and the test
    // casts it back to PolledDevice.
    QTest::addColumn<int>("device");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("stateTopic");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("deviceClass");
    QTest::addColumn<QString>("stateClass");

    QTest::newRow("smart meter") << "t1" << int(PolledDevice::SmartMeter)
                                 << "homeassistant/sensor/t1_smart_meter/config"
                                 << "t1/smart_meter/energy_kwh"
                                 << "kWh"
                                 << "energy"
                                 << "total_increasing";
    QTest::newRow("digital meter") << "t1" << int(PolledDevice::DigitalMeter)
                                   << "homeassistant/sensor/t1_digital_meter/config"
                                   << "t1/digital_meter/energy_kwh"
                                   << "kWh"
                                   << "energy"
                                   << "total_increasing";
    // A temperature can fall as well as rise, hence "measurement" where the meters have
    // "total_increasing". The degree sign also checks that non-ASCII text survives the trip
    // through JSON.
    QTest::newRow("temperature module")
        << "t1" << int(PolledDevice::TemperatureModule) << "homeassistant/sensor/t1_temperature_module/config"
        << "t1/temperature_module/temperature_c"
        << "°C"
        << "temperature"
        << "measurement";
    // The slash and the dot both become underscores in the discovery topic, as plant_line_1,
    // because a slash there would add a level. The state topic keeps the prefix unchanged.
    QTest::newRow("prefix with levels and a dot") << "plant/line.1" << int(PolledDevice::SmartMeter)
                                                  << "homeassistant/sensor/plant_line_1_smart_meter/config"
                                                  << "plant/line.1/smart_meter/energy_kwh"
                                                  << "kWh"
                                                  << "energy"
                                                  << "total_increasing";
}

void MqttMessagesTest::shouldDescribeEachSensorForHomeAssistant()
{
    QFETCH(QString, prefix);
    QFETCH(int, device);
    QFETCH(QString, topic);
    QFETCH(QString, stateTopic);
    QFETCH(QString, unit);
    QFETCH(QString, deviceClass);
    QFETCH(QString, stateClass);

    const auto polled = PolledDevice(device);
    QCOMPARE(mqtt::discoveryTopic(prefix, polled), topic);
    QJsonParseError error;
    const QJsonObject config =
        QJsonDocument::fromJson(mqtt::discoveryPayload(prefix, polled), &error).object();
    // Checked before the fields, since a failed parse yields an empty object and would otherwise
    // show up as a wrong state topic.
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(config["state_topic"].toString(), stateTopic);
    QCOMPARE(config["unit_of_measurement"].toString(), unit);
    QCOMPARE(config["device_class"].toString(), deviceClass);
    QCOMPARE(config["state_class"].toString(), stateClass);
    // This has to be the same topic that statusTopic names, or Home Assistant would watch for
    // availability in the wrong place.
    QCOMPARE(config["availability_topic"].toString(), prefix + "/status");
    QCOMPARE(config["payload_available"].toString(), "online");
    QCOMPARE(config["payload_not_available"].toString(), "offline");
    QVERIFY(!config["name"].toString().isEmpty());

    // One unique id per sensor and station, one device block for the station's three sensors.
    QSet<QString> ids;
    QSet<QString> stations;
    // The loop covers all polled devices whatever device the data row names. The sets drop
    // duplicates, so their sizes count the distinct values.
    for (const PolledDevice each : kPolledDevices) {
        const QJsonObject other = QJsonDocument::fromJson(mqtt::discoveryPayload(prefix, each)).object();
        ids << other["unique_id"].toString();
        // Serialising makes the blocks comparable as text; QJsonObject's sorted keys ensure that
        // equal blocks give equal text.
        stations << QJsonDocument(other["device"].toObject()).toJson();
    }
    QCOMPARE(ids.size(), 3);
    QCOMPARE(stations.size(), 1);
    // Three missing device blocks would also count as one distinct value above, so the block's
    // content is checked separately.
    const QJsonObject block = config["device"].toObject();
    QVERIFY(!block["identifiers"].toArray().isEmpty());
    QVERIFY(!block["name"].toString().isEmpty());
    // One more character in the prefix stands for a second station, whose sensor must not share an
    // id with the same sensor of the first.
    const QJsonObject otherStation =
        QJsonDocument::fromJson(mqtt::discoveryPayload(prefix + "x", polled)).object();
    QVERIFY(otherStation["unique_id"] != config["unique_id"]);
}

// Runs on QCoreApplication, so the test needs no display. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(MqttMessagesTest)
#include "tst_mqtt_messages.moc"

// What a subscriber reads from the station: the topics under the prefix, a row as JSON with its
// date, time and texts, and Home Assistant's discovery of the three sensors; for a site, each
// point's topic, its sensor as Home Assistant's rules want it, and the row with every point.

#include "AlarmMonitor.h"
#include "MqttMessages.h"
#include "SiteFeed.h"
#include "StationConfig.h"
#include "StationFeed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace quorvane;

namespace {

// A meter asked every 2 s (stale after the least, 10 s) and a module every 5 s (stale after 15 s).
const char kSite[] = R"([station]
name=plant 1

[line.east]
port=/dev/null

[meter.M01]
line=east
address=000020260001
read=energy, energy_t1, voltage_a, current_a, power, power_factor, frequency
every=2s

[modbus.T1]
line=east
slave=5
every=5s
point.temperature=holding 53 int16 0.1 °C
point.count=holding 54 uint16
point.temp_raw=holding 55 uint16 1 raw
)";

// One feed serves the tests that need a site, parsed from kSite on the first call and kept until
// the program ends. Whatever one test puts into it stays there for the tests that run later, so a
// test that needs a point without a reading must not come after one that feeds it.
SiteFeed &siteFeed()
{
    // The static is set by calling the lambda once. The object is created with new and not
    // deleted, so no destructor runs at program exit.
    static SiteFeed *feed = [] {
        const auto config = parseStationConfig(QStringLiteral("site.ini"), kSite);
        // A mistake in kSite stops the whole test program with the parser's own message, as there
        // would be no feed to return a reference to.
        if (!config)
            qFatal("%s", qPrintable(config.error()));
        return new SiteFeed(config->site);
    }();
    return *feed;
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data is
// not a test: it fills the table for the slot of the same name, which then runs once per row, so
// the two names must stay in step.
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
    void shouldTellHomeAssistantWhatEachQuantityIs_data();
    void shouldTellHomeAssistantWhatEachQuantityIs();
    void shouldDescribeEverySitePointByHomeAssistantsRules();
    void shouldRefuseNamesATopicCannotHold_data();
    void shouldRefuseNamesATopicCannotHold();
    void shouldCarryTheStationAndEveryCurrentPointInARow();
    void shouldTellAnAlarmsState_data();
    void shouldTellAnAlarmsState();
    void shouldDescribeEachAlarmAsAProblemOfTheStation_data();
    void shouldDescribeEachAlarmAsAProblemOfTheStation();
};

void MqttMessagesTest::shouldWriteARowAsJson_data()
{
    // The column names are the keys QFETCH looks up in the test, so the name and the type must
    // agree in both places.
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("smart");
    QTest::addColumn<QString>("digital");
    QTest::addColumn<QString>("temperature");
    QTest::addColumn<QByteArray>("json");

    // The 640 ms are there on purpose: the row's time must read 07:21:38, so the milliseconds are
    // cut off and not rounded up to 39.
    const QDateTime at(QDate(2026, 12, 22), QTime(7, 21, 38, 640));
    QTest::newRow("readings") << at << "1234.6"
                              << "7654.6"
                              << "26.0"
                              << QByteArray(
                                     R"({"date":"2026-12-22","time":"07:21:38","smart_meter_kwh":"1234.6",)"
                                     R"("digital_meter_kwh":"7654.6","temperature_c":"26.0"})");
    // Blanks and a tab around a text go, whichever side they are on, but the text itself is not
    // reformatted: "-3.5" stays as it is.
    QTest::newRow("texts trimmed")
        << at << " 1234.6"
        << "7654.6 "
        << "\t-3.5"
        << QByteArray(R"({"date":"2026-12-22","time":"07:21:38","smart_meter_kwh":"1234.6",)"
                      R"("digital_meter_kwh":"7654.6","temperature_c":"-3.5"})");
    // A device without a reading keeps its field with an empty text; the field is neither left out
    // nor null. Midnight also shows that hours, minutes and seconds keep two digits.
    QTest::newRow("a device never heard")
        << QDateTime(QDate(2027, 1, 2), QTime(0, 0, 0)) << ""
        << "0.0"
        << ""
        << QByteArray(R"({"date":"2027-01-02","time":"00:00:00","smart_meter_kwh":"",)"
                      R"("digital_meter_kwh":"0.0","temperature_c":""})");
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

    // The comparison is byte for byte, so it also fixes the order of the fields and the absence of
    // spaces. Building the payload from a QJsonObject would fail here, since that sorts its keys
    // and would put digital_meter_kwh before smart_meter_kwh.
    const QByteArray payload = mqtt::rowPayload(FeedRow{at, smart, digital, temperature});
    QCOMPARE(payload, json);
    QJsonParseError error;
    // Parsing the payload again guards the expected texts as well: a wrongly escaped row in the
    // table could equal the payload and still not be JSON.
    QJsonDocument::fromJson(payload, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
}

void MqttMessagesTest::shouldNameEveryTopicUnderThePrefix_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("topics");

    // The five topics stand in the order in which the test collects them: status, row, smart
    // meter, digital meter, temperature module.
    QTest::newRow("default") << "quorvane"
                             << QStringList{"quorvane/status", "quorvane/row",
                                            "quorvane/smart_meter/energy_kwh",
                                            "quorvane/digital_meter/energy_kwh",
                                            "quorvane/temperature_module/temperature_c"};
    // A slash in the prefix stays a level separator, so "plant/line1" puts the topics one level
    // deeper.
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

    // Comparing whole lists checks all five topics at once; a failure names the first index that
    // differs.
    const QStringList named{mqtt::statusTopic(prefix), mqtt::rowTopic(prefix),
                            mqtt::readingTopic(prefix, PolledDevice::SmartMeter),
                            mqtt::readingTopic(prefix, PolledDevice::DigitalMeter),
                            mqtt::readingTopic(prefix, PolledDevice::TemperatureModule)};
    QCOMPARE(named, topics);
}

void MqttMessagesTest::shouldDescribeEachSensorForHomeAssistant_data()
{
    QTest::addColumn<QString>("prefix");
    // The device travels through the table as an int, which needs no meta-type for the enum; the
    // test casts it back to PolledDevice.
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
    QTest::newRow("temperature module")
        << "t1" << int(PolledDevice::TemperatureModule) << "homeassistant/sensor/t1_temperature_module/config"
        << "t1/temperature_module/temperature_c"
        << "°C"
        << "temperature"
        << "measurement";
    // The prefix is treated in two ways. In the discovery topic its slash and dot become
    // underscores, so plant/line.1 gives plant_line_1_smart_meter as one level; the state topic
    // keeps plant/line.1 as it is, because that is where the readings are published.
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
    // A payload that does not parse gives an empty object here, so the parse error is compared
    // before any field is read.
    const QJsonObject config =
        QJsonDocument::fromJson(mqtt::discoveryPayload(prefix, polled), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(config["state_topic"].toString(), stateTopic);
    QCOMPARE(config["unit_of_measurement"].toString(), unit);
    QCOMPARE(config["device_class"].toString(), deviceClass);
    QCOMPARE(config["state_class"].toString(), stateClass);
    // The sensor's availability hangs on the station's status topic, and Home Assistant compares
    // what arrives there with the two words below. A change to the topic or the words has to be
    // made on the publishing side too.
    QCOMPARE(config["availability_topic"].toString(), prefix + "/status");
    QCOMPARE(config["payload_available"].toString(), "online");
    QCOMPARE(config["payload_not_available"].toString(), "offline");
    QVERIFY(!config["name"].toString().isEmpty());

    // One unique id per sensor and station, one device block for the station's three sensors.
    QSet<QString> ids;
    // The device blocks are kept as JSON text, so equal blocks fall together into one entry of the
    // set.
    QSet<QString> stations;
    // This loop covers all the polled devices in each row, not just the row's own: three different
    // unique ids keep the sensors apart, while one common device block makes Home Assistant show
    // them under one device.
    for (const PolledDevice each : kPolledDevices) {
        const QJsonObject other = QJsonDocument::fromJson(mqtt::discoveryPayload(prefix, each)).object();
        ids << other["unique_id"].toString();
        stations << QJsonDocument(other["device"].toObject()).toJson();
    }
    QCOMPARE(ids.size(), 3);
    QCOMPARE(stations.size(), 1);
    const QJsonObject block = config["device"].toObject();
    QVERIFY(!block["identifiers"].toArray().isEmpty());
    QVERIFY(!block["name"].toString().isEmpty());
    // A second station whose prefix differs by a single letter, such as t1 and t1x, must get its
    // own unique id, or the two would clash in one Home Assistant.
    const QJsonObject otherStation =
        QJsonDocument::fromJson(mqtt::discoveryPayload(prefix + "x", polled)).object();
    QVERIFY(otherStation["unique_id"] != config["unique_id"]);
}

void MqttMessagesTest::shouldTellHomeAssistantWhatEachQuantityIs_data()
{
    // Quantity and unit decide together, so several rows repeat a quantity with another unit. An
    // empty device class means that the quantity has none.
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("deviceClass");
    QTest::addColumn<QString>("stateClass");

    QTest::newRow("energy") << "energy"
                            << "kWh"
                            << "energy"
                            << "total_increasing";
    // The tariff's register is energy like the total, though its name carries a suffix.
    QTest::newRow("energy of a tariff") << "energy_t1"
                                        << "kWh"
                                        << "energy"
                                        << "total_increasing";
    // The name starts with "energy" here too, yet the unit is kvarh, so it must not be taken for
    // the energy class, nor for a total that only rises. Matching on the start of the name alone
    // would break this row.
    QTest::newRow("reactive energy") << "energy_reactive"
                                     << "kvarh"
                                     << ""
                                     << "measurement";
    QTest::newRow("power") << "power"
                           << "kW"
                           << "power"
                           << "measurement";
    QTest::newRow("voltage") << "voltage_a"
                             << "V"
                             << "voltage"
                             << "measurement";
    QTest::newRow("current") << "current_b"
                             << "A"
                             << "current"
                             << "measurement";
    // "power_factor" also starts with "power" and must not end up in the power class. It keeps its
    // own class both without a unit and, in the next row, with percent.
    QTest::newRow("power factor") << "power_factor"
                                  << ""
                                  << "power_factor"
                                  << "measurement";
    QTest::newRow("power factor in percent") << "power_factor"
                                             << "%"
                                             << "power_factor"
                                             << "measurement";
    QTest::newRow("frequency") << "frequency"
                               << "Hz"
                               << "frequency"
                               << "measurement";
    QTest::newRow("temperature") << "temperature"
                                 << "°C"
                                 << "temperature"
                                 << "measurement";
    // Without its unit a temperature loses the device class, since Home Assistant expects a
    // temperature sensor to state a temperature unit.
    QTest::newRow("temperature without a unit") << "temperature"
                                                << ""
                                                << ""
                                                << "measurement";
    QTest::newRow("a count") << "count"
                             << ""
                             << ""
                             << "measurement";
    // A unit for which no class is chosen still passes through, so the value is shown in bar with
    // no class.
    QTest::newRow("a unit of its own") << "pressure"
                                       << "bar"
                                       << ""
                                       << "measurement";
}

void MqttMessagesTest::shouldTellHomeAssistantWhatEachQuantityIs()
{
    QFETCH(QString, quantity);
    QFETCH(QString, unit);
    QFETCH(QString, deviceClass);
    QFETCH(QString, stateClass);

    const mqtt::SensorKind kind = mqtt::sensorKindOf(quantity, unit);
    QCOMPARE(kind.deviceClass, deviceClass);
    QCOMPARE(kind.stateClass, stateClass);
    // The unit comes back just as it was given, in the rows without a device class too.
    QCOMPARE(kind.unit, unit);
}

void MqttMessagesTest::shouldDescribeEverySitePointByHomeAssistantsRules()
{
    // The moment 0 will do, because only names, units and device details are compared below, not
    // values.
    const SiteSnapshot site = siteFeed().snapshot(0);
    const QList<mqtt::PointSensor> sensors = mqtt::pointSensors("plant/one", site);
    // The site's own points, not the main window's three: they keep their sensors.
    QCOMPARE(sensors.size(), site.points.size() - 3);
    // The station's identifier is taken from the discovery of one of its own three sensors. The
    // site's devices must refer to this same text, both in via_device and at the start of their
    // own identifiers.
    const QString station =
        QJsonDocument::fromJson(mqtt::discoveryPayload("plant/one", PolledDevice::SmartMeter))
            .object()["device"]
            .toObject()["identifiers"]
            .toArray()
            .first()
            .toString();
    // A missing field reads as an empty string, so with an empty station the via_device check
    // further down would pass even if the field were absent.
    QVERIFY(!station.isEmpty());

    QSet<QString> ids;
    QSet<QString> topics;
    // Each device's blocks are gathered as text in a set, so a set of size one proves that all the
    // device's sensors carry the same block.
    QHash<QString, QSet<QString>> blocks; // by device
    for (const mqtt::PointSensor &sensor : sensors) {
        // A sensor refers to its point by index, so it has to be used with the snapshot it was
        // made from; the same one goes to pointDiscoveryPayload.
        const SitePointState &point = site.points[sensor.point];
        const QString topic = mqtt::pointDiscoveryTopic(sensor);
        QCOMPARE(topic, "homeassistant/sensor/" + sensor.uniqueId + "/config");
        topics << topic;
        QJsonParseError error;
        const QJsonObject config =
            QJsonDocument::fromJson(mqtt::pointDiscoveryPayload("plant/one", site, sensor), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        // Home Assistant's discovery ids: letters, digits, '_' and '-'; the same at every start.
        QVERIFY2(QRegularExpression("^[A-Za-z0-9_-]+$").match(sensor.uniqueId).hasMatch(),
                 qPrintable(sensor.uniqueId));
        QCOMPARE(config["unique_id"].toString(), sensor.uniqueId);
        // For prefix plant/one, device M01 and quantity voltage_a the id is
        // plant_one_M01_voltage_a. It is built from names alone, not from a counter or a position
        // in the list, so adding a point does not change the ids of the others.
        QCOMPARE(sensor.uniqueId, "plant_one_" + point.device + '_' + point.quantity);
        ids << sensor.uniqueId;
        QCOMPARE(config["state_topic"].toString(), "plant/one/" + point.device + '/' + point.quantity);
        QCOMPARE(config["name"].toString(), point.quantity);
        const mqtt::SensorKind kind = mqtt::sensorKindOf(point.quantity, point.unit);
        QCOMPARE(config["device_class"].toString(), kind.deviceClass);
        // toString() gives an empty text both for a missing key and for an empty one, so
        // contains() is needed to tell them apart. T1's count has neither class nor unit, and both
        // keys must be left out of its config rather than sent empty.
        QCOMPARE(config.contains("device_class"), !kind.deviceClass.isEmpty());
        QCOMPARE(config["state_class"].toString(), kind.stateClass);
        QCOMPARE(config["unit_of_measurement"].toString(), point.unit);
        QCOMPARE(config.contains("unit_of_measurement"), !point.unit.isEmpty());
        // Available only while both the station and the device say so.
        QCOMPARE(config["availability_mode"].toString(), "all");
        // The order is fixed: the station's status first, then the device's own availability
        // topic, for example plant/one/M01/availability.
        const QJsonArray availability = config["availability"].toArray();
        QCOMPARE(availability.size(), 2);
        QCOMPARE(availability[0].toObject()["topic"].toString(), "plant/one/status");
        QCOMPARE(availability[1].toObject()["topic"].toString(),
                 "plant/one/" + point.device + "/availability");
        for (const QJsonValue &each : availability) {
            QCOMPARE(each.toObject()["payload_available"].toString(), "online");
            QCOMPARE(each.toObject()["payload_not_available"].toString(), "offline");
        }
        // The seconds are the stale times of the two devices, 10 for M01 and 15 for T1, so Home
        // Assistant drops a value that stops coming after the same time as the station does.
        QCOMPARE(config["expire_after"].toInt(), point.device == "M01" ? 10 : 15);
        const QJsonObject device = config["device"].toObject();
        QCOMPARE(device["name"].toString(), point.device);
        QCOMPARE(device["model"].toString(), point.device == "M01" ? "DL/T 645-2007" : "Modbus RTU");
        // via_device ties the meter or module to the station's device, so Home Assistant shows it
        // as reached through the station.
        QCOMPARE(device["via_device"].toString(), station);
        QCOMPARE(device["identifiers"].toArray().size(), 1);
        blocks[point.device] << QJsonDocument(device).toJson();
    }
    // The sets drop duplicates, so equal sizes mean that no two sensors share an id or a discovery
    // topic.
    QCOMPARE(ids.size(), sensors.size());
    QCOMPARE(topics.size(), sensors.size());
    // One device block per device, each its own.
    QCOMPARE(blocks.size(), 2);
    // These sizes must be checked before identifierOf runs: it reads the first entry of the set,
    // and a failed QCOMPARE leaves the test before an empty set could be read.
    QCOMPARE(blocks["M01"].size(), 1);
    QCOMPARE(blocks["T1"].size(), 1);
    QVERIFY(blocks["M01"] != blocks["T1"]);
    const auto identifierOf = [](const QSet<QString> &block) {
        return QJsonDocument::fromJson(block.begin()->toUtf8())
            .object()["identifiers"]
            .toArray()
            .first()
            .toString();
    };
    // The identifier is made of the station, the line and the address on the bus (the slave number
    // for Modbus), not of the name M01 or T1. Renaming a device therefore leaves its identifier
    // unchanged.
    QCOMPARE(identifierOf(blocks["M01"]), station + "_east_000020260001");
    QCOMPARE(identifierOf(blocks["T1"]), station + "_east_5");
}

void MqttMessagesTest::shouldRefuseNamesATopicCannotHold_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("level");

    // A name is meant to fill exactly one level of a topic. A slash would split it in two, and
    // MQTT allows neither the wildcards + and # nor the NUL character in a topic that is published
    // to.
    QTest::newRow("plain") << "voltage_a" << true;
    QTest::newRow("dash and dot") << "M-01.b" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("a level") << "a/b" << false;
    QTest::newRow("one level wildcard") << "a+" << false;
    QTest::newRow("many levels wildcard") << "#" << false;
    // The string is built from a QChar so that it really holds one character; a literal "\0" would
    // arrive as an empty string and only repeat the row "empty".
    QTest::newRow("NUL") << QString(QChar(0)) << false;
}

void MqttMessagesTest::shouldRefuseNamesATopicCannotHold()
{
    QFETCH(QString, name);
    QFETCH(bool, level);

    QCOMPARE(mqtt::isTopicLevel(name), level);
}

void MqttMessagesTest::shouldCarryTheStationAndEveryCurrentPointInARow()
{
    SiteFeed &feed = siteFeed();
    // The local time becomes milliseconds here and is turned back into local time for the row
    // below, so the test does not depend on the time zone.
    const qint64 at = QDateTime(QDate(2026, 12, 22), QTime(7, 21, 38)).toMSecsSinceEpoch();
    // The meter read just now; the module 20 s ago, longer than its 15 s.
    feed.takeReadings({Reading{"M01.voltage_a", at - 500, 231.5}, Reading{"M01.energy", at - 500, 1234.56},
                       Reading{"T1.temperature", at - 20000, 21.5}});
    // The row's texts are chosen apart from the site's readings, so that the checks below can tell
    // which of the two sources a field came from.
    const FeedRow row{QDateTime::fromMSecsSinceEpoch(at), "1234.6", "7654.6", "26.0"};
    const QByteArray payload = mqtt::rowPayload(row, feed.snapshot(at));

    // The legacy fields first, as they were.
    QByteArray legacy = mqtt::rowPayload(row);
    // Without its closing brace the plain row must be the exact start of the longer one, followed
    // by a comma. A subscriber that knows only the old fields thus finds them unchanged and in the
    // same place.
    legacy.chop(1);
    QVERIFY2(payload.startsWith(legacy + ','), payload.constData());
    QJsonParseError error;
    const QJsonObject o = QJsonDocument::fromJson(payload, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(o["smart_meter_kwh"].toString(), "1234.6");
    QCOMPARE(o["station"].toString(), "plant 1");
    const QJsonObject points = o["points"].toObject();
    // Every point of the snapshot has its key, with a value or not, so the set of keys stays the
    // same from row to row.
    QCOMPARE(points.size(), feed.snapshot(at).points.size());
    QCOMPARE(points["M01.voltage_a"].toDouble(), 231.5);
    QCOMPARE(points["M01.energy"].toDouble(), 1234.56);
    // The reading exists but is 20 s old against the module's 15 s, so it is sent as null and not
    // as the old 21.5. isNull() is false for a missing key, so this also proves that the key is
    // there.
    QVERIFY(points["T1.temperature"].isNull());
    // This point was never read, and the next one gets nothing from the row: its smart meter text
    // 1234.6 does not become a value of smart_meter.energy.
    QVERIFY(points["M01.power"].isNull());
    QVERIFY(points["smart_meter.energy"].isNull());
}

void MqttMessagesTest::shouldTellAnAlarmsState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("acknowledged");
    // Zero stands for no moment at all and must come out as null, not as a date in 1970.
    QTest::addColumn<qint64>("sinceMs");
    QTest::addColumn<QVariant>("value"); // invalid: none
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("active");

    // The 250 ms make sure that the payload keeps the milliseconds, which the test compares after
    // parsing the text back.
    const qint64 at = QDateTime(QDate(2027, 1, 2), QTime(8, 15, 0, 250), Qt::UTC).toMSecsSinceEpoch();
    QTest::newRow("never fired") << int(AlarmState::Inactive) << false << qint64(0) << QVariant()
                                 << "inactive" << false;
    // A pending alarm already has a value but is not yet active, and it has no moment to tell.
    QTest::newRow("pending") << int(AlarmState::Pending) << false << qint64(0) << QVariant(18.5) << "pending"
                             << false;
    QTest::newRow("active") << int(AlarmState::Active) << false << at << QVariant(18.5) << "active" << true;
    QTest::newRow("acknowledged, still active")
        << int(AlarmState::Active) << true << at << QVariant(18.5) << "acknowledged" << true;
    // Acknowledgement changes the word only while the alarm is active: here the flag is still
    // true, yet the word is "cleared" and active is false.
    QTest::newRow("cleared") << int(AlarmState::Cleared) << true << at << QVariant(101.5) << "cleared"
                             << false;
    // An alarm can be active with no value to show, so nobody should take a null value for a sign
    // that the alarm is over.
    QTest::newRow("port lost: no value")
        << int(AlarmState::Active) << false << at << QVariant() << "active" << true;
}

void MqttMessagesTest::shouldTellAnAlarmsState()
{
    QFETCH(int, state);
    QFETCH(bool, acknowledged);
    QFETCH(qint64, sinceMs);
    QFETCH(QVariant, value);
    QFETCH(QString, word);
    QFETCH(bool, active);

    AlarmStatus status;
    status.name = "cold";
    status.state = AlarmState(state);
    status.acknowledged = acknowledged;
    status.sinceMs = sinceMs;
    // For an invalid variant status.value is left untouched, which is how the status says that
    // there is no value.
    if (value.isValid())
        status.value = value.toDouble();
    // The text holds a degree sign and quotes, so it comes back equal only if the payload is UTF-8
    // and escapes the quotes.
    status.text = QString::fromUtf8("temperature_module.temperature 18.5 °C below 100 °C \"cold\"");
    QCOMPARE(mqtt::alarmTopic("plant/east", "cold"), QString("plant/east/alarm/cold"));
    const QByteArray payload = mqtt::alarmPayload(status);
    QJsonParseError error{};
    const QJsonObject json = QJsonDocument::fromJson(payload, &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, payload.constData());
    // keys() returns the names sorted, so this checks which fields there are and not their order
    // in the payload; one field too many fails as well. The outer parentheses keep the macro from
    // splitting the list at its commas.
    QCOMPARE(json.keys(), (QStringList{"acknowledged", "active", "alarm", "at", "state", "text", "value"}));
    QCOMPARE(json["alarm"].toString(), QString("cold"));
    QCOMPARE(json["state"].toString(), word);
    QCOMPARE(json["active"].toBool(), active);
    QCOMPARE(json["acknowledged"].toBool(), acknowledged);
    QCOMPARE(json["text"].toString(), status.text);
    if (value.isValid())
        QCOMPARE(json["value"].toDouble(), value.toDouble());
    else
        QVERIFY(json["value"].isNull());
    if (sinceMs == 0) {
        QVERIFY(json["at"].isNull());
    } else {
        // The local time with its offset: the same moment, to the millisecond.
        const QDateTime at = QDateTime::fromString(json["at"].toString(), Qt::ISODateWithMs);
        QVERIFY2(at.isValid(), payload.constData());
        QCOMPARE(at.toMSecsSinceEpoch(), sinceMs);
        // The offset needs its own check: a time without one would be read as local time, and the
        // comparison of the milliseconds above would still pass.
        QVERIFY(json["at"].toString().contains(QRegularExpression("([+-]\\d\\d:\\d\\d|Z)$")));
    }
}

void MqttMessagesTest::shouldDescribeEachAlarmAsAProblemOfTheStation_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("alarm");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("id");

    // The word "alarm" between prefix and name keeps these ids apart from those of the sensors, as
    // in plant_alarm_cold.
    QTest::newRow("configured") << "plant"
                                << "cold"
                                << "homeassistant/binary_sensor/plant_alarm_cold/config"
                                << "plant_alarm_cold";
    // A further line's port: the dot stands in the state's topic, not in Home Assistant's ids.
    QTest::newRow("built in, of a further line")
        << "site/east"
        << "port_lost.west"
        << "homeassistant/binary_sensor/site_east_alarm_port_lost_west/config"
        << "site_east_alarm_port_lost_west";
}

void MqttMessagesTest::shouldDescribeEachAlarmAsAProblemOfTheStation()
{
    QFETCH(QString, prefix);
    QFETCH(QString, alarm);
    QFETCH(QString, topic);
    QFETCH(QString, id);

    QCOMPARE(mqtt::alarmDiscoveryTopic(prefix, alarm), topic);
    const QJsonObject config = QJsonDocument::fromJson(mqtt::alarmDiscoveryPayload(prefix, alarm)).object();
    // Both ids equal the level used in the discovery topic, with dots and slashes turned into
    // underscores.
    QCOMPARE(config["unique_id"].toString(), id);
    QCOMPARE(config["object_id"].toString(), id);
    QCOMPARE(config["device_class"].toString(), QString("problem"));
    // One topic serves twice: the template below takes the state out of the JSON that alarmPayload
    // writes, and the whole object becomes the entity's attributes, such as text and value.
    QCOMPARE(config["state_topic"].toString(), mqtt::alarmTopic(prefix, alarm));
    QCOMPARE(config["json_attributes_topic"].toString(), mqtt::alarmTopic(prefix, alarm));
    // The template reads the field active and not the word in state, so an acknowledged alarm that
    // still holds stays ON. Its two results must match payload_on and payload_off exactly.
    QCOMPARE(config["value_template"].toString(), QString("{{ 'ON' if value_json.active else 'OFF' }}"));
    QCOMPARE(config["payload_on"].toString(), QString("ON"));
    QCOMPARE(config["payload_off"].toString(), QString("OFF"));
    QCOMPARE(config["availability_topic"].toString(), mqtt::statusTopic(prefix));
    // The station's own device, the one its three sensors are on.
    const QJsonObject sensor =
        QJsonDocument::fromJson(mqtt::discoveryPayload(prefix, PolledDevice::TemperatureModule)).object();
    // The whole block is compared, not just the identifier, so that the alarms and the sensors do
    // not describe one device in two ways.
    QCOMPARE(config["device"].toObject(), sensor["device"].toObject());
}

// The guiless main creates a QCoreApplication, so the test runs without a display. The .moc file
// has to be included below because the class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(MqttMessagesTest)
#include "tst_mqtt_messages.moc"

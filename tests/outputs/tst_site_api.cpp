// The site's points over the HTTP output of the running station (--http with a site file on the
// simulated site): /api/points with every configured point and its freshness, /api/readings against
// readings put into the station's own SQLite file beforehand (as stored, per minute and per hour), its
// refused parameters, and, with lines on which nothing answers, every point and every reading of
// /api/latest told as stale, of no age.

#include "HttpStationRun.h"
#include "MeasurementStore.h"
#include "PtyPair.h"
#include "ResultVerify.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QTest>
#include <QUrl>

using namespace quorvane;
using namespace quorvane::test;

namespace {

const char kSite[] = R"([station]
name=api-site

[line.b]
port=/dev/ttyUSB7

[meter.M01]
line=b
address=000000000021
read=energy,voltage_a

[modbus.T1]
line=b
slave=5
every=1s
point.temperature=holding 53 int16 0.1 °C
)";

const QStringList kPoints{"smart_meter.energy", "digital_meter.energy", "temperature_module.temperature",
                          "M01.energy",         "M01.voltage_a",        "T1.temperature"};

constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kHourMs = 3'600'000;
constexpr qint64 kDayMs = 86'400'000;
// Readings of T1.temperature put in before the start: one a second for 12,000 s from a whole hour
// ten days ago, the value of the i-th being i / 4.
constexpr int kPutIn = 12000;

qint64 putInStart()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    return (now - 10 * kDayMs) / kHourMs * kHourMs;
}

double putInValue(qint64 i)
{
    return double(i) / 4;
}

QString percent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString isoOf(qint64 ms)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms);
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

} // namespace

class SiteApiTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void shouldListEveryConfiguredPointWithItsDeviceAndFreshness();
    void shouldServeAPointsReadingsAsStored_data();
    void shouldServeAPointsReadingsAsStored();
    void shouldServeLongRangesFromTheSummary_data();
    void shouldServeLongRangesFromTheSummary();
    void shouldRefuseBadReadingsParameters_data();
    void shouldRefuseBadReadingsParameters();
    void shouldTellPointsOfSilentLinesAsStale();

private:
    StationRun m_station;
    qint64 m_start = 0;
};

void SiteApiTest::initTestCase()
{
    QFile site(m_station.folder("site.ini"));
    QVERIFY(site.open(QIODevice::WriteOnly));
    QVERIFY(site.write(kSite) > 0);
    site.close();

    // The readings go into the file the station then logs to: its table reading and summary.
    m_start = putInStart();
    {
        auto store = MeasurementStore::create(m_station.db());
        QVERIFY_OK(store);
        QVERIFY_OK((*store)->open());
        QList<StationReading> readings;
        for (qint64 i = 0; i < kPutIn; ++i)
            readings.append(
                StationReading{"api-site", Reading{"T1.temperature", m_start + i * 1000, putInValue(i)}});
        // Another station's and another point's beside them, which the answers must leave out.
        readings.append(StationReading{"elsewhere", Reading{"T1.temperature", m_start + 500, -1}});
        readings.append(StationReading{"api-site", Reading{"M01.energy", m_start + 500, -2}});
        const auto appended = (*store)->appendReadings(readings);
        QVERIFY_OK(appended);
        QCOMPARE(*appended, readings.size());
    }
    QVERIFY(m_station.start({"--simulate", "--config", m_station.folder("site.ini")}));
}

void SiteApiTest::cleanupTestCase()
{
    QVERIFY(m_station.stop());
}

void SiteApiTest::shouldListEveryConfiguredPointWithItsDeviceAndFreshness()
{
    const auto pointsNow = [this] { return jsonOf(fetch(m_station.url("/api/points"))); };
    const QJsonObject first = pointsNow();
    QCOMPARE(first["station"].toString(), QStringLiteral("api-site"));
    QStringList names;
    for (const QJsonValue &point : first["points"].toArray())
        names << point["point"].toString();
    QCOMPARE(names, kPoints);

    // Every device answers on the simulated lines: each point comes to have a current value.
    const auto allCurrent = [&] {
        for (const QJsonValue &point : pointsNow()["points"].toArray()) {
            const QJsonObject latest = point["latest"].toObject();
            if (latest["stale"].toBool() || !latest["value"].isDouble())
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allCurrent(), kStartMs);

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QJsonArray points = pointsNow()["points"].toArray();
    const struct
    {
        const char *device, *quantity, *unit, *line, *protocol;
    } expected[] = {
        {"smart_meter", "energy", "kWh", "line", "DL/T 645-1997"},
        {"digital_meter", "energy", "kWh", "line", "DL/T 645-1997"},
        {"temperature_module", "temperature", "°C", "line", "Modbus RTU"},
        {"M01", "energy", "kWh", "b", "DL/T 645-2007"},
        {"M01", "voltage_a", "V", "b", "DL/T 645-2007"},
        {"T1", "temperature", "°C", "b", "Modbus RTU"},
    };
    QCOMPARE(points.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QJsonObject point = points[i].toObject();
        const QString name = point["point"].toString();
        QCOMPARE(point["device"].toString(), QString::fromUtf8(expected[i].device));
        QCOMPARE(point["quantity"].toString(), QString::fromUtf8(expected[i].quantity));
        QCOMPARE(point["unit"].toString(), QString::fromUtf8(expected[i].unit));
        QCOMPARE(point["line"].toString(), QString::fromUtf8(expected[i].line));
        QCOMPARE(point["protocol"].toString(), QString::fromUtf8(expected[i].protocol));
        const QJsonObject latest = point["latest"].toObject();
        const qint64 at = latest["at_ms"].toInteger();
        QVERIFY2(at > 0 && at <= now, qPrintable(name));
        QCOMPARE(QDateTime::fromString(latest["at"].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch(), at);
        QVERIFY2(latest["age_s"].toDouble() >= 0 && latest["age_s"].toDouble() <= 10, qPrintable(name));
    }
    QCOMPARE(points[3].toObject()["address"].toString(), QStringLiteral("000000000021"));
    QCOMPARE(points[5].toObject()["slave"].toInt(), 5);

    // The station's own readings of T1 reach table reading too, and /api/readings gives them.
    const QString recent =
        m_station.url("/api/readings?point=T1.temperature&from=%1&to=%2").arg(now - 60'000).arg(now + 60'000);
    QTRY_VERIFY_WITH_TIMEOUT(!jsonOf(fetch(recent))["readings"].toArray().isEmpty(), kStartMs);
}

void SiteApiTest::shouldServeAPointsReadingsAsStored_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");

    const qint64 s = m_start; // the one start the readings were put in at
    QTest::newRow("Unix ms, both ends taken in")
        << QString::number(s + 10'000) << QString::number(s + 20'000) << 10 << 20;
    QTest::newRow("ISO times with their offset") << isoOf(s + 100'000) << isoOf(s + 159'500) << 100 << 159;
    QTest::newRow("ISO in UTC, from before the first")
        << QDateTime::fromMSecsSinceEpoch(s - 5000, Qt::UTC).toString(Qt::ISODate)
        << QDateTime::fromMSecsSinceEpoch(s + 2000, Qt::UTC).toString(Qt::ISODate) << 0 << 2;
    QTest::newRow("the most an answer holds: 10,000")
        << QString::number(s + 1000) << QString::number(s + 10'000'000) << 1 << 10000;
    QTest::newRow("one instant") << QString::number(s + 7000) << QString::number(s + 7000) << 7 << 7;
    QTest::newRow("nothing in it") << QString::number(s - 60'000) << QString::number(s - 1) << 0 << -1;
}

void SiteApiTest::shouldServeAPointsReadingsAsStored()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, first);
    QFETCH(int, last);
    const Reply reply = fetch(
        m_station.url("/api/readings?point=T1.temperature&from=%1&to=%2").arg(percent(from), percent(to)));
    QCOMPARE(reply.status, 200);
    QVERIFY2(reply.contentType.startsWith("application/json"), reply.contentType);
    const QJsonObject answer = jsonOf(reply);
    QCOMPARE(answer["point"].toString(), QStringLiteral("T1.temperature"));
    QCOMPARE(answer["unit"].toString(), QStringLiteral("°C"));
    QCOMPARE(answer["level"].toString(), QStringLiteral("reading"));
    const QJsonArray readings = answer["readings"].toArray();
    QCOMPARE(readings.size(), qsizetype(last - first + 1));
    for (qsizetype k = 0; k < readings.size(); ++k) {
        const QJsonObject reading = readings[k].toObject();
        const qint64 i = first + k;
        QCOMPARE(reading["at_ms"].toInteger(), m_start + i * 1000);
        QCOMPARE(reading["value"].toDouble(), putInValue(i));
        QCOMPARE(QDateTime::fromString(reading["t"].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch(),
                 m_start + i * 1000);
    }
}

void SiteApiTest::shouldServeLongRangesFromTheSummary_data()
{
    QTest::addColumn<qint64>("fromMs");
    QTest::addColumn<qint64>("toMs");
    QTest::addColumn<QString>("level");
    QTest::addColumn<int>("stepSeconds");

    const qint64 s = m_start;
    // 12,000 readings do not fit: by the minute, 200 of them, the first taken in from its middle.
    QTest::newRow("a day by the minute") << s - 30'000 << s + 6 * kHourMs << "minute" << 60;
    // Ending a day before the station's own readings of T1 begin.
    QTest::newRow("a year by the hour") << s - 356 * kDayMs << s + 9 * kDayMs << "hour" << 3600;
}

void SiteApiTest::shouldServeLongRangesFromTheSummary()
{
    QFETCH(qint64, fromMs);
    QFETCH(qint64, toMs);
    QFETCH(QString, level);
    QFETCH(int, stepSeconds);
    const Reply reply =
        fetch(m_station.url("/api/readings?point=T1.temperature&from=%1&to=%2").arg(fromMs).arg(toMs));
    QCOMPARE(reply.status, 200);
    const QJsonObject answer = jsonOf(reply);
    QCOMPARE(answer["level"].toString(), level);
    QCOMPARE(answer["stepSeconds"].toInt(), stepSeconds);
    const qint64 stepMs = qint64(stepSeconds) * 1000;
    const QJsonArray steps = answer["readings"].toArray();
    QCOMPARE(steps.size(), qsizetype((kPutIn * 1000 + stepMs - 1) / stepMs));
    qint64 counted = 0;
    for (qsizetype k = 0; k < steps.size(); ++k) {
        const QJsonObject step = steps[k].toObject();
        const qint64 firstIndex = k * stepMs / 1000;
        const qint64 lastIndex = std::min<qint64>(kPutIn, (k + 1) * stepMs / 1000) - 1;
        QCOMPARE(step["at_ms"].toInteger(), m_start + k * stepMs);
        QCOMPARE(step["count"].toInteger(), lastIndex - firstIndex + 1);
        QCOMPARE(step["first"].toDouble(), putInValue(firstIndex));
        QCOMPARE(step["min"].toDouble(), putInValue(firstIndex));
        QCOMPARE(step["last"].toDouble(), putInValue(lastIndex));
        QCOMPARE(step["max"].toDouble(), putInValue(lastIndex));
        counted += step["count"].toInteger();
    }
    QCOMPARE(counted, qint64(kPutIn));
}

void SiteApiTest::shouldRefuseBadReadingsParameters_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("mentions");

    const QString from = "from=2026-12-01T00:00:00%2B08:00";
    const QString to = "to=2026-12-01T12:00:00%2B08:00";
    const QString point = "point=T1.temperature";
    QTest::newRow("no point") << from + '&' + to << "point is missing";
    QTest::newRow("a point not configured") << "point=T9.temperature&" + from + '&' + to << "T9.temperature";
    QTest::newRow("a device without its quantity") << "point=T1&" + from + '&' + to << "no point \"T1\"";
    QTest::newRow("no from") << point + '&' + to << "from is missing";
    QTest::newRow("no to") << point + '&' + from << "to is missing";
    QTest::newRow("from not a time") << point + "&from=yesterday&" + to << "yesterday";
    QTest::newRow("impossible date") << point + "&from=2026-02-30T00:00:00&" + to << "2026-02-30";
    QTest::newRow("milliseconds past the year 9999") << point + "&from=1&to=999999999999999"
                                                     << "9999";
    QTest::newRow("too long a time") << point + "&from=" + QString(100, '1') + '&' + to << "too long";
    QTest::newRow("to before from") << point + "&from=2026-12-02T00:00:00%2B08:00&" + to << "before";
    QTest::newRow("longer than a year")
        << point + "&from=0&to=" + QString::number(367 * kDayMs) << "366 days";
}

void SiteApiTest::shouldRefuseBadReadingsParameters()
{
    QFETCH(QString, query);
    QFETCH(QString, mentions);
    const Reply reply = fetch(m_station.url("/api/readings?") + query);
    QCOMPARE(reply.status, 400);
    const QString error = jsonOf(reply)["error"].toString();
    QVERIFY2(error.contains(mentions), qPrintable(error));
}

void SiteApiTest::shouldTellPointsOfSilentLinesAsStale()
{
    // Both lines open, and nothing on either answers: no point has a value, each is stale.
    PtyPair first;
    PtyPair further;
    QVERIFY(first.isValid() && further.isValid());
    StationRun station;
    QFile site(station.folder("site.ini"));
    QVERIFY(site.open(QIODevice::WriteOnly));
    QVERIFY(site.write(QByteArray(kSite).replace("/dev/ttyUSB7", further.slavePath().toUtf8())) > 0);
    site.close();
    QVERIFY(station.start({"--port", first.slavePath(), "--config", station.folder("site.ini")}));
    // Asked and not answered: T1's misses are counted before its points are looked at.
    QTRY_VERIFY_WITH_TIMEOUT(member(jsonOf(fetch(station.url("/api/latest"))), "devices", "smart_meter")
                                     .toObject()["missing"]
                                     .toInteger() > 0,
                             kStartMs);
    QTRY_VERIFY_WITH_TIMEOUT(!further.received().isEmpty(), kStartMs);
    const QJsonArray points = jsonOf(fetch(station.url("/api/points")))["points"].toArray();
    QCOMPARE(points.size(), kPoints.size());
    for (const QJsonValue &point : points) {
        const QJsonObject latest = point["latest"].toObject();
        const QString name = point["point"].toString();
        QVERIFY2(latest["stale"].toBool(), qPrintable(name));
        QVERIFY2(latest["value"].isNull() && latest["at"].isNull() && latest["age_s"].isNull(),
                 qPrintable(name));
    }
    for (const char *key : {"smart", "digital", "temperature"}) {
        const QJsonObject reading =
            member(jsonOf(fetch(station.url("/api/latest"))), "readings", key).toObject();
        QVERIFY2(reading["stale"].toBool() && reading["age_s"].isNull(), key);
    }
    QVERIFY(station.stop());
}

QTEST_MAIN(SiteApiTest)
#include "tst_site_api.moc"

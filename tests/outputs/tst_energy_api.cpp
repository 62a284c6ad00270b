// /api/energy and /api/energy/today of the HTTP output over real SQLite stores of known readings,
// asked by Qt's HTTP client: the figures of whole days, hours and months against the ones worked
// out by hand, every parameter a client can get wrong answered 400 with its reason, a store that
// cannot be read answered 503, and today's and this month's figures as the energy feed computed them.

#include "EnergyFeed.h"
#include "EnergySite.h"
#include "HttpOutput.h"
#include "LoopbackPeers.h"
#include "StationFeed.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// Eight hours ahead of UTC without summer time, which is why the expected texts can carry a fixed
// +08:00. initTestCase checks that the system knows the zone.
const QTimeZone kShanghai("Asia/Shanghai");

constexpr int kReplyMs = 30000;

// A plain copy of what came back, which outlives the network objects of fetch.
struct Reply
{
    int status = 0; // 0: no answer
    QByteArray body;
    QByteArray contentType;
};

// Waits in an event loop of its own rather than blocking, so that whatever is served from this
// thread can still run and answer.
Reply fetch(const QString &url)
{
    QNetworkAccessManager network;
    // Braces, because with parentheses the line would declare a function.
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(kReplyMs);
    // Declared after network, so the reply is deleted before the manager that is its parent and
    // would otherwise delete it as well.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A second limit, 35 s against the request's 30 s, so that the request's own timeout normally
    // ends the wait and the loop ends in any case.
    QTimer::singleShot(kReplyMs + 5000, &loop, &QEventLoop::quit);
    loop.exec();
    Reply r;
    if (!reply->isFinished())
        return r;
    // Qt reports 400 and 503 as errors of the reply, yet status and body are there all the same,
    // so reply->error() is not asked. A request that ended without an answer has no such attribute
    // and leaves 0.
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->readAll();
    r.contentType = reply->rawHeader("Content-Type");
    return r;
}

// A body that is not a JSON object gives an empty object, so the comparisons that follow fail on
// missing keys.
QJsonObject jsonOf(const Reply &reply)
{
    return QJsonDocument::fromJson(reply.body).object();
}

// The text has to carry its offset; without one it would be read in the zone of the machine.
qint64 shanghaiMs(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODate).toMSecsSinceEpoch();
}

// M01 at 6 kW from 2026-11-30 23:00 to 2026-12-03 01:00, read every 10 minutes. M02 at 3 kW from
// 2026-11-30 23:50 to 2026-12-02 00:10, silent from 08:00 to 12:00 of 2026-12-01 (its counter went
// on meanwhile).
QList<StationReading> decemberReadings(const QString &station)
{
    // At 6 kW and ten minutes, neighbouring readings lie 1 kWh apart. They run an hour past both
    // ends of 1 and 2 December, so both days are covered in full.
    QList<StationReading> readings =
        counterReadings(station, "M01.energy", shanghaiMs("2026-11-30T23:00:00+08:00"),
                        shanghaiMs("2026-12-03T01:00:00+08:00"), 10 * kMinuteMs, 1000, 6);
    const qint64 m02From = shanghaiMs("2026-11-30T23:50:00+08:00");
    for (const StationReading &reading :
         counterReadings(station, "M02.energy", m02From, shanghaiMs("2026-12-02T00:10:00+08:00"),
                         10 * kMinuteMs, 200, 3)) {
        const qint64 at = reading.reading.atMs;
        // The readings at 08:00 and 12:00 themselves stay and the 23 between them go. The two that
        // stay are 4 h × 3 kW = 12 kWh apart, which the feed has to spread: 9 kWh before 11:00 and
        // 3 after.
        if (at <= shanghaiMs("2026-12-01T08:00:00+08:00") || at >= shanghaiMs("2026-12-01T12:00:00+08:00"))
            readings.append(reading);
    }
    return readings;
}

// The station's HTTP output with its energy feed over one store, served on a port of its own.
struct EnergyServer
{
    // Declared first and so destroyed last, because the HTTP output keeps a pointer to it.
    StationFeed feed{nullptr, nullptr};
    std::unique_ptr<EnergyFeed> energy;
    std::unique_ptr<HttpOutput> http;
    quint16 port = 0;

    // The energy feed is made first because the HTTP output is handed its bare pointer. Each of
    // the two gets a reader of its own on the same file. False means that the output could not be
    // started.
    bool start(const Site &site, const QString &file)
    {
        energy = std::make_unique<EnergyFeed>(site, readerOf(file), 1000);
        http = std::make_unique<HttpOutput>(&feed, readerOf(file), HttpLimits{}, nullptr, energy.get());
        port = quint16(freePort());
        return http->start(QStringLiteral("127.0.0.1"), port).ok();
    }
    // pathAndQuery starts with its slash. It is put in last, so a percent sign in it is not taken
    // for a place marker.
    Reply get(const QString &pathAndQuery) const
    {
        return fetch(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(pathAndQuery));
    }
    // The output goes before the feed it points to.
    ~EnergyServer()
    {
        http.reset();
        energy.reset();
    }
};

// A meter that is not in the answer gives an empty object, whose state is an empty text and so
// matches no expected figure.
QJsonObject meterOf(const QJsonObject &answer, const QString &meter)
{
    for (const QJsonValue &entry : answer["meters"].toArray()) {
        if (entry["meter"].toString() == meter)
            return entry.toObject();
    }
    return {};
}

// A figure as the answer has it: kwh, peak, flat, valley, cost (NaN for null) and the state.
struct Amounts
{
    // The expected figures are filled in by position, so a change of this order changes what each
    // of them means.
    double kwh, peak, flat, valley, cost;
    QString state;
};

// Only a null that is really there becomes NaN. A missing key is undefined, not null, and reads as
// 0, so it fails where null is wanted.
double numberOrNaN(const QJsonValue &value)
{
    return value.isNull() ? std::nan("") : value.toDouble();
}

Amounts amountsOf(const QJsonObject &figure)
{
    return {numberOrNaN(figure["kwh"]),      numberOrNaN(figure["peak_kwh"]),
            numberOrNaN(figure["flat_kwh"]), numberOrNaN(figure["valley_kwh"]),
            numberOrNaN(figure["cost"]),     figure["state"].toString()};
}

// NaN is unequal even to itself, so two of them are matched separately; a single one fails the
// second test. The tolerance takes up the rounding of sums such as 36×1.2 + 60×0.8 + 48×0.4.
bool sameAmount(double got, double wanted)
{
    return (std::isnan(got) && std::isnan(wanted)) || std::abs(got - wanted) < 1e-6;
}

QString describe(const Amounts &a)
{
    return QStringLiteral("kwh %1 peak %2 flat %3 valley %4 cost %5 %6")
        .arg(a.kwh)
        .arg(a.peak)
        .arg(a.flat)
        .arg(a.valley)
        .arg(a.cost)
        .arg(a.state);
}

// A macro, because QVERIFY2 has to return from the test itself and report its line; in a function
// it would only leave that function. Each argument is evaluated once. A brace list needs
// parentheses around it, or its commas would split it into several arguments.
#define COMPARE_AMOUNTS(got, wanted)                                                                         \
    do {                                                                                                     \
        const Amounts g_ = (got), w_ = (wanted);                                                             \
        QVERIFY2(sameAmount(g_.kwh, w_.kwh) && sameAmount(g_.peak, w_.peak) &&                               \
                     sameAmount(g_.flat, w_.flat) && sameAmount(g_.valley, w_.valley) &&                     \
                     sameAmount(g_.cost, w_.cost) && g_.state == w_.state,                                   \
                 qPrintable(describe(g_) + " instead of " + describe(w_)));                                  \
    } while (false)

// As a wanted amount: the answer must have null here.
const double kNone = std::nan("");

} // namespace

// Lets QVariant carry Amounts between the data rows and QFETCH. The macro has to stand outside
// every namespace.
Q_DECLARE_METATYPE(Amounts)

class EnergyApiTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void shouldAnswerTheFiguresOfWholeDays_data();
    void shouldAnswerTheFiguresOfWholeDays();
    void shouldAnswerEachHourInItsTariffPeriod();
    void shouldAnswerEveryMeterByMonthWhenNoneIsNamed();
    void shouldRefuseWhatItCannotAnswer_data();
    void shouldRefuseWhatItCannotAnswer();
    void shouldAnswer503WhenTheStoreCannotBeRead();
    void shouldTellTodayAndThisMonthAsComputed();

private:
    // Declared before the server, so the server is taken down before its files are removed.
    QTemporaryDir m_dir;
    // Filled once by initTestCase and then only asked, so the tests that share it do not depend on
    // their order.
    EnergyServer m_december;
};

void EnergyApiTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(kShanghai.isValid());
    const Site site = energySite(kShanghai, true);
    const QString file = m_dir.filePath("december.db");
    // The readings are in the file before the server starts, so its first look already finds them.
    QVERIFY(putIn(file, decemberReadings(site.station)));
    QVERIFY(m_december.start(site, file));
}

void EnergyApiTest::shouldAnswerTheFiguresOfWholeDays_data()
{
    QTest::addColumn<QString>("meter");
    QTest::addColumn<QString>("day");
    QTest::addColumn<Amounts>("wanted");
    // 6 kW: 峰 6 h, 平 10 h, 谷 8 h of the day; 36×1.2 + 60×0.8 + 48×0.4.
    QTest::newRow("a day read throughout") << "M01"
                                           << "2026-12-01" << Amounts{144, 36, 60, 48, 110.4, "complete"};
    // Complete because M01 is read on until 01:00 of 3 December, past the end of this day.
    QTest::newRow("the day after") << "M01"
                                   << "2026-12-02" << Amounts{144, 36, 60, 48, 110.4, "complete"};
    // 3 kW, its four silent hours (three 峰, one 平) spread by time.
    QTest::newRow("a day with a gap spread by time")
        << "M02"
        << "2026-12-01" << Amounts{72, 18, 30, 24, 55.2, "estimated"};
    // M02's readings end at 00:10 of this day. Ten minutes of it must not come out as a small
    // figure for the day.
    QTest::newRow("a day after the last reading")
        << "M02"
        << "2026-12-02" << Amounts{kNone, kNone, kNone, kNone, kNone, "missing"};
    // M01 is first read at 23:00 of the following day.
    QTest::newRow("a day before the first reading")
        << "M01"
        << "2026-11-29" << Amounts{kNone, kNone, kNone, kNone, kNone, "missing"};
}

void EnergyApiTest::shouldAnswerTheFiguresOfWholeDays()
{
    QFETCH(QString, meter);
    QFETCH(QString, day);
    QFETCH(Amounts, wanted);
    // %2 stands for both from and to: the last day is included, so the same day twice asks for one
    // whole day.
    const Reply reply = m_december.get(QStringLiteral("/api/energy?meter=%1&from=%2&to=%2").arg(meter, day));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.contentType, QByteArray("application/json"));
    const QJsonObject answer = jsonOf(reply);
    QCOMPARE(answer["station"].toString(), QStringLiteral("energy-site"));
    QCOMPARE(answer["timezone"].toString(), QStringLiteral("Asia/Shanghai"));
    QCOMPARE(answer["step"].toString(), QStringLiteral("day"));
    QCOMPARE(answer["currency"].toString(), QStringLiteral("元"));
    QCOMPARE(answer["meters"].toArray().size(), 1);
    const QJsonObject own = meterOf(answer, meter);
    const QJsonArray figures = own["figures"].toArray();
    QCOMPARE(figures.size(), 1);
    // A figure runs from its midnight to the next one, given with the offset of the site's zone.
    QCOMPARE(figures[0]["start"].toString(), day + "T00:00:00+08:00");
    QCOMPARE(figures[0]["end"].toString(),
             QDate::fromString(day, Qt::ISODate).addDays(1).toString(Qt::ISODate) + "T00:00:00+08:00");
    COMPARE_AMOUNTS(amountsOf(figures[0].toObject()), wanted);
    // With a single figure the total has to repeat it, its state included.
    COMPARE_AMOUNTS(amountsOf(own["total"].toObject()), wanted);
}

void EnergyApiTest::shouldAnswerEachHourInItsTariffPeriod()
{
    const Reply reply = m_december.get("/api/energy?meter=M01&from=2026-12-01&to=2026-12-01&step=hour");
    QCOMPARE(reply.status, 200);
    const QJsonArray figures = meterOf(jsonOf(reply), "M01")["figures"].toArray();
    QCOMPARE(figures.size(), 24);
    for (int hour = 0; hour < 24; ++hour) {
        const QJsonObject figure = figures[hour].toObject();
        // The hour is padded to two digits: 7 becomes 07.
        QCOMPARE(figure["start"].toString(),
                 QStringLiteral("2026-12-01T%1:00:00+08:00").arg(hour, 2, 10, QLatin1Char('0')));
        // Six peak hours, from 8 to 11 and from 18 to 21. The valley runs over midnight, hence the
        // "or" in its test: 23 and 0 to 6 make eight hours, and ten are left as flat.
        const bool peak = (hour >= 8 && hour < 11) || (hour >= 18 && hour < 21);
        const bool valley = hour >= 23 || hour < 7;
        const double price = peak ? 1.2 : valley ? 0.4 : 0.8;
        COMPARE_AMOUNTS(amountsOf(figure), (Amounts{6, peak ? 6.0 : 0.0, !peak && !valley ? 6.0 : 0.0,
                                                    valley ? 6.0 : 0.0, 6 * price, "complete"}));
    }
    // The 24 hours add up to the figure of the whole day: 6×7.2 + 10×4.8 + 8×2.4 = 110.4.
    COMPARE_AMOUNTS(amountsOf(meterOf(jsonOf(reply), "M01")["total"].toObject()),
                    (Amounts{144, 36, 60, 48, 110.4, "complete"}));
}

void EnergyApiTest::shouldAnswerEveryMeterByMonthWhenNoneIsNamed()
{
    const Reply reply = m_december.get("/api/energy?from=2026-11-01&to=2026-12-31&step=month");
    QCOMPARE(reply.status, 200);
    const QJsonObject answer = jsonOf(reply);
    QStringList meters;
    for (const QJsonValue &entry : answer["meters"].toArray())
        meters << entry["meter"].toString();
    // With no meter named all of them come, in this order, including the two that have no readings
    // in the store.
    QCOMPARE(meters, (QStringList{"smart_meter", "digital_meter", "M01", "M02"}));
    for (const QString &meter : meters) {
        const QJsonArray figures = meterOf(answer, meter)["figures"].toArray();
        QCOMPARE(figures.size(), 2);
        QCOMPARE(figures[0]["start"].toString(), QStringLiteral("2026-11-01T00:00:00+08:00"));
        QCOMPARE(figures[1]["start"].toString(), QStringLiteral("2026-12-01T00:00:00+08:00"));
        // Neither month is read from its start to its end: no value, never 0.
        for (const QJsonValue &figure : figures)
            COMPARE_AMOUNTS(amountsOf(figure.toObject()),
                            (Amounts{kNone, kNone, kNone, kNone, kNone, "missing"}));
    }
    // Two whole days of M01 and their sum.
    const Reply days = m_december.get("/api/energy?meter=M01&meter=M02&from=2026-12-01&to=2026-12-02");
    QCOMPARE(days.status, 200);
    QCOMPARE(meterOf(jsonOf(days), "M01")["figures"].toArray().size(), 2);
    // Twice the single day: 2×144 = 288 kWh and 2×110.4 = 220.8.
    COMPARE_AMOUNTS(amountsOf(meterOf(jsonOf(days), "M01")["total"].toObject()),
                    (Amounts{288, 72, 120, 96, 220.8, "complete"}));
    // The meters in the order asked.
    QCOMPARE(jsonOf(days)["meters"].toArray()[1].toObject()["meter"].toString(), QStringLiteral("M02"));
}

// Each query has one thing wrong, so the reason can come from that alone.
void EnergyApiTest::shouldRefuseWhatItCannotAnswer_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no from") << "to=2026-12-01"
                             << "from is missing";
    QTest::newRow("no to") << "from=2026-12-01"
                           << "to is missing";
    QTest::newRow("a day that is none") << "from=2026-13-01&to=2026-12-01"
                                        << "from must be a day as YYYY-MM-DD";
    QTest::newRow("a day without its zero") << "from=2026-12-1&to=2026-12-01"
                                            << "from must be a day as YYYY-MM-DD";
    QTest::newRow("a time, not a day") << "from=2026-12-01T00:00:00&to=2026-12-01"
                                       << "from must be a day as YYYY-MM-DD";
    QTest::newRow("from given twice") << "from=2026-12-01&from=2026-12-02&to=2026-12-02"
                                      << "from is given 2 times";
    QTest::newRow("to before from") << "from=2026-12-02&to=2026-12-01"
                                    << "to (2026-12-01) is before from (2026-12-02)";
    QTest::newRow("a step it does not know") << "from=2026-12-01&to=2026-12-01&step=week"
                                             << "week";
    QTest::newRow("a meter that is not configured") << "meter=M09&from=2026-12-01&to=2026-12-01"
                                                    << "no meter \"M09\" is configured";
    // M01.energy is the name the readings are stored under; the parameter takes the meter's name.
    QTest::newRow("a point rather than a meter") << "meter=M01.energy&from=2026-12-01&to=2026-12-01"
                                                 << "no meter \"M01.energy\" is configured";
    QTest::newRow("a meter named twice") << "meter=M01&meter=M01&from=2026-12-01&to=2026-12-01"
                                         << "meter M01 is named twice";
    // Were it ignored, a misspelt meter would quietly be answered with every meter.
    QTest::newRow("a parameter it does not take") << "meters=M01&from=2026-12-01&to=2026-12-01"
                                                  << "unknown parameter \"meters\"";
    // With both ends counted this is 32 days, one more than the 31 named in the reason.
    QTest::newRow("hours of more than a month") << "from=2026-12-01&to=2027-01-01&step=hour"
                                                << "at most 31 days apart at step hour";
    // Again one day too many: 365 days of 2026 and two of 2027 make 367.
    QTest::newRow("days of more than a year") << "from=2026-01-01&to=2027-01-02"
                                              << "at most 366 days apart at step day";
    QTest::newRow("months of more than ten years") << "from=2016-01-01&to=2026-12-31&step=month"
                                                   << "at most 3660 days apart at step month";
}

void EnergyApiTest::shouldRefuseWhatItCannotAnswer()
{
    QFETCH(QString, query);
    QFETCH(QString, reason);
    const Reply reply = m_december.get("/api/energy?" + query);
    QCOMPARE(reply.status, 400);
    const QString error = jsonOf(reply)["error"].toString();
    // Only part of the message is compared, so its wording around the reason may change.
    QVERIFY2(error.contains(reason), qPrintable(error));
}

void EnergyApiTest::shouldAnswer503WhenTheStoreCannotBeRead()
{
    // Not a database: SQLite refuses it when it is read.
    const QString file = m_dir.filePath("broken.db");
    {
        // The inner block closes the file, so all its bytes are written before the server reads
        // it.
        QFile broken(file);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        QVERIFY(broken.write(QByteArray(8192, 'x')) == 8192);
    }
    EnergyServer server;
    // Starting succeeds even over a broken file; the failure shows only in the answers.
    QVERIFY(server.start(energySite(kShanghai, false), file));
    const Reply reply = server.get("/api/energy?meter=M01&from=2026-12-01&to=2026-12-01");
    QCOMPARE(reply.status, 503);
    QVERIFY2(jsonOf(reply)["error"].toString().startsWith("the store cannot be read: "),
             reply.body.constData());
    // Today's figures say why they are not there, rather than showing nothing as nothing used.
    QJsonObject today;
    // The feed computes in its own time, so the question is repeated until an error is there. The
    // comma keeps the latest answer in today for the checks below. On this non-const object a
    // missing key is created as null, so an answer without one counts as not ready.
    QTRY_VERIFY_WITH_TIMEOUT((today = jsonOf(server.get("/api/energy/today")), !today["error"].isNull()),
                             30000);
    QVERIFY2(today["error"].toString().startsWith("the store cannot be read: "),
             qPrintable(today["error"].toString()));
    for (const QJsonValue &meter : today["meters"].toArray()) {
        // A missing key would not count as null, so the answer has to name the figure and give it
        // no value.
        QVERIFY(meter["today"]["kwh"].isNull());
        QCOMPARE(meter["today"]["state"].toString(), QStringLiteral("missing"));
    }
}

void EnergyApiTest::shouldTellTodayAndThisMonthAsComputed()
{
    // A zone in which it is about noon now, so that several whole hours of the day have passed and
    // no midnight comes during the test.
    const QTimeZone zone = noonZone();
    const Site site = energySite(zone, false);
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const TodayCounter counter(zone, nowMs);
    // The last reading not later than now; the expected hours are counted up to it.
    const qint64 lastMs = counter.readingAtOrBefore(nowMs);
    const QString file = m_dir.filePath("today.db");
    QVERIFY(putIn(file, counter.readings(site.station, "M01.energy", counter.startMs, lastMs)));
    EnergyServer server;
    QVERIFY(server.start(site, file));
    QJsonObject now;
    // The day stays null until the feed has computed for the first time.
    QTRY_VERIFY_WITH_TIMEOUT((now = jsonOf(server.get("/api/energy/today")), !now["day"].isNull()), 30000);
    QVERIFY2(now["error"].isNull(), qPrintable(now["error"].toString()));
    const QDate today = counter.today(nowMs);
    QCOMPARE(now["day"].toString(), today.toString(Qt::ISODate));
    QVERIFY(!now["tariff"].toBool());

    // Every whole hour since midnight at 6 kW; the month's too, with yesterday's 144 kWh when
    // yesterday was of this month, and missing when days of it before yesterday have no readings.
    const double todayKwh = 6.0 * counter.hoursKnown(today, lastMs);
    const bool yesterdayThisMonth = today.day() > 1;
    // On the 1st, today alone makes up the month and on the 2nd, today and yesterday do, so both
    // are complete. From the 3rd on the sum still comes, such as 72 + 144 = 216 kWh, but its state
    // is missing.
    const bool monthRead = today.day() <= 2;
    const QJsonObject m01 = meterOf(now, "M01");
    COMPARE_AMOUNTS(amountsOf(m01["today"].toObject()),
                    (Amounts{todayKwh, kNone, kNone, kNone, kNone, "complete"}));
    COMPARE_AMOUNTS(amountsOf(m01["month"].toObject()),
                    (Amounts{todayKwh + (yesterdayThisMonth ? 144.0 : 0.0), kNone, kNone, kNone, kNone,
                             monthRead ? "complete" : "missing"}));
    const QDateTime until = QDateTime::fromString(m01["today"]["until"].toString(), Qt::ISODate);
    // The figure reaches to the end of the last known hour, not to the moment of asking.
    QCOMPARE(until.toMSecsSinceEpoch(),
             counter.midnightMs(today) + counter.hoursKnown(today, lastMs) * kHourMs);
    QCOMPARE(until.offsetFromUtc(), noonOffsetHours() * 3600);

    // A meter never read has no figure today, and says so.
    const QJsonObject m02 = meterOf(now, "M02");
    QVERIFY(m02["today"]["kwh"].isNull());
    QCOMPARE(m02["today"]["state"].toString(), QStringLiteral("missing"));
    // The range of today asked of the store itself agrees hour by hour.
    const Reply hours = server.get(
        QStringLiteral("/api/energy?meter=M01&from=%1&to=%1&step=hour").arg(today.toString(Qt::ISODate)));
    QCOMPARE(hours.status, 200);
    double sum = 0;
    for (const QJsonValue &hour : meterOf(jsonOf(hours), "M01")["figures"].toArray()) {
        // Hours without readings, such as those still to come, are null and add nothing.
        if (!hour["kwh"].isNull())
            sum += hour["kwh"].toDouble();
    }
    QVERIFY2(sameAmount(sum, todayKwh), qPrintable(QString::number(sum)));
}

QTEST_GUILESS_MAIN(EnergyApiTest)
#include "tst_energy_api.moc"

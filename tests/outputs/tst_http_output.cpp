// The HTTP output of the running station (--http): the JSON of the latest readings against the lines
// the station prints, the Prometheus text of /metrics, the chart of a range from the summary with its
// refused parameters, GET as the only method, the status page in a real browser, a port already taken,
// and clients that open connections and never read while the rows go on being logged one a second.

#include "HttpStationRun.h"
#include "MeasurementStore.h"
#include "PtyPair.h"
#include "SilentListener.h"
#include "StoredRows.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

using quorvane::MeasurementRow;
using quorvane::MeasurementStore;
using quorvane::TimeRange;
using quorvane::test::fetch;
using quorvane::test::jsonOf;
using quorvane::test::kReplyMs;
using quorvane::test::kStartMs;
using quorvane::test::member;
using quorvane::test::Reply;
using quorvane::test::SilentListener;
using quorvane::test::StationRun;
using quorvane::test::storedRows;

namespace {

// The samples of a Prometheus text: "name{labels}" to value, and every family that has its
// # HELP and # TYPE lines before its first sample; a line of neither shape is a fault.
struct Exposition
{
    QHash<QString, double> samples;
    QSet<QString> described;
    QStringList faults;
};

Exposition parseExposition(const QByteArray &text)
{
    static const QRegularExpression sampleLine(
        QStringLiteral(R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[a-z_]+="[^"]*"(,[a-z_]+="[^"]*")*\})? (\S+)$)"));
    static const QRegularExpression commentLine(
        QStringLiteral(R"(^# (HELP|TYPE) ([a-zA-Z_:][a-zA-Z0-9_:]*) (.+)$)"));
    Exposition e;
    QSet<QString> help, type;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.isEmpty())
            continue;
        if (const auto c = commentLine.match(line); c.hasMatch()) {
            (c.captured(1) == QLatin1String("HELP") ? help : type) << c.captured(2);
            if (c.captured(1) == QLatin1String("TYPE") &&
                !QStringList{"gauge", "counter"}.contains(c.captured(3)))
                e.faults << "unknown type: " + line;
            continue;
        }
        const auto s = sampleLine.match(line);
        bool isNumber = false;
        const double value = s.hasMatch() ? s.captured(4).toDouble(&isNumber) : 0.0;
        if (!s.hasMatch() || !isNumber) {
            e.faults << "not a sample: " + line;
            continue;
        }
        if (!help.contains(s.captured(1)) || !type.contains(s.captured(1)))
            e.faults << "no # HELP and # TYPE before: " + line;
        e.samples.insert(s.captured(1) + s.captured(2), value);
    }
    e.described = help & type;
    return e;
}

// What the station printed of each reading ("2026-12-22 08:00:01 智能表 1234.6 kWh"), in order.
struct Printed
{
    QStringList smart, digital, temperature;
};

Printed printedReadings(const QByteArray &out)
{
    Printed p;
    for (const QByteArray &line : out.split('\n')) {
        const QStringList words = QString::fromUtf8(line).split(' ', Qt::SkipEmptyParts);
        if (words.size() != 5)
            continue;
        if (words[2] == QStringLiteral("智能表"))
            p.smart << words[3];
        else if (words[2] == QStringLiteral("数字表"))
            p.digital << words[3];
        else if (words[2] == QStringLiteral("温度"))
            p.temperature << words[3];
    }
    return p;
}

QString iso(const QDateTime &at)
{
    return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODate);
}

int openDescriptors(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                   .size());
}

// A client that connects, sends its requests and never reads a byte of the answers: a plain socket,
// so that no library reads on its behalf.
class StuckClient
{
public:
    explicit StuckClient(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
    }
    ~StuckClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StuckClient(const StuckClient &) = delete;
    StuckClient &operator=(const StuckClient &) = delete;

    bool connected() const { return m_connected; }

    // Sends as many requests as the line takes now, without waiting.
    void send(const QByteArray &request, int times)
    {
        for (int i = 0; i < times; ++i) {
            if (::send(m_fd, request.constData(), size_t(request.size()), MSG_DONTWAIT | MSG_NOSIGNAL) <= 0)
                return;
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

} // namespace

class HttpOutputTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanupTestCase();

    void shouldServeTheLatestReadingsAsTheStationPrintsThem();
    void shouldExposeEveryMetricAsPrometheusText();
    void shouldLeaveOutGaugesOfReadingsNeverReceived();
    void shouldServeTheStationOfTheWindow();
    void shouldChartARangeFromTheSummary();
    void shouldAnswerWhileAChartWaitsForAServerThatNeverAnswers();
    void shouldRefuseBadChartParameters_data();
    void shouldRefuseBadChartParameters();
    void shouldAnswerOnlyGet_data();
    void shouldAnswerOnlyGet();
    void shouldShowTheLiveValuesInABrowser();
    void shouldKeepLoggingWhileClientsNeverRead();
    void shouldEndWithTheReasonWhenThePortIsTaken();

private:
    // One station for the tests that only ask and never depend on what it logged.
    StationRun *shared();

    std::unique_ptr<StationRun> m_shared;
};

StationRun *HttpOutputTest::shared()
{
    if (!m_shared) {
        m_shared = std::make_unique<StationRun>();
        if (!m_shared->start())
            return nullptr;
    }
    return m_shared.get();
}

void HttpOutputTest::cleanupTestCase()
{
    if (m_shared)
        QVERIFY(m_shared->stop());
}

void HttpOutputTest::shouldServeTheLatestReadingsAsTheStationPrintsThem()
{
    StationRun station;
    QVERIFY(station.start());
    QVERIFY(station.waitForReadings(3));
    QTRY_VERIFY_WITH_TIMEOUT(
        member(jsonOf(fetch(station.url("/api/latest"))), "store", "rowsWritten").toInteger() >= 2, kStartMs);

    const Reply reply = fetch(station.url("/api/latest"));
    QCOMPARE(reply.status, 200);
    QVERIFY2(reply.contentType.startsWith("application/json"), reply.contentType);
    const QJsonObject latest = jsonOf(reply);
    // What the station printed before the answer, and a little after (it prints a reading before
    // the feed takes it).
    QTest::qWait(300);
    const Printed printed = printedReadings(station.out());
    const struct
    {
        const char *key;
        QStringList printed;
        const char *unit;
    } readings[] = {{"smart", printed.smart, "kWh"},
                    {"digital", printed.digital, "kWh"},
                    {"temperature", printed.temperature, "°C"}};
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto &expected : readings) {
        const QJsonObject r = member(latest, "readings", expected.key).toObject();
        const QString text = r["text"].toString();
        QVERIFY2(!expected.printed.isEmpty(), expected.key);
        QVERIFY2(expected.printed.mid(std::max<qsizetype>(0, expected.printed.size() - 4))
                     .contains(text.trimmed()),
                 qPrintable(QStringLiteral("%1: %2 not among the last printed %3")
                                .arg(expected.key, text, expected.printed.join(' '))));
        QCOMPARE(r["value"].toDouble(), text.toDouble());
        QCOMPARE(r["unit"].toString(), QString::fromUtf8(expected.unit));
        const QString at = r["at"].toString();
        static const QRegularExpression withOffset(
            QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?[+-]\d\d:\d\d$)"));
        const bool isIso = withOffset.match(at).hasMatch();
        QVERIFY2(isIso, qPrintable(at));
        QVERIFY2(qAbs(QDateTime::fromString(at, Qt::ISODate).secsTo(now)) < 30, qPrintable(at));
        // Read within the last cycles: current, its age under the ten seconds it is given.
        QVERIFY2(r["stale"].isBool() && !r["stale"].toBool(), expected.key);
        QVERIFY2(r["age_s"].isDouble(), expected.key);
        QVERIFY2(r["age_s"].toDouble() >= 0 && r["age_s"].toDouble() <= 10, expected.key);
    }
    const QJsonObject store = latest["store"].toObject();
    QVERIFY2(store["where"].toString().contains(station.db()), qPrintable(store["where"].toString()));
    QCOMPARE(store["failing"].toBool(), false);
    QVERIFY(store["rowsWritten"].toInteger() >= 2);
    QVERIFY(store["rowsWaiting"].toInteger() >= 0);
    QVERIFY(QFileInfo(latest["device"].toString()).isAbsolute());
    QCOMPARE(latest["portOpen"].toBool(), true);
    QCOMPARE(latest["automatic"].toBool(), true);
    for (const char *device : {"smart_meter", "digital_meter", "temperature_module"}) {
        const QJsonObject c = member(latest, "devices", device).toObject();
        QVERIFY2(c["ok"].toInteger() > 0, device);
        QVERIFY2(c["requests"].toInteger() >= c["ok"].toInteger(), device);
        QVERIFY2(c.contains("badFrames") && c.contains("errorReplies") && c.contains("missing"), device);
    }
    QVERIFY(station.stop());
}

void HttpOutputTest::shouldExposeEveryMetricAsPrometheusText()
{
    StationRun station;
    QVERIFY(station.start());
    QVERIFY(station.waitForReadings(2));
    const QStringList required{
        R"(quorvane_energy_kwh{meter="smart"})",
        R"(quorvane_energy_kwh{meter="digital"})",
        "quorvane_temperature_celsius",
        "quorvane_rows_logged_total",
        "quorvane_rows_waiting",
        R"(quorvane_last_reading_timestamp_seconds{device="smart_meter"})",
        R"(quorvane_last_reading_timestamp_seconds{device="digital_meter"})",
        R"(quorvane_last_reading_timestamp_seconds{device="temperature_module"})",
    };
    Exposition first;
    QTRY_VERIFY_WITH_TIMEOUT((first = parseExposition(fetch(station.url("/metrics")).body))
                                     .samples.value("quorvane_rows_logged_total") >= 1,
                             kStartMs);
    const Reply reply = fetch(station.url("/metrics"));
    QCOMPARE(reply.status, 200);
    QVERIFY2(reply.contentType.startsWith("text/plain; version=0.0.4"), reply.contentType);
    first = parseExposition(reply.body);
    QVERIFY2(first.faults.isEmpty(), qPrintable(first.faults.join('\n')));
    for (const QString &name : required)
        QVERIFY2(first.samples.contains(name), qPrintable(name + " missing in\n" + reply.body));
    for (const char *device : {"smart_meter", "digital_meter", "temperature_module"}) {
        for (const char *result : {"ok", "bad_frame", "error_reply", "missing"}) {
            const QString name = QStringLiteral(R"(quorvane_device_replies_total{device="%1",result="%2"})")
                                     .arg(device, result);
            QVERIFY2(first.samples.contains(name), qPrintable(name));
            QVERIFY2(first.samples[name] >= 0, qPrintable(name));
        }
    }
    const double smart = first.samples[required[0]], digital = first.samples[required[1]];
    QVERIFY(smart > 0);
    QVERIFY(digital > 0);
    const double celsius = first.samples["quorvane_temperature_celsius"];
    QVERIFY2(celsius > -40 && celsius < 125, qPrintable(QString::number(celsius)));
    QVERIFY(first.samples["quorvane_rows_waiting"] >= 0);
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const double readAt =
        first.samples[R"(quorvane_last_reading_timestamp_seconds{device="temperature_module"})"];
    QVERIFY2(readAt <= now + 1 && readAt > now - 30, qPrintable(QString::number(readAt, 'f', 3)));

    // The counters go on growing while the station polls and logs.
    const QString ok = R"(quorvane_device_replies_total{device="temperature_module",result="ok"})";
    QTRY_VERIFY_WITH_TIMEOUT(
        parseExposition(fetch(station.url("/metrics")).body).samples.value(ok) > first.samples[ok], kStartMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        parseExposition(fetch(station.url("/metrics")).body).samples.value("quorvane_rows_logged_total") >
            first.samples["quorvane_rows_logged_total"] + 1,
        kStartMs);
    QVERIFY(station.stop());
}

void HttpOutputTest::shouldLeaveOutGaugesOfReadingsNeverReceived()
{
    // A line on which nothing answers: the port opens, no reading ever comes.
    PtyPair silentLine;
    QVERIFY(silentLine.isValid());
    StationRun station;
    QVERIFY(station.start({"--port", silentLine.slavePath()}));
    const QString missing = R"(quorvane_device_replies_total{device="smart_meter",result="missing"})";
    QTRY_VERIFY_WITH_TIMEOUT(parseExposition(fetch(station.url("/metrics")).body).samples.value(missing) > 0,
                             kStartMs);
    const Exposition e = parseExposition(fetch(station.url("/metrics")).body);
    QVERIFY2(e.faults.isEmpty(), qPrintable(e.faults.join('\n')));
    for (const char *family :
         {"quorvane_energy_kwh", "quorvane_temperature_celsius", "quorvane_last_reading_timestamp_seconds"}) {
        QVERIFY2(e.described.contains(family), family);
        for (auto s = e.samples.cbegin(); s != e.samples.cend(); ++s)
            QVERIFY2(!s.key().startsWith(QLatin1String(family)), qPrintable(s.key()));
    }
    QVERIFY(e.samples.contains("quorvane_rows_logged_total"));

    const QJsonObject latest = jsonOf(fetch(station.url("/api/latest")));
    for (const char *key : {"smart", "digital", "temperature"}) {
        const QJsonObject r = member(latest, "readings", key).toObject();
        QCOMPARE(r["text"].toString(), QString());
        QVERIFY2(r["value"].isNull() && r["at"].isNull(), key);
        // Never read: stale, of no age.
        QVERIFY2(r["stale"].toBool() && r["age_s"].isNull(), key);
    }
    QVERIFY(station.stop());
}

void HttpOutputTest::shouldServeTheStationOfTheWindow()
{
    // The window opens the port and waits in manual mode for the operator: the feed shows just that.
    StationRun station;
    QVERIFY(station.start({"--simulate"}, false));
    const QJsonObject latest = jsonOf(fetch(station.url("/api/latest")));
    QVERIFY(QFileInfo(latest["device"].toString()).isAbsolute());
    QTRY_VERIFY_WITH_TIMEOUT(jsonOf(fetch(station.url("/api/latest")))["portOpen"].toBool(), kStartMs);
    QCOMPARE(jsonOf(fetch(station.url("/api/latest")))["automatic"].toBool(), false);
    const Exposition e = parseExposition(fetch(station.url("/metrics")).body);
    QVERIFY2(e.faults.isEmpty(), qPrintable(e.faults.join('\n')));
    QCOMPARE(e.samples.value("quorvane_automatic", -1), 0.0);
    QCOMPARE(e.samples.value("quorvane_rows_logged_total", -1), 0.0);
    QVERIFY(station.stop());
}

void HttpOutputTest::shouldChartARangeFromTheSummary()
{
    const QDateTime started = QDateTime::currentDateTime();
    StationRun station;
    QVERIFY(station.start());
    QVERIFY(station.waitForReadings(2));
    QTRY_VERIFY_WITH_TIMEOUT(storedRows(station.db()).size() >= 5, kStartMs);

    QUrlQuery query;
    query.addQueryItem("series", "temperature");
    query.addQueryItem("from", QString::fromLatin1(QUrl::toPercentEncoding(iso(started.addSecs(-120)))));
    query.addQueryItem(
        "to", QString::fromLatin1(QUrl::toPercentEncoding(iso(QDateTime::currentDateTime().addSecs(120)))));
    const qsizetype before = storedRows(station.db()).size();
    const Reply reply = fetch(station.url("/api/chart?") + query.toString(QUrl::FullyEncoded));
    const qsizetype after = storedRows(station.db()).size();
    QVERIFY2(reply.status == 200, reply.body);
    QVERIFY2(reply.contentType.startsWith("application/json"), reply.contentType);
    const QJsonObject chart = jsonOf(reply);
    QCOMPARE(chart["series"].toString(), QString("temperature"));
    QCOMPARE(chart["unit"].toString(), QString("°C"));
    QCOMPARE(chart["level"].toString(), QString("minute"));
    const QJsonArray points = chart["points"].toArray();
    QVERIFY(!points.isEmpty());
    // Every row of the range is in the points, as the summary counts them.
    qint64 rows = 0;
    QDateTime previous;
    for (const QJsonValue &p : points) {
        const QJsonObject point = p.toObject();
        rows += point["rows"].toInteger();
        const QDateTime at = QDateTime::fromString(point["t"].toString(), Qt::ISODate);
        QVERIFY2(at.isValid() && at.time().second() == 0, qPrintable(point["t"].toString()));
        QVERIFY(!previous.isValid() || previous < at);
        previous = at;
        const double low = point["low"].toDouble(), high = point["high"].toDouble(),
                     last = point["last"].toDouble();
        QVERIFY2(low <= last && last <= high && low > -40 && high < 125,
                 QJsonDocument(point).toJson(QJsonDocument::Compact));
    }
    QCOMPARE(chart["rows"].toInteger(), rows);
    QVERIFY2(rows >= before && rows <= after,
             qPrintable(QStringLiteral("%1 rows, %2..%3 in the store").arg(rows).arg(before).arg(after)));

    // A day without rows has no points; a month is read per hour, and still within the bound.
    const QDateTime dayBefore = started.addDays(-1);
    const QJsonObject empty =
        jsonOf(fetch(station.url("/api/chart?series=smart&from=%1&to=%2")
                         .arg(QString::fromLatin1(QUrl::toPercentEncoding(iso(dayBefore.addSecs(-3600)))),
                              QString::fromLatin1(QUrl::toPercentEncoding(iso(dayBefore))))));
    QCOMPARE(empty["rows"].toInteger(), 0);
    QVERIFY(empty["points"].toArray().isEmpty());
    const Reply month =
        fetch(station.url("/api/chart?series=digital&from=%1&to=%2")
                  .arg(QString::fromLatin1(QUrl::toPercentEncoding(iso(started.addDays(-30)))),
                       QString::fromLatin1(QUrl::toPercentEncoding(iso(QDateTime::currentDateTime())))));
    QCOMPARE(month.status, 200);
    QCOMPARE(jsonOf(month)["level"].toString(), QString("hour"));
    QVERIFY(jsonOf(month)["rows"].toInteger() >= before);
    QVERIFY(jsonOf(month)["points"].toArray().size() <= 2000);
    QVERIFY(station.stop());
}

void HttpOutputTest::shouldAnswerWhileAChartWaitsForAServerThatNeverAnswers()
{
    SilentListener server;
    QVERIFY(server.port() > 0);
    StationRun station;
    QVERIFY(
        station.start({"--simulate", "--database",
                       QStringLiteral("postgresql://postgres@127.0.0.1:%1/quorvane").arg(server.port())}));
    const QString chart =
        station.url("/api/chart?series=smart&from=2026-12-01T00:00:00Z&to=2026-12-01T06:00:00Z");

    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> waiting(network.get(QNetworkRequest{QUrl(chart)}));
    // The chart's read waits for the server on a thread of its own: the rest is answered meanwhile.
    const Reply metrics = fetch(station.url("/metrics"));
    QCOMPARE(metrics.status, 200);
    QVERIFY(!waiting->isFinished());
    QCOMPARE(fetch(station.url("/api/latest")).status, 200);
    QVERIFY(!waiting->isFinished());
    // ... and the chart itself within the bounds of the wait.
    QTRY_VERIFY_WITH_TIMEOUT(waiting->isFinished(), kReplyMs);
    const int status = waiting->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QVERIFY2(status == 503 || status == 504, qPrintable(QString::number(status)));
    const QString error = QJsonDocument::fromJson(waiting->readAll()).object()["error"].toString();
    QVERIFY2(error.contains("store"), qPrintable(error));

    // A stop while a chart read waits for the server does not wait for it.
    std::unique_ptr<QNetworkReply> cut(network.get(QNetworkRequest{QUrl(chart)}));
    QVERIFY(QSignalSpy(cut.get(), &QNetworkReply::requestSent).wait(kReplyMs));
    QVERIFY(station.stop());
}

void HttpOutputTest::shouldRefuseBadChartParameters_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("mentions");

    const QString from = "from=2026-12-01T00:00:00%2B08:00";
    const QString to = "to=2026-12-01T12:00:00%2B08:00";
    QTest::newRow("no series") << from + '&' + to << "series";
    QTest::newRow("unknown series") << "series=voltage&" + from + '&' + to << "voltage";
    QTest::newRow("no from") << "series=smart&" + to << "from is missing";
    QTest::newRow("no to") << "series=smart&" + from << "to is missing";
    QTest::newRow("from not a date") << "series=digital&from=yesterday&" + to << "yesterday";
    QTest::newRow("impossible date") << "series=digital&from=2026-02-30T00:00:00&" + to << "2026-02-30";
    QTest::newRow("to before from") << "series=temperature&from=2026-12-02T00:00:00%2B08:00&" + to
                                    << "before";
    QTest::newRow("longer than a year")
        << "series=temperature&from=2024-01-01T00:00:00Z&to=2026-01-01T00:00:00Z"
        << "366 days";
}

void HttpOutputTest::shouldRefuseBadChartParameters()
{
    QFETCH(QString, query);
    QFETCH(QString, mentions);
    StationRun *station = shared();
    QVERIFY(station);

    const Reply reply = fetch(station->url("/api/chart?") + query);
    QCOMPARE(reply.status, 400);
    const QString error = jsonOf(reply)["error"].toString();
    QVERIFY2(error.contains(mentions), qPrintable(error));
}

void HttpOutputTest::shouldAnswerOnlyGet_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");

    for (const char *path : {"/", "/metrics", "/api/latest", "/api/chart?series=smart", "/elsewhere"}) {
        for (const char *verb : {"POST", "PUT", "DELETE", "PATCH"})
            QTest::addRow("%s %s", verb, path) << QByteArray(verb) << QString(path) << 405;
    }
    QTest::newRow("GET of nothing served") << QByteArray("GET") << QString("/elsewhere") << 404;
    QTest::newRow("GET of the page") << QByteArray("GET") << QString("/") << 200;
}

void HttpOutputTest::shouldAnswerOnlyGet()
{
    QFETCH(QByteArray, verb);
    QFETCH(QString, path);
    QFETCH(int, status);
    StationRun *station = shared();
    QVERIFY(station);

    const Reply reply = fetch(station->url(path), verb);
    QCOMPARE(reply.status, status);
    if (status == 405)
        QCOMPARE(reply.allow, QByteArray("GET"));
}

void HttpOutputTest::shouldShowTheLiveValuesInABrowser()
{
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty())
        QSKIP("chromium is not installed (scripts/deps.sh installs it)");
    StationRun station;
    QVERIFY(station.start());
    QVERIFY(station.waitForReadings(2));

    const Reply page = fetch(station.url("/"));
    QCOMPARE(page.status, 200);
    QVERIFY2(page.contentType.startsWith("text/html"), page.contentType);
    const QByteArray viewport = "<meta name=\"viewport\"";
    QVERIFY(page.body.contains(viewport));
    // Nothing is fetched from elsewhere: no script, style or image from another host.
    static const QRegularExpression elsewhere(QStringLiteral("(src|href)\\s*=\\s*[\"']?(https?:)?//"));
    const bool fetchesElsewhere = elsewhere.match(QString::fromUtf8(page.body)).hasMatch();
    QVERIFY(!fetchesElsewhere);

    QProcess browser;
    browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                             "--user-data-dir=" + station.folder("browser"), "--virtual-time-budget=5000",
                             "--dump-dom", station.url("/")});
    QVERIFY(browser.waitForStarted());
    QVERIFY(browser.waitForFinished(120000));
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    const Printed printed = printedReadings(station.out());

    const struct
    {
        const char *id;
        QStringList printed;
    } shown[] = {{"smart-value", printed.smart},
                 {"digital-value", printed.digital},
                 {"temperature-value", printed.temperature}};
    for (const auto &value : shown) {
        const QRegularExpression span(QStringLiteral(R"(id="%1">([^<]*)<)").arg(value.id));
        const QString text = span.match(dom).captured(1);
        QVERIFY2(!value.printed.isEmpty() && value.printed.contains(text),
                 qPrintable(
                     QStringLiteral("%1: \"%2\" is not a reading the station printed").arg(value.id, text)));
    }
    for (const char *label : {"智能电表", "数字电表", "温度", "kWh", "°C", "温度模块"})
        QVERIFY2(dom.contains(QString::fromUtf8(label)), label);
    // The diagnostics table has a row per device, with the counts filled in.
    QCOMPARE(dom.count("<tr><td>"), 3);
    QVERIFY2(dom.contains(QStringLiteral("已更新")), "the page never reached /api/latest");
    QVERIFY(station.stop());
}

void HttpOutputTest::shouldKeepLoggingWhileClientsNeverRead()
{
    StationRun station;
    QVERIFY(station.start());
    QVERIFY(station.waitForReadings(2));
    const int descriptorsBefore = openDescriptors(station.pid());

    // More clients than the server lets in, each asking for the page again and again and reading
    // nothing of it.
    constexpr int kClients = 64;
    const QByteArray request = "GET / HTTP/1.1\r\nHost: station\r\n\r\n";
    std::vector<std::unique_ptr<StuckClient>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<StuckClient>(station.port()));
        QVERIFY(clients.back()->connected());
        clients.back()->send(request, 400);
    }
    const QDateTime stuckFrom = QDateTime::currentDateTime();
    int mostDescriptors = 0;
    const bool stuckLongEnough = QTest::qWaitFor(
        [&] {
            for (auto &client : clients)
                client->send(request, 10);
            mostDescriptors = std::max(mostDescriptors, openDescriptors(station.pid()));
            return stuckFrom.secsTo(QDateTime::currentDateTime()) >= 10;
        },
        60000);
    QVERIFY(stuckLongEnough);
    const QDateTime stuckUntil = QDateTime::currentDateTime();

    // The rows of those seconds: one a second, none late (a row that waited would carry its tick's
    // time still, so the count per second shows a stall as a gap or a pile-up in the store's order
    // of arrival; the printed readings show it as seconds without a line).
    QTRY_VERIFY_WITH_TIMEOUT(!storedRows(station.db()).isEmpty() &&
                                 QDateTime(storedRows(station.db()).last().date,
                                           storedRows(station.db()).last().time) > stuckUntil,
                             kStartMs);
    QList<QDateTime> times;
    for (const MeasurementRow &row : storedRows(station.db())) {
        const QDateTime at(row.date, row.time);
        if (at >= stuckFrom && at <= stuckUntil)
            times << at;
    }
    const qint64 span = stuckFrom.secsTo(stuckUntil);
    QVERIFY2(times.size() >= span - 2 && times.size() <= span + 2,
             qPrintable(QStringLiteral("%1 rows in %2 s with stuck clients").arg(times.size()).arg(span)));
    QSet<QString> secondsPrinted;
    for (const QByteArray &line : station.out().split('\n')) {
        const QStringList words = QString::fromUtf8(line).split(' ');
        // The meters and the temperature module answer in turn: a polling station prints every second.
        if (words.size() == 5 && (words[2] == QStringLiteral("智能表") || words[2] == QStringLiteral("温度")))
            secondsPrinted << words[0] + ' ' + words[1];
    }
    for (QDateTime at = stuckFrom.addSecs(1); at < stuckUntil.addSecs(-1); at = at.addSecs(1)) {
        QVERIFY2(secondsPrinted.contains(at.toString("yyyy-MM-dd HH:mm:ss")) ||
                     secondsPrinted.contains(at.addSecs(1).toString("yyyy-MM-dd HH:mm:ss")),
                 qPrintable("no reading printed about " + at.toString("HH:mm:ss")));
    }
    // The clients hold a bounded number of the station's descriptors.
    QVERIFY2(
        mostDescriptors <= descriptorsBefore + 32 + 4,
        qPrintable(
            QStringLiteral("%1 descriptors open, %2 before").arg(mostDescriptors).arg(descriptorsBefore)));

    // While they go on asking, each is cut off once it leaves too much unread, and a client that
    // reads is answered again.
    const bool answeredAgain = QTest::qWaitFor(
        [&] {
            for (auto &client : clients)
                client->send(request, 10);
            return fetch(station.url("/api/latest")).status == 200;
        },
        kStartMs);
    QVERIFY(answeredAgain);
    QVERIFY(station.stop());
}

void HttpOutputTest::shouldEndWithTheReasonWhenThePortIsTaken()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir dir;
    const QString db = dir.filePath("http.db");
    QProcess station;
    station.start(QUORVANE_STATION_BIN, {"--headless", "--simulate", "--database", db, "--http",
                                         QStringLiteral("%1").arg(taken.serverPort())});
    QVERIFY(station.waitForFinished(kStartMs));
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 1);
    const QString error = QString::fromUtf8(station.readAllStandardError());
    QVERIFY2(error.contains(QStringLiteral("Cannot serve HTTP on 127.0.0.1:%1").arg(taken.serverPort())),
             qPrintable(error));
    QVERIFY2(storedRows(db).isEmpty(), "rows logged by a station that did not start");
}

QTEST_GUILESS_MAIN(HttpOutputTest)
#include "tst_http_output.moc"

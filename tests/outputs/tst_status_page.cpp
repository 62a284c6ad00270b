// The status page of the running station (--http with a site file) in Debian's headless Chromium:
// its captions in the interface's language, every device and point of the site with its value, the
// filter and the sort of the table, a silenced device's point greyed with its age, and today's chart
// of a point read from table reading, its silences drawn as gaps. The simulated site runs in this
// test's process, so that a device can be silenced while the station runs; the station's clock is
// set to an offset where it is about noon, so that the day has hours behind it whenever this runs.

#include "MeasurementStore.h"
#include "ResultVerify.h"
#include "SiteSimulator.h"
#include "StationConfig.h"

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <memory>

using namespace quorvane;

namespace {

constexpr int kStartMs = 60000;
// A point is stale after three of its device's intervals, at least 10 s; a silent device costs its
// timeout on each poll: generous for a loaded machine.
constexpr int kStaleMs = 90000;
constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kHourMs = 3'600'000;

const char kSite[] = R"([station]
name=page-site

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

[modbus.T2]
line=east
slave=6
every=1s
point.temperature=holding 53 int16 0.1 °C
)";

const QStringList kDevices{"smart_meter", "digital_meter", "temperature_module", "M01", "T1", "T2"};
const QStringList kPoints{"smart_meter.energy", "digital_meter.energy", "temperature_module.temperature",
                          "M01.energy",         "M01.voltage_a",        "T1.temperature",
                          "T2.temperature"};

// The whole hours ahead of UTC at which it is between 11:30 and 12:30 now.
// Taken once, so that the readings put in and the station's clock agree on the day.
int noonOffsetHours()
{
    static const int offset = [] {
        const QTime utc = QDateTime::currentDateTimeUtc().time();
        const int hours = 12 - utc.hour() - (utc.minute() >= 30 ? 1 : 0);
        return hours < -11 ? hours + 24 : hours;
    }();
    return offset;
}

// A stretch of put-in readings of a point today: count of them, spaced by stepMs, from `from` on.
struct Stretch
{
    qint64 fromMs;
    qint64 stepMs;
    int count;
    qint64 lastMs() const { return fromMs + (count - 1) * stepMs; }
};

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QByteArray fetch(const QString &url)
{
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(30000);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(35000, &loop, &QEventLoop::quit);
    loop.exec();
    return reply->isFinished() && reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
}

// A row of the page's table of points as the browser left it.
struct PageRow
{
    QString point;
    QString classes;
    bool hidden = false;
    QHash<QString, QString> cells; // by the cell's class: device, quantity, value, unit, at, age
};

QList<PageRow> pointRows(const QString &dom)
{
    static const QRegularExpression row(QStringLiteral("<tr ([^>]*data-point=\"([^\"]+)\"[^>]*)>(.*?)</tr>"));
    static const QRegularExpression cell(QStringLiteral("<td class=\"(\\w+)\">([^<]*)</td>"));
    static const QRegularExpression classes(QStringLiteral("class=\"([^\"]*)\""));
    QList<PageRow> rows;
    for (auto it = row.globalMatch(dom); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        PageRow r;
        r.point = m.captured(2);
        r.classes = classes.match(m.captured(1)).captured(1);
        r.hidden = m.captured(1).contains(QStringLiteral("hidden"));
        for (auto c = cell.globalMatch(m.captured(3)); c.hasNext();) {
            const QRegularExpressionMatch cm = c.next();
            r.cells.insert(cm.captured(1), cm.captured(2));
        }
        rows << r;
    }
    return rows;
}

QStringList shownPoints(const QList<PageRow> &rows)
{
    QStringList shown;
    for (const PageRow &row : rows) {
        if (!row.hidden)
            shown << row.point;
    }
    return shown;
}

QString attribute(const QString &dom, const QString &id, const QString &name)
{
    const QRegularExpression element(QStringLiteral(R"(<[a-z]+ [^>]*id="%1"[^>]*>)").arg(id));
    const QString tag = element.match(dom).captured(0);
    return QRegularExpression(QStringLiteral(" %1=\"([^\"]*)\"").arg(name)).match(tag).captured(1);
}

QString textOf(const QString &dom, const QString &id)
{
    return QRegularExpression(QStringLiteral(R"(id="%1"[^>]*>([^<]*)<)").arg(id)).match(dom).captured(1);
}

// Where the text holds a Chinese character or punctuation mark; -1 when none.
qsizetype chineseAt(const QString &text)
{
    static const QRegularExpression chinese(QStringLiteral("[\\x{3000}-\\x{9fff}\\x{ff00}-\\x{ffef}]"));
    return chinese.match(text).capturedStart();
}

// The station executable logging the simulated site, its clock at the offset, in a folder of its own.
class PageStation
{
public:
    bool start(const QStringList &extra, const QList<QPair<QString, Stretch>> &putIn = {},
               const QList<StationReading> &counters = {})
    {
        if (!m_dir.isValid())
            return false;
        const auto config = parseStationConfig(QStringLiteral("site.ini"), kSite);
        if (!config)
            return false;
        auto made = sim::SiteSimulator::create(config->site);
        if (!made)
            return false;
        m_simulator = std::move(made).value();
        if (!m_simulator->start().ok())
            return false;
        m_simulator->setMoving(false);
        m_simulator->setValue("M01.energy", 1234.5);
        m_simulator->setValue("M01.voltage_a", 231.5);
        m_simulator->setValue("T1.temperature", 21.5);
        m_simulator->setValue("T2.temperature", 19.5);
        QFile site(m_dir.filePath("site.ini"));
        if (!site.open(QIODevice::WriteOnly))
            return false;
        site.write(QByteArray(kSite).replace("PORT", m_simulator->devicePath("east").toUtf8()));
        site.close();

        const QString db = m_dir.filePath("page.db");
        if (!putIn.isEmpty() || !counters.isEmpty()) {
            auto store = MeasurementStore::create(db);
            if (!store || !(*store)->open())
                return false;
            QList<StationReading> readings = counters;
            for (const auto &[point, stretch] : putIn) {
                for (int i = 0; i < stretch.count; ++i)
                    readings.append(StationReading{
                        "page-site", Reading{point, stretch.fromMs + i * stretch.stepMs, 20.0 + i % 7}});
            }
            const auto appended = (*store)->appendReadings(readings);
            if (!appended || *appended != readings.size())
                return false;
        }

        m_port = freePort();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", m_dir.path());
        environment.insert("TZ", timeZoneText());
        m_station.setProcessEnvironment(environment);
        m_station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_startedMs = QDateTime::currentMSecsSinceEpoch();
        m_station.start(QUORVANE_STATION_BIN,
                        QStringList{"--headless", "--config", m_dir.filePath("site.ini"), "--port",
                                    m_simulator->devicePath("line"), "--database", db, "--http",
                                    QStringLiteral("127.0.0.1:%1").arg(m_port)} +
                            extra);
        if (!m_station.waitForStarted())
            return false;
        // Served, and every point read once.
        return QTest::qWaitFor(
            [this] {
                const QJsonArray points =
                    QJsonDocument::fromJson(fetch(url("/api/points")))["points"].toArray();
                if (points.size() != kPoints.size())
                    return false;
                for (const QJsonValue &point : points) {
                    if (point["latest"]["stale"].toBool())
                        return false;
                }
                return true;
            },
            kStartMs);
    }

    bool stop()
    {
        bool clean = true;
        if (m_station.state() != QProcess::NotRunning) {
            m_station.terminate();
            clean = m_station.waitForFinished(30000) && m_station.exitCode() == 0;
        }
        if (m_simulator)
            m_simulator->stop();
        return clean;
    }
    ~PageStation() { stop(); }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    sim::SiteSimulator &simulator() { return *m_simulator; }
    qint64 startedMs() const { return m_startedMs; }
    QString folder(const QString &name) const { return m_dir.filePath(name); }

    // The station's midnight of today, at its offset.
    static qint64 midnightMs()
    {
        const int offset = noonOffsetHours() * 3600;
        const QDate today = QDateTime::currentDateTimeUtc().toOffsetFromUtc(offset).date();
        return QDateTime(today, QTime(0, 0), Qt::OffsetFromUTC, offset).toMSecsSinceEpoch();
    }

    // The page as Chromium leaves it once its first answers are in.
    QString dom(const QString &path)
    {
        const QString chromium = QStandardPaths::findExecutable("chromium");
        QProcess browser;
        browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                 "--user-data-dir=" + m_dir.filePath("browser"), "--virtual-time-budget=8000",
                                 "--window-size=1000,1400", "--dump-dom", url(path)});
        if (!browser.waitForStarted() || !browser.waitForFinished(120000))
            return {};
        return QString::fromUtf8(browser.readAllStandardOutput());
    }

private:
    // POSIX writes the hours west of UTC.
    static QString timeZoneText()
    {
        const int offset = noonOffsetHours();
        return QStringLiteral("QST%1%2").arg(offset > 0 ? "-" : "+").arg(std::abs(offset));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<sim::SiteSimulator> m_simulator;
    QProcess m_station;
    quint16 m_port = 0;
    qint64 m_startedMs = 0;
};

// Readings of T1.temperature as stored (few enough for an answer of its readings): two stretches
// 5 s apart, hours apart. Readings of M01.voltage_a by the second, too many for one answer, so the
// chart reads them per minute: 200 minutes and, hours later, 20.
Stretch storedFirst()
{
    return {PageStation::midnightMs() + 2 * kHourMs, 5000, 720};
}
Stretch storedSecond()
{
    return {PageStation::midnightMs() + 5 * kHourMs, 5000, 360};
}
Stretch minutesFirst()
{
    return {PageStation::midnightMs() + kHourMs, 1000, 12000};
}
Stretch minutesSecond()
{
    return {PageStation::midnightMs() + 6 * kHourMs, 1000, 1200};
}

// M01's counter at 6 kW, read every 10 minutes from ten minutes before yesterday's midnight to 03:00
// today, where it reaches the 1234.5 kWh the simulated meter answers from then on: today's first
// three hours are 18 kWh, the silent hours after them spread by time (nothing used, estimated).
constexpr double kCounterKw = 6;
QList<StationReading> m01Counter()
{
    const qint64 endMs = PageStation::midnightMs() + 3 * kHourMs;
    QList<StationReading> readings;
    for (qint64 at = PageStation::midnightMs() - 24 * kHourMs - 10 * kMinuteMs; at <= endMs;
         at += 10 * kMinuteMs)
        readings.append(
            StationReading{"page-site", Reading{"M01.energy", at,
                                                1234.5 - kCounterKw * double(endMs - at) / double(kHourMs)}});
    return readings;
}

// A row of the page's energy table: its cells by class.
QHash<QString, QHash<QString, QString>> energyRows(const QString &dom, QStringList *order)
{
    static const QRegularExpression row(QStringLiteral(R"re(<tr data-meter="([^"]+)">(.*?)</tr>)re"));
    static const QRegularExpression cell(
        QStringLiteral(R"re(<td class="([\w-]+)[^"]*"[^>]*>([^<]*)</td>)re"));
    QHash<QString, QHash<QString, QString>> rows;
    for (auto it = row.globalMatch(dom); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        *order << m.captured(1);
        for (auto c = cell.globalMatch(m.captured(2)); c.hasNext();) {
            const QRegularExpressionMatch cm = c.next();
            rows[m.captured(1)].insert(cm.captured(1), cm.captured(2));
        }
    }
    return rows;
}

} // namespace

class StatusPageTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void shouldShowThePageInTheInterfacesLanguage_data();
    void shouldShowThePageInTheInterfacesLanguage();
    void shouldListEveryDeviceAndPointWithItsValue();
    void shouldNarrowTheTableByTheFilter_data();
    void shouldNarrowTheTableByTheFilter();
    void shouldSortThePointsOfEachDevice();
    void shouldDrawTodaysChartOfAPointWithItsGaps_data();
    void shouldDrawTodaysChartOfAPointWithItsGaps();
    void shouldGreyAStalePointWithItsAge();
    void shouldListEachMetersEnergyTodayAndThisMonth();

private:
    PageStation m_station;
};

void StatusPageTest::initTestCase()
{
    if (QStandardPaths::findExecutable("chromium").isEmpty())
        QSKIP("chromium is not installed (scripts/deps.sh installs it)");
    QVERIFY(m_station.start({},
                            {{"T1.temperature", storedFirst()},
                             {"T1.temperature", storedSecond()},
                             {"M01.voltage_a", minutesFirst()},
                             {"M01.voltage_a", minutesSecond()}},
                            m01Counter()));
}

void StatusPageTest::cleanupTestCase()
{
    QVERIFY(m_station.stop());
}

void StatusPageTest::shouldShowThePageInTheInterfacesLanguage_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("Chinese by default") << QStringList() << "zh-CN"
                                        << QStringList{"Quorvane Station 运行状态",
                                                       "全部测点",
                                                       "筛选设备或测点",
                                                       "测点今日曲线",
                                                       "距今",
                                                       "通讯诊断",
                                                       "已更新",
                                                       "今日与本月用电",
                                                       "今日状态",
                                                       "本月 (kWh)"};
    QTest::newRow("English with --language en") << QStringList{"--language", "en"} << "en"
                                                << QStringList{"Quorvane Station status",
                                                               "All points",
                                                               "Filter devices or points",
                                                               "Today's chart of a point",
                                                               "Age",
                                                               "Communication diagnostics",
                                                               "Updated",
                                                               "Energy today and this month",
                                                               "State today",
                                                               "This month (kWh)"};
}

void StatusPageTest::shouldShowThePageInTheInterfacesLanguage()
{
    QFETCH(QStringList, options);
    QFETCH(QString, language);
    QFETCH(QStringList, captions);
    std::unique_ptr<PageStation> english;
    PageStation *station = &m_station;
    if (!options.isEmpty()) {
        english = std::make_unique<PageStation>();
        QVERIFY(english->start(options));
        station = english.get();
    }
    const QString dom = station->dom("/");
    QVERIFY2(dom.contains(QStringLiteral("<html lang=\"%1\">").arg(language)), qPrintable(dom.left(200)));
    for (const QString &caption : captions)
        QVERIFY2(dom.contains(caption.toHtmlEscaped()) || dom.contains(caption), qPrintable(caption));
    // The script's own texts come from the station too: none of them is written into it.
    QCOMPARE(chineseAt(QString::fromUtf8(fetch(station->url("/status.js")))), qsizetype(-1));
    if (language == QStringLiteral("en")) {
        const qsizetype at = chineseAt(dom);
        QVERIFY2(at < 0, qPrintable("Chinese left on the English page: " +
                                    dom.mid(std::max<qsizetype>(0, at - 80), 160)));
    }
    if (english)
        QVERIFY(english->stop());
}

void StatusPageTest::shouldListEveryDeviceAndPointWithItsValue()
{
    const QString dom = m_station.dom("/");
    QStringList devices;
    static const QRegularExpression group(QStringLiteral("<tbody class=\"device\" data-device=\"([^\"]+)\""));
    for (auto it = group.globalMatch(dom); it.hasNext();)
        devices << it.next().captured(1);
    QCOMPARE(devices, kDevices);
    const QList<PageRow> rows = pointRows(dom);
    QCOMPARE(shownPoints(rows), kPoints);
    const QHash<QString, QStringList> expected{
        {"M01.energy", {"M01", "energy", "1234.5", "kWh"}},
        {"M01.voltage_a", {"M01", "voltage_a", "231.5", "V"}},
        {"T1.temperature", {"T1", "temperature", "21.5", "°C"}},
        {"T2.temperature", {"T2", "temperature", "19.5", "°C"}},
    };
    for (const PageRow &row : rows) {
        QVERIFY2(!row.classes.contains("stale"), qPrintable(row.point));
        QVERIFY2(!row.cells.value("at").isEmpty() && row.cells.value("at") != "—", qPrintable(row.point));
        if (!expected.contains(row.point))
            continue;
        const QStringList cells{row.cells.value("device"), row.cells.value("quantity"),
                                row.cells.value("value"), row.cells.value("unit")};
        QCOMPARE(cells, expected.value(row.point));
    }
    // Each device's heading says how it is reached.
    QVERIFY(dom.contains(QStringLiteral("DL/T 645-2007 · 地址 000020260001 · 线路 east")));
    QVERIFY(dom.contains(QStringLiteral("Modbus RTU · 从站 6 · 线路 east")));
    QCOMPARE(textOf(dom, "points-note"), QStringLiteral("显示 7 / 7 个测点"));
}

void StatusPageTest::shouldNarrowTheTableByTheFilter_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("a device's name") << "M01" << QStringList{"M01.energy", "M01.voltage_a"};
    QTest::newRow("a quantity, whatever its case")
        << "TEMPERATURE" << QStringList{"temperature_module.temperature", "T1.temperature", "T2.temperature"};
    QTest::newRow("a unit") << "kwh"
                            << QStringList{"smart_meter.energy", "digital_meter.energy", "M01.energy"};
    QTest::newRow("a point by its full name") << "T2.temperature" << QStringList{"T2.temperature"};
    QTest::newRow("nothing of the site") << "nowhere" << QStringList();
}

void StatusPageTest::shouldNarrowTheTableByTheFilter()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, shown);
    const QString dom = m_station.dom("/#filter=" + QUrl::toPercentEncoding(filter));
    QCOMPARE(shownPoints(pointRows(dom)), shown);
    QCOMPARE(textOf(dom, "points-note"), QStringLiteral("显示 %1 / 7 个测点").arg(shown.size()));
    // A device none of whose points is left is hidden with its heading.
    static const QRegularExpression shownGroup(
        QStringLiteral("<tbody class=\"device\" data-device=\"([^\"]+)\">"));
    QSet<QString> devicesShown, devicesOfPoints;
    for (auto it = shownGroup.globalMatch(dom); it.hasNext();)
        devicesShown << it.next().captured(1);
    for (const QString &point : shown)
        devicesOfPoints << point.section('.', 0, 0);
    QCOMPARE(devicesShown, devicesOfPoints);
}

void StatusPageTest::shouldSortThePointsOfEachDevice()
{
    // By value, highest first: the devices by their highest point, each device's points together.
    const QString dom = m_station.dom("/#sort=-value");
    const QStringList order = shownPoints(pointRows(dom));
    QCOMPARE(order.size(), kPoints.size());
    QCOMPARE(order.mid(order.indexOf("M01.energy"), 2), (QStringList{"M01.energy", "M01.voltage_a"}));
    QVERIFY(order.indexOf("T1.temperature") < order.indexOf("T2.temperature"));
    QVERIFY(
        QRegularExpression(QStringLiteral(R"(<th data-sort="value" class="desc">)")).match(dom).hasMatch());
    // By the device's name, as people read names: letters whatever their case, numbers by value.
    QCOMPARE(shownPoints(pointRows(m_station.dom("/#sort=device"))),
             (QStringList{"digital_meter.energy", "M01.energy", "M01.voltage_a", "smart_meter.energy",
                          "T1.temperature", "T2.temperature", "temperature_module.temperature"}));
}

void StatusPageTest::shouldDrawTodaysChartOfAPointWithItsGaps_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<QString>("level");
    QTest::addColumn<qint64>("stepMs");
    QTest::addColumn<qint64>("firstFrom");
    QTest::addColumn<qint64>("firstTo");
    QTest::addColumn<qint64>("secondFrom");
    QTest::addColumn<qint64>("secondTo");
    const auto minuteOf = [](qint64 ms) { return ms / kMinuteMs * kMinuteMs; };
    QTest::newRow("readings as stored")
        << "T1.temperature"
        << "reading" << qint64(0) << storedFirst().fromMs << storedFirst().lastMs() << storedSecond().fromMs
        << storedSecond().lastMs();
    QTest::newRow("the summary per minute")
        << "M01.voltage_a"
        << "minute" << kMinuteMs << minuteOf(minutesFirst().fromMs) << minuteOf(minutesFirst().lastMs())
        << minuteOf(minutesSecond().fromMs) << minuteOf(minutesSecond().lastMs());
}

void StatusPageTest::shouldDrawTodaysChartOfAPointWithItsGaps()
{
    QFETCH(QString, point);
    QFETCH(QString, level);
    QFETCH(qint64, stepMs);
    QFETCH(qint64, firstFrom);
    QFETCH(qint64, firstTo);
    QFETCH(qint64, secondFrom);
    QFETCH(qint64, secondTo);
    const QString dom = m_station.dom("/#point=" + point);
    QCOMPARE(attribute(dom, "point-chart", "data-level"), level);
    // The two stretches put in, each a piece of its own, then the station's own readings since it
    // started (a piece, or more where the loaded machine left the device unasked for long).
    const QStringList runs = attribute(dom, "point-chart", "data-runs").split(' ', Qt::SkipEmptyParts);
    const int pieces = attribute(dom, "point-chart", "data-pieces").toInt();
    QCOMPARE(pieces, int(runs.size()));
    QVERIFY2(pieces >= 3, qPrintable(runs.join(' ')));
    QCOMPARE(runs[0], QStringLiteral("%1-%2").arg(firstFrom).arg(firstTo));
    QCOMPARE(runs[1], QStringLiteral("%1-%2").arg(secondFrom).arg(secondTo));
    for (const QString &run : runs.mid(2))
        QVERIFY2(run.section('-', 0, 0).toLongLong() >= m_station.startedMs() - stepMs, qPrintable(run));
    // The point chosen in the table.
    const QList<PageRow> rows = pointRows(dom);
    for (const PageRow &row : rows)
        QCOMPARE(row.classes.contains("chosen"), row.point == point);
    QVERIFY(textOf(dom, "point-chosen").startsWith(point));
}

void StatusPageTest::shouldGreyAStalePointWithItsAge()
{
    QVERIFY(m_station.simulator().setSilent("T2", true));
    const auto t2Stale = [this] {
        for (const QJsonValue &point :
             QJsonDocument::fromJson(fetch(m_station.url("/api/points")))["points"].toArray()) {
            if (point["point"].toString() == QStringLiteral("T2.temperature"))
                return point["latest"]["stale"].toBool() && point["latest"]["age_s"].toDouble() >= 10;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(t2Stale(), kStaleMs);
    const QList<PageRow> rows = pointRows(m_station.dom("/"));
    QCOMPARE(rows.size(), kPoints.size());
    static const QRegularExpression staleAge(QStringLiteral(R"(^过时 · (\d+) (秒|分钟)$)"));
    for (const PageRow &row : rows) {
        if (row.point != QStringLiteral("T2.temperature")) {
            QVERIFY2(!row.classes.contains("stale"), qPrintable(row.point + ' ' + row.cells.value("age")));
            continue;
        }
        QVERIFY2(row.classes.contains("stale"), qPrintable(row.classes));
        // Its last value still shown, greyed, with how old it is.
        QCOMPARE(row.cells.value("value"), QStringLiteral("19.5"));
        const QRegularExpressionMatch age = staleAge.match(row.cells.value("age"));
        QVERIFY2(age.hasMatch(), qPrintable(row.cells.value("age")));
        QVERIFY(age.captured(2) == QStringLiteral("分钟") || age.captured(1).toInt() >= 10);
    }
    QVERIFY(m_station.simulator().setSilent("T2", false));
}

void StatusPageTest::shouldListEachMetersEnergyTodayAndThisMonth()
{
    // Once the station's own readings of M01 follow its silence, the silent hours are known.
    const auto m01Today = [this] {
        const QJsonDocument now = QJsonDocument::fromJson(fetch(m_station.url("/api/energy/today")));
        for (const QJsonValue &meter : now["meters"].toArray()) {
            if (meter["meter"].toString() == QStringLiteral("M01"))
                return meter["today"]["state"].toString();
        }
        return QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(m01Today(), QStringLiteral("estimated"), 2 * kStartMs);
    const QString dom = m_station.dom("/");
    QStringList order;
    const auto rows = energyRows(dom, &order);
    QCOMPARE(order, (QStringList{"smart_meter", "digital_meter", "M01"}));
    const QHash<QString, QString> m01 = rows.value("M01");
    QCOMPARE(m01.value("today-kwh"), QStringLiteral("18"));
    QCOMPARE(m01.value("today-state"), QStringLiteral("估算"));
    // No tariff: no cost.
    QCOMPARE(m01.value("today-cost"), QStringLiteral("—"));
    // The month holds yesterday's 144 kWh when yesterday was of it; days of it before yesterday
    // were never read.
    const QDate today = QDateTime::fromMSecsSinceEpoch(PageStation::midnightMs() + kHourMs,
                                                       QTimeZone(noonOffsetHours() * 3600))
                            .date();
    QCOMPARE(m01.value("month-kwh"), today.day() > 1 ? QStringLiteral("162") : QStringLiteral("18"));
    QCOMPARE(m01.value("month-state"), today.day() <= 2 ? QStringLiteral("估算") : QStringLiteral("缺失"));
    static const QStringList kStates{"完整", "估算", "异常", "缺失"};
    for (const QString &meter : order)
        QVERIFY2(kStates.contains(rows.value(meter).value("today-state")), qPrintable(meter));
    QVERIFY2(textOf(dom, "energy-note").startsWith(QStringLiteral("计算于 ")),
             qPrintable(textOf(dom, "energy-note")));
}

QTEST_MAIN(StatusPageTest)
#include "tst_status_page.moc"

// Every point of a site in the station's Modbus TCP registers and Prometheus metrics: the built
// station's process polls a site of a meter and a Modbus module on a simulated line of their own
// (the simulator in this test's process, so that a device can be silenced while the station runs).
// Debian's mbpoll reads the configured map on units 0, 1 and 255; Debian's promtool checks the
// /metrics text; a silenced device's points read NaN and lose their sample once stale, and come
// back with its first reply.

#include "HeldSite.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace quorvane;

namespace {

constexpr int kStartMs = 60000;
// A point is stale after three of its device's intervals, at least 10 s; a device missing its
// replies takes its timeout for each: generous for a loaded machine.
constexpr int kStaleMs = 90000;

// The site's further line and its devices; the first line is the main window's, on the
// simulator's first line. PORT is replaced by the simulated line's path.
const char kSite[] = R"([station]
name=plant "room" 1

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

[modbus_tcp]
map=T1.temperature, M01.voltage_a, M01.energy
)";

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

struct Ran
{
    int exitCode = -1; // -1: did not end within its bound
    QString output;
};

Ran runTool(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return {};
    process.write(input);
    process.closeWriteChannel();
    Ran ran;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return ran;
    }
    ran.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.output = QString::fromUtf8(process.readAll());
    return ran;
}

// The float values mbpoll read at the unit, by 1-based reference; "nan" for NaN.
QMap<int, QString> readFloats(quint16 port, int unit, int reference, int count)
{
    const Ran ran =
        runTool("mbpoll", {"-m", "tcp", "-a", QString::number(unit), "-t", "3:float", "-B", "-1", "-o", "5",
                           "-p", QString::number(port), "-r", QString::number(reference), "-c",
                           QString::number(count), "127.0.0.1"});
    QMap<int, QString> values;
    if (ran.exitCode != 0)
        return values;
    static const QRegularExpression valueLine(QStringLiteral("^\\[(\\d+)\\]:\\s+(\\S+)"),
                                              QRegularExpression::MultilineOption);
    for (auto it = valueLine.globalMatch(ran.output); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        values.insert(m.captured(1).toInt(), m.captured(2).toLower());
    }
    return values;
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

// The samples of a Prometheus text whose name and labels hold every one of parts.
QStringList samplesWith(const QByteArray &text, const QStringList &parts)
{
    QStringList found;
    for (const QByteArray &raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith('#'))
            continue;
        bool all = !line.isEmpty();
        for (const QString &part : parts)
            all = all && line.contains(part);
        if (all)
            found << line;
    }
    return found;
}

// The value of a sample line ("name{...} 231.5").
double valueOf(const QString &sample)
{
    return sample.mid(sample.lastIndexOf(' ') + 1).toDouble();
}

} // namespace

class SiteOutputsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void shouldServeTheMappedPointsOnUnits0And1And255_data();
    void shouldServeTheMappedPointsOnUnits0And1And255();
    void shouldPassPromtoolsCheckOfTheMetrics();
    void shouldGiveEachPointItsValueAndAgeAndEachDeviceItsCounters();
    void shouldDropASilencedDevicesPointsUntilItAnswersAgain();

private:
    QByteArray metrics() { return fetch(QString("http://127.0.0.1:%1/metrics").arg(m_httpPort)); }

    QTemporaryDir m_dir;
    std::unique_ptr<sim::SiteSimulator> m_simulator;
    QProcess m_station;
    quint16 m_modbusPort = 0;
    quint16 m_httpPort = 0;
};

void SiteOutputsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString file = m_dir.filePath("site.ini");
    auto held = test::startHeldSite(kSite, file);
    QVERIFY2(held, qPrintable(held.error()));
    m_simulator = std::move(held).value();

    m_modbusPort = freePort();
    m_httpPort = freePort();
    QVERIFY(m_modbusPort != 0 && m_httpPort != 0 && m_modbusPort != m_httpPort);
    m_station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_station.start(QUORVANE_STATION_BIN,
                    {"--headless", "--config", file, "--port", m_simulator->devicePath("line"), "--database",
                     m_dir.filePath("site.db"), "--modbus-tcp", QString("127.0.0.1:%1").arg(m_modbusPort),
                     "--http", QString("127.0.0.1:%1").arg(m_httpPort)});
    QVERIFY(m_station.waitForStarted());
    // Every device of the site has answered: the main window's on its line, the site's on theirs.
    const auto allRead = [this] {
        const QByteArray text = metrics();
        for (const char *device : {"smart_meter", "digital_meter", "temperature_module", "M01", "T1"}) {
            if (samplesWith(text, {"quorvane_point_value{", QString("device=\"%1\"").arg(device)}).isEmpty())
                return false;
        }
        return true;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(allRead(), metrics().constData(), kStartMs);
}

void SiteOutputsTest::cleanupTestCase()
{
    if (m_station.state() != QProcess::NotRunning) {
        m_station.terminate();
        QVERIFY(m_station.waitForFinished(30000));
        QCOMPARE(m_station.exitCode(), 0);
    }
    if (m_simulator)
        m_simulator->stop();
}

void SiteOutputsTest::shouldServeTheMappedPointsOnUnits0And1And255_data()
{
    QTest::addColumn<int>("unit");
    QTest::newRow("unit 0") << 0;
    QTest::newRow("unit 1") << 1;
    QTest::newRow("unit 255") << 255;
}

void SiteOutputsTest::shouldServeTheMappedPointsOnUnits0And1And255()
{
    QFETCH(int, unit);

    // The map's points follow the ten registers of the main window, in the map's order.
    QMap<int, QString> read;
    QTRY_VERIFY_WITH_TIMEOUT((read = readFloats(m_modbusPort, unit, 11, 3)).size() == 3 &&
                                 read.value(11) == "21.5" && read.value(13) == "231.5",
                             kStartMs);
    QCOMPARE(read.value(15), QString("1234.5"));
    // The legacy registers are where they were: the smart meter of the main window's line.
    const QMap<int, QString> legacy = readFloats(m_modbusPort, unit, 1, 3);
    QCOMPARE(legacy.size(), 3);
    QVERIFY2(legacy.value(1).toDouble() > 0, qPrintable(legacy.value(1)));
    // Past the map: no register.
    QVERIFY(readFloats(m_modbusPort, unit, 17, 1).isEmpty());
}

void SiteOutputsTest::shouldPassPromtoolsCheckOfTheMetrics()
{
    const QByteArray text = metrics();
    QVERIFY(!text.isEmpty());
    const Ran checked = runTool("promtool", {"check", "metrics"}, text);
    QVERIFY2(checked.exitCode == 0 && checked.output.trimmed().isEmpty(),
             qPrintable(checked.output + "\n" + QString::fromUtf8(text)));
}

void SiteOutputsTest::shouldGiveEachPointItsValueAndAgeAndEachDeviceItsCounters()
{
    const QByteArray text = metrics();
    // The station's name is a label value as written, its quotes escaped.
    const QString station = R"(station="plant \"room\" 1")";
    const QStringList voltage = samplesWith(text, {"quorvane_point_value{", station, R"(device="M01")",
                                                   R"(quantity="voltage_a")", R"(unit="V")"});
    QCOMPARE(voltage.size(), 1);
    QCOMPARE(valueOf(voltage.first()), 231.5);
    const QStringList temperature =
        samplesWith(text, {"quorvane_point_value{", R"(device="T1")", R"(unit="°C")"});
    QCOMPARE(temperature.size(), 1);
    QCOMPARE(valueOf(temperature.first()), 21.5);
    // The main window's points are points of the site as well.
    QCOMPARE(samplesWith(text, {"quorvane_point_value{", R"(device="smart_meter")"}).size(), 1);
    const QStringList age = samplesWith(text, {"quorvane_point_age_seconds{", R"(device="M01")", "energy"});
    QCOMPARE(age.size(), 1);
    QVERIFY2(valueOf(age.first()) >= 0 && valueOf(age.first()) < 60, qPrintable(age.first()));
    // Every device of the site, the main window's among them, with its counters; a request of the
    // main window's is counted as answered once the next one ends its slot.
    const QStringList devices{"M01", "T1", "smart_meter", "digital_meter", "temperature_module"};
    const auto answered = [this, &devices] {
        const QByteArray now = metrics();
        for (const QString &device : devices) {
            const QString which = QString("device=\"%1\"").arg(device);
            if (valueOf(samplesWith(now, {"quorvane_site_device_replies_total{", which, R"(result="ok")"})
                            .value(0)) <= 0)
                return false;
        }
        return true;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(answered(), metrics().constData(), kStartMs);
    const QByteArray counted = metrics();
    for (const QString &device : devices) {
        const QString which = QString("device=\"%1\"").arg(device);
        const QStringList requests = samplesWith(counted, {"quorvane_site_device_requests_total{", which});
        QCOMPARE(requests.size(), 1);
        QVERIFY(valueOf(requests.first()) > 0);
        QCOMPARE(samplesWith(counted, {"quorvane_site_device_replies_total{", which}).size(), 3);
        QCOMPARE(samplesWith(counted, {"quorvane_site_device_answering{", which}).value(0).right(2),
                 QString(" 1"));
    }
    // The legacy families are as they were.
    QCOMPARE(samplesWith(text, {R"(quorvane_energy_kwh{meter="smart"})"}).size(), 1);
    QCOMPARE(samplesWith(text, {"quorvane_device_replies_total{", R"(device="smart_meter")"}).size(), 4);
}

void SiteOutputsTest::shouldDropASilencedDevicesPointsUntilItAnswersAgain()
{
    const QStringList t1Value = {"quorvane_point_value{", R"(device="T1")"};
    QVERIFY(!samplesWith(metrics(), t1Value).isEmpty());
    QVERIFY(m_simulator->setSilent("T1", true));

    // Stale: no sample, so that absent() fires, and NaN in its registers; its age goes on.
    QTRY_VERIFY_WITH_TIMEOUT(samplesWith(metrics(), t1Value).isEmpty(), kStaleMs);
    QTRY_COMPARE_WITH_TIMEOUT(readFloats(m_modbusPort, 1, 11, 1).value(11), QString("nan"), kStartMs);
    const QByteArray text = metrics();
    const QStringList age = samplesWith(text, {"quorvane_point_age_seconds{", R"(device="T1")"});
    QCOMPARE(age.size(), 1);
    QVERIFY2(valueOf(age.first()) >= 10, qPrintable(age.first()));
    // The meter on the same line goes on.
    QCOMPARE(samplesWith(text, {"quorvane_point_value{", R"(device="M01")"}).size(), 2);
    QCOMPARE(readFloats(m_modbusPort, 1, 13, 1).value(13), QString("231.5"));
    // Its missed replies are counted.
    QVERIFY(valueOf(samplesWith(text, {"quorvane_site_device_replies_total{", R"(device="T1")",
                                       R"(result="missing")"})
                        .value(0)) > 0);

    QVERIFY(m_simulator->setValue("T1.temperature", 19.5));
    QVERIFY(m_simulator->setSilent("T1", false));
    QTRY_VERIFY_WITH_TIMEOUT(!samplesWith(metrics(), t1Value).isEmpty(), kStaleMs);
    QTRY_COMPARE_WITH_TIMEOUT(readFloats(m_modbusPort, 1, 11, 1).value(11), QString("19.5"), kStartMs);
}

QTEST_GUILESS_MAIN(SiteOutputsTest)
#include "tst_site_outputs.moc"

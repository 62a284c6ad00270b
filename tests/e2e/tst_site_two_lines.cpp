// A site of a dozen meters and two Modbus devices on two lines of their own, the station's real
// process against the simulator's real process over pseudo-terminals: every stored reading is a
// value the simulator sent for that point, once per reply and in order; a meter whose supply fails
// in the middle of the run gives no more rows while the rest of its line goes on at its rate;
// table data keeps its row a second; and a kill in the middle loses no reading the spool had
// taken, nor stores one twice, once the next start has drained it.
//
// Run once on an SQLite file (restarted with the window, offscreen) and once on the PostgreSQL
// test server (restarted headless).

#include "MeasurementStore.h"
#include "StoreTestSupport.h"
#include "StoredRows.h"

#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <functional>
#include <map>
#include <set>

using namespace quorvane;
using namespace Qt::StringLiterals;

namespace {

constexpr auto kStation = "boiler-house";

// Six DL/T 645-2007 meters and a temperature module on line east, six DL/T 645-1997 meters and a
// flow meter on line west, whose adapter hears itself; each line switches between three line
// settings. The ports are the simulator's lines.
const char kSite[] = R"([station]
name=boiler-house

[line.east]
port=@east@
gap_ms=30

[line.west]
port=@west@
echo=yes

[meter.M01]
line=east
address=000020260001
read=energy, energy_t1, voltage_a, current_a, power, frequency

[meter.M02]
line=east
address=000020260002
baud=2400
read=energy, power_factor

[meter.M03]
line=east
address=000020260003
baud=2400
read=energy, current_a

[meter.M04]
line=east
address=000020260004
baud=2400
read=energy, power

[meter.M05]
line=east
address=000020260005
baud=2400
read=energy, voltage_b

[meter.M06]
line=east
address=000020260006
baud=2400
read=energy, frequency

[meter.M07]
line=west
address=000020260007
protocol=dlt645-1997
read=energy, voltage_a

[meter.M08]
line=west
address=000020260008
protocol=dlt645-1997
read=energy, current_a

[meter.M09]
line=west
address=000020260009
protocol=dlt645-1997
read=energy, power

[meter.M10]
line=west
address=000020260010
protocol=dlt645-1997
baud=2400
read=energy, voltage_c

[meter.M11]
line=west
address=000020260011
protocol=dlt645-1997
baud=2400
read=energy, power_factor

[meter.M12]
line=west
address=000020260012
protocol=dlt645-1997
baud=2400
read=energy_t1, current_b

[modbus.T1]
line=east
slave=5
every=5s
point.temperature=holding 53 int16 0.1 °C
point.count=holding 200 uint32 cdab

[modbus.F1]
line=west
slave=7
baud=19200
parity=even
point.flow=input 10 float32 m³/h
point.total=holding 200 uint32 cdab 0.01 m³
)";

// The meter that falls silent in the middle of the run, and the others of its line.
constexpr auto kDead = "M09";
const QStringList kDeadLineOthers{"M07", "M08", "M10", "M11", "M12", "F1"};

const QStringList kMainWindowPoints{"smart_meter.energy", "digital_meter.energy",
                                    "temperature_module.temperature"};

// Long enough for an ASan build on a loaded machine; the waits end as soon as their condition holds.
constexpr int kGenerousMs = 60'000;

struct Sent
{
    double value = 0;
    qint64 startedMs = 0;
    qint64 atMs = 0;
};

// Polls a condition, the event loop running between looks, until it holds or the time is up.
bool waitFor(const std::function<bool()> &holds, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!holds()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(200);
    }
    return true;
}

// quorvane-bus-sim with the site file: its lines' paths, and what each device sent as it goes.
class Simulator
{
public:
    ~Simulator()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10'000))
                m_process.kill();
            m_process.waitForFinished(10'000);
        }
    }

    bool start(const QString &config, QString *why)
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { take(); });
        m_process.start(QStringLiteral(QUORVANE_BUS_SIM),
                        {"--config", config, "--print-sent", "--commands", "--latency", "40"});
        if (!m_process.waitForStarted(kGenerousMs)) {
            *why = m_process.errorString();
            return false;
        }
        if (!waitFor([this] { return m_paths.size() == 3; }, kGenerousMs)) {
            *why = "the simulator told no three lines: " +
                   QString::fromLocal8Bit(m_process.readAllStandardError());
            return false;
        }
        return true;
    }

    QString path(const QString &line) const { return m_paths.value(line); }
    const QList<Sent> &sent(const QString &point) { return m_sent[point]; }
    QStringList points() const
    {
        QStringList names;
        for (const auto &[point, sent] : m_sent)
            names << point;
        return names;
    }
    // Replies of the point's device that went out (began) after atMs.
    qsizetype sentAfter(const QString &point, qint64 atMs)
    {
        qsizetype count = 0;
        for (const Sent &one : m_sent[point])
            count += one.startedMs > atMs ? 1 : 0;
        return count;
    }

    // Stops the simulator; every note of what it sent is in then.
    bool stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(kGenerousMs))
            return false;
        take();
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

    // Sends a command and waits for it to be in force.
    bool command(const QByteArray &line)
    {
        m_process.write(line + '\n');
        return waitFor([&] { return m_answers.contains("ok " + line); }, kGenerousMs);
    }

private:
    void take()
    {
        while (m_process.canReadLine()) {
            const QByteArray line = m_process.readLine().trimmed();
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 5 && words[0] == "sent") {
                m_sent[QString::fromUtf8(words[1])].append(
                    Sent{words[2].toDouble(), words[3].toLongLong(), words[4].toLongLong()});
            } else if (line.startsWith("ok ")) {
                m_answers << line;
            } else if (words.size() == 2 && m_paths.size() < 3) {
                m_paths.insert(QString::fromUtf8(words[0]), QString::fromLocal8Bit(words[1]));
            }
        }
    }

    QProcess m_process;
    QHash<QString, QString> m_paths;
    std::map<QString, QList<Sent>> m_sent;
    QByteArrayList m_answers;
};

// The readings of every point named, each in time order; none while the store cannot be read.
std::map<QString, QList<Reading>> storedReadings(const QString &database, const QStringList &points)
{
    std::map<QString, QList<Reading>> found;
    auto store = MeasurementStore::create(database, StoreAccess::Reading);
    if (!store || !(*store)->open())
        return found;
    for (const QString &point : points) {
        const Result<QList<Reading>> readings =
            (*store)->readingsOf(kStation, point, 0, QDateTime::currentMSecsSinceEpoch() + 60'000, 100'000);
        if (readings)
            found[point] = *readings;
    }
    return found;
}

// The readings a killed station's spool holds: taken, not yet in table reading. The spool is an
// SQLite file, and SQLite alone opens it.
QList<StationReading> spooledReadings(const QString &folder, QString *why)
{
    QList<StationReading> readings;
    QDirIterator files(folder, {"*.readings.spool"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString name = "spool-" + path;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(path);
            if (!db.open()) {
                *why = db.lastError().text();
                return {};
            }
            QSqlQuery query(db);
            if (!query.exec("SELECT station, point, at, value FROM spooled_reading ORDER BY place")) {
                *why = query.lastError().text();
                return {};
            }
            while (query.next())
                readings << StationReading{query.value(0).toString(),
                                           Reading{query.value(1).toString(), query.value(2).toLongLong(),
                                                   query.value(3).toDouble()}};
        }
        QSqlDatabase::removeDatabase(name);
    }
    return readings;
}

// Where each stored reading of a point came from: the reply of the simulator's that began last
// before the reading was taken (the station asks the next only after it has read one). Fails with
// the first reading that is not that reply's value, or that takes a reply a second time.
bool matchToSent(const QString &point, const QList<Reading> &readings, const QList<Sent> &sent, QString *why)
{
    qsizetype previous = -1;
    for (const Reading &reading : readings) {
        qsizetype from = -1;
        for (qsizetype i = 0; i < sent.size() && sent[i].startedMs <= reading.atMs; ++i)
            from = i;
        const QString said =
            QString("%1 at %2 read %3").arg(point).arg(reading.atMs).arg(reading.value, 0, 'g', 17);
        if (from < 0) {
            *why = said + ", before the simulator sent anything of it";
            return false;
        }
        if (sent[from].value != reading.value) {
            *why = said + QString(", but the reply begun at %1 carried %2")
                              .arg(sent[from].startedMs)
                              .arg(sent[from].value, 0, 'g', 17);
            return false;
        }
        if (from <= previous) {
            *why = said + QString(", the reply begun at %1 stored before").arg(sent[from].startedMs);
            return false;
        }
        previous = from;
    }
    return true;
}

// A point's readings taken in [fromMs, toMs).
qsizetype countIn(const QList<Reading> &readings, qint64 fromMs, qint64 toMs)
{
    qsizetype count = 0;
    for (const Reading &reading : readings)
        count += reading.atMs >= fromMs && reading.atMs < toMs ? 1 : 0;
    return count;
}

QString deviceOf(const QString &point)
{
    return point.section('.', 0, 0);
}

} // namespace

class SiteTwoLinesTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldStoreWhatEveryDeviceSentThroughADeadMeterAndAKill_data();
    void shouldStoreWhatEveryDeviceSentThroughADeadMeterAndAKill();
};

void SiteTwoLinesTest::shouldStoreWhatEveryDeviceSentThroughADeadMeterAndAKill_data()
{
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("restartWithWindow");
    QTest::newRow("sqlite, restarted with the window") << u"sqlite"_s << true;
    QTest::newRow("postgresql, restarted headless") << u"postgresql"_s << false;
}

void SiteTwoLinesTest::shouldStoreWhatEveryDeviceSentThroughADeadMeterAndAKill()
{
    QFETCH(QString, engine);
    QFETCH(bool, restartWithWindow);
    test::StoreFixture fixture(u"site_two_lines"_s);
    QString skip;
    if (!fixture.setUp(engine, &skip))
        QSKIP(qPrintable(skip));
    const QString database = fixture.database();
    const QString folder = fixture.folder();

    const QString simulatorConfig = folder + "/simulated-site.conf";
    {
        QFile file(simulatorConfig);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(kSite) == qint64(sizeof kSite - 1));
    }
    Simulator simulator;
    QString why;
    QVERIFY2(simulator.start(simulatorConfig, &why), qPrintable(why));
    const QString config = folder + "/site.conf";
    {
        QByteArray site(kSite);
        site.replace("@east@", simulator.path("east").toLocal8Bit());
        site.replace("@west@", simulator.path("west").toLocal8Bit());
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(site) == site.size());
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", folder); // a server's spools go there
    const QStringList arguments{"--config", config, "--port", simulator.path("line"), "--database", database};
    QProcess station;
    station.setProcessEnvironment(environment);
    station.setStandardOutputFile(QProcess::nullDevice());
    const QDateTime started = QDateTime::currentDateTime();
    station.start(QUORVANE_STATION_BIN, QStringList{"--headless"} + arguments);
    QVERIFY(station.waitForStarted(kGenerousMs));
    const auto stationSaid = [&station] { return QString::fromLocal8Bit(station.readAllStandardError()); };

    // The site's points as the simulator names them: the 14 devices' 32 points.
    QVERIFY2(waitFor([&] { return simulator.points().size() == 32; }, kGenerousMs),
             qPrintable(simulator.points().join(' ')));
    const QStringList sitePoints = simulator.points();
    const QStringList allPoints = sitePoints + kMainWindowPoints;

    // Every point stored a few times over, before the meter dies.
    const auto everyPointStored = [&](const QStringList &points, int times) {
        const auto found = storedReadings(database, points);
        for (const QString &point : points) {
            if (found.count(point) == 0 || found.at(point).size() < times)
                return false;
        }
        return true;
    };
    QVERIFY2(waitFor([&] { return everyPointStored(allPoints, 2); }, 2 * kGenerousMs),
             qPrintable(stationSaid()));

    // The meter's supply fails, and the store stops taking what the station writes (a lock held
    // by another writer), so that the kill finds readings waiting in the spool.
    QVERIFY(simulator.command("silent "_ba + kDead + " yes"));
    const qint64 deadAt = QDateTime::currentMSecsSinceEpoch();
    const QStringList hold = fixture.engine() == StoreEngine::Sqlite
                                 ? QStringList{"BEGIN IMMEDIATE"}
                                 : QStringList{"BEGIN", "LOCK TABLE reading, data IN EXCLUSIVE MODE"};
    for (const QString &statement : hold)
        QVERIFY(fixture.execRaw(statement));
    // Then the others of its line, long enough for the dead meter to be backed off and for a rate
    // to be measured.
    QStringList westOthers;
    for (const QString &point : sitePoints) {
        if (kDeadLineOthers.contains(deviceOf(point)))
            westOthers << point;
    }
    QVERIFY(waitFor(
        [&] {
            for (const QString &point : westOthers) {
                if (simulator.sentAfter(point, deadAt) < 3)
                    return false;
            }
            return true;
        },
        2 * kGenerousMs));

    // The kill: what the table and the spool hold then is what the station took for good.
    station.kill();
    QVERIFY(station.waitForFinished(kGenerousMs));
    const QDateTime killed = QDateTime::currentDateTime();
    const qint64 killedAt = killed.toMSecsSinceEpoch();
    QVERIFY(fixture.execRaw("ROLLBACK"));
    fixture.dropRaw();
    std::map<QString, QList<Reading>> acknowledged = storedReadings(database, allPoints);
    const QList<StationReading> spooled = spooledReadings(folder, &why);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY(!spooled.isEmpty());
    for (const StationReading &one : spooled) {
        QCOMPARE(one.station, QString(kStation));
        acknowledged[one.reading.point].append(one.reading);
    }

    // The next start, headless or with the window: it drains the spool into the table, and polls on.
    QProcess next;
    next.setProcessEnvironment(environment);
    next.setStandardOutputFile(QProcess::nullDevice());
    const QDateTime restarted = QDateTime::currentDateTime();
    next.start(QUORVANE_STATION_BIN, restartWithWindow ? arguments : QStringList{"--headless"} + arguments);
    QVERIFY(next.waitForStarted(kGenerousMs));
    const auto holdsAll = [&] {
        const auto found = storedReadings(database, allPoints);
        for (const auto &[point, readings] : acknowledged) {
            const auto stored = found.find(point);
            if (stored == found.end())
                return false;
            for (const Reading &reading : readings) {
                if (!stored->second.contains(reading))
                    return false;
            }
        }
        return true;
    };
    QVERIFY2(waitFor(holdsAll, kGenerousMs), qPrintable(QString::fromLocal8Bit(next.readAllStandardError())));
    // Every live point of the site read again by the new run.
    QStringList live;
    for (const QString &point : sitePoints) {
        if (deviceOf(point) != kDead)
            live << point;
    }
    QVERIFY(waitFor(
        [&] {
            const auto found = storedReadings(database, live);
            for (const QString &point : live) {
                if (found.count(point) == 0 || found.at(point).isEmpty() ||
                    found.at(point).last().atMs <= restarted.toMSecsSinceEpoch())
                    return false;
            }
            return true;
        },
        2 * kGenerousMs));
    next.terminate();
    QVERIFY(next.waitForFinished(kGenerousMs));
    QCOMPARE(next.exitStatus(), QProcess::NormalExit);
    QCOMPARE(next.exitCode(), 0);
    const QDateTime ended = QDateTime::currentDateTime();
    const qint64 endedAt = ended.toMSecsSinceEpoch();
    QVERIFY(simulator.stop());

    const auto stored = storedReadings(database, allPoints);
    for (const QString &point : allPoints) {
        QVERIFY2(stored.count(point) == 1, qPrintable(point));
        const QList<Reading> &readings = stored.at(point);
        // Every reading within the runs, in time order.
        qint64 previous = 0;
        for (const Reading &reading : readings) {
            QVERIFY2(reading.atMs >= started.toMSecsSinceEpoch() && reading.atMs <= endedAt,
                     qPrintable(point));
            QVERIFY2(reading.atMs > previous, qPrintable(point));
            previous = reading.atMs;
        }
    }
    for (const QString &point : sitePoints) {
        const QList<Reading> &readings = stored.at(point);
        QVERIFY2(readings.size() >= 2, qPrintable(point));
        // Each the value of the reply it was read from, one reply giving one reading.
        QVERIFY2(matchToSent(point, readings, simulator.sent(point), &why), qPrintable(why));
        // No reading lost but at the kill: of the replies sent in the first run, away from its start
        // and its end, the station stored all but the few a slow machine may let time out.
        const QList<Sent> &sent = simulator.sent(point);
        qsizetype replies = 0;
        for (const Sent &one : sent)
            replies +=
                one.startedMs > started.toMSecsSinceEpoch() + 5000 && one.atMs < killedAt - 5000 ? 1 : 0;
        const qsizetype kept = countIn(readings, started.toMSecsSinceEpoch() + 5000, killedAt - 5000);
        QVERIFY2(kept >= replies * 8 / 10,
                 qPrintable(QString("%1: %2 of %3 replies").arg(point).arg(kept).arg(replies)));
    }

    // The dead meter: no reading after the reply under way when it fell silent, in either run.
    for (const QString &point : sitePoints) {
        if (deviceOf(point) != kDead)
            continue;
        QCOMPARE(simulator.sentAfter(point, deadAt), qsizetype(0));
        QCOMPARE(countIn(stored.at(point), deadAt + 2000, endedAt + 1), qsizetype(0));
        QVERIFY(countIn(stored.at(point), 0, deadAt) >= 2);
    }
    // The others of its line go on at their rate: readings a minute, before the meter died against
    // from then to the kill, its back-off included.
    qsizetype before = 0;
    qsizetype after = 0;
    const qint64 firstAt = [&] {
        qint64 first = deadAt;
        for (const QString &point : westOthers)
            first = std::min(first, stored.at(point).first().atMs);
        return first;
    }();
    for (const QString &point : westOthers) {
        before += countIn(stored.at(point), firstAt, deadAt);
        after += countIn(stored.at(point), deadAt, killedAt - 3000);
    }
    const double rateBefore = double(before) * 60'000 / double(deadAt - firstAt);
    const double rateAfter = double(after) * 60'000 / double(killedAt - 3000 - deadAt);
    qInfo("the dead meter's line, the other devices: %.0f readings a minute before, %.0f after", rateBefore,
          rateAfter);
    QVERIFY2(rateAfter >= 0.6 * rateBefore,
             qPrintable(QString("%1 against %2").arg(rateAfter).arg(rateBefore)));

    // Table data of the first run, its spool drained by the second: a row a second up to the kill.
    QVERIFY2(test::oneRowASecond(test::storedRows(database), QDateTime(), killed, test::LastRow::NearUntil,
                                 &why) > 0,
             qPrintable(why));
    // Table data of the second run: a row a second again when it runs headless; the window starts
    // in manual mode, which logs none.
    const QList<MeasurementRow> rows = test::storedRows(database);
    if (!restartWithWindow) {
        QVERIFY2(test::oneRowASecond(rows, restarted.addSecs(5), ended, test::LastRow::NearUntil, &why) > 0,
                 qPrintable(why));
    } else {
        for (const MeasurementRow &row : rows)
            QVERIFY(QDateTime(row.date, row.time) <= killed.addSecs(1));
    }
}

QTEST_GUILESS_MAIN(SiteTwoLinesTest)
#include "tst_site_two_lines.moc"

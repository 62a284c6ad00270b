// The station's process with a site file on the simulated lines: the site's devices polled on a
// further line, or on the first line between the main window's three devices, every point's
// readings stored in table reading with the station's name, the main window's three devices as
// points too, and table data still one row a second.

#include "MeasurementStore.h"
#include "StoredRows.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace quorvane;

namespace {

const QByteArray kSite = R"([station]
name=trial-house

[line.north]
port=/dev/quorvane-replaced-by-the-simulated-line
gap_ms=10

[meter.M01]
line=north
address=000000000011
read=energy, voltage_a, current_a

[meter.M02]
line=north
protocol=dlt645-1997
address=000000000012

[modbus.T1]
line=north
slave=5
point.temperature=holding 53 int16 0.1 °C
point.count=holding 200 uint32 cdab
)";

// The same devices on the first line, with the main window's meters at their addresses (a
// broadcast read would be answered by every meter of the line).
const QByteArray kFirstLineSite = R"([station]
name=trial-house

[smart_meter]
address=000000000001
protocol=dlt645-1997

[digital_meter]
address=000000000002
protocol=dlt645-2007

[line]
gap_ms=10

[meter.M01]
address=000000000011
read=energy, voltage_a, current_a
timeout_ms=600

[meter.M02]
protocol=dlt645-1997
address=000000000012
timeout_ms=600

[modbus.T1]
slave=5
timeout_ms=300
point.temperature=holding 53 int16 0.1 °C
point.count=holding 200 uint32 cdab
)";

const QStringList kPoints{"M01.energy",         "M01.voltage_a",        "M01.current_a",
                          "M02.energy",         "T1.temperature",       "T1.count",
                          "smart_meter.energy", "digital_meter.energy", "temperature_module.temperature"};

// The readings of each point stored so far; none when the store cannot be read yet.
QHash<QString, QList<Reading>> storedReadings(const QString &file)
{
    QHash<QString, QList<Reading>> found;
    auto store = MeasurementStore::create(file, StoreAccess::Reading);
    if (!store || !(*store)->open())
        return found;
    for (const QString &point : kPoints) {
        const Result<QList<Reading>> readings = (*store)->readingsOf(
            "trial-house", point, 0, QDateTime::currentMSecsSinceEpoch() + 60'000, 10'000);
        if (readings)
            found.insert(point, *readings);
    }
    return found;
}

} // namespace

class SiteStationTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldStoreEveryPointOfTheSiteBesideTheRowsOfData_data();
    void shouldStoreEveryPointOfTheSiteBesideTheRowsOfData();
};

void SiteStationTest::shouldStoreEveryPointOfTheSiteBesideTheRowsOfData_data()
{
    QTest::addColumn<QByteArray>("site");
    QTest::newRow("the site's devices on a further line") << kSite;
    QTest::newRow("the site's devices on the first line") << kFirstLineSite;
}

void SiteStationTest::shouldStoreEveryPointOfTheSiteBesideTheRowsOfData()
{
    QFETCH(QByteArray, site);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString config = dir.filePath("site.conf");
    const QString database = dir.filePath("site.db");
    {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(site) == site.size());
    }
    QProcess station;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", dir.path());
    station.setProcessEnvironment(environment);
    const QDateTime started = QDateTime::currentDateTime();
    station.start(QUORVANE_STATION_BIN,
                  {"--headless", "--simulate", "--config", config, "--database", database});
    QVERIFY(station.waitForStarted());

    // Every point has several readings stored: the further line's devices and the main window's three.
    // The store is looked at once a second against the wall clock: each look opens it and reads
    // every point, which on a loaded machine takes long enough to stretch a count of tries.
    const auto allStored = [&] {
        const auto found = storedReadings(database);
        for (const QString &point : kPoints) {
            if (found.value(point).size() < 3)
                return false;
        }
        return true;
    };
    QDeadlineTimer patience(200'000);
    bool stored = false;
    while (!(stored = allStored()) && !patience.hasExpired())
        QTest::qWait(1000);
    QVERIFY2(stored, qPrintable(QString::fromUtf8(station.readAllStandardError()).right(4000)));
    station.terminate();
    QVERIFY(station.waitForFinished(60'000));
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 0);
    const QDateTime ended = QDateTime::currentDateTime();

    const auto found = storedReadings(database);
    for (const QString &point : kPoints) {
        const QList<Reading> &readings = found.value(point);
        QVERIFY2(readings.size() >= 3, qPrintable(point));
        qint64 previous = 0;
        for (const Reading &reading : readings) {
            // Each reading at its own reply's time, within the run, in order, never one twice.
            QVERIFY2(reading.atMs >= started.toMSecsSinceEpoch() && reading.atMs <= ended.toMSecsSinceEpoch(),
                     qPrintable(point));
            QVERIFY2(reading.atMs > previous, qPrintable(point));
            previous = reading.atMs;
        }
    }
    // The simulated values move as real ones do: voltages about 230 V, energies only rising.
    for (const Reading &reading : found.value("M01.voltage_a"))
        QVERIFY2(reading.value > 180 && reading.value < 280, qPrintable(QString::number(reading.value)));
    const QList<Reading> energy = found.value("M01.energy");
    for (qsizetype i = 1; i < energy.size(); ++i)
        QVERIFY(energy[i].value >= energy[i - 1].value);

    // Table data goes on as ever: one row a second from the main window's three devices.
    QString why;
    QVERIFY2(test::oneRowASecond(test::storedRows(database), QDateTime(), ended, test::LastRow::Anywhere,
                                 &why) > 0,
             qPrintable(why));
}

QTEST_GUILESS_MAIN(SiteStationTest)
#include "tst_site_station.moc"

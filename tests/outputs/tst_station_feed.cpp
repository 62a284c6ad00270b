#include "BusSimulator.h"
#include "MeasurementLogger.h"
#include "MeasurementStore.h"
#include "ResultVerify.h"
#include "Station.h"
#include "StationFeed.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace quorvane;
using quorvane::sim::BusSimulator;

namespace {

constexpr int kFewCycles = 60000;

} // namespace

// What the outputs are given: the readings as shown, the rows as handed to the logger and the
// per-device counters, taken from a station in automatic mode on the simulated bus.
class StationFeedTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldCarryTheReadingsRowsAndCountersOfARunningStation();
    void shouldTellAReadingOnlyWhenItsTextChanges();
    void shouldGiveWholeSnapshotsToAnotherThreadWhileReadingsArrive();
};

void StationFeedTest::shouldCarryTheReadingsRowsAndCountersOfARunningStation()
{
    QTemporaryDir dir;
    BusSimulator bus;
    bus.setMoving(false);
    QVERIFY_OK(bus.start());
    auto store = MeasurementStore::create(dir.filePath("feed.db"));
    QVERIFY_OK(store);
    MeasurementLogger logger(std::move(store).value());
    Station station;
    QObject::connect(&station, &Station::logRequested, &logger,
                     [&logger](const QDateTime &at, const LatestReadings &r) {
                         logger.log(at, r.SmartMeterKwh, r.DigitalMeterKwh, r.TemperatureC);
                     });
    StationFeed feed(&station, &logger);
    QSignalSpy rows(&feed, &StationFeed::rowLogged);

    station.configurePort(bus.devicePath());
    QVERIFY_OK(station.openPort());
    station.setAutomatic(true);

    const auto allRead = [&] {
        const FeedSnapshot s = feed.snapshot();
        return !s.reading(PolledDevice::SmartMeter).text.isEmpty() &&
               !s.reading(PolledDevice::DigitalMeter).text.isEmpty() &&
               !s.reading(PolledDevice::TemperatureModule).text.isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(allRead(), kFewCycles);
    const LatestReadings shown = station.latestReadings();
    FeedSnapshot s = feed.snapshot();
    QCOMPARE(s.reading(PolledDevice::SmartMeter).text, shown.SmartMeterKwh);
    QCOMPARE(s.reading(PolledDevice::DigitalMeter).text, shown.DigitalMeterKwh);
    QCOMPARE(s.reading(PolledDevice::TemperatureModule).text, shown.TemperatureC);
    QVERIFY(s.reading(PolledDevice::TemperatureModule).at.isValid());

    // A row handed over after every reading came carries them; rows reach the table and the
    // counters of the diagnostics come along at the refresh.
    const qsizetype before = rows.size();
    QTRY_VERIFY_WITH_TIMEOUT(rows.size() > before, kFewCycles);
    const auto row = rows.last().at(0).value<FeedRow>();
    QCOMPARE(row.smartKwh, station.latestReadings().SmartMeterKwh);
    QCOMPARE(row.temperatureC, station.latestReadings().TemperatureC);
    QTRY_VERIFY_WITH_TIMEOUT(feed.snapshot().rowsWritten >= 1, kFewCycles);
    QTRY_VERIFY_WITH_TIMEOUT(feed.snapshot().counters(PolledDevice::SmartMeter).goodReplies >= 1, kFewCycles);
    s = feed.snapshot();
    QCOMPARE(s.device, bus.devicePath());
    QVERIFY(s.portOpen);
    QVERIFY(s.automatic);
    QCOMPARE(s.lastRowAt, rows.last().at(0).value<FeedRow>().at);
    QVERIFY(s.storeWhere.contains("feed.db"));
    station.setAutomatic(false);
    QVERIFY(logger.flush(5000));
}

void StationFeedTest::shouldTellAReadingOnlyWhenItsTextChanges()
{
    StationFeed feed(nullptr, nullptr);
    QSignalSpy changed(&feed, &StationFeed::readingChanged);
    feed.takeReading(PolledDevice::TemperatureModule, "26.0");
    feed.takeReading(PolledDevice::TemperatureModule, "26.0");
    feed.takeReading(PolledDevice::SmartMeter, "26.0");
    feed.takeReading(PolledDevice::TemperatureModule, "26.1");
    QCOMPARE(changed.size(), 3);
    QCOMPARE(changed.at(2).at(0).value<PolledDevice>(), PolledDevice::TemperatureModule);
    QCOMPARE(changed.at(2).at(1).toString(), QString("26.1"));
    // The time of the reading is renewed by the same text too: it tells how old the reading is.
    const QDateTime first = feed.snapshot().reading(PolledDevice::SmartMeter).at;
    QTest::qWait(20);
    feed.takeReading(PolledDevice::SmartMeter, "26.0");
    QVERIFY(feed.snapshot().reading(PolledDevice::SmartMeter).at > first);
    QCOMPARE(changed.size(), 3);
}

void StationFeedTest::shouldGiveWholeSnapshotsToAnotherThreadWhileReadingsArrive()
{
    StationFeed feed(nullptr, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    // The reader sees the three readings written together, never a mix of two rounds.
    QThread *reader = QThread::create([&] {
        while (!stop) {
            const FeedSnapshot s = feed.snapshot();
            if (s.rowsHandedOver > 0 && s.lastRowAt.isValid() &&
                s.lastRowAt.toMSecsSinceEpoch() % 1000 != s.rowsHandedOver % 1000)
                ++torn;
        }
    });
    reader->start();
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1'800'000'000'000);
    for (int i = 1; i <= 20000; ++i)
        feed.takeRow(base.addMSecs(i), "1.0", "2.0", "3.0");
    stop = true;
    reader->wait();
    delete reader;
    QCOMPARE(torn.load(), 0);
    QCOMPARE(feed.snapshot().rowsHandedOver, qint64(20000));
}

QTEST_GUILESS_MAIN(StationFeedTest)
#include "tst_station_feed.moc"

#include "BusSimulator.h"
#include "HttpOutput.h"
#include "LoopbackPeers.h"
#include "MeasurementLogger.h"
#include "MeasurementStore.h"
#include "ModbusTcpOutput.h"
#include "ResultVerify.h"
#include "Station.h"
#include "StationFeed.h"
#include "StoredRows.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace quorvane;
using quorvane::sim::BusSimulator;

namespace {

constexpr int kFewCycles = 60000;

// Input registers 6 to 9 of unit 1 by function 04, as two uint32 (high word first): the Unix time
// of the last row and the rows written; none when no whole answer came.
std::optional<std::pair<quint32, quint32>> rowRegisters(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(10000))
        return std::nullopt;
    // MBAP: transaction 7, protocol 0, six bytes follow, unit 1; read input registers 6, four of them.
    socket.write(QByteArray::fromHex("000700000006010400060004"));
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    while (answer.size() < 17 && clock.elapsed() < 10000) {
        if (socket.waitForReadyRead(1000))
            answer += socket.readAll();
    }
    if (answer.size() != 17 || answer[7] != 0x04 || answer[8] != 8)
        return std::nullopt;
    const auto word = [&answer](int at) { return quint32(quint8(answer[at])) << 8 | quint8(answer[at + 1]); };
    return std::pair{word(9) << 16 | word(11), word(13) << 16 | word(15)};
}

// The JSON of one GET of /api/latest over a fresh connection; empty when none came.
QJsonObject latestOverHttp(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(10000))
        return {};
    socket.write("GET /api/latest HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    // The answer ends with its Content-Length: the server may keep the connection open.
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    const auto whole = [&reply] {
        const qsizetype body = reply.indexOf("\r\n\r\n");
        if (body < 0)
            return false;
        const QByteArray head = reply.left(body).toLower();
        const qsizetype field = head.indexOf("content-length:");
        if (field < 0)
            return false;
        const qsizetype end = head.indexOf("\r\n", field);
        const qsizetype length = head.mid(field + 15, end < 0 ? -1 : end - field - 15).trimmed().toLongLong();
        return reply.size() >= body + 4 + length;
    };
    while (!whole() && socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 10000) {
        if (socket.waitForReadyRead(1000))
            reply += socket.readAll();
    }
    if (!whole())
        return {};
    return QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4)).object();
}

} // namespace

// What the outputs are given: the readings as shown, the rows as handed to the logger and the
// per-device counters, taken from a station in automatic mode on the simulated bus.
class StationFeedTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldCarryTheReadingsRowsAndCountersOfARunningStation();
    void shouldTellAReadingOnlyWhenItsTextChanges();
    void shouldCountEachRowOnTheRegistersAndOverHttpAsTheTableHoldsIt();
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

void StationFeedTest::shouldCountEachRowOnTheRegistersAndOverHttpAsTheTableHoldsIt()
{
    // Wired as the program wires them: the feed before the logger, each output on its thread.
    QTemporaryDir dir;
    const QString file = dir.filePath("counted.db");
    auto store = MeasurementStore::create(file);
    QVERIFY_OK(store);
    MeasurementLogger logger(std::move(store).value());
    Station station;
    StationFeed feed(&station, &logger);
    QObject::connect(&station, &Station::logRequested, &logger,
                     [&logger](const QDateTime &at, const LatestReadings &r) {
                         logger.log(at, r.SmartMeterKwh, r.DigitalMeterKwh, r.TemperatureC);
                     });
    const int modbusPort = test::freePort();
    ModbusTcpOutput modbus(&feed, "127.0.0.1", quint16(modbusPort));
    modbus.start();
    const int httpPort = test::freePort();
    HttpOutput http(&feed, [file] { return MeasurementStore::create(file, StoreAccess::Reading).value(); });
    QVERIFY_OK(http.start("127.0.0.1", quint16(httpPort)));
    QTRY_VERIFY_WITH_TIMEOUT(test::accepting(modbusPort), kFewCycles);
    QSignalSpy written(&logger, &MeasurementLogger::rowWritten);

    // Right after each row is written, before any later row or refresh of the feed could bring
    // the outputs up to date, both tell the table's count and the time of its last row.
    for (int n = 1; n <= 4; ++n) {
        station.logTick();
        QTRY_COMPARE_WITH_TIMEOUT(written.size(), n, kFewCycles);
        const QList<MeasurementRow> rows = test::storedRows(file);
        const auto registers = rowRegisters(modbusPort);
        const QJsonObject storeState = latestOverHttp(httpPort)["store"].toObject();
        QCOMPARE(rows.size(), n);
        QVERIFY(registers);
        QCOMPARE(qsizetype(registers->second), rows.size());
        QCOMPARE(storeState["rowsWritten"].toInteger(), rows.size());
        const QDateTime last(rows.last().date, rows.last().time);
        QCOMPARE(qint64(registers->first), last.toSecsSinceEpoch());
        QCOMPARE(QDateTime::fromString(storeState["lastRowAt"].toString(), Qt::ISODate), last);
    }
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

// The station's logging tick into real SQLite files on the real timers, with every core of the
// machine kept busy: while automatic mode runs there is one row for every second of the clock,
// whenever within a second it was started, and an event loop held up for seconds still leaves a
// row for each second it missed, each with its own second.

#include "BusyCores.h"
#include "MeasurementLogger.h"
#include "ResultVerify.h"
#include "Station.h"
#include "StoredRows.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>
#include <vector>

using namespace quorvane;
using namespace quorvane::test;

namespace {

constexpr int kLongWaitMs = 60000;

qint64 secondOf(qint64 ms)
{
    return ms / 1000;
}

QString named(qint64 second)
{
    return QDateTime::fromSecsSinceEpoch(second).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The seconds first through last, each once, as the rows name them.
QStringList everySecond(qint64 first, qint64 last)
{
    QStringList seconds;
    for (qint64 s = first; s <= last; ++s)
        seconds << named(s);
    return seconds;
}

// A station without a line (its rows carry empty readings) logging into a file of its own, wired
// as the program wires it.
struct LoggingStation
{
    explicit LoggingStation(const QString &path)
        : file(path)
    {
        auto store = MeasurementStore::create(file);
        if (store)
            logger = std::make_unique<MeasurementLogger>(std::move(store).value());
        QObject::connect(&station, &Station::logRequested, logger.get(),
                         [this](const QDateTime &at, const LatestReadings &r) {
                             logger->log(at, r.SmartMeterKwh, r.DigitalMeterKwh, r.TemperatureC);
                         });
    }

    // The clock read just before and just after a switch: the station's own reading lies between.
    void start()
    {
        startedFrom = QDateTime::currentMSecsSinceEpoch();
        station.setAutomatic(true);
        startedTo = QDateTime::currentMSecsSinceEpoch();
    }
    void stop()
    {
        stoppedFrom = QDateTime::currentMSecsSinceEpoch();
        station.setAutomatic(false);
        stoppedTo = QDateTime::currentMSecsSinceEpoch();
    }

    // Every row written and the store closed; the seconds of its rows, in the table's order.
    QStringList loggedSeconds()
    {
        for (int attempt = 0; attempt < 30 && !logger->flush(); ++attempt) {
        }
        logger.reset();
        QStringList seconds;
        for (const MeasurementRow &row : storedRows(file))
            seconds << row.date.toString(Qt::ISODate) + ' ' + row.time.toString(QStringLiteral("HH:mm:ss"));
        return seconds;
    }

    // The rows automatic mode owes: from the second after its start through the second of its
    // stop. When a switch fell on a second's edge, the second the station read is not known,
    // and the list that fits the first row is taken.
    QStringList owedSeconds(const QStringList &logged) const
    {
        qint64 first = secondOf(startedFrom) + 1;
        if (!logged.isEmpty() && logged.first() == named(secondOf(startedTo) + 1))
            first = secondOf(startedTo) + 1;
        qint64 last = secondOf(stoppedFrom);
        if (!logged.isEmpty() && logged.last() == named(secondOf(stoppedTo)))
            last = secondOf(stoppedTo);
        return everySecond(first, last);
    }

    QString file;
    Station station;
    std::unique_ptr<MeasurementLogger> logger;
    qint64 startedFrom = 0;
    qint64 startedTo = 0;
    qint64 stoppedFrom = 0;
    qint64 stoppedTo = 0;
};

// Milliseconds from now until offsetMs past the second after next.
int untilOffsetInSecondAfterNext(int offsetMs)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    return int((secondOf(now) + 2) * 1000 + offsetMs - now);
}

} // namespace

class RowEverySecondTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void shouldLogEverySecondOnceWheneverAutomaticModeStarts();
    void shouldLogEachSecondAHeldUpEventLoopMissed();
    void shouldLogTheSecondsBegunBeforeAStopThatComesBeforeTheirTick();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<BusyCores> m_load;
};

void RowEverySecondTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_load = std::make_unique<BusyCores>();
    QVERIFY(m_load->running() > 0);
}

void RowEverySecondTest::cleanupTestCase()
{
    m_load.reset();
}

void RowEverySecondTest::shouldLogEverySecondOnceWheneverAutomaticModeStarts()
{
    // One station per start offset within a second, all at once, each aimed at its offset by a
    // precise timer; all stopped together halfway through a second a few seconds later.
    constexpr int kSecondsRun = 4;
    std::vector<std::unique_ptr<LoggingStation>> stations;
    QList<int> offsets;
    for (int offset = 50; offset <= 950; offset += 50)
        offsets << offset;
    for (const int offset : std::as_const(offsets)) {
        stations.push_back(
            std::make_unique<LoggingStation>(m_dir.filePath(QString("start-%1.db").arg(offset))));
        QVERIFY(stations.back()->logger);
    }
    int started = 0;
    for (qsizetype i = 0; i < offsets.size(); ++i) {
        LoggingStation *s = stations[size_t(i)].get();
        QTimer::singleShot(untilOffsetInSecondAfterNext(offsets[i]), Qt::PreciseTimer, s->logger.get(),
                           [s, &started] {
                               s->start();
                               ++started;
                           });
    }
    QTRY_COMPARE_WITH_TIMEOUT(started, int(offsets.size()), kLongWaitMs);
    const qint64 lastStart = stations.back()->startedTo;
    bool stopped = false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QTimer::singleShot(int((secondOf(lastStart) + kSecondsRun) * 1000 + 500 - now), Qt::PreciseTimer, this,
                       [&] {
                           for (const auto &s : stations)
                               s->stop();
                           stopped = true;
                       });
    QTRY_VERIFY_WITH_TIMEOUT(stopped, kLongWaitMs);

    QStringList wrong;
    for (qsizetype i = 0; i < offsets.size(); ++i) {
        LoggingStation &s = *stations[size_t(i)];
        const QStringList logged = s.loggedSeconds();
        const QStringList owed = s.owedSeconds(logged);
        QVERIFY2(owed.size() >= kSecondsRun - 1, qPrintable(owed.join(',')));
        if (logged != owed)
            wrong << QString("started %1 ms past a second (at %2): logged %3; owed %4")
                         .arg(offsets[i])
                         .arg(s.startedFrom % 1000)
                         .arg(logged.join(','), owed.join(','));
    }
    for (const QString &line : std::as_const(wrong))
        qWarning().noquote() << line;
    QVERIFY2(wrong.isEmpty(), qPrintable(QString("%1 of %2 starts").arg(wrong.size()).arg(offsets.size())));
}

void RowEverySecondTest::shouldLogEachSecondAHeldUpEventLoopMissed()
{
    LoggingStation s(m_dir.filePath("held.db"));
    QVERIFY(s.logger);
    QSignalSpy written(s.logger.get(), &MeasurementLogger::rowWritten);
    s.start();
    QTRY_VERIFY_WITH_TIMEOUT(written.size() >= 2, kLongWaitMs);
    // Something in the window's loop blocks it (a slow call, a stalled file system) for 2.5 s.
    qint64 heldFrom = 0;
    qint64 heldTo = 0;
    QTimer::singleShot(0, s.logger.get(), [&] {
        heldFrom = QDateTime::currentMSecsSinceEpoch();
        QThread::msleep(2500);
        heldTo = QDateTime::currentMSecsSinceEpoch();
    });
    QTRY_VERIFY_WITH_TIMEOUT(heldTo != 0, kLongWaitMs);
    // The ticks after the hold, then a stop halfway through a second.
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentMSecsSinceEpoch() >= (secondOf(heldTo) + 2) * 1000 + 500,
                             kLongWaitMs);
    s.stop();

    const QStringList logged = s.loggedSeconds();
    // Each second the hold took has its row, and so has every other second of the run.
    const QStringList held = everySecond(secondOf(heldFrom) + 1, secondOf(heldTo));
    QVERIFY2(held.size() >= 2, qPrintable(held.join(',')));
    for (const QString &second : held)
        QVERIFY2(logged.contains(second), qPrintable(second + " missing from " + logged.join(',')));
    QCOMPARE(logged, s.owedSeconds(logged));
}

void RowEverySecondTest::shouldLogTheSecondsBegunBeforeAStopThatComesBeforeTheirTick()
{
    LoggingStation s(m_dir.filePath("stopped-first.db"));
    QVERIFY(s.logger);
    QSignalSpy written(s.logger.get(), &MeasurementLogger::rowWritten);
    s.start();
    QTRY_VERIFY_WITH_TIMEOUT(written.size() >= 2, kLongWaitMs);
    // The loop is held across two seconds' edges and the operator's stop is the first thing it
    // does after: the ticks of those seconds never came before it.
    qint64 heldFrom = 0;
    QTimer::singleShot(0, s.logger.get(), [&] {
        heldFrom = QDateTime::currentMSecsSinceEpoch();
        QThread::msleep(2200);
        s.stop();
    });
    QTRY_VERIFY_WITH_TIMEOUT(s.stoppedTo != 0, kLongWaitMs);

    const QStringList logged = s.loggedSeconds();
    const QStringList held = everySecond(secondOf(heldFrom) + 1, secondOf(s.stoppedFrom));
    QVERIFY2(held.size() >= 2, qPrintable(held.join(',')));
    for (const QString &second : held)
        QVERIFY2(logged.contains(second), qPrintable(second + " missing from " + logged.join(',')));
    QCOMPARE(logged, s.owedSeconds(logged));
}

QTEST_GUILESS_MAIN(RowEverySecondTest)
#include "tst_row_every_second.moc"

// Table reading on both engines: readings come back with their exact times and values, one
// offered again is stored once, the summary per minute and hour holds the figures of the readings
// themselves, and through the logger they survive a store that refuses or hangs, in order, while
// table data gets only its own rows.
#include "DelayingProxy.h"
#include "MeasurementLogger.h"
#include "ServerAddress.h"
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <bit>
#include <random>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quorvane;
using test::expectedSummary;
using test::shown;

namespace {

constexpr qint64 kBase = 1767225600000; // 2026-01-01 00:00:00 UTC
constexpr int kWaitMs = 60000;
constexpr qint64 kMinuteMs = 60000;
constexpr qint64 kHourMs = 3600000;

// A reading as the checks compare it: the value's bits, so that no rounding passes for equal.
QString shown(const Reading &reading)
{
    return u"%1@%2=%3(%4)"_s.arg(reading.point)
        .arg(reading.atMs)
        .arg(reading.value, 0, 'g', 17)
        .arg(std::bit_cast<quint64>(reading.value), 16, 16, QChar(u'0'));
}

QStringList shown(const QList<Reading> &readings)
{
    QStringList texts;
    for (const Reading &reading : readings)
        texts << shown(reading);
    return texts;
}

QList<StationReading> atStation(const QString &station, const QList<Reading> &readings)
{
    QList<StationReading> result;
    for (const Reading &reading : readings)
        result.append(StationReading{station, reading});
    return result;
}

// The n-th reading of a point in the logger's tests: one a millisecond apart, the value n/10.
QList<Reading> numbered(const QString &point, int first, int count)
{
    QList<Reading> readings;
    for (int n = first; n < first + count; ++n)
        readings.append(Reading{point, kBase + n, n / 10.0});
    return readings;
}

} // namespace

class StoreReadings : public test::EngineSuite
{
    Q_OBJECT

public:
    StoreReadings()
        : EngineSuite(u"readings"_s)
    {}

protected:
    void prepare() override { openStore(); }

private:
    QList<Reading> stored(const QString &station, const QString &point)
    {
        const auto readings = m_store->readingsOf(station, point, std::numeric_limits<qint64>::min() / 2,
                                                  std::numeric_limits<qint64>::max() / 2, kMostReadingsRead);
        if (!readings)
            qWarning() << "readingsOf:" << readings.error();
        return readings.valueOr({});
    }

    // A store that has taken readings before (of another station): table reading is there.
    bool haveTakenReadings()
    {
        const auto appended = m_store->appendReadings({StationReading{u"earlier"_s, Reading{u"x"_s, 1, 0}}});
        return QTest::qVerify(appended.ok(), "appendReadings", qPrintable(appended.error()), __FILE__,
                              __LINE__);
    }

    // Makes the engine refuse every insert into table reading.
    bool refuseReadings()
    {
        if (m_fixture.engine() == StoreEngine::Sqlite) {
            return m_fixture.execRaw(u"CREATE TRIGGER refuse_reading BEFORE INSERT ON reading "
                                     "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"_s);
        }
        return m_fixture.execRaw(
                   u"CREATE OR REPLACE FUNCTION refuse_reading() RETURNS trigger LANGUAGE plpgsql "
                   "AS $$ BEGIN RAISE EXCEPTION 'refused by the test'; END $$"_s) &&
               m_fixture.execRaw(u"CREATE TRIGGER refuse_reading BEFORE INSERT ON reading FOR EACH ROW "
                                 "EXECUTE FUNCTION refuse_reading()"_s);
    }

    bool allowReadings()
    {
        return m_fixture.execRaw(m_fixture.engine() == StoreEngine::Sqlite
                                     ? u"DROP TRIGGER refuse_reading"_s
                                     : u"DROP TRIGGER refuse_reading ON reading"_s);
    }

private slots:
    void shouldGiveReadingsBackWithTheirExactTimesAndValues_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<double>>("values");
        QTest::newRow("decimal fractions")
            << u"M01.energy"_s << QList<qint64>{kBase + 1, kBase + 999, kBase + 1000}
            << QList<double>{0.1, 1234567.891, 1.0 / 3};
        QTest::newRow("extremes") << u"T1.temperature"_s << QList<qint64>{kBase, kBase + 7, kBase + 86400000}
                                  << QList<double>{1e300, -1e-300, -273.15};
        QTest::newRow("before 1970 and far on")
            << u"M02.power"_s << QList<qint64>{-86400001, 1, 32503680000123} << QList<double>{-0.5, 0, 42};
        QTest::newRow("a name that needs quoting")
            << u"M\"03\\能量.energy, {x}"_s << QList<qint64>{kBase + 5} << QList<double>{7.25};
    }

    void shouldGiveReadingsBackWithTheirExactTimesAndValues()
    {
        QFETCH(QString, point);
        QFETCH(QList<qint64>, times);
        QFETCH(QList<double>, values);
        QList<Reading> readings;
        for (qsizetype i = 0; i < times.size(); ++i)
            readings.append(Reading{point, times.at(i), values.at(i)});
        // Another point and another station beside them, which the reads must leave out.
        QList<StationReading> batch = atStation(u"north"_s, readings);
        batch.append(StationReading{u"north"_s, Reading{point + u"x"_s, kBase + 3, 1}});
        batch.append(StationReading{u"south"_s, Reading{point, kBase + 3, 2}});
        const auto appended = m_store->appendReadings(batch);
        QVERIFY_OK(appended);
        QCOMPARE(*appended, batch.size());

        QCOMPARE(shown(stored(u"north"_s, point)), shown(readings));
        // A fresh reading connection sees the same.
        auto reader = MeasurementStore::create(m_fixture.database(), StoreAccess::Reading);
        QVERIFY_OK(reader);
        const auto read = (*reader)->readingsOf(u"north"_s, point, times.first(), times.last() + 1, 100);
        QVERIFY_OK(read);
        QCOMPARE(shown(*read), shown(readings));
        // The limit holds, and the range leaves out its end.
        const auto first = (*reader)->readingsOf(u"north"_s, point, times.first(), times.last() + 1, 1);
        QVERIFY_OK(first);
        QCOMPARE(shown(*first), shown(readings.mid(0, 1)));
        const auto before = (*reader)->readingsOf(u"north"_s, point, times.first(), times.last(), 100);
        QVERIFY_OK(before);
        QCOMPARE(shown(*before), shown(readings.mid(0, readings.size() - 1)));
    }

    void shouldStoreAReadingOfferedTwiceOnce()
    {
        const QList<StationReading> batch = atStation(u"s"_s, numbered(u"p"_s, 1, 50));
        QCOMPARE(*m_store->appendReadings(batch), 50);
        // Offered again after a lost commit reply, with a new one, and one twice in one batch.
        QList<StationReading> again = batch;
        again.append(StationReading{u"s"_s, Reading{u"p"_s, kBase + 51, 5.1}});
        again.append(StationReading{u"s"_s, Reading{u"p"_s, kBase + 51, 5.1}});
        const auto appended = m_store->appendReadings(again);
        QVERIFY_OK(appended);
        QCOMPARE(*appended, 1);
        QCOMPARE(shown(stored(u"s"_s, u"p"_s)), shown(numbered(u"p"_s, 1, 51)));
        const auto minutes =
            m_store->readingSummary(u"s"_s, u"p"_s, kBase, kBase + kHourMs, ReadingStep::Minute, 10);
        QVERIFY_OK(minutes);
        QCOMPARE(shown(*minutes), shown(expectedSummary(numbered(u"p"_s, 1, 51), kMinuteMs)));
    }

    void shouldKeepTheSummaryOfEachMinuteAndHour_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::newRow("2026") << kBase + 17;
        QTest::newRow("across 1970") << qint64(-95 * kMinuteMs + 3);
    }

    void shouldKeepTheSummaryOfEachMinuteAndHour()
    {
        QFETCH(qint64, start);
        QRandomGenerator random(23);
        QList<Reading> meter;
        QList<Reading> module;
        qint64 at = start;
        // Three hours of irregular readings, some steps empty.
        while (at < start + 3 * kHourMs) {
            meter.append(Reading{u"M01.energy"_s, at, random.bounded(100000) / 100.0});
            if (random.bounded(3) == 0)
                module.append(Reading{u"T1.temperature"_s, at + 1, random.bounded(-400, 900) / 10.0});
            at += 1 + random.bounded(40000) + (random.bounded(20) == 0 ? 10 * kMinuteMs : 0);
        }
        // Appended in batches out of order, each batch shuffled, some readings offered twice.
        QList<StationReading> all = atStation(u"s"_s, meter + module);
        std::shuffle(all.begin(), all.end(), std::mt19937(7));
        for (qsizetype i = 0; i < all.size(); i += 97) {
            QList<StationReading> batch = all.mid(i, 97);
            if (i > 0)
                batch += all.mid(i - 10, 5);
            QVERIFY_OK(m_store->appendReadings(batch));
        }

        for (const QList<Reading> &readings : {meter, module}) {
            const QString point = readings.first().point;
            for (const auto &[step, stepMs] :
                 {std::pair{ReadingStep::Minute, kMinuteMs}, std::pair{ReadingStep::Hour, kHourMs}}) {
                const auto runs = m_store->readingSummary(u"s"_s, point, start - kHourMs, start + 5 * kHourMs,
                                                          step, kMostReadingsRead);
                QVERIFY_OK(runs);
                QCOMPARE(shown(*runs), shown(expectedSummary(readings, stepMs)));
            }
        }
        // The bounds select whole steps by their start, and the limit holds.
        const QList<ReadingRun> minutes = expectedSummary(meter, kMinuteMs);
        const auto some = m_store->readingSummary(u"s"_s, u"M01.energy"_s, minutes.at(2).startMs,
                                                  minutes.at(5).startMs, ReadingStep::Minute, 2);
        QVERIFY_OK(some);
        QCOMPARE(shown(*some), shown(minutes.mid(2, 2)));
    }

    void shouldFindNoReadingsInAStoreWithoutTheirTable()
    {
        QVERIFY(haveTakenReadings());
        m_store.reset();
        QVERIFY(m_fixture.execRaw(u"DROP TABLE reading"_s));
        QVERIFY(m_fixture.execRaw(u"DROP TABLE reading_minute"_s));
        auto reader = MeasurementStore::create(m_fixture.database(), StoreAccess::Reading);
        QVERIFY_OK(reader);
        const auto readings = (*reader)->readingsOf(u"s"_s, u"p"_s, 0, kBase, 10);
        QVERIFY_OK(readings);
        QVERIFY(readings->isEmpty());
        const auto runs = (*reader)->readingSummary(u"s"_s, u"p"_s, 0, kBase, ReadingStep::Minute, 10);
        QVERIFY_OK(runs);
        QVERIFY(runs->isEmpty());
        QVERIFY_OK(
            (*reader)->countRows({QDate(2026, 1, 1), QDate(2026, 1, 2), QTime(0, 0), QTime(23, 59, 59)}));
        // Reading made nothing; logging makes the table again.
        QSqlQuery query(m_fixture.raw());
        QVERIFY(!query.exec(u"SELECT count(*) FROM reading"_s));
        query.finish();
        m_fixture.dropRaw();
        QVERIFY(openStore());
        QVERIFY_OK(m_store->appendReadings(atStation(u"s"_s, numbered(u"p"_s, 1, 3))));
        QCOMPARE(shown(stored(u"s"_s, u"p"_s)), shown(numbered(u"p"_s, 1, 3)));
    }

    void shouldLogReadingsBesideTheRowsWithoutTouchingThem()
    {
        m_store.reset();
        MeasurementLogger logger(m_fixture.makeStore(), m_fixture.spoolPath());
        logger.setStation(u"plant"_s);
        QSignalSpy rows(&logger, &MeasurementLogger::rowWritten);
        QList<Reading> offered;
        for (int chunk = 0; chunk < 20; ++chunk) {
            const QList<Reading> readings = numbered(u"M01.energy"_s, chunk * 300, 300);
            logger.logReadings(readings);
            offered += readings;
            if (chunk == 10)
                logger.log(QDateTime(QDate(2026, 1, 1), QTime(8, 0, 1)), u"1.00"_s, u"2.00"_s, u"20.5"_s);
        }
        QTRY_COMPARE_WITH_TIMEOUT(logger.readingsPending(), 0, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rows.size(), 1, kWaitMs);
        QCOMPARE(logger.readingsSpooled(), offered.size());
        QCOMPARE(logger.readingsDropped(), 0);
        QVERIFY(openStore());
        QCOMPARE(shown(stored(u"plant"_s, u"M01.energy"_s)), shown(offered));
        QCOMPARE(m_fixture.rawRows(), QStringList{u"2026-01-01|08:00:01|1.00|2.00| 20.5"_s});
    }

    void shouldSpoolWhileTheStoreRefusesAndDrainInOrder()
    {
        QVERIFY(haveTakenReadings());
        QVERIFY(refuseReadings());
        m_store.reset();
        auto logger = std::make_unique<MeasurementLogger>(m_fixture.makeStore(), m_fixture.spoolPath());
        logger->setStation(u"s"_s);
        QSignalSpy failed(logger.get(), &MeasurementLogger::readingsFailed);
        QSignalSpy recovered(logger.get(), &MeasurementLogger::readingsRecovered);
        logger->logReadings(numbered(u"p"_s, 1, 1000));
        QVERIFY(failed.wait(kWaitMs));
        QVERIFY2(failed.first().at(1).toString().contains(u"refused by the test"_s),
                 qPrintable(failed.first().at(1).toString()));
        logger->logReadings(numbered(u"p"_s, 1001, 1000));
        QTRY_COMPARE_WITH_TIMEOUT(logger->readingsSpooled(), 2000, kWaitMs);
        QCOMPARE(logger->readingsPending(), 2000);
        // A restart while the store refuses: the next run takes the spool on.
        logger.reset();
        logger = std::make_unique<MeasurementLogger>(m_fixture.makeStore(), m_fixture.spoolPath());
        QSignalSpy written(logger.get(), &MeasurementLogger::readingsWritten);
        QCOMPARE(logger->readingsPending(), 2000);
        QVERIFY(allowReadings());
        QTRY_COMPARE_WITH_TIMEOUT(logger->readingsPending(), 0, kWaitMs);
        QCOMPARE(failed.size(), 1);
        QVERIFY(openStore());
        QCOMPARE(shown(stored(u"s"_s, u"p"_s)), shown(numbered(u"p"_s, 1, 2000)));
        // Each reading reached the table once: no batch offered one the table held already. The
        // writer's signals come queued from its thread, after the count it keeps has moved.
        const auto offered = [&written] {
            qsizetype sum = 0;
            for (const QList<QVariant> &batch : written)
                sum += batch.at(0).toLongLong();
            return sum;
        };
        QTRY_COMPARE_WITH_TIMEOUT(offered(), qsizetype(2000), kWaitMs);
        for (const QList<QVariant> &batch : written)
            QCOMPARE(batch.at(0).toLongLong(), batch.at(1).toLongLong());
    }

    void shouldSpoolWhileTheFileIsReadOnly()
    {
        if (m_fixture.engine() != StoreEngine::Sqlite)
            QSKIP("a file of SQLite's");
        m_store.reset();
        const QString file = m_fixture.database();
        auto setReadOnly = [&](bool readOnly) {
            if (geteuid() == 0)
                return test::setFolderReadOnly(file, readOnly);
            return QFile::setPermissions(file,
                                         readOnly ? QFile::ReadOwner : QFile::ReadOwner | QFile::WriteOwner);
        };
        if (!setReadOnly(true))
            QSKIP("chattr +i is not available on this filesystem");
        auto restore = qScopeGuard([&] { setReadOnly(false); });
        MeasurementLogger logger(m_fixture.makeStore(), m_fixture.spoolPath());
        logger.setStation(u"s"_s);
        QSignalSpy failed(&logger, &MeasurementLogger::readingsFailed);
        QSignalSpy recovered(&logger, &MeasurementLogger::readingsRecovered);
        logger.logReadings(numbered(u"p"_s, 1, 700));
        QVERIFY(failed.wait(kWaitMs));
        logger.logReadings(numbered(u"p"_s, 701, 300));
        QTRY_COMPARE_WITH_TIMEOUT(logger.readingsSpooled(), 1000, kWaitMs);
        QCOMPARE(logger.readingsPending(), 1000);
        QVERIFY(setReadOnly(false));
        QTRY_COMPARE_WITH_TIMEOUT(recovered.size(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(logger.readingsPending(), 0, kWaitMs);
        QVERIFY(openStore());
        QCOMPARE(shown(stored(u"s"_s, u"p"_s)), shown(numbered(u"p"_s, 1, 1000)));
    }

    void shouldSpoolWhileTheServerHangs()
    {
        if (m_fixture.engine() != StoreEngine::Postgres)
            QSKIP("a server's");
        m_store.reset();
        test::DelayingProxy proxy(ServerAddress::parse(m_fixture.database())->port);
        QVERIFY(proxy.ok());
        QString through = m_fixture.database();
        through.replace(u":%1/"_s.arg(ServerAddress::parse(through)->port), u":%1/"_s.arg(proxy.port()));
        MeasurementLogger logger(std::move(MeasurementStore::create(through).value()), m_fixture.spoolPath());
        logger.setStation(u"s"_s);
        logger.logReadings(numbered(u"p"_s, 1, 500));
        QTRY_COMPARE_WITH_TIMEOUT(logger.readingsPending(), 0, kWaitMs);
        proxy.hold();
        // Readings go on reaching the spool while the writer waits for the server.
        for (int chunk = 0; chunk < 10; ++chunk)
            logger.logReadings(numbered(u"p"_s, 501 + chunk * 100, 100));
        QTRY_COMPARE_WITH_TIMEOUT(logger.readingsSpooled(), 1500, kWaitMs);
        QVERIFY(logger.readingsPending() > 0);
        proxy.resume();
        QTRY_COMPARE_WITH_TIMEOUT(logger.readingsPending(), 0, kWaitMs);
        QVERIFY(openStore());
        QCOMPARE(shown(stored(u"s"_s, u"p"_s)), shown(numbered(u"p"_s, 1, 1500)));
    }

    void shouldStoreFromMemoryWhileTheSpoolRefusesGivingUpTheOldestBeyondItsBound()
    {
        m_store.reset();
        const QString folder = m_fixture.folder() + u"/spool"_s;
        QVERIFY(QDir().mkpath(folder));
        if (!test::setFolderReadOnly(folder, true))
            QSKIP("chattr +i is not available on this filesystem");
        auto restore = qScopeGuard([&] { test::setFolderReadOnly(folder, false); });
        MeasurementLogger logger(m_fixture.makeStore(), folder + u"/store.spool"_s);
        logger.setStation(u"s"_s);
        logger.setReadingCapacity(10);
        QSignalSpy spoolFailed(&logger, &MeasurementLogger::readingSpoolFailed);
        QSignalSpy givenUp(&logger, &MeasurementLogger::readingsGivenUp);
        logger.logReadings(numbered(u"p"_s, 1, 25));
        QCOMPARE(logger.readingsDropped(), 15);
        QCOMPARE(givenUp.size(), 1);
        QCOMPARE(givenUp.first().at(0).toLongLong(), 15);
        QVERIFY(spoolFailed.wait(kWaitMs));
        // The store takes what memory holds, oldest first, while the spool refuses it.
        QTRY_COMPARE_WITH_TIMEOUT(logger.readingsPending(), 0, kWaitMs);
        QVERIFY(openStore());
        QCOMPARE(shown(stored(u"s"_s, u"p"_s)), shown(numbered(u"p"_s, 16, 10)));
        QCOMPARE(logger.readingsSpooled(), 0);
        // And once the spool takes readings again, they go through it.
        QVERIFY(test::setFolderReadOnly(folder, false));
        logger.logReadings(numbered(u"p"_s, 26, 5));
        QTRY_COMPARE_WITH_TIMEOUT(logger.readingsSpooled(), 5, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(logger.readingsPending(), 0, kWaitMs);
        QCOMPARE(shown(stored(u"s"_s, u"p"_s)), shown(numbered(u"p"_s, 16, 15)));
        QCOMPARE(logger.readingsDropped(), 15);
    }
};

QTEST_GUILESS_MAIN(StoreReadings)
#include "tst_store_readings.moc"

// The readings' summary catches up with what other writers did to table reading behind the
// store's back, on both engines through their own command-line clients (sqlite3, psql): readings
// inserted, changed, moved and removed get their minutes and hours computed again, and readings
// there before the summary could count them (a table made by another program, a store of an older
// version) get the summary built whole, while the store's own readings leave no work behind.
#include "StoreTestSupport.h"
#include "SummaryCatchUp.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorvane;
using test::expectedSummary;
using test::shown;

namespace {

constexpr qint64 kBase = 1767225600000; // 2026-01-01 00:00:00 UTC
constexpr qint64 kMinute = 60000;
constexpr qint64 kHour = 3600000;
constexpr int kWaitMs = 120000;

// Three hours of a meter's energy, a reading every 10 s, and a module's temperature every minute.
QList<StationReading> storedByTheStation()
{
    QList<StationReading> readings;
    for (qint64 at = kBase; at < kBase + 3 * kHour; at += 10000)
        readings.append({u"plant"_s, Reading{u"M01.energy"_s, at, 1000 + double(at - kBase) / 36000.0}});
    for (qint64 at = kBase + 5; at < kBase + 3 * kHour; at += kMinute)
        readings.append({u"plant"_s, Reading{u"T1.temperature"_s, at, 20 + double((at / kMinute) % 7)}});
    return readings;
}

} // namespace

class ReadingCatchUp : public test::EngineSuite
{
    Q_OBJECT

public:
    ReadingCatchUp()
        : EngineSuite(u"rcatchup"_s)
    {}

protected:
    void prepare() override { openStore(); }

private:
    // Runs statements through the engine's own client, as a user would behind the station's back;
    // "@ms" stands for a time in Unix milliseconds as the engine's column takes it.
    bool outside(const QStringList &statements)
    {
        static const QRegularExpression time(u"@(-?\\d+)"_s);
        const QString timestamp = m_fixture.engine() == StoreEngine::Sqlite
                                      ? u"\\1"_s
                                      : u"(timestamptz 'epoch' + \\1 * interval '1 millisecond')"_s;
        const QString script =
            QStringList(statements).replaceInStrings(time, timestamp).join(u";\n"_s) + u";"_s;
        QProcess client;
        client.setProcessChannelMode(QProcess::MergedChannels);
        if (m_fixture.engine() == StoreEngine::Sqlite)
            client.start(u"sqlite3"_s, {u"-bail"_s, m_fixture.database()});
        else
            client.start(u"psql"_s, {u"-q"_s, u"-v"_s, u"ON_ERROR_STOP=1"_s, m_fixture.database()});
        if (!client.waitForStarted(30000))
            return QTest::qVerify(false, "client", "the engine's client did not start", __FILE__, __LINE__);
        client.write(script.toUtf8());
        client.closeWriteChannel();
        const bool ended = client.waitForFinished(60000);
        const QByteArray said = client.readAll();
        return QTest::qVerify(ended && client.exitCode() == 0 && !said.contains("rror"), "client",
                              qPrintable(QString::fromUtf8(said) + script), __FILE__, __LINE__);
    }

    // The station's own catch-up at its start, on a connection of its own; true when it left
    // both summaries current.
    bool caughtUp()
    {
        SummaryCatchUp catchUp(
            [this] { return MadeStore(std::unique_ptr<MeasurementStore>(m_fixture.makeStore())); });
        catchUp.start();
        if (!QTest::qWaitFor([&] { return catchUp.finished(); }, kWaitMs))
            return QTest::qVerify(false, "finished", "the catch-up did not end", __FILE__, __LINE__);
        return QTest::qVerify(catchUp.succeeded(), "succeeded", "the catch-up failed", __FILE__, __LINE__);
    }

    QList<Reading> readings(const QString &point)
    {
        const auto read =
            m_store->readingsOf(u"plant"_s, point, kBase - 10 * kHour, kBase + 10 * kHour, kMostReadingsRead);
        return read.valueOr({});
    }

    // The summary the store gives at a level, and the one its readings give, as texts.
    std::pair<QStringList, QStringList> summaryOf(const QString &point, ReadingStep step)
    {
        const qint64 stepMs = step == ReadingStep::Minute ? kMinute : kHour;
        const auto runs = m_store->readingSummary(u"plant"_s, point, kBase - 10 * kHour, kBase + 10 * kHour,
                                                  step, kMostReadingsRead);
        return {runs ? shown(*runs) : QStringList{runs.error()},
                shown(expectedSummary(readings(point), stepMs))};
    }

    bool summaryMatchesItsReadings(const QStringList &points)
    {
        for (const QString &point : points) {
            for (const ReadingStep step : {ReadingStep::Minute, ReadingStep::Hour}) {
                const auto [kept, given] = summaryOf(point, step);
                if (!QTest::qCompare(kept, given, qPrintable(point), "its readings' summary", __FILE__,
                                     __LINE__))
                    return false;
            }
        }
        return true;
    }

    bool anySummaryDiffers(const QStringList &points)
    {
        for (const QString &point : points) {
            for (const ReadingStep step : {ReadingStep::Minute, ReadingStep::Hour}) {
                const auto [kept, given] = summaryOf(point, step);
                if (kept != given)
                    return true;
            }
        }
        return false;
    }

    qint64 marks()
    {
        QSqlQuery query(m_fixture.raw());
        if (!query.exec(u"SELECT count(*) FROM reading_hour_dirty"_s) || !query.next())
            return -1;
        return query.value(0).toLongLong();
    }

private slots:
    void shouldComputeAgainWhatAnotherWriterChanged_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QStringList>("points");
        QTest::newRow("readings inserted, of a new point and into stored hours")
            << QStringList{u"INSERT INTO reading VALUES ('plant', 'M02.power', @%1, 4.5), ('plant', "
                           "'M02.power', @%2, -1.25), ('plant', 'M01.energy', @%3, 5000)"_s.arg(kBase + 17)
                               .arg(kBase + kHour + 3)
                               .arg(kBase + 2 * kHour + 5)}
            << QStringList{u"M01.energy"_s, u"M02.power"_s};
        QTest::newRow("a value changed")
            << QStringList{u"UPDATE reading SET value = 99999 WHERE point = 'M01.energy' AND at = @%1"_s.arg(
                   kBase + kHour + 10 * kMinute)}
            << QStringList{u"M01.energy"_s};
        QTest::newRow("a reading moved to another hour")
            << QStringList{u"UPDATE reading SET at = @%1 WHERE point = 'T1.temperature' AND at = @%2"_s
                               .arg(kBase + 5 * kHour)
                               .arg(kBase + 5)}
            << QStringList{u"T1.temperature"_s};
        QTest::newRow("an hour's readings removed")
            << QStringList{u"DELETE FROM reading WHERE point = 'M01.energy' AND at >= @%1 AND at < @%2"_s
                               .arg(kBase + kHour)
                               .arg(kBase + 2 * kHour)}
            << QStringList{u"M01.energy"_s};
    }

    void shouldComputeAgainWhatAnotherWriterChanged()
    {
        QFETCH(QStringList, statements);
        QFETCH(QStringList, points);
        QVERIFY_OK(m_store->appendReadings(storedByTheStation()));
        QVERIFY(caughtUp());
        QVERIFY(outside(statements));
        QVERIFY2(anySummaryDiffers(points), "the change did not touch the summary");

        QVERIFY(caughtUp());
        QVERIFY(summaryMatchesItsReadings(points + QStringList{u"T1.temperature"_s, u"M01.energy"_s}));
        QCOMPARE(marks(), 0);
    }

    void shouldBuildTheSummaryOfReadingsItCannotHaveCounted_data()
    {
        QTest::addColumn<bool>("olderVersion");
        QTest::newRow("table reading made by another program") << false;
        QTest::newRow("a store of a version without the marks") << true;
    }

    void shouldBuildTheSummaryOfReadingsItCannotHaveCounted()
    {
        QFETCH(bool, olderVersion);
        const QString time = m_fixture.engine() == StoreEngine::Sqlite ? u"INTEGER"_s : u"timestamptz"_s;
        if (olderVersion) {
            // The summary as such a version kept it, then readings it never saw, and a step whose
            // readings another program removed meanwhile.
            QVERIFY_OK(m_store->appendReadings(storedByTheStation()));
            const QStringList drop =
                m_fixture.engine() == StoreEngine::Sqlite
                    ? QStringList{u"DROP TRIGGER IF EXISTS reading_summary_inserted"_s,
                                  u"DROP TRIGGER IF EXISTS reading_summary_updated"_s,
                                  u"DROP TRIGGER IF EXISTS reading_summary_deleted"_s}
                    : QStringList{u"DROP FUNCTION IF EXISTS reading_summary_mark() CASCADE"_s};
            QVERIFY(outside(drop + QStringList{u"DROP TABLE IF EXISTS reading_hour_dirty"_s,
                                               u"DROP TABLE IF EXISTS reading_summary_state"_s}));
        } else {
            QVERIFY(outside(
                {u"CREATE TABLE reading (station TEXT NOT NULL, point TEXT NOT NULL, at %1 NOT NULL, "
                 "value %2 NOT NULL, PRIMARY KEY (station, point, at))"_s.arg(
                     time, m_fixture.engine() == StoreEngine::Sqlite ? u"REAL"_s : u"double precision"_s)}));
        }
        QStringList statements;
        for (int i = 0; i < 400; ++i) {
            statements << u"INSERT INTO reading VALUES ('plant', 'M%1.energy', @%2, %3)"_s.arg(i % 4)
                              .arg(kBase - kHour + qint64(i) * 37000)
                              .arg(i * 0.25);
        }
        QVERIFY(outside(statements));
        if (olderVersion)
            QVERIFY(outside(
                {u"DELETE FROM reading WHERE point = 'T1.temperature' AND at < @%1"_s.arg(kBase + kHour)}));

        QVERIFY(caughtUp());
        QVERIFY(summaryMatchesItsReadings({u"M0.energy"_s, u"M1.energy"_s, u"M2.energy"_s, u"M3.energy"_s,
                                           u"M01.energy"_s, u"T1.temperature"_s}));
        // Built once: the next start finds nothing to do, and the station's readings go on folding.
        QVERIFY_OK(m_store->appendReadings({{u"plant"_s, Reading{u"M0.energy"_s, kBase + 7, 1e6}}}));
        QCOMPARE(marks(), 0);
        QVERIFY(summaryMatchesItsReadings({u"M0.energy"_s}));
    }

    void shouldLeaveNoMarkOfItsOwnReadings()
    {
        QVERIFY_OK(m_store->appendReadings(storedByTheStation()));
        QCOMPARE(marks(), 0);
        QVERIFY(outside({u"INSERT INTO reading VALUES ('plant', 'M01.energy', @%1, 1)"_s.arg(kBase + 3)}));
        QCOMPARE(marks(), 1);
        QVERIFY_OK(m_store->appendReadings({{u"plant"_s, Reading{u"M01.energy"_s, kBase + 4 * kHour, 2}}}));
        QCOMPARE(marks(), 1);
    }
};

QTEST_GUILESS_MAIN(ReadingCatchUp)
#include "tst_reading_catchup.moc"

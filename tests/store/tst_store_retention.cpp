// The raw rows' retention on a store of a year of rows and readings, while a logger writes a row
// every second: the old raw rows go, no second is missed, the summaries of the old times stay as
// they were (also after the catch-ups ran again), SQLite's file shrinks, and a chart of a range
// before the first raw row is drawn from the summary.
#include "ChartQuery.h"
#include "MeasurementLogger.h"
#include "ReadingTables.h"
#include "StoreRetention.h"
#include "StoreTestSupport.h"
#include "StoredRows.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

// A row (and a reading) every five minutes over a year, ending a day before the test runs.
constexpr qint64 kEveryMinutes = 5;
constexpr qint64 kYearRows = 365 * 24 * 60 / kEveryMinutes;
constexpr int kKeepDays = 30;
const QString kStation = u"retention"_s;
const QString kPoint = u"T1.temperature"_s;

QString describe(const MinuteRun &run)
{
    const SeriesMinute &s = run.values;
    return u"%1 %2 %3 %4 %5 %6@%7 %8@%9"_s.arg(run.minute.toString(u"HH:mm"_s))
        .arg(run.rows)
        .arg(s.numbers)
        .arg(s.first)
        .arg(s.last)
        .arg(s.low)
        .arg(s.lowAt)
        .arg(s.high)
        .arg(s.highAt);
}

} // namespace

class StoreRetentionSuite : public test::EngineSuite
{
    Q_OBJECT

public:
    StoreRetentionSuite()
        : EngineSuite(u"retention"_s)
    {}

private:
    bool sqlite() const { return m_fixture.engine() == StoreEngine::Sqlite; }

    // The year's rows and readings, put in by one statement each before the store first opens it,
    // so that the store builds both summaries from them as for a store of an older version.
    bool fillYear(const QDateTime &firstMinute)
    {
        const SqlDialect &dialect = SqlDialect::of(m_fixture.engine());
        const QString start = firstMinute.toString(u"yyyy-MM-dd HH:mm:ss"_s);
        const qint64 startMs = firstMinute.toMSecsSinceEpoch();
        // As in a file this version made: its free pages can be given back.
        if (sqlite() && !m_fixture.execRaw(u"PRAGMA auto_vacuum=INCREMENTAL"_s))
            return false;
        if (!m_fixture.execRaw(dialect.createTable) ||
            !m_fixture.execRaw(readingStatements(m_fixture.engine()).create.first().second))
            return false;
        if (sqlite()) {
            const QString minutes =
                u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "_s.arg(
                    kYearRows - 1);
            return m_fixture.execRaw(
                       minutes +
                       u"INSERT INTO data SELECT substr(t, 1, 10), substr(t, 12, 8), printf('%.2f', "
                       "i * 0.01), printf('%.2f', 1000 + (i % 97) * 0.5), printf(' %.1f', 20 + (i % "
                       "50) * 0.1) FROM (SELECT i, datetime('%1', '+' || (i * %2) || ' minutes') AS t FROM n)"_s
                           .arg(start)
                           .arg(kEveryMinutes)) &&
                   m_fixture.execRaw(minutes + u"INSERT INTO reading SELECT '%1', '%2', %3 + i * %4, "
                                               "(i % 613) * 0.25 FROM n"_s.arg(kStation, kPoint)
                                                   .arg(startMs)
                                                   .arg(kEveryMinutes * 60000));
        }
        return m_fixture.execRaw(
                   u"INSERT INTO data SELECT CAST(t AS DATE), CAST(t AS TIME(0)), to_char(i * 0.01, "
                   "'FM9999990.00'), to_char(1000 + (i % 97) * 0.5, 'FM9999990.00'), ' ' || to_char(20 + "
                   "(i % 50) * 0.1, 'FM990.0') FROM (SELECT i, TIMESTAMP '%1' + i * INTERVAL '%3 minutes' AS "
                   "t "
                   "FROM generate_series(0, %2) AS i) AS g"_s.arg(start)
                       .arg(kYearRows - 1)
                       .arg(kEveryMinutes)) &&
               m_fixture.execRaw(u"INSERT INTO reading SELECT '%1', '%2', timestamptz 'epoch' + (CAST(%3 AS "
                                 u"bigint) + CAST(i AS bigint) * "
                                 "%5) * interval '1 millisecond', (i % 613) * 0.25 FROM generate_series(0, "
                                 "%4) AS i"_s.arg(kStation, kPoint)
                                     .arg(startMs)
                                     .arg(kYearRows - 1)
                                     .arg(kEveryMinutes * 60000));
    }

    // Both summaries of the times before the bound as the store reads them: table data's hours of
    // every series, and its minutes of the first day, of a day between and of the last day before
    // the bound; the readings' hours, and their minutes of the same days.
    QStringList summaryBefore(ReadingStore &store, const QDateTime &first, const QDateTime &bound)
    {
        QStringList seen;
        const QDate lastDay = bound.date().addDays(-1);
        const QDate middle = first.date().addDays(first.date().daysTo(lastDay) / 2);
        for (int series = 0; series < kSummarySeriesCount; ++series) {
            const auto hours = store.summaryOfRange(first.date(), QTime(0, 0), lastDay, QTime(23, 0),
                                                    SummarySeries(series), SummaryLevel::Hour);
            if (!hours)
                return {u"hours: "_s + hours.error()};
            for (const DayRun &hour : *hours)
                seen << hour.day.toString(Qt::ISODate) + u' ' + describe(hour.run);
            for (const QDate &day : {first.date(), middle, lastDay}) {
                const auto minutes = store.summaryOfDay(day, QTime(0, 0), QTime(23, 59),
                                                        SummarySeries(series), SummaryLevel::Minute);
                if (!minutes)
                    return {u"minutes: "_s + minutes.error()};
                for (const MinuteRun &minute : *minutes)
                    seen << day.toString(Qt::ISODate) + u' ' + describe(minute);
            }
        }
        const qint64 fromMs = first.toMSecsSinceEpoch(),
                     toMs = QDateTime(lastDay, QTime(0, 0)).toMSecsSinceEpoch();
        const auto hours =
            store.readingSummary(kStation, kPoint, fromMs, toMs, ReadingStep::Hour, kMostReadingsRead);
        if (!hours)
            return {u"reading hours: "_s + hours.error()};
        seen << test::shown(*hours);
        const auto minutes =
            store.readingSummary(kStation, kPoint, QDateTime(middle, QTime(0, 0)).toMSecsSinceEpoch(),
                                 QDateTime(middle.addDays(1), QTime(0, 0)).toMSecsSinceEpoch(),
                                 ReadingStep::Minute, kMostReadingsRead);
        if (!minutes)
            return {u"reading minutes: "_s + minutes.error()};
        seen << test::shown(*minutes);
        return seen;
    }

    qint64 count(const QString &text)
    {
        QSqlQuery query(m_fixture.raw());
        if (!query.exec(text) || !query.next()) {
            qWarning("%s: %s", qPrintable(text), qPrintable(query.lastError().text()));
            return -1;
        }
        return query.value(0).toLongLong();
    }

    qint64 fileSize()
    {
        // The log copied back first, so the file holds every page it has.
        m_fixture.execRaw(u"PRAGMA wal_checkpoint(TRUNCATE)"_s);
        return QFileInfo(m_fixture.database()).size();
    }

private slots:
    void shouldRemoveOldRawRowsWhileLoggingAndKeepTheirSummary()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime lastMinute(now.date().addDays(-1), QTime(now.time().hour(), now.time().minute()));
        const QDateTime first = lastMinute.addSecs(-60 * kEveryMinutes * (kYearRows - 1));
        QVERIFY(fillYear(first));
        QVERIFY(openStore());
        QVERIFY_CAUGHT_UP(m_store->catchUpSummary([](qint64, qint64) { return true; }));
        QVERIFY_CAUGHT_UP(m_store->catchUpReadingSummary([](qint64, qint64) { return true; }));
        const QDateTime bound = StoreRetention::boundAt(now, kKeepDays);
        const QString boundDate = bound.toString(u"yyyy-MM-dd"_s), boundTime = bound.toString(u"HH:mm:ss"_s);
        const QString older =
            sqlite() ? u"(\"日期\", \"时间\") < ('%1', '%2')"_s.arg(boundDate, boundTime)
                     : u"(\"日期\", \"时间\") < (DATE '%1', TIME '%2')"_s.arg(boundDate, boundTime);
        const QString kept = u"SELECT count(*) FROM data WHERE NOT ("_s + older + u")"_s;
        const qint64 keptRows = count(kept);
        QVERIFY(keptRows > 0);
        QVERIFY(count(u"SELECT count(*) FROM data WHERE "_s + older) > 300 * 24 * 60 / kEveryMinutes);
        const QStringList summary = summaryBefore(*m_store, first, bound);
        QVERIFY(summary.size() > 3 * 8000);
        const qint64 sizeBefore = sqlite() ? fileSize() : 0;

        int ticks = 0;
        QDateTime loggingFrom;
        {
            auto logging = m_fixture.makeStore();
            MeasurementLogger logger(std::move(logging), m_fixture.spoolPath());
            StoreRetention retention(
                [this] { return MadeStore(std::unique_ptr<MeasurementStore>(m_fixture.makeStore())); },
                kKeepDays);
            QTimer timer;
            timer.setTimerType(Qt::PreciseTimer);
            QObject::connect(&timer, &QTimer::timeout, &logger, [&] {
                ++ticks;
                // The tick's second, taken once, goes with its row.
                const QDateTime at = QDateTime::currentDateTime();
                logger.log(at.addMSecs(-at.time().msec()), QString::number(ticks), u"0.0"_s, u"20.0"_s);
            });
            loggingFrom = QDateTime::currentDateTime().addSecs(-1);
            timer.start(1000);
            retention.start();
            QTRY_VERIFY_WITH_TIMEOUT(retention.passes() >= 1, 600000);
            // A few seconds more of logging after the pass.
            const int after = ticks + 3;
            QTRY_VERIFY_WITH_TIMEOUT(ticks >= after, 60000);
            timer.stop();
            QVERIFY(retention.stop());
            QVERIFY(logger.flush(60000));
            QCOMPARE(retention.rowsRemoved(), kYearRows - keptRows);
            QCOMPARE(retention.readingsRemoved(),
                     (bound.toMSecsSinceEpoch() - first.toMSecsSinceEpoch() + kEveryMinutes * 60000 - 1) /
                         (kEveryMinutes * 60000));
        }
        m_fixture.dropRaw();
        QCOMPARE(count(u"SELECT count(*) FROM data WHERE "_s + older), 0);
        QCOMPARE(count(kept), keptRows + ticks);
        QCOMPARE(count(u"SELECT count(*) FROM reading WHERE at < %1"_s.arg(
                     sqlite() ? QString::number(bound.toMSecsSinceEpoch())
                              : u"timestamptz 'epoch' + %1 * interval '1 millisecond'"_s.arg(
                                    bound.toMSecsSinceEpoch()))),
                 0);
        // Every tick once, a second apart: the rows dated from the logging's start (the year's
        // rows end a day before it), in date and time order.
        QList<MeasurementRow> logged;
        for (const MeasurementRow &row : test::storedRows(m_fixture.database())) {
            if (QDateTime(row.date, row.time) >= loggingFrom)
                logged << row;
        }
        QStringList numbers, expected;
        for (const MeasurementRow &row : std::as_const(logged))
            numbers << row.smartMeterKwh;
        for (int n = 1; n <= ticks; ++n)
            expected << QString::number(n);
        QCOMPARE(numbers, expected);
        QString why;
        QVERIFY2(
            test::oneRowASecond(logged, {}, QDateTime::currentDateTime(), test::LastRow::Anywhere, &why) >= 0,
            qPrintable(why));

        // The summary of the old times as before, and so again after the catch-ups looked at the
        // changes since.
        QCOMPARE(summaryBefore(*m_store, first, bound), summary);
        QVERIFY_CAUGHT_UP(m_store->catchUpSummary([](qint64, qint64) { return true; }));
        QVERIFY_CAUGHT_UP(m_store->catchUpReadingSummary([](qint64, qint64) { return true; }));
        QCOMPARE(summaryBefore(*m_store, first, bound), summary);
        if (sqlite()) {
            QCOMPARE(count(u"PRAGMA freelist_count"_s), 0);
            // The raw rows were about a quarter of the file, the summaries of the year the rest.
            const qint64 sizeAfter = fileSize();
            QVERIFY2(sizeAfter < sizeBefore - sizeBefore / 10,
                     qPrintable(u"%1 → %2 bytes"_s.arg(sizeBefore).arg(sizeAfter)));
        }

        // The raw rows begin at the bound; a chart of an hour before it (fewer rows than columns)
        // is drawn from the summary, with every row the summary counts.
        const auto keptFrom = m_store->rawKeptFrom();
        QVERIFY(keptFrom.ok());
        QVERIFY(keptFrom->has_value());
        QVERIFY(**keptFrom >= bound);
        QVERIFY(**keptFrom < bound.addSecs(60 * kEveryMinutes));
        const QDate day = first.date().addDays(100);
        const TimeRange hour{day, day, QTime(10, 0), QTime(10, 59, 59)};
        JobProgress progress;
        const auto chart = readChart(*m_store, hour, SummarySeries::SmartMeter, 800, 5, progress);
        QVERIFY2(chart.ok(), qPrintable(chart.error()));
        QVERIFY(chart->fromSummary);
        QCOMPARE(chart->rows, 60 / kEveryMinutes);
    }
};

QTEST_GUILESS_MAIN(StoreRetentionSuite)
#include "tst_store_retention.moc"

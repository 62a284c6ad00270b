// /api/chart's points against the rows they come from: on days where summer time begins and ends,
// by the minute, by the hour and by steps of several hours, each point the rows of its step as the
// rows themselves give them (their count, lowest, highest and last number).
#include "ChartPoints.h"
#include "MeasurementStore.h"
#include "ResultVerify.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <map>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

// One inserted row, kept in memory as the reference for the answer. Rows are appended in the order
// of their days and times, and the test below relies on that to find the last number of a step.
struct Row
{
    QDate day;
    QTime time;
    std::optional<double> value;
};

// What one step should show. rows counts the rows without a number too; low, high and last mean
// something only once numbers is above 0.
struct Expected
{
    qint64 rows = 0;
    qint64 numbers = 0;
    double low = 0, high = 0, last = 0;
};

// Compares days and times as the clock shows them, so it does not tell the two passes of October's
// repeated hour apart.
bool before(const QDate &day, const QTime &time, const QDate &otherDay, const QTime &otherTime)
{
    return day < otherDay || (day == otherDay && time < otherTime);
}

// Cuts a time down to the start of its unit by integer division: 05:20:00 with secs 3600 is
// 19200000 / 3600000 = 5, so 05:00:00.
QTime truncated(const QTime &time, int secs)
{
    return QTime::fromMSecsSinceStartOfDay(time.msecsSinceStartOfDay() / (secs * 1000) * secs * 1000);
}

} // namespace

class ChartPointsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A zone with summer time: an hour skipped in March and one that comes twice in October.
        qputenv("TZ", "Europe/Berlin");
        // The C library takes up the changed TZ here, before the first local time of the test is
        // worked out.
        tzset();
        QVERIFY(m_dir.isValid());
        const QString path = m_dir.filePath(u"chart.db"_s);
        auto made = MeasurementStore::create(path);
        QVERIFY_OK(made);
        // The raw connection below inserts into a table it does not create, so the store has to be
        // made and opened first.
        m_store = std::move(*made);
        QVERIFY_OK(m_store->open());

        // A row every 7 minutes 13 seconds on days around both changes of the clock, every fifth
        // without a number; none in the hour that does not exist.
        int n = 0;
        for (const QDate &first : {QDate(2026, 3, 28), QDate(2026, 10, 24)}) {
            for (int d = 0; d < 3; ++d) {
                const QDate day = first.addDays(d);
                for (int secs = 17; secs < 86400; secs += 433) {
                    const QTime time = QTime::fromMSecsSinceStartOfDay(secs * 1000);
                    const QDateTime at(day, time);
                    // A time in March's skipped hour may come back invalid or moved to one that
                    // exists, so both are checked. Eight of the 200 times of that day fall out
                    // here.
                    if (!at.isValid() || at.time() != time)
                        continue;
                    ++n;
                    // The numbers run from 0.0 to 99.9 in steps of 0.1 and jump about: n = 1 gives
                    // 3.7, n = 28 gives 1036 % 1000 / 10 = 3.6. One decimal is enough to write
                    // them without loss.
                    m_rows.append(
                        {day, time,
                         n % 5 == 0 ? std::nullopt : std::optional<double>((n * 37) % 1000 / 10.0)});
                }
            }
        }
        QSqlDatabase raw = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"raw"_s);
        raw.setDatabaseName(path);
        QVERIFY(raw.open());
        // One transaction for all rows; otherwise SQLite would commit more than a thousand times.
        QVERIFY(raw.transaction());
        QSqlQuery insert(raw);
        QVERIFY(insert.prepare(u"INSERT INTO data VALUES (?, ?, ?, '', '')"_s));
        for (const Row &row : m_rows) {
            insert.bindValue(0, row.day.toString(u"yyyy-MM-dd"_s));
            insert.bindValue(1, row.time.toString(u"HH:mm:ss"_s));
            // A row without a number gets a null string, not a 0 that would pass for the lowest
            // number.
            insert.bindValue(2, row.value ? QString::number(*row.value, 'f', 1) : QString());
            QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
        }
        QVERIFY(raw.commit());
        insert.finish();
        raw.close();
        // removeDatabase complains while a QSqlDatabase still refers to the connection, so raw is
        // emptied first.
        raw = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"raw"_s);
    }

    void cleanupTestCase() { m_store.reset(); }

    void shouldGiveEachStepTheRowsOfItsStep_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("level");
        QTest::addColumn<int>("stepSeconds");
        QTest::newRow("the day summer time begins, by the minute") << "2026-03-29T00:00:00"
                                                                   << "2026-03-29T23:59:59"
                                                                   << "minute" << 60;
        QTest::newRow("the day summer time ends, by the minute, cut inside minutes") << "2026-10-25T00:30:30"
                                                                                     << "2026-10-25T23:10:05"
                                                                                     << "minute" << 60;
        QTest::newRow("three days by the hour") << "2026-03-28T05:20:00"
                                                << "2026-03-30T19:40:00"
                                                << "hour" << 3600;
        // Only six days of this range have rows; the long stretch between them must give no
        // points.
        QTest::newRow("seven months in steps of hours") << "2026-03-28T00:00:00"
                                                        << "2026-10-26T23:59:59"
                                                        << "hour" << 3 * 3600;
        // In Berlin these are 14:00 on 24 October and 04:00 on 26 October. The plus is written %2B
        // because a query may read a bare one as a space.
        QTest::newRow("an offset given, by the hour") << "2026-10-24T12:00:00Z"
                                                      << "2026-10-26T12:00:00%2B09:00"
                                                      << "hour" << 3600;
    }

    void shouldGiveEachStepTheRowsOfItsStep()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, level);
        QFETCH(int, stepSeconds);
        // One arg call puts in both values, so the %2B inside a value is not taken for the place
        // marker %2.
        const Result<ChartRequest> request =
            parseChartRequest(QUrlQuery(u"series=smart&from=%1&to=%2"_s.arg(from, to)));
        QVERIFY_OK(request);
        const std::atomic<bool> stop{false};
        const Result<QJsonObject> answer = readChartPoints(*m_store, *request, 60000, stop);
        QVERIFY_OK(answer);
        QCOMPARE(answer->value(u"level").toString(), level);
        QCOMPARE(answer->value(u"stepSeconds").toInteger(), stepSeconds);

        // The same from the rows: each row whose minute (hour) lies from from's to to's, in the step
        // its minute (hour) starts in, counted in seconds of real time from the first one.
        const int unit = level == u"minute" ? 60 : 3600;
        const QDateTime origin(request->from.date(), truncated(request->from.time(), unit));
        // Ordered by step number, so it can be walked alongside the points; a step without rows
        // has no entry.
        std::map<qint64, Expected> steps;
        qint64 rows = 0;
        for (const Row &row : m_rows) {
            const QTime start = truncated(row.time, unit);
            // Both ends are cut to their unit and included: with to at 23:10:05, a row at 23:10:40
            // still counts.
            if (before(row.day, start, request->from.date(), truncated(request->from.time(), unit)) ||
                before(request->to.date(), truncated(request->to.time(), unit), row.day, start))
                continue;
            // secsTo counts elapsed time, not clock time. In steps of three hours from 28 March
            // 00:00, 04:00 on 29 March is 27 hours on and opens step 9, though the clock has moved
            // 28.
            Expected &step = steps[origin.secsTo(QDateTime(row.day, start)) / stepSeconds];
            ++step.rows;
            ++rows;
            if (!row.value)
                continue;
            // The first number sets both bounds; starting from the initial 0 would give a lowest
            // value no row has. numbers is therefore raised last.
            step.low = step.numbers == 0 ? *row.value : std::min(step.low, *row.value);
            step.high = step.numbers == 0 ? *row.value : std::max(step.high, *row.value);
            step.last = *row.value;
            ++step.numbers;
        }
        // Without this an empty range would pass with nothing compared.
        QVERIFY(rows > 0);
        QCOMPARE(answer->value(u"rows").toInteger(), rows);
        const QJsonArray points = answer->value(u"points").toArray();
        // Checked before the walk, so that expected cannot run past the end of steps.
        QCOMPARE(points.size(), qsizetype(steps.size()));
        auto expected = steps.begin();
        for (const QJsonValue &value : points) {
            const QJsonObject point = value.toObject();
            const QByteArray shown = QJsonDocument(point).toJson(QJsonDocument::Compact);
            // QDateTime compares moments, so the offset in which t is written does not matter.
            QCOMPARE(QDateTime::fromString(point.value(u"t").toString(), Qt::ISODate),
                     origin.addSecs(expected->first * stepSeconds));
            QCOMPARE(point.value(u"rows").toInteger(), expected->second.rows);
            if (expected->second.numbers == 0) {
                QVERIFY2(point.value(u"last").isNull(), shown.constData());
            } else {
                QCOMPARE(point.value(u"low").toDouble(), expected->second.low);
                QCOMPARE(point.value(u"high").toDouble(), expected->second.high);
                QCOMPARE(point.value(u"last").toDouble(), expected->second.last);
            }
            ++expected;
        }
    }

private:
    // Declared before the store and so destroyed after it: the directory outlives the open
    // database.
    QTemporaryDir m_dir;
    std::unique_ptr<MeasurementStore> m_store;
    QList<Row> m_rows;
};

QTEST_GUILESS_MAIN(ChartPointsTest)
#include "tst_chart_points.moc"

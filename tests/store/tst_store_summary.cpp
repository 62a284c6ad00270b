// The summary per minute and hour beside table data: kept as rows are appended, caught up with rows that
// reached the table behind the store's back, rebuilt when it is missing or incomplete, and never in
// the way of logging.
#include "ReadingValue.h"
#include "StoreTestSupport.h"
#include "SummaryCatchUp.h"

#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

// Nearly all rows of the suite lie on this day, so the summary of one day can be set against
// figures worked out again from the raw rows. The tests bring the table and its summary apart, by
// raw inserts, deletes or dropped summary tables, then run catchUpSummary() or the background
// SummaryCatchUp and compare once more. Both sides are turned into texts of the same form, so a
// plain comparison covers counts, values and positions.
const QDate kDay(2024, 5, 1);

// The time must be written as HH:mm:ss. An empty reading stands for a meter that was not read.
MeasurementRow row(const QString &time, const QString &smart, const QString &digital,
                   const QString &temperature)
{
    return {kDay, QTime::fromString(time, u"HH:mm:ss"_s), smart, digital, temperature};
}

// A minute and one series of it, as "rows numbers first last low@at high@at".
QString describe(qint64 rows, const SeriesMinute &s)
{
    // Numbers print in their short form, 10.0 as 10 and 12.5 as 12.5, so the expected texts in the
    // tests must be written that way.
    return u"%1 %2 %3 %4 %5@%6 %7@%8"_s.arg(rows)
        .arg(s.numbers)
        .arg(s.first)
        .arg(s.last)
        .arg(s.low)
        .arg(s.lowAt)
        .arg(s.high)
        .arg(s.highAt);
}

} // namespace

class StoreSummary : public test::EngineSuite
{
    Q_OBJECT

public:
    StoreSummary()
        : EngineSuite(u"summary"_s)
    {}

private:
    // Opens the store on a table without rows; each test brings its own.
    void prepare() override { openStore(); }

    // What the summary must say, worked out from the raw rows of the day: each minute's rows in
    // time order (rows of one second in insertion order), each series over its numbers.
    std::map<QTime, QStringList> expectedFromRawRows(SummaryLevel level = SummaryLevel::Minute)
    {
        // Fields are date, time, smart meter, digital meter and temperature, hence the offset of 2
        // from a series number to its column.
        QList<QStringList> rows;
        for (const QString &line : m_fixture.rawRows()) {
            const QStringList fields = line.split(u'|');
            if (fields.value(0) == kDay.toString(u"yyyy-MM-dd"_s))
                rows.append(fields);
        }
        // Times of the form HH:mm:ss sort as text just as they do as times. The sort has to be
        // stable: rows of the same second keep their order, on which first, last and the positions
        // of the extremes depend.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const QStringList &a, const QStringList &b) { return a[1] < b[1]; });
        std::map<QTime, QList<QStringList>> minutes;
        for (const QStringList &fields : rows) {
            const QTime time = QTime::fromString(fields[1], u"HH:mm:ss"_s);
            // The key is the start of the minute or hour: 08:15:42 goes to 08:15, or to 08:00 at
            // hour level.
            minutes[level == SummaryLevel::Hour ? QTime(time.hour(), 0) : QTime(time.hour(), time.minute())]
                .append(fields);
        }
        std::map<QTime, QStringList> expected;
        for (const auto &[minute, inMinute] : minutes) {
            for (int series = 0; series < kSummarySeriesCount; ++series) {
                SeriesMinute s;
                bool any = false;
                for (qsizetype i = 0; i < inMinute.size(); ++i) {
                    const auto v = readingValue(inMinute[i][2 + series]);
                    // A reading that is no number is passed over, but i still counts its row, so
                    // lowAt and highAt are positions among all rows of the minute, not among its
                    // numbers.
                    if (!v)
                        continue;
                    ++s.numbers;
                    // The strict comparison keeps the position of the first of equal extremes. The
                    // comma joins both assignments into one statement, so both hang on the
                    // condition.
                    if (!any || *v < s.low)
                        s.low = *v, s.lowAt = i;
                    if (!any || *v > s.high)
                        s.high = *v, s.highAt = i;
                    if (!any)
                        s.first = *v;
                    s.last = *v;
                    any = true;
                }
                // Every minute gets one text for each series in series order, with the count of
                // all its rows, read or not. summaryOf() builds its map in the same order.
                expected[minute].append(describe(inMinute.size(), s));
            }
        }
        return expected;
    }

    // Brings the stored summary into the form of expectedFromRawRows(), so that the two maps can
    // be compared directly. A failed read gives an empty map, which does not match when rows are
    // expected.
    std::map<QTime, QStringList> summaryOf(MeasurementStore &store, SummaryLevel level = SummaryLevel::Minute)
    {
        std::map<QTime, QStringList> found;
        for (int series = 0; series < kSummarySeriesCount; ++series) {
            // Minutes are asked for by their start, so 23:59 as the end takes in the last minute
            // of the day.
            const auto runs =
                store.summaryOfDay(kDay, QTime(0, 0), QTime(23, 59), SummarySeries(series), level);
            if (!runs) {
                qWarning("summaryOfDay: %s", qPrintable(runs.error()));
                return {};
            }
            for (const MinuteRun &run : *runs)
                found[run.minute].append(describe(run.rows, run.values));
        }
        return found;
    }

    // Writes past the store, as another program would, so that append() has no part in it. Only
    // time and smart meter reading vary.
    bool insertRaw(const QString &time, const QString &smart)
    {
        return m_fixture.execRaw(u"INSERT INTO data VALUES ('%1', '%2', '%3', '7.0', ' 20.0')"_s.arg(
            kDay.toString(u"yyyy-MM-dd"_s), time, smart));
    }

    // What an older version of the station leaves: table data alone.
    bool dropSummary()
    {
        // PostgreSQL has one table more, and a function whose triggers would keep it from being
        // dropped; CASCADE removes them along with it.
        if (m_fixture.engine() == StoreEngine::Postgres)
            return m_fixture.execRaw(
                       u"DROP TABLE data_minute_smart, data_minute_digital, data_minute_temperature, "
                       "data_minute_state, data_minute_dirty"_s) &&
                   m_fixture.execRaw(u"DROP FUNCTION data_minute_mark() CASCADE"_s);
        for (const QString &table : {u"data_minute_smart"_s, u"data_minute_digital"_s,
                                     u"data_minute_temperature"_s, u"data_minute_state"_s}) {
            if (!m_fixture.execRaw(u"DROP TABLE "_s + table))
                return false;
        }
        return true;
    }

    // days of one-second rows from the first, as another program writes them: a reading that grows
    // slowly, one that falls and starts again every two hours, a temperature that climbs each ten minutes.
    bool fillSeconds(const QDate &first, int days)
    {
        // The row number i gives all values. For i = 90000 that is the second day at 01:00:00, a
        // smart reading of 1025.0, a digital one of 5000 - 360 = 4640.0 and a temperature of 20.0.
        // The date and time functions are SQLite's own.
        return m_fixture.execRaw(
            u"INSERT INTO data WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s "
            "WHERE i + 1 < %1) SELECT date('%2', '+' || (i / 86400) || ' days'), "
            "time(i % 86400, 'unixepoch'), printf('%.1f', 1000 + i / 3600.0), "
            "printf('%.1f', 5000 - (i % 7200) / 10.0), printf(' %.1f', 20 + (i % 600) / 60.0) "
            "FROM s"_s.arg(qint64(days) * 86400)
                .arg(first.toString(u"yyyy-MM-dd"_s)));
    }

    // Each stored minute as "rows low..high" of each series, as the summary holds it and as the
    // rows themselves give it.
    std::map<QString, QString> minutesOfSummary(MeasurementStore &store)
    {
        // Covers every day in the table, unlike summaryOf(), but compares only row counts and
        // extremes; first, last and positions are left out because plain SQL over the rows does
        // not give them as simply.
        std::map<QString, QString> found;
        QSqlQuery days(m_fixture.raw());
        if (!days.exec(QString::fromUtf8("SELECT DISTINCT \"日期\" FROM data")))
            return {};
        while (days.next()) {
            const QDate day = QDate::fromString(days.value(0).toString(), u"yyyy-MM-dd"_s);
            for (int series = 0; series < kSummarySeriesCount; ++series) {
                const auto runs = store.summaryOfDay(day, QTime(0, 0), QTime(23, 59), SummarySeries(series),
                                                     SummaryLevel::Minute);
                if (!runs) {
                    qWarning("summaryOfDay: %s", qPrintable(runs.error()));
                    return {};
                }
                for (const MinuteRun &run : *runs) {
                    // A key looks like "2024-05-01 10:02", the same text that minutesOfRows()
                    // makes in SQL.
                    QString &text = found[day.toString(u"yyyy-MM-dd "_s) + run.minute.toString(u"HH:mm"_s)];
                    // Series 0 starts the text with the row count and the later ones add to it, so
                    // the series must be visited in ascending order.
                    if (series == 0)
                        text = QString::number(run.rows);
                    // One decimal on both sides, as the readings are written, so that tiny
                    // differences between doubles do not show.
                    text += u" %1..%2"_s.arg(run.values.low, 0, 'f', 1).arg(run.values.high, 0, 'f', 1);
                }
            }
        }
        return found;
    }

    // The same figures taken from table data alone. The first five characters of the time name the
    // minute, 10:02:37 giving 10:02, and SQLite's cast to REAL skips the space before a
    // temperature.
    std::map<QString, QString> minutesOfRows()
    {
        std::map<QString, QString> expected;
        QSqlQuery query(m_fixture.raw());
        if (!query.exec(QString::fromUtf8(
                "SELECT \"日期\" || ' ' || substr(\"时间\", 1, 5), count(*), "
                "min(CAST(\"智能表电能kwh\" AS REAL)), max(CAST(\"智能表电能kwh\" AS REAL)), "
                "min(CAST(\"数字表电能kwh\" AS REAL)), max(CAST(\"数字表电能kwh\" AS REAL)), "
                "min(CAST(\"温度℃\" AS REAL)), max(CAST(\"温度℃\" AS REAL)) FROM data GROUP BY 1")))
            return {};
        while (query.next()) {
            QString text = query.value(1).toString();
            // Columns 2 to 7 are three pairs of lowest and highest, in the order of the series.
            for (int i = 2; i < 8; i += 2)
                text += u" %1..%2"_s.arg(query.value(i).toDouble(), 0, 'f', 1)
                            .arg(query.value(i + 1).toDouble(), 0, 'f', 1);
            expected[query.value(0).toString()] = text;
        }
        return expected;
    }

    // Opens m_store again: its catch-up finds the summary current and takes no step.
    void verifyNothingLeftToCatchUp()
    {
        QVERIFY_OK(m_store->open());
        int steps = 0;
        QVERIFY_CAUGHT_UP(m_store->catchUpSummary([&](qint64, qint64) {
            ++steps;
            return true;
        }));
        QCOMPARE(steps, 0);
    }

    void appendAll(const QList<MeasurementRow> &rows)
    {
        for (const MeasurementRow &r : rows) {
            QVERIFY_OK(m_store->append(r));
        }
    }

private slots:
    void shouldSummariseAMinuteFromItsRowsInTimeOrder()
    {
        // A waiting row stamped earlier than rows already logged belongs before them.
        appendAll({row(u"08:00:00"_s, u"10.0"_s, u""_s, u" 25.0"_s),
                   row(u"08:00:02"_s, u"9.0"_s, u""_s, u" -3.5"_s),
                   row(u"08:00:03"_s, u"12.5"_s, u""_s, u" 25.0"_s),
                   row(u"08:00:04"_s, u"12.5"_s, u""_s, u" 25.0"_s),
                   row(u"08:00:05"_s, u"9.0"_s, u""_s, u" -3.5"_s)});
        QVERIFY_OK(m_store->appendWaiting({row(u"08:00:01"_s, u""_s, u""_s, u" 30.0"_s)}));

        const auto found = summaryOf(*m_store);
        QCOMPARE(found.size(), std::size_t(1));
        // The texts follow the series order. For the smart meter, the row at 08:00:01 takes
        // position 1 without a number: six rows, five numbers, and the low 9 at position 2. That
        // same late row brings the highest temperature, hence 30@1.
        const QStringList minute = found.at(QTime(8, 0));
        // Rows in time order: 10.0, -, 9.0, 12.5, 12.5, 9.0; the first of equal extremes counts.
        QCOMPARE(minute.value(0), u"6 5 10 9 9@2 12.5@3"_s);
        // A series never read has no number: its line is broken over the whole minute.
        QCOMPARE(minute.value(1).section(u' ', 0, 1), u"6 0"_s);
        QCOMPARE(minute.value(2), u"6 6 25 -3.5 -3.5@2 30@1"_s);
    }

    void shouldKeepTheSummaryAsRowsAreAppended()
    {
        QList<MeasurementRow> rows;
        // 150 rows over 120 seconds: rows 120 to 149 start again at 23:58:00, so they land in a
        // minute already logged and on seconds that already have a row.
        for (int i = 0; i < 150; ++i) {
            const QTime t = QTime(23, 58, 0).addSecs(i % 120);
            // The digital meter unread for the first minute: the hour's numbers start in its second.
            rows.append({kDay, t, i % 7 == 0 ? QString() : u"%1.0"_s.arg(i % 11),
                         t.minute() == 58 ? QString() : u"%1.5"_s.arg(150 - i), u" %1.0"_s.arg(i % 5 - 2)});
        }
        // The last fifty go in as one batch. It begins at 23:59:40 and goes back to 23:58:00 after
        // twenty rows, so one call touches both minutes.
        appendAll(rows.mid(0, 100));
        QVERIFY_OK(m_store->appendWaiting(rows.mid(100)));

        // Nothing left for a catch-up: every minute was kept in the transaction of its rows.
        QVERIFY_CAUGHT_UP(m_store->catchUpSummary([](qint64, qint64) { return false; }));
        const auto expected = expectedFromRawRows();
        QCOMPARE(expected.size(), std::size_t(2));
        QCOMPARE(summaryOf(*m_store), expected);
        // The hour from its minutes: rows 0 to 149 of 23:00 in time order.
        QCOMPARE(summaryOf(*m_store, SummaryLevel::Hour), expectedFromRawRows(SummaryLevel::Hour));
        QCOMPARE(summaryOf(*m_store, SummaryLevel::Hour).size(), std::size_t(1));
    }

    void shouldKeepTheSummaryAsTheLoggerAppendsNumberedRows_data()
    {
        QTest::addColumn<QList<int>>("batches");
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("a row at a time") << QList<int>(150, 1) << u""_s;
        QTest::newRow("batches across minutes and the hour") << QList<int>{1, 1, 70, 3, 75} << u""_s;
        QTest::newRow("a batch offered again") << QList<int>{40, 1, 60, 49} << u"again"_s;
        QTest::newRow("another writer in the minute") << QList<int>{30, 1, 1, 118} << u"writer"_s;
        QTest::newRow("a row earlier than those stored") << QList<int>{50, 1, 99} << u"earlier"_s;
        QTest::newRow("a row stored later in the hour") << QList<int>{95, 1, 1, 53} << u"later"_s;
        QTest::newRow("an hour that does not hold its minutes' rows")
            << QList<int>{95, 1, 1, 53} << u"hour"_s;
    }

    // The logger's numbered rows keep their minutes and hours as computing them from all their rows
    // would, however the rows come (one at a time, in batches, offered again) and whatever else
    // writes to the minute meanwhile.
    void shouldKeepTheSummaryAsTheLoggerAppendsNumberedRows()
    {
        QFETCH(QList<int>, batches);
        QFETCH(QString, meanwhile);
        QList<SpooledRow> rows;
        for (int i = 0; i < 150; ++i) {
            const QTime t = QTime(8, 58, 30).addSecs(i);
            rows.append({u"run"_s,
                         i + 1,
                         {kDay, t, i % 7 == 0 ? u"-"_s : u"%1.0"_s.arg(i % 11),
                          t.minute() == 58 ? QString() : u"%1.5"_s.arg(150 - i), u" %1.0"_s.arg(i % 5 - 2)}});
        }
        qsizetype next = 0;
        for (qsizetype b = 0; b < batches.size(); ++b) {
            if (b == 2 && meanwhile == u"writer")
                QVERIFY(insertRaw(rows[next].row.time.toString(u"HH:mm:ss"_s), u"99.0"_s));
            if (b == 2 && meanwhile == u"earlier")
                QVERIFY(insertRaw(rows[next - 5].row.time.addSecs(-1).toString(u"HH:mm:ss"_s), u"-4.0"_s));
            if (b == 2 && meanwhile == u"later") {
                // Another program's row late in the hour, already summarised: the logger's rows come
                // before it in the hour, so they cannot simply follow what the hour holds.
                QVERIFY(insertRaw(u"09:40:00"_s, u"-7.0"_s));
                QVERIFY_CAUGHT_UP(m_store->catchUpSummary([](qint64, qint64) { return true; }));
            }
            if (b == 2 && meanwhile == u"hour") {
                // An hour left behind its minutes: what it holds is no base for the next rows.
                QVERIFY(
                    m_fixture.execRaw(u"UPDATE data_hour_smart SET rows = rows + 1, high = 1000 WHERE day = "
                                      "'%1' AND minute = '09:00:00'"_s.arg(kDay.toString(u"yyyy-MM-dd"_s))));
            }
            const QList<SpooledRow> batch = rows.mid(next, batches[b]);
            const auto appended = m_store->appendNumbered(batch);
            QVERIFY2(appended.ok(), qPrintable(appended.error()));
            QCOMPARE(*appended, qsizetype(batch.size()));
            if (b == 2 && meanwhile == u"again") {
                // The reply of the commit was lost: the same rows, and one more, come again.
                const auto again = m_store->appendNumbered(rows.mid(next, batches[b] + 1));
                QVERIFY2(again.ok(), qPrintable(again.error()));
                QCOMPARE(*again, qsizetype(1));
                ++next;
                batches[b + 1] -= 1;
            }
            next += batches[b];
        }
        QCOMPARE(next, qsizetype(150));

        // Nothing left for a catch-up: every minute was kept with its rows. A row of another writer
        // leaves SQLite's catch-up the rows above it (a server's triggers let the logger's
        // transaction see to it).
        if (meanwhile.isEmpty() || meanwhile == u"again" || m_fixture.engine() == StoreEngine::Postgres)
            QVERIFY_CAUGHT_UP(m_store->catchUpSummary([](qint64, qint64) { return false; }));
        else
            QVERIFY_CAUGHT_UP(m_store->catchUpSummary([](qint64, qint64) { return true; }));
        QCOMPARE(summaryOf(*m_store), expectedFromRawRows());
        QCOMPARE(summaryOf(*m_store, SummaryLevel::Hour), expectedFromRawRows(SummaryLevel::Hour));
        QCOMPARE(summaryOf(*m_store, SummaryLevel::Hour).size(), std::size_t(2));
    }

    void shouldCatchUpWithRowsWrittenBehindItsBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("another writer while open") << u"writer"_s;
        QTest::newRow("a logged minute gets an earlier row") << u"earlier"_s;
        QTest::newRow("a table filled before the summary existed") << u"before"_s;
        QTest::newRow("part of the summary removed by hand") << u"removed"_s;
        QTest::newRow("the newest rows deleted") << u"deleted"_s;
    }

    void shouldCatchUpWithRowsWrittenBehindItsBack()
    {
        QFETCH(QString, how);
        // Two minutes are summarised at first, 10:00 with two rows and 10:01 with one; the cases
        // then disturb them in different ways.
        appendAll({row(u"10:00:05"_s, u"5.0"_s, u"1.0"_s, u" 20.0"_s),
                   row(u"10:00:06"_s, u"6.0"_s, u"1.0"_s, u" 20.0"_s),
                   row(u"10:01:00"_s, u"6.5"_s, u"1.0"_s, u" 20.0"_s)});
        if (how == u"writer") {
            QVERIFY(insertRaw(u"10:02:00"_s, u"1.0"_s));
            QVERIFY(insertRaw(u"10:02:01"_s, u"99.0"_s));
        } else if (how == u"earlier") {
            // The new row comes before those already counted: it becomes the first reading and the
            // lowest, and moves every position in the minute by one.
            QVERIFY(insertRaw(u"10:00:01"_s, u"0.5"_s));
        } else if (how == u"before" || how == u"removed") {
            // The store is closed while its summary is taken apart, and open() then meets the
            // damaged state as a fresh start would.
            m_store->close();
            if (how == u"before") {
                QVERIFY(dropSummary());
            } else {
                // The tables of the series stay filled and only the record of state is emptied, so
                // the figures left behind must not be taken for complete.
                QVERIFY(m_fixture.execRaw(u"DELETE FROM data_minute_state"_s));
            }
            // One row goes into a minute that was summarised before, the other opens a new hour.
            QVERIFY(insertRaw(u"10:00:30"_s, u"50.0"_s));
            QVERIFY(insertRaw(u"11:00:00"_s, u"2.0"_s));
            QVERIFY_OK(m_store->open());
        } else if (how == u"deleted") {
            // The row was alone in its minute, so the summary of 10:01 has to disappear
            // altogether.
            QVERIFY(m_fixture.execRaw(u"DELETE FROM data WHERE \"时间\" = '10:01:00'"_s));
        }
        // Shows that the summary is really out of date at this point; otherwise the comparison
        // after the catch-up would prove nothing.
        QVERIFY(summaryOf(*m_store) != expectedFromRawRows());

        QList<qint64> steps;
        QVERIFY_CAUGHT_UP(m_store->catchUpSummary([&](qint64 done, qint64 total) {
            steps << done << total;
            return true;
        }));
        QCOMPARE(summaryOf(*m_store), expectedFromRawRows());
        QCOMPARE(summaryOf(*m_store, SummaryLevel::Hour), expectedFromRawRows(SummaryLevel::Hour));
        // A second connection sees it too, with nothing left to do.
        auto other = m_fixture.makeStore();
        QVERIFY_OK(other->open());
        QVERIFY_CAUGHT_UP(other->catchUpSummary([](qint64, qint64) { return false; }));
        QCOMPARE(summaryOf(*other), expectedFromRawRows());
    }

    void shouldResumeACatchUpThatWasStopped()
    {
        m_store->close();
        QVERIFY(dropSummary());
        // Ten days filled by a version without the summary.
        for (int day = 0; day < 10; ++day) {
            // One row at noon on each day from 22 April to 1 May, so that the work cannot be done
            // as a single day.
            QVERIFY(m_fixture.execRaw(u"INSERT INTO data VALUES ('%1', '12:00:00', '%2.0', '1.0', ' 1.0')"_s
                                          .arg(kDay.addDays(day - 9).toString(u"yyyy-MM-dd"_s))
                                          .arg(day)));
        }
        QString error;
        QVERIFY_OK(m_store->open());
        QList<qint64> seen;
        qint64 steps = 0;
        const Result<bool> stopped = m_store->catchUpSummary([&](qint64 done, qint64 total) {
            seen << done;
            steps = total;
            // Returning false asks for a stop. The call with done = 3 gives it, so three calls are
            // expected in all.
            return done < 3;
        });
        QVERIFY(!(stopped.ok() && *stopped));
        // A stop on request is not a failure: the catch-up is not complete, yet there is no error
        // text.
        QVERIFY2(stopped.error().isEmpty(), qPrintable(stopped.error()));
        QCOMPARE(seen.size(), 3);
        QVERIFY2(steps >= 10, qPrintable(QString::number(steps))); // at least a step a day

        // Resumed where it stopped, not from the start.
        qint64 calls = 0;
        QVERIFY_CAUGHT_UP(m_store->catchUpSummary([&](qint64, qint64) {
            ++calls;
            return true;
        }));
        // The steps done before the stop must have been kept. If the total was 10, at most 7 calls
        // may follow.
        QVERIFY2(calls > 0 && calls <= steps - 3, qPrintable(u"%1 of %2"_s.arg(calls).arg(steps)));
        QCOMPARE(summaryOf(*m_store), expectedFromRawRows());
        const TimeRange tenDays{kDay.addDays(-9), kDay, QTime(0, 0), QTime(23, 59)};
        // Counts the rows behind the summary, one a day here, so minute and hour level both come
        // to 10.
        QCOMPARE(
            m_store->summaryRowCount(tenDays, SummarySeries::Temperature, SummaryLevel::Minute).valueOr(-1),
            qint64(10));
        QCOMPARE(m_store->summaryRowCount(tenDays, SummarySeries::SmartMeter, SummaryLevel::Hour).valueOr(-1),
                 qint64(10));
    }

    void shouldReadARangeOfDaysAsEachOfItsDays_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QTime>("first");
        QTest::addColumn<QTime>("last");
        QTest::newRow("minutes, cut inside the first and the last day")
            << int(SummaryLevel::Minute) << QTime(10, 1) << QTime(9, 59);
        QTest::newRow("hours, whole days") << int(SummaryLevel::Hour) << QTime(0, 0) << QTime(23, 0);
        QTest::newRow("hours, cut") << int(SummaryLevel::Hour) << QTime(11, 0) << QTime(10, 0);
    }

    void shouldReadARangeOfDaysAsEachOfItsDays()
    {
        QFETCH(int, level);
        QFETCH(QTime, first);
        QFETCH(QTime, last);
        // Four days, rows in three hours of each, one of the days left without rows.
        for (int day = 0; day < 4; ++day) {
            if (day == 2)
                continue;
            for (const char *time : {"09:59:30", "10:00:10", "10:01:00", "11:30:45", "23:59:59"}) {
                QVERIFY(m_fixture.execRaw(u"INSERT INTO data VALUES ('%1', '%2', '%3.5', '', ' 1.0')"_s.arg(
                    kDay.addDays(day).toString(u"yyyy-MM-dd"_s), QString::fromLatin1(time),
                    QString::number(day))));
            }
        }
        QVERIFY_CAUGHT_UP(m_store->catchUpSummary({}));
        const QDate lastDay = kDay.addDays(3);
        const auto range = m_store->summaryOfRange(kDay, first, lastDay, last, SummarySeries::SmartMeter,
                                                   SummaryLevel(level));
        QVERIFY_OK(range);
        QStringList ofRange, ofDays;
        for (const DayRun &run : *range) {
            ofRange << u"%1 %2 %3 %4 %5"_s.arg(run.day.toString(Qt::ISODate), run.run.minute.toString())
                           .arg(run.run.rows)
                           .arg(run.run.values.numbers)
                           .arg(run.run.values.last);
        }
        for (QDate day = kDay; day <= lastDay; day = day.addDays(1)) {
            const auto runs = m_store->summaryOfDay(day, day == kDay ? first : QTime(0, 0),
                                                    day == lastDay ? last : QTime(23, 59),
                                                    SummarySeries::SmartMeter, SummaryLevel(level));
            QVERIFY_OK(runs);
            for (const MinuteRun &run : *runs) {
                ofDays << u"%1 %2 %3 %4 %5"_s.arg(day.toString(Qt::ISODate), run.minute.toString())
                              .arg(run.rows)
                              .arg(run.values.numbers)
                              .arg(run.values.last);
            }
        }
        QVERIFY(ofDays.size() >= 8);
        QCOMPARE(ofRange, ofDays);
    }

    void shouldBuildTheSummaryInTheBackground()
    {
        m_store->close();
        QVERIFY(dropSummary());
        for (int minute = 0; minute < 90; ++minute)
            QVERIFY(insertRaw(QTime(6, 0).addSecs(60 * minute + minute % 7).toString(u"HH:mm:ss"_s),
                              QString::number(minute % 13)));
        SummaryCatchUp background(
            [this] { return std::unique_ptr<MeasurementStore>(m_fixture.makeStore()); });
        background.start();
        QTRY_VERIFY_WITH_TIMEOUT(background.finished(), 60000);
        QVERIFY(background.succeeded());

        verifyNothingLeftToCatchUp();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(summaryOf(*m_store), expectedFromRawRows());
        QCOMPARE(summaryOf(*m_store, SummaryLevel::Hour), expectedFromRawRows(SummaryLevel::Hour));
    }

    // A step of the summary's rebuild reads the rows of its minutes and writes their summary last;
    // a logger's row of one of those minutes committed in between must not be overwritten by the
    // step's older count. The step is held between its reads and its writes by a lock on a
    // summary row it writes before the logger's minute.
    void shouldLeaveNoMinuteStaleWhenTheRebuildMeetsTheLogger()
    {
        if (m_fixture.engine() != StoreEngine::Postgres)
            QSKIP("on SQLite the file's write lock keeps them apart");
        QVERIFY(insertRaw(u"10:00:10"_s, u"1.0"_s));
        QVERIFY(insertRaw(u"10:05:10"_s, u"2.0"_s));
        m_store->close();
        QVERIFY(dropSummary());
        // The summary made anew, every stored day to build.
        QVERIFY_OK(m_store->open());
        QVERIFY(
            m_fixture.execRaw(u"INSERT INTO data_minute_smart VALUES ('%1', '10:00:00', 1, 1, 1, 1, 1, 0, 1, "
                              "0)"_s.arg(kDay.toString(u"yyyy-MM-dd"_s))));
        QVERIFY(m_fixture.execRaw(u"BEGIN"_s));
        QVERIFY(m_fixture.execRaw(u"SELECT * FROM data_minute_smart WHERE minute = '10:00:00' FOR UPDATE"_s));
        auto release = qScopeGuard([this] { m_fixture.execRaw(u"ROLLBACK"_s); });

        QSqlDatabase watch = QSqlDatabase::cloneDatabase(m_fixture.raw(), u"race-watch"_s);
        auto closeWatch = qScopeGuard([&watch] {
            watch.close();
            watch = QSqlDatabase();
            QSqlDatabase::removeDatabase(u"race-watch"_s);
        });
        QVERIFY(watch.open());
        const auto waitingForLocks = [&watch] {
            QSqlQuery query(watch);
            query.exec(u"SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                       "AND wait_event_type = 'Lock'"_s);
            return query.next() ? query.value(0).toInt() : -1;
        };

        SummaryCatchUp rebuild([this] { return std::unique_ptr<MeasurementStore>(m_fixture.makeStore()); });
        rebuild.start();
        // The step of 10:00 has read its rows and waits to write.
        QTRY_COMPARE_WITH_TIMEOUT(waitingForLocks(), 1, 60000);

        std::atomic<bool> logged{false};
        QString why;
        std::thread logger([&] {
            auto store = m_fixture.makeStore();
            Status done = store->open();
            if (done) {
                const auto appended = store->appendNumbered(
                    {{u"run"_s, 1, row(u"10:05:20"_s, u"3.0"_s, u"7.0"_s, u" 20.0"_s)}});
                done = appended ? Status() : appended.failure();
            }
            why = done.error();
            logged = true;
        });
        // The logger's row is in, or the logger waits for the step.
        QTRY_VERIFY_WITH_TIMEOUT(logged || waitingForLocks() == 2, 60000);
        release.dismiss();
        QVERIFY(m_fixture.execRaw(u"ROLLBACK"_s));
        logger.join();
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QTRY_VERIFY_WITH_TIMEOUT(rebuild.finished(), 60000);
        QVERIFY(rebuild.succeeded());

        QVERIFY_CAUGHT_UP(m_store->catchUpSummary([](qint64, qint64) { return true; }));
        const auto expected = expectedFromRawRows();
        QCOMPARE(expected.at(QTime(10, 5)).value(0).section(u' ', 0, 0), u"2"_s);
        QCOMPARE(summaryOf(*m_store), expected);
        QCOMPARE(summaryOf(*m_store, SummaryLevel::Hour), expectedFromRawRows(SummaryLevel::Hour));
    }

    void shouldKeepLoggingWhileTheSummaryIsBuilt_data()
    {
        // When true the summary tables stay, and the rows filled in afterwards are the ones they
        // do not know about.
        QTest::addColumn<bool>("summaryKept");
        // A table of an older version: every stored day is built whole.
        QTest::newRow("days stored before the summary") << false;
        // Another program's rows: each minute above the newest row done is computed again.
        QTest::newRow("rows written behind its back") << true;
    }

    // The background catch-up over days of rows while the logger appends on a connection of its
    // own: the logger never finds the file locked past its busy timeout.
    void shouldKeepLoggingWhileTheSummaryIsBuilt()
    {
        if (m_fixture.engine() != StoreEngine::Sqlite)
            QSKIP("the write lock held for a whole file is SQLite's");
        QFETCH(bool, summaryKept);
        m_store->close();
        if (!summaryKept)
            QVERIFY(dropSummary());
        // Four days of seconds: an optimised build catches two up in a few hundred milliseconds,
        // too few ticks to show that the catch-up met the logger.
        QVERIFY(fillSeconds(kDay.addDays(-3), 4));

        // The logger's connection, opened first as the station does.
        auto logger = m_fixture.makeStore();
        QString error;
        QVERIFY_OK(logger->open());
        SummaryCatchUp background(
            [this] { return std::unique_ptr<MeasurementStore>(m_fixture.makeStore()); });
        int appended = 0;
        QStringList failures;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (const Status logged = logger->append(
                    {QDate::currentDate(), QTime::currentTime(), u"1.5"_s, u"2.5"_s, u" 3.5"_s}))
                ++appended;
            else
                failures << logged.error();
        });
        tick.start(100);
        background.start();
        QTRY_VERIFY_WITH_TIMEOUT(background.finished(), 240000);
        tick.stop();
        QVERIFY(background.succeeded());
        QVERIFY2(failures.isEmpty(), qPrintable(u"%1 of %2 rows not logged: %3"_s.arg(failures.size())
                                                    .arg(failures.size() + appended)
                                                    .arg(failures.value(0))));
        QVERIFY2(appended >= 3, qPrintable(QString::number(appended))); // the catch-up did meet the logger

        verifyNothingLeftToCatchUp();
        if (QTest::currentTestFailed())
            return;
        const auto expected = minutesOfRows();
        QVERIFY2(expected.size() > 2 * 1440, qPrintable(QString::number(expected.size())));
        QCOMPARE(minutesOfSummary(*m_store), expected);
        const TimeRange all{kDay.addDays(-1), QDate::currentDate(), QTime(0, 0), QTime(23, 59)};
        QCOMPARE(m_store->summaryRowCount(all, SummarySeries::Temperature, SummaryLevel::Hour).valueOr(-1),
                 qint64(2 * 86400 + appended));
    }

    void shouldKeepLoggingWhenTheSummaryCannotBeKept()
    {
        appendAll({row(u"09:00:00"_s, u"1.0"_s, u"1.0"_s, u" 1.0"_s)});
        // Taken away under an open store, so the next append cannot write the digital meter's part
        // of the summary.
        QVERIFY(m_fixture.execRaw(u"DROP TABLE data_minute_digital"_s));

        // appendAll() checks each append, so the row must be reported as written although its
        // summary cannot be kept.
        appendAll({row(u"09:00:01"_s, u"2.0"_s, u"1.0"_s, u" 1.0"_s)});
        QString error;
        QVERIFY_OK(m_store->appendWaiting({row(u"09:00:02"_s, u"3.0"_s, u"1.0"_s, u" 1.0"_s)}));
        QCOMPARE(m_fixture.rawSmartReadings(), QStringList({u"1.0"_s, u"2.0"_s, u"3.0"_s}));
        // An empty function is accepted in place of a progress callback. Unlike a catch-up stopped
        // on request, this one has to give an error text.
        const Result<bool> refused = m_store->catchUpSummary({});
        QVERIFY(!(refused.ok() && *refused));
        QVERIFY(!refused.error().isEmpty());

        // The next connection finds the summary incomplete and builds it again from the rows.
        m_store->close();
        QVERIFY_OK(m_store->open());
        QVERIFY_CAUGHT_UP(m_store->catchUpSummary({}));
        QCOMPARE(summaryOf(*m_store), expectedFromRawRows());
    }

    void shouldGiveOneStateToTheReadsOfASnapshot()
    {
        appendAll({row(u"07:00:00"_s, u"1.0"_s, u"1.0"_s, u" 1.0"_s),
                   row(u"07:01:00"_s, u"1.0"_s, u"1.0"_s, u" 1.0"_s)});
        const TimeRange day{kDay, kDay, QTime(0, 0), QTime(23, 59, 59)};
        // Ends at 23:59 because the summary is asked for by the start of its minutes, while the
        // rows above need the last second too.
        const TimeRange minutes{kDay, kDay, QTime(0, 0), QTime(23, 59)};
        auto reader = m_fixture.makeStore();
        QString error;
        QVERIFY_OK(reader->open());
        QVERIFY_OK(reader->beginSnapshot());
        // This read comes before the new rows are written, so the state the snapshot holds is
        // surely the one with two rows.
        QCOMPARE(
            reader->summaryRowCount(minutes, SummarySeries::DigitalMeter, SummaryLevel::Minute).valueOr(-1),
            qint64(2));

        // One row joins the minute 07:00 and one opens 07:02, so a read outside the snapshot would
        // show both a changed minute and a new one.
        appendAll({row(u"07:00:30"_s, u"1.0"_s, u"1.0"_s, u" 1.0"_s),
                   row(u"07:02:00"_s, u"1.0"_s, u"1.0"_s, u" 1.0"_s)});
        QCOMPARE(reader->countRows(day).valueOr(-1), qint64(2));
        QCOMPARE(
            reader->summaryRowCount(minutes, SummarySeries::DigitalMeter, SummaryLevel::Minute).valueOr(-1),
            qint64(2));
        const auto runs = reader->summaryOfDay(kDay, QTime(0, 0), QTime(23, 59), SummarySeries::SmartMeter,
                                               SummaryLevel::Minute);
        QVERIFY2(runs, qPrintable(runs.error()));
        QCOMPARE(runs->size(), 2);
        // The minute 07:00 still has one row; the one at 07:00:30 is not part of this state.
        QCOMPARE(runs->at(0).rows, qint64(1));
        reader->endSnapshot();

        // With the snapshot ended the same connection sees all four rows. The summary count is 4
        // as well although there are three minutes, since it counts rows and not minutes.
        QCOMPARE(reader->countRows(day).valueOr(-1), qint64(4));
        QCOMPARE(
            reader->summaryRowCount(minutes, SummarySeries::DigitalMeter, SummaryLevel::Minute).valueOr(-1),
            qint64(4));
    }
};

// The application object made here also drives the event loop that the timer and the waits of this
// suite need.
QTEST_GUILESS_MAIN(StoreSummary)
#include "tst_store_summary.moc"

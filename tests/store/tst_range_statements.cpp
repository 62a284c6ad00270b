// The statements of the range query take every value as a bound parameter and seek each day
// of the range to its time window.
#include "RangeQuery.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorvane;

// Builds query texts and value lists from a range and inspects them as data, without opening a
// store. RangeQuery joins a dialect with a TimeRange: daysToRead() narrows the range to dates that
// can hold rows, while the statement methods take the dates they are given. The engine rows are
// global data, so the test functions run once per dialect. The conversion of stored values back to
// QDate and QTime is checked separately from the statements.
Q_DECLARE_METATYPE(quorvane::StoreEngine)

class RangeStatements : public QObject
{
    Q_OBJECT

private:
    // Dates come first, then times: 08:00:00 to 09:00:00 on each day from 1 to 3 May, not one
    // stretch from the first moment to the last.
    const TimeRange kRange{QDate(2024, 5, 1), QDate(2024, 5, 3), QTime(8, 0, 0), QTime(9, 0, 0)};

    static void verifyBound(const BoundStatement &statement)
    {
        // Positional binding needs one value per placeholder. The fragments below are pieces of
        // the dates and times in use, so finding one means a value was written into the text
        // instead of being bound.
        QCOMPARE(statement.text.count(u'?'), statement.values.size());
        for (const QString &value : {u"2024"_s, u"08:00"_s, u"09:00"_s, u"'"_s + u"2024"_s})
            QVERIFY2(!statement.text.contains(value), qPrintable(statement.text));
    }

private slots:
    void initTestCase_data()
    {
        QTest::addColumn<StoreEngine>("engine");
        QTest::newRow("sqlite") << StoreEngine::Sqlite;
        QTest::newRow("postgresql") << StoreEngine::Postgres;
    }

    void shouldBindEveryValue()
    {
        QFETCH_GLOBAL(StoreEngine, engine);
        const RangeQuery query(SqlDialect::of(engine), kRange);
        verifyBound(query.countPerDay(QDate(2024, 5, 1), QDate(2024, 5, 3)));
        verifyBound(query.day(QDate(2024, 5, 2)));
        verifyBound(query.dayPage(QDate(2024, 5, 2), 100, 50));
        // Values meet their placeholders by position, so the order matters: date, start, end for
        // one day, and both dates ahead of both times for the count.
        QCOMPARE(query.day(QDate(2024, 5, 2)).values,
                 (QVariantList{u"2024-05-02"_s, u"08:00:00"_s, u"09:00:00"_s}));
        QCOMPARE(query.countPerDay(QDate(2024, 5, 1), QDate(2024, 5, 3)).values,
                 (QVariantList{u"2024-05-01"_s, u"2024-05-03"_s, u"08:00:00"_s, u"09:00:00"_s}));
    }

    void shouldSelectAllColumnsOfOneDayInTimeOrder()
    {
        QFETCH_GLOBAL(StoreEngine, engine);
        const SqlDialect &dialect = SqlDialect::of(engine);
        const QString text = RangeQuery(dialect, kRange).day(QDate(2024, 5, 2)).text;
        QVERIFY2(text.contains(dataColumnList()), qPrintable(text));
        // Equality on the date and a closed interval of times: one index seek per day.
        const QString seek = u"WHERE \"日期\" = %1 AND \"时间\" BETWEEN %2 AND %2 ORDER"_s.arg(
            dialect.dateParam, dialect.timeParam);
        // arg() replaces each occurrence of a marker, so one timeParam fills both ends of BETWEEN.
        // The closing ORDER makes sure that no further condition follows the time window.
        QVERIFY2(text.contains(seek), qPrintable(text));
        // Rows can share a second; the insertion order as second key gives them a fixed sequence.
        // Ending the text here also rules out a row limit on a whole day.
        QVERIFY2(text.endsWith(u"ORDER BY \"时间\", %1"_s.arg(dialect.insertionOrder)), qPrintable(text));
    }

    void shouldReadOnlyDaysWithinStoredDates_data()
    {
        QTest::addColumn<QDate>("firstStored");
        QTest::addColumn<QDate>("lastStored");
        QTest::addColumn<QDate>("first");
        QTest::addColumn<QDate>("last");
        QTest::newRow("range inside")
            << QDate(2024, 1, 1) << QDate(2024, 12, 31) << QDate(2024, 5, 1) << QDate(2024, 5, 3);
        // The range asks for 1 to 3 May but the stored dates cover 2 May alone, so the later start
        // and the earlier end are both 2 May.
        QTest::newRow("clipped both ends")
            << QDate(2024, 5, 2) << QDate(2024, 5, 2) << QDate(2024, 5, 2) << QDate(2024, 5, 2);
        // Stored dates stop on 30 April, a day short of the range. Null dates in the last two
        // columns mean that no days are expected.
        QTest::newRow("rows only before") << QDate(2023, 1, 1) << QDate(2024, 4, 30) << QDate() << QDate();
        QTest::newRow("empty table") << QDate() << QDate() << QDate() << QDate();
    }

    void shouldReadOnlyDaysWithinStoredDates()
    {
        QFETCH_GLOBAL(StoreEngine, engine);
        QFETCH(QDate, firstStored);
        QFETCH(QDate, lastStored);
        QFETCH(QDate, first);
        QFETCH(QDate, last);
        const auto days = RangeQuery(SqlDialect::of(engine), kRange).daysToRead(firstStored, lastStored);
        QCOMPARE(days.has_value(), first.isValid());
        if (days) {
            QCOMPARE(days->first, first);
            QCOMPARE(days->second, last);
        }
    }

    void shouldReadStoredDateAndTimeTexts_data()
    {
        QTest::addColumn<QVariant>("date");
        QTest::addColumn<QVariant>("time");
        QTest::addColumn<QDate>("expectedDate");
        QTest::addColumn<QTime>("expectedTime");
        QTest::newRow("texts") << QVariant(u"2024-05-01"_s) << QVariant(u"08:00:59"_s) << QDate(2024, 5, 1)
                               << QTime(8, 0, 59);
        QTest::newRow("last second of a leap day") << QVariant(u"2024-02-29"_s) << QVariant(u"23:59:59"_s)
                                                   << QDate(2024, 2, 29) << QTime(23, 59, 59);
        QTest::newRow("server values")
            << QVariant(QDate(2024, 5, 1)) << QVariant(QTime(8, 0)) << QDate(2024, 5, 1) << QTime(8, 0);
        // Near misses must give null values, not a best guess: a month or an hour with one digit
        // is refused.
        QTest::newRow("digits missing")
            << QVariant(u"2024-5-1"_s) << QVariant(u"8:00:00"_s) << QDate() << QTime();
        QTest::newRow("not a day or a time")
            << QVariant(u"2023-02-29"_s) << QVariant(u"24:00:00"_s) << QDate() << QTime();
        QTest::newRow("letters") << QVariant(u"2024-0a-01"_s) << QVariant(u"08:0x:00"_s) << QDate()
                                 << QTime();
        QTest::newRow("empty") << QVariant(QString()) << QVariant(QString()) << QDate() << QTime();
    }

    void shouldReadStoredDateAndTimeTexts()
    {
        QFETCH(QVariant, date);
        QFETCH(QVariant, time);
        QTEST(SqlDialect::toDate(date), "expectedDate");
        QTEST(SqlDialect::toTime(time), "expectedTime");
    }

    void shouldReadNothingForAnEmptySelection_data()
    {
        QTest::addColumn<TimeRange>("range");
        // The dates are in order, yet no time lies between 23:00 and 01:00: the window does not
        // wrap past midnight.
        QTest::newRow("start time after end time")
            << TimeRange{QDate(2024, 5, 1), QDate(2024, 5, 3), QTime(23, 0), QTime(1, 0)};
        QTest::newRow("start date after end date")
            << TimeRange{QDate(2024, 5, 3), QDate(2024, 5, 1), QTime(8, 0), QTime(9, 0)};
        QTest::newRow("invalid date") << TimeRange{QDate(), QDate(2024, 5, 1), QTime(8, 0), QTime(9, 0)};
    }

    void shouldReadNothingForAnEmptySelection()
    {
        QFETCH_GLOBAL(StoreEngine, engine);
        QFETCH(TimeRange, range);
        QVERIFY(range.selectsNothing());
        // Stored dates from 2000 to 2100 surround these ranges, so the missing result comes from
        // the selection itself and not from clipping.
        QVERIFY(!RangeQuery(SqlDialect::of(engine), range).daysToRead(QDate(2000, 1, 1), QDate(2100, 1, 1)));
    }
};

QTEST_GUILESS_MAIN(RangeStatements)
#include "tst_range_statements.moc"

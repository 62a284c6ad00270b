// The range query: the dates of the range and on each of them the time window, both ends
// included, in time order; counts, pages of a day and the stream agree with each other.
#include "StoreTestSupport.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

struct FixtureRow
{
    QDate date;
    QTime time;
    const char *label;
};

// Written in this (deliberately not sorted) order; the label goes into the smart meter column.
const FixtureRow kRows[] = {
    {QDate(2024, 5, 2), QTime(8, 15, 0), "may2-0815-first"},
    {QDate(2024, 5, 1), QTime(9, 0, 0), "may1-0900"},
    {QDate(2024, 4, 30), QTime(8, 30, 0), "apr30-0830"},
    {QDate(2024, 5, 1), QTime(7, 59, 59), "may1-0759"},
    {QDate(2024, 5, 1), QTime(8, 0, 0), "may1-0800"},
    {QDate(2024, 5, 1), QTime(23, 30, 0), "may1-2330"},
    {QDate(2024, 5, 2), QTime(0, 30, 0), "may2-0030"},
    {QDate(2024, 5, 1), QTime(9, 0, 1), "may1-0900-01"},
    {QDate(2024, 5, 2), QTime(8, 15, 0), "may2-0815-second"},
    {QDate(2024, 5, 1), QTime(8, 30, 0), "may1-0830"},
    {QDate(2024, 5, 3), QTime(9, 0, 0), "may3-0900"},
    {QDate(2024, 5, 3), QTime(8, 45, 0), "may3-0845"},
    {QDate(2024, 5, 4), QTime(8, 30, 0), "may4-0830"},
    {QDate(2024, 5, 2), QTime(8, 15, 0), "may2-0815-third"},
};

TimeRange range(const char *from, const char *to)
{
    const QDateTime start = QDateTime::fromString(QString::fromLatin1(from), u"yyyy-MM-dd HH:mm:ss");
    const QDateTime end = QDateTime::fromString(QString::fromLatin1(to), u"yyyy-MM-dd HH:mm:ss");
    return {start.date(), end.date(), start.time(), end.time()};
}

} // namespace

class StoreRange : public test::EngineSuite
{
    Q_OBJECT

public:
    StoreRange()
        : EngineSuite(u"range"_s)
    {}

private:
    QStringList streamed(const TimeRange &r)
    {
        QStringList labels;
        const Status read = m_store->forEachRow(r, [&](const MeasurementRow &row) {
            labels << row.smartMeterKwh;
            return true;
        });
        if (!read)
            qWarning("forEachRow: %s", qPrintable(read.error()));
        return labels;
    }

    void prepare() override
    {
        if (!openStore())
            return;
        for (const FixtureRow &row : kRows) {
            QVERIFY_OK(
                m_store->append({row.date, row.time, QString::fromLatin1(row.label), u"0.0"_s, u" 20.0"_s}));
        }
    }

private slots:
    void shouldSelectTimeWindowOnEveryDayOfTheRange_data()
    {
        QTest::addColumn<TimeRange>("range");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("1-3 May 08:00-09:00")
            << range("2024-05-01 08:00:00", "2024-05-03 09:00:00")
            << QStringList{u"may1-0800"_s,        u"may1-0830"_s,       u"may1-0900"_s, u"may2-0815-first"_s,
                           u"may2-0815-second"_s, u"may2-0815-third"_s, u"may3-0845"_s, u"may3-0900"_s};
        QTest::newRow("1 May 23:00 to 2 May 01:00 is empty")
            << range("2024-05-01 23:00:00", "2024-05-02 01:00:00") << QStringList{};
        QTest::newRow("exact start and end second")
            << range("2024-05-01 07:59:59", "2024-05-01 09:00:01")
            << QStringList{u"may1-0759"_s, u"may1-0800"_s, u"may1-0830"_s, u"may1-0900"_s, u"may1-0900-01"_s};
        QTest::newRow("one second") << range("2024-05-01 09:00:00", "2024-05-01 09:00:00")
                                    << QStringList{u"may1-0900"_s};
        QTest::newRow("start time after end time")
            << range("2024-04-01 09:00:01", "2024-06-01 09:00:00") << QStringList{};
        QTest::newRow("start date after end date")
            << range("2024-05-03 00:00:00", "2024-05-01 23:59:59") << QStringList{};
        QTest::newRow("whole days in date order")
            << range("2024-04-30 00:00:00", "2024-05-02 23:59:59")
            << QStringList{u"apr30-0830"_s,      u"may1-0759"_s,        u"may1-0800"_s,      u"may1-0830"_s,
                           u"may1-0900"_s,       u"may1-0900-01"_s,     u"may1-2330"_s,      u"may2-0030"_s,
                           u"may2-0815-first"_s, u"may2-0815-second"_s, u"may2-0815-third"_s};
        QTest::newRow("range far wider than the rows")
            << range("1900-01-01 08:30:00", "2999-12-31 08:30:00")
            << QStringList{u"apr30-0830"_s, u"may1-0830"_s, u"may4-0830"_s};
        QTest::newRow("days without rows")
            << range("2024-06-01 00:00:00", "2024-06-30 23:59:59") << QStringList{};
    }

    void shouldSelectTimeWindowOnEveryDayOfTheRange()
    {
        QFETCH(TimeRange, range);
        QFETCH(QStringList, expected);
        QCOMPARE(streamed(range), expected);
    }

    void shouldAgreeBetweenCountsPagesAndStream_data() { shouldSelectTimeWindowOnEveryDayOfTheRange_data(); }

    void shouldAgreeBetweenCountsPagesAndStream()
    {
        QFETCH(TimeRange, range);
        QFETCH(QStringList, expected);
        QString error;

        const auto total = m_store->countRows(range);
        QVERIFY2(total, qPrintable(total.error()));
        QCOMPARE(*total, qint64(expected.size()));

        const auto perDay = m_store->countPerDay(range);
        QVERIFY2(perDay, qPrintable(perDay.error()));
        QStringList paged;
        qint64 sum = 0;
        QDate previous;
        for (const auto &[day, count] : *perDay) {
            QVERIFY(count > 0);
            QVERIFY(!previous.isValid() || day > previous);
            previous = day;
            sum += count;
            // Pages of two rows, the last one short.
            for (qint64 offset = 0; offset < count; offset += 2) {
                const auto page = m_store->fetchDay(range, day, offset, 2);
                QVERIFY2(page, qPrintable(page.error()));
                QCOMPARE(page->size(), int(std::min<qint64>(2, count - offset)));
                for (const MeasurementRow &row : *page) {
                    QCOMPARE(row.date, day);
                    QVERIFY(row.time >= range.startTime && row.time <= range.endTime);
                    paged << row.smartMeterKwh;
                }
            }
        }
        QCOMPARE(sum, qint64(expected.size()));
        QCOMPARE(paged, expected);
    }

    void shouldGiveAllColumnsOfEachRow()
    {
        QList<MeasurementRow> rows;
        QVERIFY_OK(m_store->forEachRow(range("2024-05-04 08:30:00", "2024-05-04 08:30:00"),
                                       [&](const MeasurementRow &row) {
                                           rows << row;
                                           return true;
                                       }));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(test::rowText(rows.first()), u"2024-05-04|08:30:00|may4-0830|0.0| 20.0"_s);
    }

    void shouldFetchNothingOutsideTheDayOrPastItsRows_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("late offset") << QDate(2024, 5, 2) << qint64(2) << 10
                                     << QStringList{u"may2-0815-third"_s};
        QTest::newRow("offset past the rows") << QDate(2024, 5, 2) << qint64(3) << 10 << QStringList{};
        QTest::newRow("day before the range") << QDate(2024, 4, 30) << qint64(0) << 10 << QStringList{};
        QTest::newRow("day after the range") << QDate(2024, 5, 4) << qint64(0) << 10 << QStringList{};
        QTest::newRow("no limit") << QDate(2024, 5, 2) << qint64(0) << 0 << QStringList{};
    }

    void shouldFetchNothingOutsideTheDayOrPastItsRows()
    {
        QFETCH(QDate, day);
        QFETCH(qint64, offset);
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        QString error;
        const auto rows =
            m_store->fetchDay(range("2024-05-01 08:00:00", "2024-05-03 09:00:00"), day, offset, limit);
        QVERIFY2(rows, qPrintable(rows.error()));
        QStringList labels;
        for (const MeasurementRow &row : *rows)
            labels << row.smartMeterKwh;
        QCOMPARE(labels, expected);
    }

    void shouldStopStreamingWhenVisitSaysSo()
    {
        QStringList seen;
        QVERIFY_OK(m_store->forEachRow(range("2024-05-01 08:00:00", "2024-05-03 09:00:00"),
                                       [&](const MeasurementRow &row) {
                                           seen << row.smartMeterKwh;
                                           return seen.size() < 4;
                                       }));
        QCOMPARE(seen, (QStringList{u"may1-0800"_s, u"may1-0830"_s, u"may1-0900"_s, u"may2-0815-first"_s}));
        // The store stays usable after an early stop.
        QCOMPARE(m_store->countRows(range("2024-05-01 00:00:00", "2024-05-01 23:59:59")).valueOr(-1),
                 qint64(6));
    }

    // The engine's own reads (SQLite's handle, libpq) against the Qt driver's read of the same
    // rows (the pages of a day): every value and every text alike, over midnight, for readings a
    // text writer must take care with (NULL, empty, quotes and commas, past ASCII) and, where the
    // engine keeps one, a fraction of a second or a time that names none.
    void shouldStreamWhatTheDriverReads_data()
    {
        QTest::addColumn<QString>("only");
        QTest::addColumn<QStringList>("inserts");
        QTest::newRow("readings") << QString()
                                  << QStringList{
                                         u"'2024-05-01', '23:59:59', NULL, '', ' 25.0'"_s,
                                         u"'2024-05-02', '00:00:00', 'a,\"b\"', '温度℃', '\u3000 1.5 '"_s,
                                         u"'2024-05-02', '00:00:01', '1\r\n2', ' ', NULL"_s,
                                     };
        QTest::newRow("fraction of a second")
            << u"postgresql"_s
            << QStringList{u"'2024-05-01', '23:59:59.250', '1', '2', '3'"_s,
                           u"'2024-05-02', '00:00:00.9996', '1', '2', '3'"_s};
        QTest::newRow("time that names none")
            << u"sqlite"_s
            << QStringList{u"'2024-05-01', '0:00:01', '1', '2', '3'"_s,
                           u"'2024-05-01', '12:00:00.250', '1', '2', '3'"_s,
                           u"'2024-05-02', '00:00:02', CAST(X'41FF42' AS TEXT), '2', '3'"_s};
    }

    void shouldStreamWhatTheDriverReads()
    {
        QFETCH(QString, only);
        QFETCH(QStringList, inserts);
        const bool server = m_fixture.engine() == StoreEngine::Postgres;
        if (!only.isEmpty() && only != (server ? u"postgresql"_s : u"sqlite"_s))
            QSKIP("not kept by this engine");
        for (const QString &values : inserts)
            QVERIFY(m_fixture.execRaw(u"INSERT INTO data VALUES (%1)"_s.arg(values)));
        const TimeRange whole = range("2024-05-01 00:00:00", "2024-05-02 23:59:59");

        QList<MeasurementRow> paged;
        for (const QDate &day : {whole.startDate, whole.endDate}) {
            const auto page = m_store->fetchDay(whole, day, 0, 1000);
            QVERIFY2(page, qPrintable(page.error()));
            paged += *page;
        }
        QVERIFY(paged.size() >= 9);

        QList<MeasurementRow> streamed;
        QVERIFY_OK(m_store->forEachRow(whole, [&](const MeasurementRow &row) {
            streamed << row;
            return true;
        }));
        QCOMPARE(streamed.size(), paged.size());
        for (qsizetype i = 0; i < paged.size(); ++i) {
            QCOMPARE(streamed[i].date, paged[i].date);
            QCOMPARE(streamed[i].time, paged[i].time);
            QCOMPARE(streamed[i].smartMeterKwh, paged[i].smartMeterKwh);
            QCOMPARE(streamed[i].digitalMeterKwh, paged[i].digitalMeterKwh);
            QCOMPARE(streamed[i].temperatureC, paged[i].temperatureC);
        }

        QList<QByteArrayList> texts;
        QVERIFY_OK(m_store->forEachRowText(whole, [&](const RowTexts &row) {
            texts << QByteArrayList{row.date.toByteArray(), row.time.toByteArray(),
                                    row.smartMeterKwh.toByteArray(), row.digitalMeterKwh.toByteArray(),
                                    row.temperatureC.toByteArray()};
            return true;
        }));
        QCOMPARE(texts.size(), paged.size());
        for (qsizetype i = 0; i < paged.size(); ++i) {
            const MeasurementRow &row = paged[i];
            const QByteArrayList printed{row.date.toString(u"yyyy-MM-dd").toUtf8(),
                                         row.time.toString(u"HH:mm:ss").toUtf8(), row.smartMeterKwh.toUtf8(),
                                         row.digitalMeterKwh.toUtf8(), row.temperatureC.toUtf8()};
            QCOMPARE(texts[i], printed);
        }
    }

    // A connection's reader keeps what it prepared (SQLite's statement, the server's prepared
    // statement) from one walk to the next and goes with the connection: walks again on the same
    // connection and on a reopened one read the same rows.
    void shouldWalkTheSameRowsAgainAndAfterAReconnect_data()
    {
        QTest::addColumn<bool>("asTexts");
        QTest::newRow("rows") << false;
        QTest::newRow("texts") << true;
    }

    void shouldWalkTheSameRowsAgainAndAfterAReconnect()
    {
        QFETCH(bool, asTexts);
        const TimeRange window = range("2024-05-01 08:00:00", "2024-05-03 09:00:00");
        const auto walk = [&] {
            QStringList labels;
            const Status read =
                asTexts ? m_store->forEachRowText(window,
                                                  [&](const RowTexts &row) {
                                                      labels << QString::fromUtf8(row.smartMeterKwh);
                                                      return true;
                                                  })
                        : m_store->forEachRow(window, [&](const MeasurementRow &row) {
                              labels << row.smartMeterKwh;
                              return true;
                          });
            if (!read)
                labels << u"failed: "_s + read.error();
            return labels;
        };
        const QStringList expected{u"may1-0800"_s,       u"may1-0830"_s,        u"may1-0900"_s,
                                   u"may2-0815-first"_s, u"may2-0815-second"_s, u"may2-0815-third"_s,
                                   u"may3-0845"_s,       u"may3-0900"_s};
        QCOMPARE(walk(), expected);
        QCOMPARE(walk(), expected);
        m_store->close();
        QVERIFY(!m_store->isOpen());
        QCOMPARE(walk(), expected);
        QVERIFY(m_store->isOpen());
        QCOMPARE(walk(), expected);
    }

    void shouldSeeRowsWrittenByAnotherConnection()
    {
        auto writer = m_fixture.makeStore();
        QVERIFY_OK(writer->open());
        const TimeRange may5 = range("2024-05-05 00:00:00", "2024-05-05 23:59:59");
        QCOMPARE(m_store->countRows(may5).valueOr(-1), qint64(0));
        QVERIFY_OK(writer->append({QDate(2024, 5, 5), QTime(12, 0), u"late"_s, u""_s, u" "_s}));
        QCOMPARE(m_store->countRows(may5).valueOr(-1), qint64(1));
    }
};

QTEST_GUILESS_MAIN(StoreRange)
#include "tst_store_range.moc"

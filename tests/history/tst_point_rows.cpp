// The rows of chosen points from table reading, on each engine: readings of one second on one row,
// a point without a reading in a second empty there, in time order, the same rows however small
// the windows of readings and wherever a page starts; and the count of rows the summary estimates.
#include "PointRows.h"
#include "StoreTestSupport.h"

#include <QTest>

#include <map>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

constexpr qint64 kBase = 1767225600000; // 2026-01-01 00:00:00 UTC

// Readings of three points: M01's two quantities read together each second (a reply gives both
// at one time), T1 at other milliseconds of some of those seconds and of seconds of its own, a gap
// of a minute with no reading at all, and one second in which T1 was read twice.
QList<StationReading> siteReadings()
{
    QList<StationReading> readings;
    const auto add = [&readings](const QString &point, qint64 atMs, double value) {
        readings.append(StationReading{u"north"_s, Reading{point, atMs, value}});
    };
    for (int s = 0; s < 40; ++s) {
        const qint64 at = kBase + s * 1000 + 120 + (s >= 20 ? 60000 : 0);
        add(u"M01.energy"_s, at, 1000.25 + s);
        add(u"M01.power"_s, at, -1.5 * s);
        if (s % 3 == 0)
            add(u"T1.temperature"_s, at + 500, 20 + s / 10.0);
    }
    add(u"T1.temperature"_s, kBase + 45 * 1000, 99.5);        // within the gap, alone
    add(u"T1.temperature"_s, kBase + 45 * 1000 + 900, 99.75); // the same second again
    // Another station's reading of the same point, at a second of the range: never shown.
    readings.append(StationReading{u"south"_s, Reading{u"M01.energy"_s, kBase + 2000, 7}});
    return readings;
}

// The rows the readings must give, put together here from the list itself.
QList<PointRow> expectedRows(const QList<StationReading> &readings, const PointQuery &query)
{
    std::map<qint64, QList<QList<double>>> seconds;
    for (const StationReading &reading : readings) {
        const qsizetype column = query.points.indexOf(reading.reading.point);
        if (reading.station != query.station || column < 0 || reading.reading.atMs < query.fromMs ||
            reading.reading.atMs >= query.toMs)
            continue;
        const qint64 second = reading.reading.atMs - ((reading.reading.atMs % 1000) + 1000) % 1000;
        auto &columns = seconds[second];
        columns.resize(query.points.size());
        columns[column].append(reading.reading.value);
    }
    QList<PointRow> rows;
    for (const auto &[second, columns] : seconds) {
        qsizetype height = 0;
        for (const auto &values : columns)
            height = std::max(height, values.size());
        for (qsizetype k = 0; k < height; ++k) {
            PointRow row{second, {}};
            for (const auto &values : columns)
                row.values.append(k < values.size() ? std::optional<double>(values.at(k)) : std::nullopt);
            rows.append(row);
        }
    }
    return rows;
}

QString shown(const QList<PointRow> &rows)
{
    QStringList lines;
    for (const PointRow &row : rows) {
        QStringList fields{QString::number(row.secondMs - kBase)};
        for (const auto &value : row.values)
            fields << (value ? QString::number(*value, 'g', 17) : u"-"_s);
        lines << fields.join(u' ');
    }
    return lines.join(u'\n');
}

PointQuery wholeQuery(const QStringList &points)
{
    return PointQuery{u"north"_s, points, kBase - 3600000, kBase + 3600000};
}

} // namespace

class PointRowsTest : public quorvane::test::EngineSuite
{
    Q_OBJECT

public:
    PointRowsTest()
        : EngineSuite(u"point_rows"_s)
    {}

private slots:
    void shouldPutReadingsOfOneSecondOnOneRow_data()
    {
        QTest::addColumn<QStringList>("points");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<int>("batch");
        const QStringList all{u"M01.energy"_s, u"T1.temperature"_s, u"M01.power"_s};
        QTest::newRow("all, one reading a window") << all << kBase - 1 << kBase + 200000 << 1;
        QTest::newRow("all, windows of three") << all << kBase - 1 << kBase + 200000 << 3;
        QTest::newRow("all, one window") << all << kBase - 1 << kBase + 200000 << kPointRowBatch;
        QTest::newRow("one point") << QStringList{u"T1.temperature"_s} << kBase << kBase + 200000 << 2;
        QTest::newRow("a point without readings")
            << QStringList{u"M01.energy"_s, u"M02.energy"_s} << kBase << kBase + 200000 << 4;
        // The ends cut through seconds: only the readings within them count.
        QTest::newRow("ends within seconds") << all << kBase + 3620 << kBase + 12121 << 2;
        QTest::newRow("nothing in range") << all << kBase + 300000 << kBase + 400000 << 5;
    }
    void shouldPutReadingsOfOneSecondOnOneRow()
    {
        QFETCH(QStringList, points);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(int, batch);
        QVERIFY(openStore());
        const QList<StationReading> readings = siteReadings();
        QVERIFY_OK(m_store->appendReadings(readings));
        const PointQuery query{u"north"_s, points, from, to};
        const QList<PointRow> expected = expectedRows(readings, query);

        PointRowReader reader(*m_store, query, batch);
        QList<PointRow> read;
        for (int step = 0; step < 1000 && !reader.atEnd(); ++step) {
            auto rows = reader.next(7);
            QVERIFY_OK(rows);
            read += *rows;
        }
        QVERIFY(reader.atEnd());
        QCOMPARE(shown(read), shown(expected));
    }

    // A grid reads page after page from where the last ended: together they are the rows, once.
    void shouldGiveEachRowOnceAcrossPages_data()
    {
        QTest::addColumn<int>("pageRows");
        QTest::newRow("one row") << 1;
        QTest::newRow("five rows") << 5;
        QTest::newRow("all at once") << 1000;
    }
    void shouldGiveEachRowOnceAcrossPages()
    {
        QFETCH(int, pageRows);
        QVERIFY(openStore());
        const QList<StationReading> readings = siteReadings();
        QVERIFY_OK(m_store->appendReadings(readings));
        const PointQuery query = wholeQuery({u"T1.temperature"_s, u"M01.energy"_s});
        QList<PointRow> read;
        qint64 from = query.fromMs;
        int pages = 0;
        for (bool atEnd = false; !atEnd && pages < 1000; ++pages) {
            auto page = readPointRows(*m_store, query, from, pageRows);
            QVERIFY_OK(page);
            QVERIFY(page->rows.size() >= std::min<qsizetype>(pageRows, 1) || page->atEnd);
            read += page->rows;
            from = page->nextMs;
            atEnd = page->atEnd;
        }
        QCOMPARE(shown(read), shown(expectedRows(readings, query)));
        // The last page says it is the last: a grid asks for no page after it.
        const qsizetype rows = expectedRows(readings, query).size();
        if (pageRows >= rows)
            QCOMPARE(pages, 1);
    }

    void shouldEstimateTheRowsFromTheSummary()
    {
        QVERIFY(openStore());
        const QList<StationReading> readings = siteReadings();
        QVERIFY_OK(m_store->appendReadings(readings));
        // M01's two points share every second: the rows are exactly the most of one of them.
        const PointQuery together = wholeQuery({u"M01.energy"_s, u"M01.power"_s});
        const auto both = estimatePointRows(*m_store, together);
        QVERIFY_OK(both);
        QCOMPARE(both->atLeast, expectedRows(readings, together).size());
        QCOMPARE(both->atMost, 80);
        const PointQuery apart = wholeQuery({u"M01.energy"_s, u"T1.temperature"_s});
        const auto estimate = estimatePointRows(*m_store, apart);
        QVERIFY_OK(estimate);
        const qsizetype rows = expectedRows(readings, apart).size();
        QVERIFY2(estimate->atLeast <= rows && rows <= estimate->atMost,
                 qPrintable(u"%1 <= %2 <= %3"_s.arg(estimate->atLeast).arg(rows).arg(estimate->atMost)));
        // A year's range is estimated by the hour, with the same counts.
        PointQuery year = apart;
        year.toMs = kBase + 365LL * 24 * 3600000;
        const auto yearly = estimatePointRows(*m_store, year);
        QVERIFY_OK(yearly);
        QCOMPARE(yearly->atMost, estimate->atMost);
    }
};

QTEST_GUILESS_MAIN(PointRowsTest)
#include "tst_point_rows.moc"

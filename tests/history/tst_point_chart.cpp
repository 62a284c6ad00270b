// The points chart's reduction without a window: where a line breaks for a gap, what a crowded
// pixel column keeps, the band a summary gives, and the spans the range buttons select.

#include "PointChart.h"
#include "PointRange.h"

#include <QTest>

using namespace quorvane;

namespace {

QList<qint64> times(std::initializer_list<qint64> seconds)
{
    QList<qint64> ms;
    for (const qint64 s : seconds)
        ms << s * 1000;
    return ms;
}

// The pieces' lengths of readings at these seconds, over a plot wide enough for each its own column.
QList<qsizetype> pieceLengths(const QList<qint64> &at)
{
    PointChartReducer reducer(at.first(), at.last() + 1, 100000, 0);
    reducer.setGapAfterMs(gapAfterMs(at));
    for (const qint64 ms : at)
        reducer.addReading(ms, double(ms));
    reducer.finish();
    QList<qsizetype> lengths;
    for (const PointChartPiece &piece : reducer.pieces())
        lengths << piece.line.size();
    return lengths;
}

} // namespace

class PointChartTest : public QObject
{
    Q_OBJECT

private slots:
    void shouldBreakTheLineOnlyForAGap_data();
    void shouldBreakTheLineOnlyForAGap();
    void shouldKeepACrowdedColumnsExtremesInTimeOrder();
    void shouldDrawTheSummaryAsABandUnderItsLastValues();
    void shouldSelectTheSpanOfEachRangeButton_data();
    void shouldSelectTheSpanOfEachRangeButton();
    void shouldReadThePickersAsOneSpan();
};

void PointChartTest::shouldBreakTheLineOnlyForAGap_data()
{
    QTest::addColumn<QList<qint64>>("at");
    QTest::addColumn<QList<qsizetype>>("pieces");
    QTest::newRow("every second") << times({0, 1, 2, 3, 4, 5}) << QList<qsizetype>{6};
    QTest::newRow("uneven, none three times the usual")
        << times({0, 1, 3, 4, 6, 7, 9, 10}) << QList<qsizetype>{8};
    QTest::newRow("one gap") << times({0, 1, 2, 3, 10, 11, 12}) << QList<qsizetype>{4, 3};
    QTest::newRow("two gaps, a reading alone between them")
        << times({0, 1, 2, 3, 20, 40, 41, 42, 43}) << QList<qsizetype>{4, 1, 4};
    QTest::newRow("every five minutes, one missed")
        << times({0, 300, 600, 900, 1500, 1800, 2100}) << QList<qsizetype>{7};
    QTest::newRow("every five minutes, an hour missed")
        << times({0, 300, 600, 900, 4500, 4800, 5100}) << QList<qsizetype>{4, 3};
}

void PointChartTest::shouldBreakTheLineOnlyForAGap()
{
    QFETCH(QList<qint64>, at);
    QFETCH(QList<qsizetype>, pieces);
    QCOMPARE(pieceLengths(at), pieces);
}

void PointChartTest::shouldKeepACrowdedColumnsExtremesInTimeOrder()
{
    // A thousand readings a second apart on a plot of ten columns: a hundred to a column, a peak
    // and a dip hidden in the third.
    PointChartReducer reducer(0, 1000 * 1000, 10, 0);
    for (qint64 i = 0; i < 1000; ++i) {
        const double value = i == 250 ? 99.0 : i == 230 ? -5.0 : double(i % 7);
        reducer.addReading(i * 1000, value);
    }
    reducer.finish();
    QCOMPARE(reducer.pieces().size(), 1);
    const QList<QPointF> &line = reducer.pieces().first().line;
    QVERIFY2(line.size() <= 40, qPrintable(QString::number(line.size())));
    QVERIFY(line.contains(QPointF(250000, 99.0)));
    QVERIFY(line.contains(QPointF(230000, -5.0)));
    QVERIFY(std::is_sorted(line.begin(), line.end(),
                           [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); }));
    QCOMPARE(*reducer.lowest(), -5.0);
    QCOMPARE(*reducer.highest(), 99.0);
}

void PointChartTest::shouldDrawTheSummaryAsABandUnderItsLastValues()
{
    // Ten hours on a plot of five columns: two hours to a column.
    constexpr qint64 hour = 3600 * 1000;
    PointChartReducer reducer(0, 10 * hour, 5, hour);
    for (qint64 h = 0; h < 10; ++h)
        reducer.add(h * hour, double(h), double(h) + 10.0, double(h) + 5.0);
    reducer.finish();
    QCOMPARE(reducer.pieces().size(), 1);
    const PointChartPiece &piece = reducer.pieces().first();
    QCOMPARE(piece.line.size(), 5);
    QCOMPARE(piece.low.size(), 5);
    QCOMPARE(piece.high.size(), 5);
    // Each column at the middle of its two hours: the lower one's low, the later one's high and last.
    QCOMPARE(piece.low.first(), QPointF(double(hour), 0.0));
    QCOMPARE(piece.high.first(), QPointF(double(hour), 11.0));
    QCOMPARE(piece.line.first(), QPointF(double(hour), 6.0));
    QCOMPARE(piece.line.last(), QPointF(double(9 * hour), 14.0));
}

void PointChartTest::shouldSelectTheSpanOfEachRangeButton_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::newRow("today") << int(RangePreset::Today) << QDate(2027, 3, 1) << QDate(2027, 3, 1)
                           << QDate(2027, 3, 1);
    QTest::newRow("yesterday across a month")
        << int(RangePreset::Yesterday) << QDate(2027, 3, 1) << QDate(2027, 2, 28) << QDate(2027, 2, 28);
    QTest::newRow("last 7 days across a year")
        << int(RangePreset::LastSevenDays) << QDate(2027, 1, 3) << QDate(2026, 12, 28) << QDate(2027, 1, 3);
    QTest::newRow("this month") << int(RangePreset::ThisMonth) << QDate(2027, 2, 17) << QDate(2027, 2, 1)
                                << QDate(2027, 2, 17);
    QTest::newRow("this month on its first")
        << int(RangePreset::ThisMonth) << QDate(2027, 2, 1) << QDate(2027, 2, 1) << QDate(2027, 2, 1);
}

void PointChartTest::shouldSelectTheSpanOfEachRangeButton()
{
    QFETCH(int, preset);
    QFETCH(QDate, today);
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    const TimeRange range = presetRange(RangePreset(preset), today);
    QCOMPARE(range.startDate, first);
    QCOMPARE(range.endDate, last);
    QCOMPARE(range.startTime, QTime(0, 0, 0));
    QCOMPARE(range.endTime, QTime(23, 59, 59));
}

void PointChartTest::shouldReadThePickersAsOneSpan()
{
    // From the start date and time to the end date and time, not a time of day on each day; the
    // end's second included.
    const TimeRange range{QDate(2027, 1, 1), QDate(2027, 1, 3), QTime(22, 0, 0), QTime(2, 0, 0)};
    const MsSpan span = spanOf(range);
    QCOMPARE(span.fromMs, QDateTime(QDate(2027, 1, 1), QTime(22, 0, 0)).toMSecsSinceEpoch());
    QCOMPARE(span.toMs, QDateTime(QDate(2027, 1, 3), QTime(2, 0, 1)).toMSecsSinceEpoch());
    QVERIFY(spanOf({QDate(2027, 1, 3), QDate(2027, 1, 1), QTime(0, 0), QTime(0, 0)}).isEmpty());
}

QTEST_GUILESS_MAIN(PointChartTest)
#include "tst_point_chart.moc"

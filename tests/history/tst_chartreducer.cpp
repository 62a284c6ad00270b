// The chart's reduction of a stream of values to the pixel columns of the plot.
#include "ChartReducer.h"

#include <QTest>

#include <cmath>
#include <optional>

using quorvane::ChartReducer;

namespace {

// "5,9,,1": one value per row, an empty field for a row without a number.
ChartReducer reduce(const QString &values, qint64 expectedRows, int columns)
{
    ChartReducer reducer(expectedRows, columns);
    // split() keeps empty parts, so "1,,2" gives three rows with the middle one empty, and ",,,"
    // gives four empty rows.
    for (const QString &v : values.split(QLatin1Char(','))) {
        if (v.isEmpty())
            reducer.add(std::nullopt);
        else
            reducer.add(v.toDouble());
    }
    // Each test here reads the points after finish(), once the last row is in; a reducer built by
    // hand has to follow the same order.
    reducer.finish();
    return reducer;
}

// "0:5 1:9|3:1": runs separated by '|', points as row:value.
QString render(const ChartReducer &reducer)
{
    QStringList runs;
    for (const auto &segment : reducer.segments()) {
        QStringList points;
        // The x of a point is its row number, not its column, so an expected string tells which
        // rows survived. arg() prints a double with six significant digits, enough for the short
        // rows of the table.
        for (const QPointF &p : segment)
            points << QStringLiteral("%1:%2").arg(p.x()).arg(p.y());
        runs << points.join(QLatin1Char(' '));
    }
    return runs.join(QLatin1Char('|'));
}

} // namespace

// addColumn() and QFETCH need the type known to the meta-type system; the value axis tests pass
// their lowest and highest values as optionals.
Q_DECLARE_METATYPE(std::optional<double>)

class ChartReducerTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a test with its table by the _data suffix and runs the test once for each row,
    // so the two must be renamed together.
    void shouldReduceEachColumnToFirstLowHighLast_data();
    void shouldReduceEachColumnToFirstLowHighLast();
    void shouldKeepASinglePeakAmongManyRows();
    void shouldBoundThePointsByTheColumns();
    void shouldBoundTheRunsWhenGapsAlternate();
    void shouldTrackTheRangeOfAllNumbers();
    void shouldReportNoRangeWithoutNumbers();
    void shouldReadTheNumberOfAReadingText_data();
    void shouldReadTheNumberOfAReadingText();
    void shouldFitTheValueAxisOnlyToValuesOutside_data();
    void shouldFitTheValueAxisOnlyToValuesOutside();
    void shouldPutTicksOfAZoomedRangeOnRoundValues_data();
    void shouldPutTicksOfAZoomedRangeOnRoundValues();
};

void ChartReducerTest::shouldReadTheNumberOfAReadingText_data()
{
    // Where "number" is false the value column is a mere filler and is not compared. The row "0.0"
    // shows that a reading of zero is still a reading, unlike an empty text.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::addColumn<double>("value");
    QTest::newRow("energy") << "12.3" << true << 12.3;
    QTest::newRow("large energy") << "123456.7" << true << 123456.7;
    QTest::newRow("temperature with its leading space") << " 25.0" << true << 25.0;
    QTest::newRow("below zero") << "-3.5" << true << -3.5;
    QTest::newRow("no decimals") << "7" << true << 7.0;
    QTest::newRow("zero") << "0.0" << true << 0.0;
    QTest::newRow("exponent, read the general way") << "1e3" << true << 1000.0;
    QTest::newRow("never read") << "" << false << 0.0;
    QTest::newRow("a lone space") << " " << false << 0.0;
    QTest::newRow("a lone sign") << "-" << false << 0.0;
    QTest::newRow("two points") << "1.2.3" << false << 0.0;
    QTest::newRow("not a number") << "nan" << false << 0.0;
    QTest::newRow("infinite") << "inf" << false << 0.0;
    QTest::newRow("text") << "abc" << false << 0.0;
}

void ChartReducerTest::shouldReadTheNumberOfAReadingText()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    QFETCH(double, value);
    const std::optional<double> read = quorvane::readingValue(text);
    QCOMPARE(read.has_value(), number);
    if (number) {
        QCOMPARE(*read, value);
        QCOMPARE(*read, text.trimmed().toDouble()); // the very double the general conversion gives
    }
}

void ChartReducerTest::shouldFitTheValueAxisOnlyToValuesOutside_data()
{
    QTest::addColumn<std::optional<double>>("low");
    QTest::addColumn<std::optional<double>>("high");
    QTest::addColumn<double>("axisMin");
    QTest::addColumn<double>("axisMax");
    QTest::addColumn<double>("interval");
    QTest::addColumn<int>("ticks");
    const std::optional<double> none;
    QTest::newRow("no values keeps 0 to 100") << none << none << 0.0 << 100.0 << 10.0 << 11;
    // The limits themselves count as inside: values reaching exactly 0 and 100 get no margin and
    // leave the axis as it is.
    QTest::newRow("inside stays 0 to 100")
        << std::optional(0.0) << std::optional(100.0) << 0.0 << 100.0 << 10.0 << 11;
    QTest::newRow("narrow inside stays")
        << std::optional(20.0) << std::optional(30.0) << 0.0 << 100.0 << 10.0 << 11;
    // 1234.48 .. 1234.92 with the margins, on tenths.
    QTest::newRow("energy changing by 0.4 over a day")
        << std::optional(1234.5) << std::optional(1234.9) << 1234.4 << 1235.0 << 0.1 << 7;
    // -12.975 .. -2.525, on steps of 2.
    QTest::newRow("temperature below zero")
        << std::optional(-12.5) << std::optional(-3.0) << -14.0 << -2.0 << 2.0 << 7;
    // -6.75 .. 31.75, on steps of 5.
    QTest::newRow("temperature across zero")
        << std::optional(-5.0) << std::optional(30.0) << -10.0 << 35.0 << 5.0 << 10;
    // 1233.27 .. 1235.73 around the value, on halves.
    QTest::newRow("flat line") << std::optional(1234.5) << std::optional(1234.5) << 1233.0 << 1236.0 << 0.5
                               << 7;
    // 98.93 .. 100.47, on fifths.
    QTest::newRow("just over 100") << std::optional(99.0) << std::optional(100.4) << 98.8 << 100.6 << 0.2
                                   << 10;
    // 4316.68 .. 4325.32, on steps of 2.
    QTest::newRow("single point") << std::optional(4321.0) << std::optional(4321.0) << 4316.0 << 4326.0 << 2.0
                                  << 6;
    // -12.575 .. -10.925, on quarters.
    QTest::newRow("two temperatures below zero")
        << std::optional(-12.5) << std::optional(-11.0) << -12.75 << -10.75 << 0.25 << 9;
}

void ChartReducerTest::shouldFitTheValueAxisOnlyToValuesOutside()
{
    QFETCH(std::optional<double>, low);
    QFETCH(std::optional<double>, high);
    QFETCH(double, axisMin);
    QFETCH(double, axisMax);
    QFETCH(double, interval);
    QFETCH(int, ticks);
    // For -12.5 to -3 the span is 9.5 and a twentieth of it 0.475, which gives -12.975 to -2.525.
    // Moved outward to multiples of 2 that is -14 to -2, with 12 / 2 + 1 = 7 ticks.
    const quorvane::ValueAxisRange axis = quorvane::valueAxisRange(low, high);
    // QCOMPARE allows doubles a tiny relative difference, so limits computed from steps such as
    // 0.1 may carry rounding. An expected 0.0 leaves no such room and must be met exactly.
    QCOMPARE(axis.minimum, axisMin);
    QCOMPARE(axis.maximum, axisMax);
    QCOMPARE(axis.tickInterval, interval);
    QCOMPARE(axis.tickCount, ticks);
    // The ticks run from the minimum to the maximum, each on a whole multiple of the step.
    QCOMPARE(axis.tickAnchor, axis.minimum);
    // Both ends carry a tick, hence one step fewer than ticks: 1234.4 + 6 * 0.1 = 1235.0 for seven
    // ticks.
    QCOMPARE(axis.minimum + (ticks - 1) * interval, axis.maximum);
    // A step like 0.1 has no exact binary form, so the quotient, near 12344 for 1234.4, may miss
    // the whole number slightly; the check therefore takes a tolerance.
    const double steps = axis.minimum / interval;
    QVERIFY2(std::abs(steps - std::round(steps)) < 1e-6, qPrintable(QString::number(steps, 'g', 17)));
    // Labels tell neighbouring ticks apart.
    QVERIFY(QString::number(axis.minimum, 'f', axis.decimals) !=
            QString::number(axis.minimum + interval, 'f', axis.decimals));
    // Values inside 0 to 100 are left out because the fixed axis owes them no margin: 0 to 100
    // would ask for -5 to 105.
    if (low && high && (*low < 0.0 || *high > 100.0)) {
        // A margin of a twentieth of the span on either side, and the values fill most of the axis.
        const double span = *high - *low;
        QVERIFY(axis.minimum <= *low - span / 20.0 && axis.maximum >= *high + span / 20.0);
        // With equal values the twentieth is zero, and an axis ending right at the value would
        // pass the margin check; the other branch asks for real room on both sides.
        if (span > 0.0)
            QVERIFY2(span / (axis.maximum - axis.minimum) >= 0.4, qPrintable(QString::number(span)));
        else
            QVERIFY(axis.minimum < *low && axis.maximum > *high);
    }
}

void ChartReducerTest::shouldPutTicksOfAZoomedRangeOnRoundValues_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::addColumn<double>("interval");
    QTest::addColumn<double>("firstTick");
    QTest::addColumn<int>("ticks");
    // Ticks lie within the range on multiples of the step: 1234.45, 1234.50 and so on to 1234.70
    // make six, and neither end of the range has one.
    QTest::newRow("part of an energy axis") << 1234.43 << 1234.71 << 0.05 << 1234.45 << 6;
    QTest::newRow("a range starting on a tick") << 20.0 << 40.0 << 2.0 << 20.0 << 11;
    // The first tick is rounded up, towards zero here: -7.3 gives -7, and the ticks run to -2, the
    // last whole number not above -1.2.
    QTest::newRow("below zero") << -7.3 << -1.2 << 1.0 << -7.0 << 6;
    QTest::newRow("a wide range") << 1.0 << 2600.0 << 500.0 << 500.0 << 5;
}

void ChartReducerTest::shouldPutTicksOfAZoomedRangeOnRoundValues()
{
    QFETCH(double, from);
    QFETCH(double, to);
    QFETCH(double, interval);
    QFETCH(double, firstTick);
    QFETCH(int, ticks);
    // Unlike valueAxisRange(), this keeps the given limits and moves just the ticks, so the anchor
    // may differ from the minimum.
    const quorvane::ValueAxisRange axis = quorvane::valueAxisTicks(from, to);
    QCOMPARE(axis.minimum, from);
    QCOMPARE(axis.maximum, to);
    QCOMPARE(axis.tickInterval, interval);
    QCOMPARE(axis.tickAnchor, firstTick);
    QCOMPARE(axis.tickCount, ticks);
}

void ChartReducerTest::shouldReduceEachColumnToFirstLowHighLast_data()
{
    QTest::addColumn<QString>("values");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("expected");

    QTest::newRow("fewer rows than columns keep every row") << "3,1,4,1,5" << 10 << "0:3 1:1 2:4 3:1 4:5";
    // Of 5, 9, 1, 7, 3 the 7 is neither first, last nor an extreme and is dropped. The high stands
    // before the low because it came first.
    QTest::newRow("one column keeps first, low, high, last in row order")
        << "5,9,1,7,3" << 1 << "0:5 1:9 2:1 4:3";
    QTest::newRow("low first then high") << "5,1,2,9,3" << 1 << "0:5 1:1 3:9 4:3";
    // A row that fills two roles is one point: row 0 is both first and low, so three points remain
    // instead of four.
    QTest::newRow("first row is the low") << "1,4,9,5" << 1 << "0:1 2:9 3:5";
    // Ten rows over two columns put rows 0 to 4 in the first and 5 to 9 in the second, each with
    // its own low and high.
    QTest::newRow("two columns reduce separately")
        << "5,9,1,7,3,2,8,6,0,4" << 2 << "0:5 1:9 2:1 4:3 5:2 6:8 8:0 9:4";
    QTest::newRow("equal values keep the first of each extreme") << "2,2,2,2" << 1 << "0:2 3:2";
    QTest::newRow("a gap between rows breaks the line") << "1,,2" << 10 << "0:1|2:2";
    QTest::newRow("several empty rows make one gap") << "1,2,,,,3,4" << 10 << "0:1 1:2|5:3 6:4";
    QTest::newRow("leading empty rows start no run") << ",,3,4" << 10 << "2:3 3:4";
    QTest::newRow("trailing empty rows end no run") << "1,2,," << 10 << "0:1 1:2";
    QTest::newRow("a number alone between gaps is a run of one") << "1,,5,,2" << 10 << "0:1|2:5|4:2";
    QTest::newRow("only empty rows draw nothing") << ",,," << 10 << "";
    QTest::newRow("a gap inside a column breaks its line once") << "1,,3,4" << 1 << "0:1|2:3 3:4";
    // The gap at row 1 splits the column, and each part is reduced by itself. The gap at row 3 is
    // bridged, so the second part runs from 3 to 6 and drops the 5.
    QTest::newRow("a second gap inside the same column is not drawn") << "1,,3,,5,6" << 1 << "0:1|2:3 5:6";
    QTest::newRow("negative values reduce like others") << "-5,-1,-9,-2" << 1 << "0:-5 1:-1 2:-9 3:-2";
}

void ChartReducerTest::shouldReduceEachColumnToFirstLowHighLast()
{
    QFETCH(QString, values);
    QFETCH(int, columns);
    QFETCH(QString, expected);
    const qint64 rows = values.split(QLatin1Char(',')).size();
    const ChartReducer reducer = reduce(values, rows, columns);
    QCOMPARE(render(reducer), expected);
    // Empty rows count as seen and use up a row number, which keeps the later points at their true
    // place.
    QCOMPARE(reducer.rowsSeen(), rows);
}

void ChartReducerTest::shouldKeepASinglePeakAmongManyRows()
{
    const qint64 rows = 1'000'000;
    // A column takes 1250 rows here. Peak and dip both fall well inside their columns, so they can
    // survive as extremes but not as a first or last row.
    ChartReducer reducer(rows, 800);
    for (qint64 i = 0; i < rows; ++i)
        reducer.add(i == 654'321 ? 1000.0 : i == 123'456 ? -50.0 : 20.0 + double(i % 7));
    reducer.finish();
    bool peak = false, dip = false;
    for (const auto &segment : reducer.segments()) {
        for (const QPointF &p : segment) {
            peak = peak || (p.x() == 654'321 && p.y() == 1000.0);
            dip = dip || (p.x() == 123'456 && p.y() == -50.0);
        }
    }
    QVERIFY(peak);
    QVERIFY(dip);
    // Without empty rows the line is one run; passing from one column to the next must not break
    // it.
    QCOMPARE(reducer.segments().size(), 1);
}

void ChartReducerTest::shouldBoundThePointsByTheColumns()
{
    const int columns = 800;
    // Since 7919 shares no factor with 1000, any 1000 rows in succession take every value from 0
    // to 999, so each column of 2500 rows has a full spread to reduce.
    ChartReducer reducer(2'000'000, columns);
    // More rows arrive than were counted: the surplus joins the last column.
    for (qint64 i = 0; i < 2'100'000; ++i)
        reducer.add(double((i * 7919) % 1000));
    reducer.finish();
    QVERIFY(reducer.pointCount() <= 4 * columns);
    // First and last row of each column make two points, so a count below 1600 would mean that
    // columns were lost.
    QVERIFY(reducer.pointCount() >= 2 * columns);
    QCOMPARE(reducer.rowsSeen(), qint64(2'100'000));
    QCOMPARE(reducer.segments().constLast().constLast().x(), 2'099'999.0);
}

void ChartReducerTest::shouldBoundTheRunsWhenGapsAlternate()
{
    const int columns = 100;
    ChartReducer reducer(100'000, columns);
    // Every second row is empty, which would make 50,000 runs if each gap were drawn.
    for (qint64 i = 0; i < 100'000; ++i)
        reducer.add(i % 2 ? std::optional<double>() : std::optional<double>(double(i % 50)));
    reducer.finish();
    QVERIFY(reducer.segments().size() <= 2 * columns + 1);
    // One drawn gap splits a column into two parts of at most four points, hence eight a column.
    QVERIFY(reducer.pointCount() <= 8 * columns);
}

void ChartReducerTest::shouldTrackTheRangeOfAllNumbers()
{
    // The lowest and highest both come after the gap, so the range has to reach across runs.
    const ChartReducer reducer = reduce(QStringLiteral("12.5,,-3.25,1234.6,7"), 5, 1);
    QCOMPARE(reducer.minimum(), std::optional<double>(-3.25));
    QCOMPARE(reducer.maximum(), std::optional<double>(1234.6));
}

void ChartReducerTest::shouldReportNoRangeWithoutNumbers()
{
    const ChartReducer reducer = reduce(QStringLiteral(",,"), 3, 10);
    // The range is an empty optional rather than zero, the form in which valueAxisRange() is told
    // that there are no values.
    QVERIFY(!reducer.minimum());
    QVERIFY(!reducer.maximum());
    QVERIFY(reducer.segments().isEmpty());
}

// This main creates a QCoreApplication, so the test runs without a display. The moc output is
// included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(ChartReducerTest)
#include "tst_chartreducer.moc"

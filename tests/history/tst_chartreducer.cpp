// The chart's reduction of a stream of values to the pixel columns of the plot.
#include "ChartReducer.h"

#include <QTest>

using quorvane::ChartReducer;

namespace {

// "5,9,,1": one value per row, an empty field for a row without a number.
ChartReducer reduce(const QString &values, qint64 expectedRows, int columns)
{
    ChartReducer reducer(expectedRows, columns);
    for (const QString &v : values.split(QLatin1Char(','))) {
        if (v.isEmpty())
            reducer.add(std::nullopt);
        else
            reducer.add(v.toDouble());
    }
    reducer.finish();
    return reducer;
}

// "0:5 1:9|3:1": runs separated by '|', points as row:value.
QString render(const ChartReducer &reducer)
{
    QStringList runs;
    for (const auto &segment : reducer.segments()) {
        QStringList points;
        for (const QPointF &p : segment)
            points << QStringLiteral("%1:%2").arg(p.x()).arg(p.y());
        runs << points.join(QLatin1Char(' '));
    }
    return runs.join(QLatin1Char('|'));
}

} // namespace

class ChartReducerTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldReduceEachColumnToFirstLowHighLast_data();
    void shouldReduceEachColumnToFirstLowHighLast();
    void shouldKeepASinglePeakAmongManyRows();
    void shouldBoundThePointsByTheColumns();
    void shouldBoundTheRunsWhenGapsAlternate();
    void shouldTrackTheRangeOfAllNumbers();
    void shouldReportNoRangeWithoutNumbers();
    void shouldReadTheNumberOfAReadingText_data();
    void shouldReadTheNumberOfAReadingText();
    void shouldWidenTheValueAxisOnlyForValuesOutside_data();
    void shouldWidenTheValueAxisOnlyForValuesOutside();
};

void ChartReducerTest::shouldReadTheNumberOfAReadingText_data()
{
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

void ChartReducerTest::shouldWidenTheValueAxisOnlyForValuesOutside_data()
{
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::addColumn<double>("axisMin");
    QTest::addColumn<double>("axisMax");
    QTest::newRow("inside stays 0 to 100") << 0.0 << 100.0 << 0.0 << 100.0;
    QTest::newRow("narrow inside stays") << 20.0 << 30.0 << 0.0 << 100.0;
    QTest::newRow("energy of a real meter") << 1234.6 << 1240.1 << 0.0 << 1400.0;
    QTest::newRow("just above 100") << 50.0 << 100.5 << 0.0 << 120.0;
    QTest::newRow("temperature below zero") << -12.5 << 30.0 << -20.0 << 100.0;
}

void ChartReducerTest::shouldWidenTheValueAxisOnlyForValuesOutside()
{
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, axisMin);
    QFETCH(double, axisMax);
    const quorvane::ValueAxisRange axis = quorvane::valueAxisRange(low, high);
    QCOMPARE(axis.minimum, axisMin);
    QCOMPARE(axis.maximum, axisMax);
    QVERIFY(axis.tickCount >= 2 && axis.tickCount <= 12);
}

void ChartReducerTest::shouldReduceEachColumnToFirstLowHighLast_data()
{
    QTest::addColumn<QString>("values");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("expected");

    QTest::newRow("fewer rows than columns keep every row") << "3,1,4,1,5" << 10 << "0:3 1:1 2:4 3:1 4:5";
    QTest::newRow("one column keeps first, low, high, last in row order")
        << "5,9,1,7,3" << 1 << "0:5 1:9 2:1 4:3";
    QTest::newRow("low first then high") << "5,1,2,9,3" << 1 << "0:5 1:1 3:9 4:3";
    QTest::newRow("first row is the low") << "1,4,9,5" << 1 << "0:1 2:9 3:5";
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
    QCOMPARE(reducer.rowsSeen(), rows);
}

void ChartReducerTest::shouldKeepASinglePeakAmongManyRows()
{
    const qint64 rows = 1'000'000;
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
    QCOMPARE(reducer.segments().size(), 1);
}

void ChartReducerTest::shouldBoundThePointsByTheColumns()
{
    const int columns = 800;
    ChartReducer reducer(2'000'000, columns);
    // More rows arrive than were counted: the surplus joins the last column.
    for (qint64 i = 0; i < 2'100'000; ++i)
        reducer.add(double((i * 7919) % 1000));
    reducer.finish();
    QVERIFY(reducer.pointCount() <= 4 * columns);
    QVERIFY(reducer.pointCount() >= 2 * columns);
    QCOMPARE(reducer.rowsSeen(), qint64(2'100'000));
    QCOMPARE(reducer.segments().constLast().constLast().x(), 2'099'999.0);
}

void ChartReducerTest::shouldBoundTheRunsWhenGapsAlternate()
{
    const int columns = 100;
    ChartReducer reducer(100'000, columns);
    for (qint64 i = 0; i < 100'000; ++i)
        reducer.add(i % 2 ? std::optional<double>() : std::optional<double>(double(i % 50)));
    reducer.finish();
    QVERIFY(reducer.segments().size() <= 2 * columns + 1);
    QVERIFY(reducer.pointCount() <= 8 * columns);
}

void ChartReducerTest::shouldTrackTheRangeOfAllNumbers()
{
    const ChartReducer reducer = reduce(QStringLiteral("12.5,,-3.25,1234.6,7"), 5, 1);
    QCOMPARE(reducer.minimum(), std::optional<double>(-3.25));
    QCOMPARE(reducer.maximum(), std::optional<double>(1234.6));
}

void ChartReducerTest::shouldReportNoRangeWithoutNumbers()
{
    const ChartReducer reducer = reduce(QStringLiteral(",,"), 3, 10);
    QVERIFY(!reducer.minimum());
    QVERIFY(!reducer.maximum());
    QVERIFY(reducer.segments().isEmpty());
}

QTEST_GUILESS_MAIN(ChartReducerTest)
#include "tst_chartreducer.moc"

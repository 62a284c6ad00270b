// A chart drawn from the summary per minute is the chart drawn row by row: the same points, the
// same breaks, the same labels and value range, for ranges that cut minutes, widths of every
// kind, and rows written behind the store's back. On every engine the store suites run on.
#include "ChartQuery.h"
#include "StoreTestSupport.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorvane;

Q_DECLARE_METATYPE(TimeRange)

namespace {

const QDate kFirst(2024, 3, 9);

TimeRange span(int firstDay, int lastDay, const QString &from, const QString &to)
{
    return {kFirst.addDays(firstDay), kFirst.addDays(lastDay), QTime::fromString(from, u"HH:mm:ss"_s),
            QTime::fromString(to, u"HH:mm:ss"_s)};
}

// Rows for three days (the middle one empty) that give a chart every kind of minute: one row a
// second with seconds missing now and then and repeats of a second, a digital meter that goes
// unread for stretches and for single rows, a temperature that dips below zero, extremes that
// repeat within a minute, and a day crossing midnight into the next.
QList<MeasurementRow> fixtureRows()
{
    QRandomGenerator random(20240309);
    QList<MeasurementRow> rows;
    auto addDay = [&](const QDate &day, const QTime &from, int seconds) {
        double smart = 1200.0, digital = 3400.0;
        for (int i = 0; i < seconds; ++i) {
            const QTime t = from.addSecs(i);
            if (i > 0 && t < from)
                break; // past midnight
            const quint32 r = random.bounded(1000u);
            if (r < 15)
                continue; // a second without a row
            smart += double(random.bounded(3u)) / 10.0;
            digital += double(random.bounded(2u)) / 10.0;
            const bool digitalRead = !(i / 60 % 17 == 5) && r >= 30; // unread minutes and rows
            const int tenths = int(random.bounded(61u)) - 20 + (i / 600) % 3 * 5;
            const MeasurementRow row{day, t, QString::number(smart, 'f', 1),
                                     digitalRead ? QString::number(digital, 'f', 1) : QString(),
                                     u" %1"_s.arg(QString::number(tenths / 10.0, 'f', 1))};
            rows.append(row);
            if (r > 990)
                rows.append(row); // the same second twice
        }
    };
    addDay(kFirst, QTime(7, 58, 20), 2 * 3600 + 400);
    addDay(kFirst.addDays(2), QTime(23, 10, 0), 3000);
    addDay(kFirst.addDays(3), QTime(0, 0, 0), 1500);
    // Six hours in which every reading falls through its hour and jumps back up at the next, each
    // hour lower than the last: the lowest of every hour, and of every two, is late in it.
    for (int i = 0; i < 6 * 3600; ++i) {
        const QString value = QString::number(100.0 - i / 3600 * 10.0 - (i % 3600) / 100.0, 'f', 2);
        rows.append({kFirst.addDays(4), QTime(6, 0).addSecs(i), value, value, u" "_s + value});
    }
    return rows;
}

QString describe(const ChartData &chart)
{
    QStringList parts{u"rows %1"_s.arg(chart.rows),
                      u"low %1 high %2"_s.arg(chart.lowest.value_or(-1e9)).arg(chart.highest.value_or(-1e9))};
    for (const auto &[row, label] : chart.labels)
        parts << u"label %1 %2"_s.arg(row).arg(label);
    for (const auto &segment : chart.segments) {
        QStringList points;
        for (const QPointF &p : segment)
            points << u"%1:%2"_s.arg(p.x()).arg(p.y(), 0, 'g', 17);
        parts << points.join(u' ');
    }
    return parts.join(u'\n');
}

} // namespace

class ChartSummary : public test::EngineSuite
{
    Q_OBJECT

public:
    ChartSummary()
        : EngineSuite(u"chartsummary"_s)
    {}

private:
    void prepare() override
    {
        if (!openStore())
            return;
        // Written as another program would, many rows a statement; the first chart builds the
        // summary from them.
        const QList<MeasurementRow> rows = fixtureRows();
        for (qsizetype i = 0; i < rows.size(); i += 500) {
            QStringList values;
            for (const MeasurementRow &r : rows.mid(i, 500)) {
                values << u"('%1', '%2', '%3', '%4', '%5')"_s.arg(
                    r.date.toString(u"yyyy-MM-dd"_s), r.time.toString(u"HH:mm:ss"_s), r.smartMeterKwh,
                    r.digitalMeterKwh, r.temperatureC);
            }
            QVERIFY(m_fixture.execRaw(u"INSERT INTO data VALUES "_s + values.join(u", ")));
        }
    }

    ChartData chart(const TimeRange &range, SummarySeries series, int columns, ChartSource source,
                    int labels = 10)
    {
        auto store = m_fixture.makeStore();
        QString error;
        if (Status opened = store->open(); !opened)
            qWarning("open: %s", qPrintable(opened.error()));
        JobProgress progress;
        ChartData data;
        Result<ChartData> read = readChart(*store, range, series, columns, labels, progress, source);
        if (read)
            data = std::move(*read);
        else
            qWarning("readChart: %s", qPrintable(read.error()));
        return data;
    }

private slots:
    void shouldDrawTheSameChartFromTheSummary_data()
    {
        QTest::addColumn<TimeRange>("range");
        QTest::addColumn<int>("series");
        QTest::addColumn<int>("columns");
        // Whether some minutes fall whole into one column, so the summary can serve at all.
        QTest::addColumn<bool>("served");
        // Labelled rows are read row by row: fewer labels let more hours be taken whole.
        QTest::addColumn<int>("labels");
        QTest::newRow("day, whole window")
            << span(0, 0, u"00:00:00"_s, u"23:59:59"_s) << 0 << 60 << true << 10;
        QTest::newRow("day, digital with gaps")
            << span(0, 0, u"00:00:00"_s, u"23:59:59"_s) << 1 << 41 << true << 10;
        QTest::newRow("window cutting minutes")
            << span(0, 3, u"08:00:30"_s, u"09:15:10"_s) << 0 << 37 << true << 10;
        QTest::newRow("window cutting minutes, temperature")
            << span(0, 3, u"07:59:59"_s, u"23:40:01"_s) << 2 << 53 << true << 10;
        QTest::newRow("over midnight and an empty day")
            << span(0, 3, u"00:00:00"_s, u"23:59:59"_s) << 1 << 45 << true << 10;
        QTest::newRow("one column") << span(0, 3, u"00:00:00"_s, u"23:59:59"_s) << 2 << 1 << true << 10;
        QTest::newRow("two columns, hours whole")
            << span(0, 3, u"00:00:00"_s, u"23:59:59"_s) << 0 << 2 << true << 10;
        QTest::newRow("hours cut by the window")
            << span(0, 3, u"07:30:00"_s, u"23:45:59"_s) << 1 << 3 << true << 10;
        QTest::newRow("whole minutes from 00:00 to 23:59")
            << span(2, 3, u"00:00:00"_s, u"23:59:59"_s) << 0 << 20 << true << 10;
        QTest::newRow("window starting at the minute, ending cut")
            << span(0, 0, u"08:10:00"_s, u"09:30:45"_s) << 2 << 30 << true << 10;
        QTest::newRow("hours taken whole, lows late in them")
            << span(4, 4, u"00:00:00"_s, u"23:59:59"_s) << 2 << 3 << true << 2;
        QTest::newRow("two hours a column, window cutting the first")
            << span(4, 4, u"06:20:10"_s, u"23:59:59"_s) << 1 << 3 << true << 2;
        QTest::newRow("columns nearly one per row")
            << span(0, 0, u"08:00:00"_s, u"08:59:59"_s) << 1 << 3000 << false << 10;
        QTest::newRow("a few rows per column")
            << span(0, 3, u"00:00:00"_s, u"23:59:59"_s) << 0 << 997 << false << 10;
    }

    void shouldDrawTheSameChartFromTheSummary()
    {
        QFETCH(TimeRange, range);
        QFETCH(int, series);
        QFETCH(int, columns);
        QFETCH(bool, served);
        QFETCH(int, labels);
        const ChartData raw = chart(range, SummarySeries(series), columns, ChartSource::RawRows, labels);
        const ChartData summary = chart(range, SummarySeries(series), columns, ChartSource::Summary, labels);
        QVERIFY(raw.rows > columns);
        QVERIFY(!raw.fromSummary);
        QVERIFY(summary.fromSummary);
        // The summary must have served: a chart read row by row throughout proves nothing.
        if (served)
            QVERIFY2(summary.minutesFromSummary > 0, qPrintable(QString::number(summary.minutesFromSummary)));
        // Columns wider than two hours of rows take hours whole.
        if (raw.rows / columns > 2 * 3600)
            QVERIFY2(summary.hoursFromSummary > 0, qPrintable(QString::number(summary.hoursFromSummary)));
        QCOMPARE(summary.labels.size(), labels);
        QCOMPARE(describe(summary), describe(raw));
    }

    void shouldDrawFromRawRowsWhileTheyFitTheWidth()
    {
        const TimeRange hour = span(0, 0, u"08:00:00"_s, u"08:59:59"_s);
        QVERIFY(!chart(hour, SummarySeries::SmartMeter, 4000, ChartSource::Automatic).fromSummary);
        const ChartData wide = chart(hour, SummarySeries::SmartMeter, 800, ChartSource::Automatic);
        QVERIFY(wide.fromSummary);
        QCOMPARE(describe(wide), describe(chart(hour, SummarySeries::SmartMeter, 800, ChartSource::RawRows)));
    }

    void shouldDrawRowsWrittenBehindItsBack()
    {
        const TimeRange day = span(0, 0, u"00:00:00"_s, u"23:59:59"_s);
        const ChartData before = chart(day, SummarySeries::SmartMeter, 300, ChartSource::Summary);
        // Another program adds a peak and a few rows late in the day.
        const QString date = kFirst.toString(u"yyyy-MM-dd"_s);
        QVERIFY(m_fixture.execRaw(
            u"INSERT INTO data VALUES ('%1', '09:00:30', '99999.0', '1.0', ' 1.0')"_s.arg(date)));
        for (int i = 0; i < 120; ++i) {
            QVERIFY(m_fixture.execRaw(u"INSERT INTO data VALUES ('%1', '%2', '5.0', '1.0', ' 1.0')"_s.arg(
                date, QTime(21, 0).addSecs(i).toString(u"HH:mm:ss"_s))));
        }
        const ChartData after = chart(day, SummarySeries::SmartMeter, 300, ChartSource::Summary);
        QCOMPARE(after.rows, before.rows + 121);
        QCOMPARE(after.highest, std::optional<double>(99999.0));
        QCOMPARE(describe(after), describe(chart(day, SummarySeries::SmartMeter, 300, ChartSource::RawRows)));
    }
};

QTEST_GUILESS_MAIN(ChartSummary)
#include "tst_chart_summary.moc"

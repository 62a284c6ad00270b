// The points history window offscreen over a real SQLite file of readings, its controls found by
// their object names: the points chosen by device and filter, the range buttons, a gap drawn as a
// gap on the time axis, a year of ten points drawn from the summary per hour, and the grid's lines
// for readings of different seconds.

#include "HistoryFixture.h"
#include "PointGrid.h"
#include "PointHistory.h"
#include "PointRange.h"
#include "RangePickers.h"

#include <QAbstractAxis>
#include <QAreaSeries>
#include <QChart>
#include <QDateTimeAxis>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPushButton>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>
#include <QValueAxis>

using namespace quorvane;
using namespace quorvane::testing;

// Runs of readings a second apart: the second each run starts at and how many it has.
using Runs = QList<QPair<int, int>>;

namespace {

constexpr int kWait = 60000;
const QString kStation = QStringLiteral("north");

QList<SitePoint> sitePointsOf(const QList<std::tuple<QString, QString, QString>> &points)
{
    QList<SitePoint> list;
    for (const auto &[device, quantity, unit] : points)
        list.append({device + QLatin1Char('.') + quantity, device, quantity, unit});
    return list;
}

void store(StoreFile &file, const QList<StationReading> &readings)
{
    auto connection = file.connect();
    for (qsizetype i = 0; i < readings.size(); i += 20000) {
        const Result<qsizetype> stored = connection->appendReadings(readings.mid(i, 20000));
        QVERIFY2(stored, qPrintable(stored.error()));
    }
}

// The line series of a point the chart holds (each piece of its line), in the order drawn.
QList<QLineSeries *> linesOf(QChart *chart, const QString &point)
{
    QList<QLineSeries *> lines;
    for (QAbstractSeries *series : chart->series()) {
        auto *line = qobject_cast<QLineSeries *>(series);
        if (line && line->name().startsWith(point + QLatin1Char(' ')))
            lines << line;
    }
    return lines;
}

} // namespace

class PointHistoryTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shouldChoosePointsByDeviceAndFilter();
    void shouldSetThePickersFromTheRangeButtons();
    void shouldDrawAGapAsAGapOnTheTimeAxis_data();
    void shouldDrawAGapAsAGapOnTheTimeAxis();
    void shouldDrawAYearOfTenPointsFromTheSummary();
    void shouldZoomPanAndResetTheTimeAxis();
    void shouldListReadingsOfDifferentSecondsOnTheirOwnLines();
    void shouldExportWhatWasQueried();

private:
    PointHistory *open(const QList<SitePoint> &points);
    // Presses "查询" and waits for the chart and the grid's first page.
    void query();
    // Two points read in three seconds, one second holding both, queried.
    void queryReadingsOfThreeSeconds();

    std::unique_ptr<StoreFile> m_file;
    QTemporaryDir m_files;
    std::unique_ptr<PointHistory> m_window;
};

void PointHistoryTest::init()
{
    m_file = std::make_unique<StoreFile>();
}

void PointHistoryTest::cleanup()
{
    m_window.reset();
    m_file.reset();
}

PointHistory *PointHistoryTest::open(const QList<SitePoint> &points)
{
    m_window = std::make_unique<PointHistory>(m_file->factory(), kStation, points);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("the points history was not shown");
    return m_window.get();
}

void PointHistoryTest::query()
{
    QSignalSpy drawn(m_window.get(), &PointHistory::queryFinished);
    QSignalSpy paged(m_window->grid(), &PointGrid::pageShown);
    auto *button = m_window->findChild<QPushButton *>(u"queryButton"_qs);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(drawn.count() == 1 || drawn.wait(kWait));
    QCOMPARE(drawn.first().first().toBool(), true);
    QVERIFY(paged.count() >= 1 || paged.wait(kWait));
}

void PointHistoryTest::shouldChoosePointsByDeviceAndFilter()
{
    open(sitePointsOf({{"smart_meter", "energy", "kWh"},
                       {"temperature_module", "temperature", "°C"},
                       {"M01", "energy", "kWh"},
                       {"M01", "voltage_a", "V"},
                       {"T1", "temperature", "°C"}}));
    auto *tree = m_window->findChild<QTreeWidget *>(u"pointTree"_qs);
    auto *filter = m_window->findChild<QLineEdit *>(u"pointFilter"_qs);
    QVERIFY(tree && filter);
    QStringList devices;
    for (int d = 0; d < tree->topLevelItemCount(); ++d)
        devices << tree->topLevelItem(d)->text(0);
    QCOMPARE(devices, (QStringList{"smart_meter", "temperature_module", "M01", "T1"}));
    QCOMPARE(tree->topLevelItem(2)->childCount(), 2);

    const auto shown = [tree] {
        QStringList points;
        for (int d = 0; d < tree->topLevelItemCount(); ++d) {
            for (int p = 0; p < tree->topLevelItem(d)->childCount(); ++p) {
                QTreeWidgetItem *item = tree->topLevelItem(d)->child(p);
                if (!item->isHidden() && !item->parent()->isHidden())
                    points << item->parent()->text(0) + "." + item->text(0);
            }
        }
        return points;
    };
    QTest::keyClicks(filter, u"temp"_qs);
    QCOMPARE(shown(), (QStringList{"temperature_module.temperature", "T1.temperature"}));
    filter->clear();
    QTest::keyClicks(filter, u"V"_qs); // a unit is found too, whatever its case
    QCOMPARE(shown(), (QStringList{"M01.voltage_a"}));
    filter->clear();
    QCOMPARE(shown().size(), 5);

    // A device ticked takes all its points; a point ticked alone joins them in the site's order.
    tree->topLevelItem(3)->child(0)->setCheckState(0, Qt::Checked);
    tree->topLevelItem(2)->setCheckState(0, Qt::Checked);
    QCOMPARE(m_window->chosenPoints(), (QStringList{"M01.energy", "M01.voltage_a", "T1.temperature"}));
    m_window->choosePoints({"smart_meter.energy"});
    QCOMPARE(m_window->chosenPoints(), QStringList{"smart_meter.energy"});
}

void PointHistoryTest::shouldSetThePickersFromTheRangeButtons()
{
    open(sitePointsOf({{"M01", "energy", "kWh"}}));
    const QDate today = QDate::currentDate();
    const struct
    {
        const char *button;
        const char *caption;
        RangePreset preset;
    } buttons[] = {{"yesterdayButton", "昨天", RangePreset::Yesterday},
                   {"lastSevenDaysButton", "最近7天", RangePreset::LastSevenDays},
                   {"thisMonthButton", "本月", RangePreset::ThisMonth},
                   {"todayButton", "今天", RangePreset::Today}};
    for (const auto &b : buttons) {
        auto *button = m_window->findChild<QPushButton *>(QLatin1String(b.button));
        QVERIFY2(button, b.button);
        QCOMPARE(button->text(), QString::fromUtf8(b.caption));
        QTest::mouseClick(button, Qt::LeftButton);
        const TimeRange shown = m_window->pickers()->range();
        const TimeRange wanted = presetRange(b.preset, today);
        QCOMPARE(shown.startDate, wanted.startDate);
        QCOMPARE(shown.endDate, wanted.endDate);
        QCOMPARE(shown.startTime, QTime(0, 0, 0));
        QCOMPARE(shown.endTime, QTime(23, 59, 59));
    }
}

void PointHistoryTest::shouldDrawAGapAsAGapOnTheTimeAxis_data()
{
    QTest::addColumn<Runs>("runs");
    QTest::newRow("no gap") << Runs{{0, 1200}};
    QTest::newRow("five minutes without a reading") << Runs{{0, 600}, {900, 600}};
    QTest::newRow("two gaps") << Runs{{0, 300}, {600, 300}, {1200, 300}};
}

void PointHistoryTest::shouldDrawAGapAsAGapOnTheTimeAxis()
{
    QFETCH(Runs, runs);
    const QDateTime start(QDate(2026, 5, 4), QTime(10, 0, 0));
    QList<StationReading> readings;
    for (const auto &[first, count] : runs) {
        for (int i = 0; i < count; ++i)
            readings.append(StationReading{
                kStation, Reading{u"M01.energy"_qs, start.addSecs(first + i).toMSecsSinceEpoch() + 250,
                                  100.0 + (first + i) / 100.0}});
    }
    store(*m_file, readings);
    open(sitePointsOf({{"M01", "energy", "kWh"}}));
    m_window->choosePoints({"M01.energy"});
    m_window->pickers()->setRange({start.date(), start.date(), QTime(9, 59, 0), QTime(10, 30, 0)});
    query();

    QChart *chart = m_window->chart();
    const QList<QAbstractAxis *> bottom = chart->axes(Qt::Horizontal);
    QCOMPARE(bottom.size(), 1);
    auto *time = qobject_cast<QDateTimeAxis *>(bottom.first());
    QVERIFY(time);
    QCOMPARE(time->min(), start.addSecs(-60));
    const QList<QLineSeries *> lines = linesOf(chart, u"M01.energy"_qs);
    QCOMPARE(lines.size(), runs.size());
    for (qsizetype r = 0; r < runs.size(); ++r) {
        // Each piece from its run's first reading to its last, on the time axis.
        const QList<QPointF> points = lines[r]->points();
        QCOMPARE(qint64(points.first().x()), start.addSecs(runs[r].first).toMSecsSinceEpoch() + 250);
        QCOMPARE(qint64(points.last().x()),
                 start.addSecs(runs[r].first + runs[r].second - 1).toMSecsSinceEpoch() + 250);
        QVERIFY(lines[r]->attachedAxes().contains(time));
    }
    QCOMPARE(m_window->drawn().series.first().source, PointChartSource::Readings);
    // One legend entry for the point, whatever the pieces.
    const auto entries = [chart] {
        int shown = 0;
        for (QLegendMarker *marker : chart->legend()->markers())
            shown += marker->isVisible() ? 1 : 0;
        return shown;
    };
    // The legend lays its markers out when the chart is next drawn.
    QTRY_COMPARE_WITH_TIMEOUT(entries(), 1, kWait);
}

void PointHistoryTest::shouldDrawAYearOfTenPointsFromTheSummary()
{
    // Ten points a reading every 25 minutes for a year: more than the chart draws one by one.
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0, 0));
    QList<std::tuple<QString, QString, QString>> site;
    QStringList names;
    for (int m = 1; m <= 10; ++m) {
        const QString unit = m <= 4 ? u"kWh"_qs : m <= 8 ? u"V"_qs : u"A"_qs;
        site.append({u"M%1"_qs.arg(m, 2, 10, QChar(u'0')), u"q"_qs, unit});
        names << std::get<0>(site.last()) + u".q"_qs;
    }
    constexpr qint64 kStepMs = 25 * 60 * 1000;
    const qint64 first = start.toMSecsSinceEpoch();
    const qint64 end = QDateTime(QDate(2027, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
    QList<StationReading> readings;
    for (qint64 at = first; at < end; at += kStepMs) {
        for (int m = 0; m < 10; ++m)
            readings.append(StationReading{
                kStation, Reading{names[m], at, double(m * 100) + double((at - first) / kStepMs % 50)}});
    }
    const qint64 perPoint = readings.size() / 10;
    QVERIFY(perPoint > kMostChartReadings);
    store(*m_file, readings);

    open(sitePointsOf(site));
    m_window->choosePoints(names);
    m_window->pickers()->setRange(
        {QDate(2026, 1, 1), QDate(2026, 12, 31), QTime(0, 0, 0), QTime(23, 59, 59)});
    query();

    const PointChartData &drawn = m_window->drawn();
    QCOMPARE(drawn.series.size(), 10);
    const int columns = int(m_window->chartView()->width() * m_window->chartView()->devicePixelRatioF());
    for (const PointChartSeries &series : drawn.series) {
        QCOMPARE(series.source, PointChartSource::Hours);
        QCOMPARE(series.readings, perPoint);
        QCOMPARE(series.pieces.size(), 1); // every hour has readings: no gap
        QVERIFY2(series.drawnPoints() <= 3 * (columns + 2),
                 qPrintable(QString::number(series.drawnPoints())));
    }
    // What the chart holds is what was drawn: a line and a band per point, each at most a point a
    // pixel column.
    QChart *chart = m_window->chart();
    qint64 held = 0;
    int bands = 0;
    for (QAbstractSeries *s : chart->series()) {
        if (auto *line = qobject_cast<QLineSeries *>(s)) {
            QVERIFY(line->count() <= columns + 2);
            held += line->count();
        } else if (auto *band = qobject_cast<QAreaSeries *>(s)) {
            held += band->upperSeries()->count() + band->lowerSeries()->count();
            ++bands;
        }
    }
    QCOMPARE(bands, 10);
    QVERIFY2(held <= 10 * 3 * (columns + 2), qPrintable(QString::number(held)));
    // A value axis per unit, the first two shown.
    const QList<QAbstractAxis *> values = chart->axes(Qt::Vertical);
    QCOMPARE(values.size(), 3);
    QStringList shownUnits;
    for (QAbstractAxis *axis : values) {
        if (axis->isVisible())
            shownUnits << axis->titleText();
    }
    QCOMPARE(shownUnits, (QStringList{"kWh", "V"}));
}

void PointHistoryTest::shouldZoomPanAndResetTheTimeAxis()
{
    const QDateTime start(QDate(2026, 5, 4), QTime(10, 0, 0));
    QList<StationReading> readings;
    // A reading every half minute: the cursor on one is on no other.
    for (int i = 0; i < 60; ++i)
        readings.append(StationReading{
            kStation, Reading{u"M01.energy"_qs, start.addSecs(30 * i).toMSecsSinceEpoch(), double(i % 7)}});
    store(*m_file, readings);
    open(sitePointsOf({{"M01", "energy", "kWh"}}));
    m_window->choosePoints({"M01.energy"});
    m_window->pickers()->setRange({start.date(), start.date(), QTime(10, 0, 0), QTime(10, 29, 59)});
    query();

    auto *time = qobject_cast<QDateTimeAxis *>(m_window->chart()->axes(Qt::Horizontal).value(0));
    QVERIFY(time);
    const QDateTime from = time->min();
    const QDateTime to = time->max();
    QCOMPARE(from, start);
    auto *reset = m_window->findChild<QPushButton *>(u"resetButton"_qs);
    QVERIFY(reset && !reset->isEnabled());

    ChartView *view = m_window->chartView();
    view->zoomAbout(view->mapFromScene(m_window->chart()->mapToScene(m_window->chart()->plotArea().center())),
                    4.0);
    QVERIFY(time->min() > from && time->max() < to);
    QVERIFY(reset->isEnabled());
    QTest::keyClick(view, Qt::Key_Right); // the later part of the span
    const QDateTime zoomedTo = time->max();
    QVERIFY(zoomedTo > from.addSecs(900));
    // The labels follow the span shown: a few minutes tell their seconds.
    QCOMPARE(time->format(), u"HH:mm:ss"_qs);

    QTest::mouseClick(reset, Qt::LeftButton);
    QCOMPARE(time->min(), from);
    // The cursor on a reading: its point, time and value under the chart.
    QLineSeries *line = linesOf(m_window->chart(), u"M01.energy"_qs).value(0);
    QVERIFY(line);
    const QPointF reading = line->at(line->count() / 2);
    const QPoint at =
        view->mapFromScene(m_window->chart()->mapToScene(m_window->chart()->mapToPosition(reading, line)));
    auto *hover = m_window->findChild<QLabel *>(u"hoverLine"_qs);
    QVERIFY(hover);
    // As the window system hands a move without a button to the view.
    for (const QPoint &cursor : {at + QPoint(0, 20), at}) {
        QMouseEvent move(QEvent::MouseMove, cursor, view->viewport()->mapToGlobal(cursor), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
    }
    QTRY_COMPARE_WITH_TIMEOUT(
        hover->text(),
        u"M01.energy  %1  %2 kWh"_qs
            .arg(QDateTime::fromMSecsSinceEpoch(qint64(reading.x())).toString(u"yyyy-MM-dd HH:mm:ss"_qs))
            .arg(reading.y()),
        kWait);
    QCOMPARE(time->max(), to);
    QVERIFY(!reset->isEnabled());
}

void PointHistoryTest::queryReadingsOfThreeSeconds()
{
    const qint64 t0 = QDateTime(QDate(2026, 7, 1), QTime(8, 0, 0)).toMSecsSinceEpoch();
    store(*m_file, {{kStation, {u"M01.energy"_qs, t0 + 100, 10.5}},
                    {kStation, {u"T1.temperature"_qs, t0 + 900, 21.25}},
                    {kStation, {u"M01.energy"_qs, t0 + 1000, 10.75}},
                    {kStation, {u"T1.temperature"_qs, t0 + 2500, 21.5}},
                    {u"south"_qs, {u"M01.energy"_qs, t0 + 3000, 99.0}}}); // another station's
    open(sitePointsOf({{"M01", "energy", "kWh"}, {"T1", "temperature", "°C"}}));
    m_window->choosePoints({"M01.energy", "T1.temperature"});
    m_window->pickers()->setRange({QDate(2026, 7, 1), QDate(2026, 7, 1), QTime(7, 0, 0), QTime(9, 0, 0)});
    query();
}

void PointHistoryTest::shouldListReadingsOfDifferentSecondsOnTheirOwnLines()
{
    queryReadingsOfThreeSeconds();

    auto *grid = m_window->findChild<QTableView *>(u"pointGrid"_qs);
    QVERIFY(grid);
    QAbstractItemModel *model = grid->model();
    QCOMPARE(model->columnCount(), 3);
    QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), u"M01.energy (kWh)"_qs);
    QCOMPARE(model->headerData(2, Qt::Horizontal).toString(), u"T1.temperature (°C)"_qs);
    QList<QStringList> lines;
    for (int r = 0; r < model->rowCount(); ++r)
        lines << QStringList{model->index(r, 0).data().toString(), model->index(r, 1).data().toString(),
                             model->index(r, 2).data().toString()};
    QCOMPARE(lines, (QList<QStringList>{{"2026-07-01 08:00:00", "10.5", "21.25"},
                                        {"2026-07-01 08:00:01", "10.75", ""},
                                        {"2026-07-01 08:00:02", "", "21.5"}}));
}

void PointHistoryTest::shouldExportWhatWasQueried()
{
    queryReadingsOfThreeSeconds();
    auto *csv = m_window->findChild<QPushButton *>(u"exportCsvButton"_qs);
    auto *xlsx = m_window->findChild<QPushButton *>(u"exportXlsxButton"_qs);
    QVERIFY(csv && xlsx);
    QVERIFY(csv->isEnabled() && xlsx->isEnabled());
    // The other station's reading and the points not chosen stay out, as on the command line.
    const QString path = QDir(m_files.path()).filePath(u"points.csv"_qs);
    QSignalSpy exported(m_window.get(), &PointHistory::exported);
    QVERIFY(m_window->exportTo(path, PointFileFormat::Csv));
    QVERIFY(!csv->isEnabled()); // one export at a time
    QVERIFY(exported.count() == 1 || exported.wait(kWait));
    QVERIFY(succeeded(exported.first().at(1)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    QVERIFY(written.startsWith("\xEF\xBB\xBF")); // so that Excel reads it as UTF-8
    QCOMPARE(QString::fromUtf8(written.mid(3)),
             u"时间,M01.energy (kWh),T1.temperature (°C)\r\n2026-07-01 08:00:00,10.5,21.25\r\n"
             "2026-07-01 08:00:01,10.75,\r\n2026-07-01 08:00:02,,21.5\r\n"_qs);
    QVERIFY(csv->isEnabled());
}

QTEST_MAIN(PointHistoryTest)
#include "tst_point_history.moc"

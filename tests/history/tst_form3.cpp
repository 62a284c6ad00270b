// The chart window Form3 on a real SQLite store: layout, options, the chart each query draws.
#include "ChartQuery.h"
#include "Form3.h"
#include "HistoryFixture.h"
#include "RangePickers.h"
#include "Twips.h"

#include <QAction>
#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QValueAxis>
#include <QWheelEvent>

#include <cmath>

#include <sys/mount.h>

using namespace quorvane;
using namespace quorvane::testing;

// Opens Form3 windows on a store file filled once, drives them with simulated mouse, key and wheel
// input, and compares the chart's series, labels, legend and axes with what the stored rows should
// give. A typical test gets its window from openForm(), sets the pickers and presses the query
// button through queryRange(), then reads the result back with drawn() or rangesOf(). The tests
// share the store and only query it, so the expected numbers below follow from the rows written in
// initTestCase(). The window is a single instance, which is why cleanup() has to see it gone
// before the next test starts.
Q_DECLARE_METATYPE(quorvane::TimeRange)

namespace {

// What the chart shows, read back from the chart's own objects.
struct Drawn
{
    QString title;
    QStringList legend;    // visible legend entries
    QList<QPointF> points; // all runs, in order
    // One line series is one run, so a value that is no number raises the count without adding a
    // legend entry.
    int runs = 0;
    QStringList xLabels; // in axis order, without the marks that keep repeats apart, a line break as \n
    double yMin = 0, yMax = 0;
};

// Copies everything out of the chart, so that a result taken before a query can still be compared
// after the chart has been redrawn.
Drawn drawn(Form3 *form)
{
    Drawn d;
    // The legend lays its entries out when the chart next handles its events.
    QApplication::processEvents();
    QChart *chart = form->chart();
    d.title = chart->title();
    for (QAbstractSeries *s : chart->series()) {
        // Series of another type count neither as a run nor with their points.
        auto *line = qobject_cast<QLineSeries *>(s);
        if (!line)
            continue;
        ++d.runs;
        d.points += line->points();
        // Each run has a marker of its own in the legend. Hidden ones are passed over, so a line
        // broken into two runs with one visible marker reads as one entry.
        for (QLegendMarker *m : chart->legend()->markers(line)) {
            if (m->isVisible())
                d.legend << m->label();
        }
    }
    for (QAbstractAxis *axis : chart->axes(Qt::Horizontal)) {
        if (auto *x = qobject_cast<QCategoryAxis *>(axis)) {
            // Taken by value because remove() and replace() edit the text in place. A category
            // axis takes a label only once, so equal texts are kept apart by zero-width spaces,
            // and those have to go before a comparison with plain text.
            for (QString label : x->categoriesLabels())
                d.xLabels
                    << label.remove(QChar(0x200B)).replace(QStringLiteral("<br>"), QStringLiteral("\n"));
        }
    }
    for (QAbstractAxis *axis : chart->axes(Qt::Vertical)) {
        if (auto *y = qobject_cast<QValueAxis *>(axis)) {
            d.yMin = y->min();
            d.yMax = y->max();
        }
    }
    return d;
}

// Drops the row positions, for tests that care only about which values are drawn and in which
// order.
QList<double> values(const Drawn &d)
{
    QList<double> v;
    for (const QPointF &p : d.points)
        v << p.y();
    return v;
}

// The ranges of both axes as drawn now.
struct Ranges
{
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
};

// Gives all zeros if either axis is missing or is no value axis.
Ranges rangesOf(QChartView *view)
{
    Ranges r;
    // A QCategoryAxis is a QValueAxis too, so the cast also takes the labelled row axis. value(0)
    // yields null on an empty list, and the cast passes null on.
    auto *x = qobject_cast<QValueAxis *>(view->chart()->axes(Qt::Horizontal).value(0));
    auto *y = qobject_cast<QValueAxis *>(view->chart()->axes(Qt::Vertical).value(0));
    if (x && y)
        r = {x->min(), x->max(), y->min(), y->max()};
    return r;
}

// A point of the plot, as a share of its width and height from its top left, in the view's pixels.
QPoint plotPoint(QChartView *view, double across, double down)
{
    // The share down counts from the top, so a larger one means a lower value on the vertical
    // axis. The point goes from chart to scene to view and ends on a whole pixel, so mapping it
    // back to a value is slightly off.
    const QRectF plot = view->chart()->plotArea();
    const QPointF at(plot.left() + across * plot.width(), plot.top() + down * plot.height());
    return view->mapFromScene(view->chart()->mapToScene(at));
}

// Sends the event at once instead of posting it, so the caller can read the new ranges on the next
// line. Positive notches zoom in, negative ones out.
void wheel(QChartView *view, const QPoint &at, int notches)
{
    // Qt counts 120 units to the usual wheel notch. Several notches travel in one event: 3 give a
    // single delta of 360, which the chart has to take as three steps.
    QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &event);
}

} // namespace

class Form3Test : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void shouldPlaceItsControlsAtTheirTwips_data();
    void shouldPlaceItsControlsAtTheirTwips();
    void shouldStandTheOptionsInFrontOfTheFrame();
    void shouldSelectTheFirstOptionAndKeepOneSelected();
    void shouldShowTheStoredContentBeforeTheFirstQuery();
    void shouldBeOneWindowLoadedAfreshAfterClosing();
    void shouldDrawOneRowLabelledWithItsTime();
    void shouldLabelTheSeriesAfterTheOption_data();
    void shouldLabelTheSeriesAfterTheOption();
    void shouldDrawRowsOfSeveralDaysInOrderLabelledWithTheirDates();
    void shouldLabelWithTheYearARangeIntoAnotherYear();
    void shouldShowWholeLabelsThatFitAcrossNewYear();
    void shouldFitTheAxisToValuesOutsideZeroToHundred_data();
    void shouldFitTheAxisToValuesOutsideZeroToHundred();
    void shouldZoomAndComeBackToTheWholeRange_data();
    void shouldZoomAndComeBackToTheWholeRange();
    void shouldZoomWithTheWheelAboutTheCursor();
    void shouldLabelOnlyTheRowsInsideTheZoomedRange();
    void shouldShowTheWholeRangeOfANewQueryAfterZooming();
    void shouldQueryTheTimeTypedOverAPicker();
    void shouldBreakTheLineAtAValueThatIsNoNumber();
    void shouldKeepThePreviousContentForARangeWithoutRows();
    void shouldRedrawNothingWhenTheOptionChangesWithoutQuery();
    void shouldShrinkToTheRowsOfASmallerSecondQuery();
    void shouldDrawALargeRangeReducedToThePlotWidth();
    void shouldKeepTheChartWhenTheQueryIsCancelled();
    void shouldPreviewTheChartForPrinting();
    void shouldPrintToAFileWholeOrLeaveTheOlderOne();
    void shouldSayWhenTheRangeHoldsNoRows_data();
    void shouldSayWhenTheRangeHoldsNoRows();

private:
    Form3 *openForm();
    // expectDrawn is the value queryFinished must carry: true if the query drew a chart, false if
    // it left the old one standing.
    void queryRange(Form3 *form, const TimeRange &r, bool expectDrawn = true);
    StoreFile m_file;
};

// Other tests rely on exact rows here, gaps included, so a changed or added row can shift labels,
// positions and axis ranges elsewhere.
void Form3Test::initTestCase()
{
    // The three values are those of Option1, Option2 and Option3. The empty strings make gaps:
    // 08:30 has no value for Option1 and 09:00 none for Option2. The temperatures are padded with
    // a blank, which must not stop them from being read as numbers.
    m_file.fill({row("2024-05-01", "08:00:00", "12.3", "45.6", " 25.0"),
                 row("2024-05-01", "08:30:00", "", "45.7", " 26.0"),
                 row("2024-05-01", "09:00:00", "14.0", "", " 27.5"),
                 row("2024-05-02", "08:00:00", "15.5", "46.0", " 24.0"),
                 row("2024-05-02", "08:30:00", "16.0", "46.5", " 23.5"),
                 row("2024-05-03", "08:00:00", "17.5", "47.0", " 22.0"),
                 row("2024-05-10", "12:00:00", "1234.6", "987.1", "-12.5"),
                 row("2024-05-10", "12:00:01", "1234.9", "987.3", "-11.0")});
    // Two days of 40,000 rows, a second apart from 01:00:00, so each day ends 39,999 seconds later
    // at 12:06:39.
    m_file.fillDays(QDate(2024, 6, 1), 2, QTime(1, 0, 0), 40'000);
    // A day of a meter in the thousands, an hour apart, rising by 0.4 kWh.
    QList<MeasurementRow> day;
    // Hour 0 gives 1234.50 and -12.5, hour 23 gives 1234.90 and -3.0. The axis tests are worked
    // out from these ends.
    for (int h = 0; h < 24; ++h)
        day.append(row("2024-05-20", QTime(h, 0).toString("HH:mm:ss"),
                       QString::number(1234.5 + 0.4 * h / 23.0, 'f', 2), "987.1",
                       QString::number(-12.5 + h / 23.0 * 9.5, 'f', 1)));
    m_file.fill(day);
}

// Runs after each test and each data row. A window still alive here would be handed to the next
// test by showSingle(), with its old option, pickers and chart, so this waits until the instance
// is really gone.
void Form3Test::cleanup()
{
    closeVisibleWindows();
    QTRY_VERIFY(!Form3::instance());
}

Form3 *Form3Test::openForm()
{
    return showForm<Form3>(m_file);
}

// The pickers are set first because the click takes the range from them. A failed check in here
// returns only from this helper, so the calling test still runs on to its next line.
void Form3Test::queryRange(Form3 *form, const TimeRange &r, bool expectDrawn)
{
    setRange(form->pickers(), r);
    // Has to listen before the click. wait() counts only a signal that arrives while it waits, so
    // this also relies on the query reporting from the event loop and not from inside the click.
    QSignalSpy finished(form, &Form3::queryFinished);
    QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QVERIFY(finished.wait(60'000));
    QCOMPARE(finished.first().first().toBool(), expectDrawn);
}

void Form3Test::shouldPlaceItsControlsAtTheirTwips_data()
{
    addControlColumns();
    QTest::newRow("MSChart1") << "MSChart1"
                              << "" << QRect(120, 120, 12495, 4575);
    QTest::newRow("Frame1") << "Frame1"
                            << "请输入需要查询的日期时间设定" << QRect(0, 4800, 12615, 735);
    addPickerRows(9720);
    QTest::newRow("Option1") << "Option1"
                             << "智能表电能" << QRect(3600, 5040, 1335, 375);
    QTest::newRow("Option2") << "Option2"
                             << "数字表电能" << QRect(5640, 5040, 1455, 375);
    QTest::newRow("Option3") << "Option3"
                             << "温度" << QRect(7800, 5040, 1095, 375);
    QTest::newRow("Command1") << "Command1"
                              << "查询" << QRect(0, 5640, 1575, 495);
    QTest::newRow("Command3") << "Command3"
                              << "复位" << QRect(1680, 5640, 1095, 495);
    QTest::newRow("Command2") << "Command2"
                              << "打印预览" << QRect(11040, 5640, 1575, 495);
}

void Form3Test::shouldPlaceItsControlsAtTheirTwips()
{
    Form3 *form = openForm();
    QCOMPARE(form->windowTitle(), QStringLiteral("Form3"));
    // geometry() leaves out the window's title bar and borders, so the size in twips is that of
    // the inner area.
    QCOMPARE(form->geometry(), twipsRect(4320, 2910, 12615, 6180));
    verifyControlAtTwips(form);
}

// The options are children of the form and not of Frame1, yet they lie within its area: 5040 to
// 5415 inside 4800 to 5535. As siblings they depend on the stacking order, and a frame on top
// would take their clicks.
void Form3Test::shouldStandTheOptionsInFrontOfTheFrame()
{
    Form3 *form = openForm();
    for (const char *name : {"Option1", "Option2", "Option3"}) {
        auto *option = form->findChild<QRadioButton *>(name);
        QCOMPARE(option->parentWidget(), form);
        const QPoint centre = option->geometry().center();
        // childAt() gives the topmost child at that point, which is the widget a click would
        // reach.
        QWidget *hit = form->childAt(centre);
        QVERIFY2(hit == option || option->isAncestorOf(hit), name);
    }
}

void Form3Test::shouldSelectTheFirstOptionAndKeepOneSelected()
{
    Form3 *form = openForm();
    auto *o1 = form->findChild<QRadioButton *>("Option1");
    auto *o3 = form->findChild<QRadioButton *>("Option3");
    QVERIFY(o1->isChecked());
    QTest::mouseClick(o3, Qt::LeftButton);
    QVERIFY(o3->isChecked());
    QVERIFY(!o1->isChecked());
    // Options are numbered from 1, matching their object names.
    QCOMPARE(form->selectedOption(), 3);
}

// A new window is not empty: it shows one series C1 of five points over the labels R1 to R5, until
// a query draws something else.
void Form3Test::shouldShowTheStoredContentBeforeTheFirstQuery()
{
    Form3 *form = openForm();
    const Drawn d = drawn(form);
    QCOMPARE(d.legend, QStringList({"C1"}));
    QCOMPARE(d.points.size(), 5);
    QCOMPARE(d.xLabels, QStringList({"R1", "R2", "R3", "R4", "R5"}));
}

void Form3Test::shouldBeOneWindowLoadedAfreshAfterClosing()
{
    Form3 *form = openForm();
    QVERIFY(!form->parentWidget());
    QCOMPARE(Form3::showSingle(m_file.factory()), form);
    // Changes the legend and the pickers first, so that a window merely hidden and shown again
    // would fail the checks below.
    queryRange(form, range("2024-05-01", "08:00:00", "2024-05-01", "08:00:00"));
    // Turns null when the window is destroyed, which shows that closing deletes it and does not
    // just hide it.
    QPointer<Form3> closed = form;
    form->close();
    QTRY_VERIFY(!closed);
    Form3 *again = openForm();
    QCOMPARE(drawn(again).legend, QStringList({"C1"}));
    QCOMPARE(again->pickers()->startDate()->date(), QDate::currentDate());
    QVERIFY(again->findChild<QRadioButton *>("Option1")->isChecked());
}

void Form3Test::shouldDrawOneRowLabelledWithItsTime()
{
    Form3 *form = openForm();
    // Start and end are the same second and the row is still found, so both ends belong to the
    // range.
    queryRange(form, range("2024-05-01", "08:00:00", "2024-05-01", "08:00:00"));
    const Drawn d = drawn(form);
    QCOMPARE(d.title, QStringLiteral("数据对应折线图"));
    QCOMPARE(d.legend, QStringList({"智能表电能"}));
    // The horizontal position is the row's index in the result, not its time, so a single row
    // stands at 0.
    QCOMPARE(d.points, QList<QPointF>({QPointF(0, 12.3)}));
    QCOMPARE(d.xLabels, QStringList({"08:00:00"}));
    // 12.3 lies within 0 to 100, so the value axis keeps that fixed range and is not fitted around
    // the one value.
    QCOMPARE(d.yMin, 0.0);
    QCOMPARE(d.yMax, 100.0);
}

void Form3Test::shouldLabelTheSeriesAfterTheOption_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("value");
    QTest::newRow("Option1") << "Option1"
                             << "智能表电能" << 12.3;
    QTest::newRow("Option2") << "Option2"
                             << "数字表电能" << 45.6;
    // The button reads "温度", but the legend adds the unit. The value is stored as " 25.0" with its
    // leading blank.
    QTest::newRow("Option3 with the column's unit") << "Option3"
                                                    << "温度℃" << 25.0;
}

void Form3Test::shouldLabelTheSeriesAfterTheOption()
{
    QFETCH(QString, option);
    QFETCH(QString, label);
    QFETCH(double, value);
    Form3 *form = openForm();
    // The option has to be chosen before the query, since changing it afterwards redraws nothing.
    QTest::mouseClick(form->findChild<QRadioButton *>(option), Qt::LeftButton);
    queryRange(form, range("2024-05-01", "08:00:00", "2024-05-01", "08:00:00"));
    const Drawn d = drawn(form);
    QCOMPARE(d.legend, QStringList({label}));
    QCOMPARE(values(d), QList<double>({value}));
}

void Form3Test::shouldDrawRowsOfSeveralDaysInOrderLabelledWithTheirDates()
{
    Form3 *form = openForm();
    QTest::mouseClick(form->findChild<QRadioButton *>("Option3"), Qt::LeftButton);
    // The times bound each day and not just the two ends: the row of 05-01 at 09:00:00 lies
    // between the two moments but outside 08:00:00 to 08:30:00, so five rows come back and not
    // six.
    queryRange(form, range("2024-05-01", "08:00:00", "2024-05-03", "08:30:00"));
    const Drawn d = drawn(form);
    // The same times of day on three days read apart.
    QCOMPARE(d.xLabels, QStringList({"05-01\n08:00:00", "05-01\n08:30:00", "05-02\n08:00:00",
                                     "05-02\n08:30:00", "05-03\n08:00:00"}));
    QCOMPARE(values(d), QList<double>({25.0, 26.0, 24.0, 23.5, 22.0}));
    QList<double> xs;
    for (const QPointF &p : d.points)
        xs << p.x();
    // Rows stand one apart whatever time lies between them, so the night from 05-01 08:30 to 05-02
    // 08:00 takes no more room than half an hour.
    QCOMPARE(xs, QList<double>({0, 1, 2, 3, 4}));
}

// Calls the label function directly, without a window. The range decides the form of the label and
// not the row: the same row gets year and date when the range starts in 2024, but only its time
// when the range stays within one day. The break is still the raw <br> here, as drawn() is not
// involved.
void Form3Test::shouldLabelWithTheYearARangeIntoAnotherYear()
{
    const QString label = chartRowLabel(range("2024-12-31", "08:00:00", "2025-01-01", "09:00:00"),
                                        QDate(2025, 1, 1), QTime(8, 30, 5));
    QCOMPARE(label, QStringLiteral("2025-01-01<br>08:30:05"));
    QCOMPARE(chartRowLabel(range("2025-01-01", "08:00:00", "2025-01-01", "09:00:00"), QDate(2025, 1, 1),
                           QTime(8, 30, 5)),
             QStringLiteral("08:30:05"));
}

void Form3Test::shouldShowWholeLabelsThatFitAcrossNewYear()
{
    // Four days around New Year, a hundred rows each.
    m_file.fillDays(QDate(2026, 12, 30), 4, QTime(12, 0, 0), 100);
    Form3 *form = openForm();
    queryRange(form, range("2026-12-30", "00:00:00", "2027-01-02", "23:59:59"));
    const QStringList labels = drawn(form).xLabels;
    QVERIFY(labels.size() >= 4);
    QVERIFY2(labels.first().startsWith(QStringLiteral("2026-12-30\n")), qPrintable(labels.first()));
    QVERIFY2(labels.last().startsWith(QStringLiteral("2027-01-02\n")), qPrintable(labels.last()));

    // The labels as the axis draws them, left to right.
    auto *view = form->findChild<QChartView *>("MSChart1");
    QVERIFY(view);
    QApplication::processEvents();
    const QRectF plot = view->chart()->plotArea();
    QList<QGraphicsTextItem *> shown;
    for (QGraphicsItem *item : view->scene()->items()) {
        auto *text = qgraphicsitem_cast<QGraphicsTextItem *>(item);
        if (text && text->isVisible() && text->sceneBoundingRect().top() >= plot.bottom())
            shown.append(text);
    }
    std::sort(shown.begin(), shown.end(), [](QGraphicsTextItem *a, QGraphicsTextItem *b) {
        return a->sceneBoundingRect().left() < b->sceneBoundingRect().left();
    });
    QStringList texts;
    for (QGraphicsTextItem *item : std::as_const(shown))
        texts << item->toPlainText().replace(QChar::LineSeparator, u'\n').remove(QChar(0x200B));
    // Every label on screen, none cut short.
    QCOMPARE(texts, labels);

    const QRectF scene = view->mapToScene(view->viewport()->rect()).boundingRect();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QRectF r = shown.at(i)->sceneBoundingRect();
        const QFontMetricsF metrics(shown.at(i)->font());
        for (const QString &line : texts.at(i).split(u'\n'))
            QVERIFY2(r.width() >= metrics.horizontalAdvance(line), qPrintable(line));
        QVERIFY2(scene.contains(r), qPrintable(texts.at(i)));
        if (i > 0)
            QVERIFY2(!r.intersects(shown.at(i - 1)->sceneBoundingRect()), qPrintable(texts.at(i)));
    }
}

void Form3Test::shouldFitTheAxisToValuesOutsideZeroToHundred_data()
{
    // The fitted range is the values' span plus a twentieth of it at each end, widened to whole
    // steps. The tick count is the width divided by the step, plus one: 1234.4 to 1235.0 in tenths
    // gives 6 + 1 = 7.
    QTest::addColumn<QString>("option");
    // Can be a column only because TimeRange is declared as a metatype at the top.
    QTest::addColumn<TimeRange>("range");
    QTest::addColumn<double>("axisMin");
    QTest::addColumn<double>("axisMax");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("firstLabel");
    // 1234.50 to 1234.90 over the day: 1234.48 .. 1234.92 with the margins, on tenths.
    QTest::newRow("energy in the thousands over a day")
        << "Option1" << range("2024-05-20", "00:00:00", "2024-05-20", "23:59:59") << 1234.4 << 1235.0 << 7
        << "1234.4";
    // -12.5 to -3.0: -12.975 .. -2.525, on steps of 2.
    QTest::newRow("temperature below 0")
        << "Option3" << range("2024-05-20", "00:00:00", "2024-05-20", "23:59:59") << -14.0 << -2.0 << 7
        << "-14.0";
    // 1234.6 and 1234.9: 1234.585 .. 1234.915, on twentieths.
    QTest::newRow("two rows") << "Option1" << range("2024-05-10", "12:00:00", "2024-05-10", "12:00:01")
                              << 1234.55 << 1234.95 << 9 << "1234.55";
    // The temperatures 25.0 to 27.5 fit into 0 to 100, so the range is not narrowed to them, and
    // steps of 10 make 11 ticks.
    QTest::newRow("inside keeps 0 to 100")
        << "Option3" << range("2024-05-01", "08:00:00", "2024-05-01", "09:00:00") << 0.0 << 100.0 << 11
        << "0.0";
}

void Form3Test::shouldFitTheAxisToValuesOutsideZeroToHundred()
{
    QFETCH(QString, option);
    QFETCH(TimeRange, range);
    QFETCH(double, axisMin);
    QFETCH(double, axisMax);
    QFETCH(int, ticks);
    QFETCH(QString, firstLabel);
    Form3 *form = openForm();
    QTest::mouseClick(form->findChild<QRadioButton *>(option), Qt::LeftButton);
    queryRange(form, range);
    auto *view = form->findChild<QChartView *>("MSChart1");
    QVERIFY(view);
    const QList<QAbstractAxis *> vertical = view->chart()->axes(Qt::Vertical);
    // The chart already had its stored content before the query, so a vertical axis left over from
    // it would show up here as a second one.
    QCOMPARE(vertical.size(), 1);
    auto *y = qobject_cast<QValueAxis *>(vertical.first());
    QVERIFY(y);
    // QCOMPARE allows doubles a tiny relative difference, so a bound computed as a multiple of 0.1
    // still matches the literal.
    QCOMPARE(y->min(), axisMin);
    QCOMPARE(y->max(), axisMax);
    QCOMPARE(y->tickCount(), ticks);
    // Ticks from the minimum on, a round step apart, labelled as they are.
    QCOMPARE(y->tickType(), QValueAxis::TicksDynamic);
    QCOMPARE(y->tickAnchor(), axisMin);
    // Ties the tick count to the interval: 1234.4 + 6 * 0.1 has to land on 1235.0.
    QCOMPARE(axisMin + (ticks - 1) * y->tickInterval(), axisMax);
    // The label format is a printf pattern whose decimals follow the step: steps of 0.05 need
    // "1234.55", steps of 0.1 only "1234.4".
    QCOMPARE(QString::asprintf(qPrintable(y->labelFormat()), y->tickAnchor()), firstLabel);
    // Binding to the member keeps the whole temporary Drawn alive for the length of the loop.
    for (const QPointF &p : drawn(form).points)
        QVERIFY(p.y() >= axisMin && p.y() <= axisMax);
}

// Five gestures with three ways back make 15 rows, each run in a window of its own, so no zoom
// carries over.
void Form3Test::shouldZoomAndComeBackToTheWholeRange_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QString>("back");
    const QStringList gestures{"rectangle", "wheel", "middle drag", "arrow key", "plus key"};
    const QStringList backs{"复位", "right click", "Esc"};
    for (const QString &gesture : gestures) {
        for (const QString &back : backs)
            QTest::newRow(qPrintable(gesture + ", then " + back)) << gesture << back;
    }
}

void Form3Test::shouldZoomAndComeBackToTheWholeRange()
{
    QFETCH(QString, gesture);
    QFETCH(QString, back);
    Form3 *form = openForm();
    // 24 rows stand from -0.5 to 23.5 and the values from 1234.4 to 1235.0. The last checks expect
    // exactly this picture again.
    queryRange(form, range("2024-05-20", "00:00:00", "2024-05-20", "23:59:59"));
    auto *view = form->findChild<QChartView *>("MSChart1");
    auto *reset = form->findChild<QPushButton *>("Command3");
    QVERIFY(view && reset);
    QCOMPARE(reset->text(), QStringLiteral("复位"));
    // The reset button doubles as the sign that the whole range is shown: off now, on after any of
    // the gestures, off again at the end.
    QVERIFY(!reset->isEnabled());
    const Ranges whole = rangesOf(view);
    const double width = whole.xMax - whole.xMin, height = whole.yMax - whole.yMin;
    QWidget *viewport = view->viewport();

    if (gesture == "rectangle") {
        // Covers half the width and a quarter of the height, well under the nine tenths that count
        // as closer below.
        const QPoint from = plotPoint(view, 0.25, 0.25), to = plotPoint(view, 0.75, 0.5);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(viewport, (from + to) / 2);
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    } else if (gesture == "wheel") {
        // Two notches leave 1 / 1.25² = 0.64 of each range.
        wheel(view, plotPoint(view, 0.5, 0.5), 2);
    } else if (gesture == "middle drag") {
        // Into the plot first, then the content dragged right and down shows earlier, higher values.
        wheel(view, plotPoint(view, 0.5, 0.5), 2);
        const Ranges zoomed = rangesOf(view);
        const QPoint from = plotPoint(view, 0.5, 0.5), to = plotPoint(view, 0.7, 0.6);
        QTest::mousePress(viewport, Qt::MiddleButton, Qt::NoModifier, from);
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::MiddleButton, Qt::NoModifier, to);
        const Ranges moved = rangesOf(view);
        QVERIFY(moved.xMin < zoomed.xMin && moved.xMax < zoomed.xMax);
        QVERIFY(moved.yMin > zoomed.yMin && moved.yMax > zoomed.yMax);
        // Dragging moves the range without scaling it, so its width has to stay the same.
        QCOMPARE(moved.xMax - moved.xMin, zoomed.xMax - zoomed.xMin);
    } else if (gesture == "arrow key") {
        view->setFocus();
        // Keys go to the view, which holds the focus, while mouse events go to its viewport. An
        // arrow moves the range even from the whole view, past the end of the rows.
        QTest::keyClick(view, Qt::Key_Right);
        const Ranges moved = rangesOf(view);
        QVERIFY(moved.xMin > whole.xMin);
        QCOMPARE(moved.xMax - moved.xMin, width);
        QTest::keyClick(view, Qt::Key_Up);
        QVERIFY(rangesOf(view).yMin > whole.yMin);
    } else if (gesture == "plus key") {
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Plus);
    }

    const Ranges changed = rangesOf(view);
    // The one change common to the five gestures is on the horizontal axis. Dragging and the arrow
    // keys keep the width, so only the other three are held to the stricter checks.
    QVERIFY2(changed.xMin != whole.xMin || changed.xMax != whole.xMax, qPrintable(gesture));
    if (gesture == "rectangle" || gesture == "wheel" || gesture == "plus key") {
        // Closer: a part of the whole, in both directions.
        QVERIFY(changed.xMin > whole.xMin && changed.xMax < whole.xMax);
        QVERIFY(changed.yMin > whole.yMin && changed.yMax < whole.yMax);
        QVERIFY(changed.xMax - changed.xMin < width * 0.9 && changed.yMax - changed.yMin < height * 0.9);
    }
    QVERIFY(reset->isEnabled());
    // The value axis still ticks on round values of the part shown.
    auto *y = qobject_cast<QValueAxis *>(view->chart()->axes(Qt::Vertical).first());
    // The anchor must be a whole multiple of the interval, as 1234.5 is of 0.1. The tolerance is
    // there because dividing such doubles rarely gives an exact integer.
    const double steps = y->tickAnchor() / y->tickInterval();
    QVERIFY2(std::abs(steps - std::round(steps)) < 1e-6,
             qPrintable(QString::number(y->tickAnchor(), 'g', 17)));
    // The anchor is the first round value at or above the lower end: with a lower end of 1234.508
    // and steps of 0.05 it would be 1234.55.
    QVERIFY(y->tickAnchor() >= changed.yMin - 1e-9 && y->tickAnchor() < changed.yMin + y->tickInterval());

    if (back == "复位") {
        QTest::mouseClick(reset, Qt::LeftButton);
    } else if (back == "right click") {
        QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, plotPoint(view, 0.5, 0.5));
    } else {
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Escape);
    }
    const Ranges again = rangesOf(view);
    QCOMPARE(again.xMin, whole.xMin);
    QCOMPARE(again.xMax, whole.xMax);
    QCOMPARE(again.yMin, whole.yMin);
    QCOMPARE(again.yMax, whole.yMax);
    // Read through the pointer fetched before going back, so the axis object has to survive the
    // reset. Seven ticks 0.1 apart are those of the first drawing.
    QCOMPARE(y->tickCount(), 7);
    QCOMPARE(y->tickInterval(), 0.1);
    QVERIFY(!reset->isEnabled());
}

void Form3Test::shouldZoomWithTheWheelAboutTheCursor()
{
    Form3 *form = openForm();
    queryRange(form, range("2024-05-20", "00:00:00", "2024-05-20", "23:59:59"));
    auto *view = form->findChild<QChartView *>("MSChart1");
    // Off the centre on purpose. The value there is -0.5 + 0.2 * 24 = 4.3. A zoom about the centre
    // would leave 1.9 + 0.2 * 19.2 = 5.74 under the cursor, 1.44 away and beyond the 0.96 allowed
    // below.
    const QPoint at = plotPoint(view, 0.2, 0.7);
    const QPointF under = view->chart()->mapToValue(view->chart()->mapFromScene(view->mapToScene(at)));
    const Ranges whole = rangesOf(view);
    wheel(view, at, 1);
    const Ranges in = rangesOf(view);
    // A notch is a quarter closer, and the value under the cursor stays there.
    QCOMPARE((whole.xMax - whole.xMin) / (in.xMax - in.xMin), 1.25);
    QCOMPARE((whole.yMax - whole.yMin) / (in.yMax - in.yMin), 1.25);
    const QPointF still = view->chart()->mapToValue(view->chart()->mapFromScene(view->mapToScene(at)));
    QVERIFY2(std::abs(still.x() - under.x()) < 0.05 * (in.xMax - in.xMin),
             qPrintable(QString::number(still.x())));
    QVERIFY2(std::abs(still.y() - under.y()) < 0.05 * (in.yMax - in.yMin),
             qPrintable(QString::number(still.y())));
    // One notch back multiplies by 1.25 again, 19.2 * 1.25 = 24. Only the widths are compared
    // here, not the positions.
    wheel(view, at, -1);
    const Ranges out = rangesOf(view);
    QCOMPARE(out.xMax - out.xMin, whole.xMax - whole.xMin);
    QCOMPARE(out.yMax - out.yMin, whole.yMax - whole.yMin);
}

void Form3Test::shouldLabelOnlyTheRowsInsideTheZoomedRange()
{
    Form3 *form = openForm();
    queryRange(form, range("2024-05-20", "00:00:00", "2024-05-20", "23:59:59"));
    auto *view = form->findChild<QChartView *>("MSChart1");
    auto *x = qobject_cast<QCategoryAxis *>(view->chart()->axes(Qt::Horizontal).value(0));
    QVERIFY(x);
    const QStringList all = drawn(form).xLabels;
    // The 24 rows here and the 80,000 of the large range both end up with exactly kAxisLabels
    // labels.
    QCOMPARE(all.size(), Form3::kAxisLabels);
    wheel(view, plotPoint(view, 0.3, 0.5), 3);
    // Labels past the ends would pile up at the edge of the plot.
    const QStringList inside = x->categoriesLabels();
    QVERIFY2(!inside.isEmpty() && inside.size() < all.size(), qPrintable(inside.join(u',')));
    for (const QString &label : inside)
        QVERIFY2(x->endValue(label) >= x->min() && x->endValue(label) <= x->max(), qPrintable(label));
    // Three notches in one event count as three steps: 24 / 1.953125 = 12.288 rows wide.
    QCOMPARE(rangesOf(view).xMax - rangesOf(view).xMin, 24.0 / std::pow(1.25, 3));
    QTest::keyClick(view, Qt::Key_Escape);
    QCOMPARE(drawn(form).xLabels, all);
}

void Form3Test::shouldShowTheWholeRangeOfANewQueryAfterZooming()
{
    Form3 *form = openForm();
    queryRange(form, range("2024-05-20", "00:00:00", "2024-05-20", "23:59:59"));
    auto *view = form->findChild<QChartView *>("MSChart1");
    auto *reset = form->findChild<QPushButton *>("Command3");
    QVERIFY(view && reset);
    wheel(view, plotPoint(view, 0.5, 0.5), 3);
    QVERIFY(reset->isEnabled());
    QTest::mouseClick(form->findChild<QRadioButton *>("Option3"), Qt::LeftButton);
    queryRange(form, range("2024-05-01", "08:00:00", "2024-05-03", "08:30:00"));
    const Ranges drawnNow = rangesOf(view);
    // Half a row of room on either side of the five rows at 0 to 4.
    QCOMPARE(drawnNow.xMin, -0.5);
    QCOMPARE(drawnNow.xMax, 4.5);
    QCOMPARE(drawnNow.yMin, 0.0);
    QCOMPARE(drawnNow.yMax, 100.0);
    QVERIFY(!reset->isEnabled());
    // Back from a zoom into the new chart is the new chart's whole range, not the old one's.
    wheel(view, plotPoint(view, 0.5, 0.5), 2);
    QTest::mouseClick(reset, Qt::LeftButton);
    const Ranges again = rangesOf(view);
    // The first chart's range ended at 23.5, so a remembered old range would show up here.
    QCOMPARE(again.xMax, 4.5);
    QCOMPARE(again.yMax, 100.0);
}

void Form3Test::shouldQueryTheTimeTypedOverAPicker()
{
    Form3 *form = openForm();
    // Only the active window can give a widget the keyboard focus that the typing needs.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form));
    // On its own this range finds just the 09:00:00 row, so three labels at the end prove that the
    // typed start was used.
    setRange(form->pickers(), range("2024-05-01", "09:00:00", "2024-05-01", "09:00:00"));
    auto *start = form->findChild<QTimeEdit *>("DTPicker2");
    start->setFocus();
    QTRY_VERIFY(start->hasFocus());
    // Selects the whole text, so the typing replaces it and does not edit a single part of the
    // time.
    QTest::keyClick(start, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(start, "08:00:00");
    // Pressing "查询" ends the typing: the query takes the time as typed.
    QSignalSpy finished(form, &Form3::queryFinished);
    // Not done through queryRange(), which would set the pickers again and overwrite the typed
    // time.
    QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QVERIFY(finished.wait(60'000));
    QCOMPARE(start->text(), QStringLiteral("08:00:00"));
    QCOMPARE(drawn(form).xLabels, QStringList({"08:00:00", "08:30:00", "09:00:00"}));
}

void Form3Test::shouldBreakTheLineAtAValueThatIsNoNumber()
{
    Form3 *form = openForm();
    queryRange(form, range("2024-05-01", "08:00:00", "2024-05-01", "09:00:00"));
    const Drawn d = drawn(form);
    QCOMPARE(d.runs, 2);
    // The 08:30:00 row has no value for Option1. It draws no point but keeps its place and its
    // label, so the second run starts at 2 and not at 1.
    QCOMPARE(d.points, QList<QPointF>({QPointF(0, 12.3), QPointF(2, 14.0)}));
    QCOMPARE(d.legend, QStringList({"智能表电能"})); // one entry for the whole series
    QCOMPARE(d.xLabels, QStringList({"08:00:00", "08:30:00", "09:00:00"}));
}

void Form3Test::shouldKeepThePreviousContentForARangeWithoutRows()
{
    Form3 *form = openForm();
    queryRange(form, range("2024-05-02", "08:00:00", "2024-05-02", "08:30:00"));
    const Drawn before = drawn(form);
    QCOMPARE(before.points.size(), 2);
    // The store has no rows at these hours, so queryFinished has to report false.
    queryRange(form, range("2024-05-01", "23:00:00", "2024-05-02", "01:00:00"), false);
    const Drawn after = drawn(form);
    QCOMPARE(after.points, before.points);
    QCOMPARE(after.xLabels, before.xLabels);
    QCOMPARE(after.legend, before.legend);
    QCOMPARE(after.title, QStringLiteral("数据对应折线图"));
}

void Form3Test::shouldRedrawNothingWhenTheOptionChangesWithoutQuery()
{
    Form3 *form = openForm();
    queryRange(form, range("2024-05-02", "08:00:00", "2024-05-02", "08:30:00"));
    const Drawn before = drawn(form);
    QTest::mouseClick(form->findChild<QRadioButton *>("Option3"), Qt::LeftButton);
    // Gives a redraw that was merely put off the time to happen, so that the check below would
    // catch it.
    QTest::qWait(50);
    const Drawn after = drawn(form);
    QCOMPARE(after.legend, QStringList({"智能表电能"}));
    QCOMPARE(after.points, before.points);
}

void Form3Test::shouldShrinkToTheRowsOfASmallerSecondQuery()
{
    Form3 *form = openForm();
    queryRange(form, range("2024-05-01", "08:00:00", "2024-05-03", "08:30:00"));
    QCOMPARE(drawn(form).xLabels.size(), 5);
    // The times bound each day here too: 05-03 has a row only at 08:00:00, before the daily start
    // of 08:30:00. One row remains, still labelled with its date because the range spans two days.
    queryRange(form, range("2024-05-02", "08:30:00", "2024-05-03", "08:30:00"));
    const Drawn d = drawn(form);
    QCOMPARE(d.xLabels, QStringList({"05-02\n08:30:00"}));
    QCOMPARE(d.points, QList<QPointF>({QPointF(0, 16.0)}));
}

void Form3Test::shouldDrawALargeRangeReducedToThePlotWidth()
{
    Form3 *form = openForm();
    QTest::mouseClick(form->findChild<QRadioButton *>("Option2"), Qt::LeftButton);
    // 80,000 rows: more than a 16-bit row count could take.
    queryRange(form, range("2024-06-01", "00:00:00", "2024-06-02", "23:59:59"));
    const Drawn d = drawn(form);
    const int width = form->chartView()->width();
    // At most four points per pixel of width: a view 800 pixels wide would get 3,200 at most out
    // of the 80,000 rows.
    QVERIFY2(d.points.size() <= 4 * width, qPrintable(QString::number(d.points.size())));
    QCOMPARE(d.points.first(), QPointF(0, 1000.0));
    // Reducing must keep the first and last row at their true positions. The values start again at
    // 1000.0 each day, so the last row holds 1000.0 + 3999.9 = 4999.9.
    QCOMPARE(d.points.last(), QPointF(79'999, 1000.0 + 39'999 / 10.0));
    QCOMPARE(d.xLabels.size(), Form3::kAxisLabels);
    QCOMPARE(d.xLabels.first(), QStringLiteral("06-01\n01:00:00"));
    QCOMPARE(d.xLabels.last(), "06-02\n" + QTime(1, 0, 0).addSecs(39'999).toString("HH:mm:ss"));
    QVERIFY(d.yMax >= 1000.0 + 39'999 / 10.0);
}

void Form3Test::shouldKeepTheChartWhenTheQueryIsCancelled()
{
    Form3 *form = openForm();
    const Drawn before = drawn(form);
    // The large range keeps the query running long enough to be cancelled. queryRange() would wait
    // for its end, so the steps are spelled out here.
    setRange(form->pickers(), range("2024-06-01", "00:00:00", "2024-06-02", "23:59:59"));
    QSignalSpy finished(form, &Form3::queryFinished);
    QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    // The click returns while the query is still running, and the progress dialog already exists
    // by then.
    QVERIFY(form->isQuerying());
    auto *progress = form->findChild<QProgressDialog *>();
    QVERIFY(progress);
    auto *cancel = progress->findChild<QPushButton *>();
    QVERIFY(cancel);
    cancel->click(); // as the operator does, whether or not the dialog has shown yet
    QVERIFY(finished.wait(60'000));
    // Cancelling reports the same false as a range without rows.
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(drawn(form).legend, before.legend);
    QCOMPARE(drawn(form).points, before.points);
    QVERIFY(!form->isQuerying());
}

void Form3Test::shouldPreviewTheChartForPrinting()
{
    Form3 *form = openForm();
    // No query comes first, so the stored content alone has to be enough for a preview. The click
    // has to return before the preview is looked for, so the dialog must not block inside it.
    QTest::mouseClick(form->findChild<QPushButton *>("Command2"), Qt::LeftButton);
    QPrintPreviewDialog *preview = nullptr;
    // The macro evaluates its expression again and again, so the search is repeated until the
    // dialog exists and the pointer is then set.
    QTRY_VERIFY((preview = form->findChild<QPrintPreviewDialog *>("Form3Preview")));
    QTRY_VERIFY(preview->isVisible());
    QTRY_COMPARE(preview->findChild<QPrintPreviewWidget *>()->pageCount(), 1);
}

void Form3Test::shouldPrintToAFileWholeOrLeaveTheOlderOne()
{
    // A disk of 8 KiB: an older file fits, the chart's PDF does not.
    QTemporaryDir dir;
    const QString disk = dir.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(disk));
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=8k") != 0)
        QSKIP("a small disk needs the right to mount a tmpfs (root)");
    auto unmount = qScopeGuard([&disk] { ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
    const QString path = QDir(disk).filePath(QStringLiteral("chart.pdf"));
    const QByteArray older = "an older chart that must survive\n";
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(older);
    }

    Form3 *form = openForm();
    QTest::mouseClick(form->findChild<QPushButton *>("Command2"), Qt::LeftButton);
    QPrintPreviewDialog *preview = nullptr;
    QTRY_VERIFY((preview = form->findChild<QPrintPreviewDialog *>("Form3Preview")));
    QTRY_VERIFY(preview->isVisible());
    QAction *print = previewPrintAction(preview);
    QVERIFY(print);
    // The file named in the dialog the print asks with; "chart.pdf already exists. Do you want to
    // replace it?" is answered yes.
    QTimer::singleShot(0, [path] { answerFileDialog(path); });
    QSignalSpy written(form, &Form3::chartPdfWritten);
    print->trigger();
    QVERIFY(written.count() == 1 || written.wait(60'000));
    QCOMPARE(written.first().at(0).toString(), path);
    QVERIFY(failed(written.first().at(1)));
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = form->findChild<QMessageBox *>()));
    QVERIFY2(box->text().contains(QStringLiteral("No space left on device")), qPrintable(box->text()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), older);
    QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"chart.pdf"});
}

void Form3Test::shouldSayWhenTheRangeHoldsNoRows_data()
{
    QTest::addColumn<QString>("startDate");
    QTest::addColumn<QString>("startTime");
    QTest::addColumn<QString>("endDate");
    QTest::addColumn<QString>("endTime");
    QTest::newRow("an empty day") << "2024-05-05"
                                  << "00:00:00"
                                  << "2024-05-05"
                                  << "23:59:59";
    QTest::newRow("from after to") << "2024-05-02"
                                   << "08:30:00"
                                   << "2024-05-01"
                                   << "08:00:00";
}

void Form3Test::shouldSayWhenTheRangeHoldsNoRows()
{
    QFETCH(QString, startDate);
    QFETCH(QString, startTime);
    QFETCH(QString, endDate);
    QFETCH(QString, endTime);
    Form3 *form = openForm();
    auto *status = form->findChild<QLabel *>("statusLine");
    QVERIFY(status);
    QCOMPARE(status->geometry(), twipsRect(2880, 5640, 8055, 495));
    queryRange(form, range("2024-05-02", "08:00:00", "2024-05-02", "08:30:00"));
    QCOMPARE(status->text(), QString());
    const Drawn before = drawn(form);

    queryRange(form, range(startDate, startTime, endDate, endTime), false);
    QCOMPARE(status->text(), QStringLiteral("该时间范围内没有数据"));
    QVERIFY(status->isVisible());
    QCOMPARE(drawn(form).points, before.points); // the chart keeps what it showed
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(!qobject_cast<QMessageBox *>(w) || !w->isVisible(), "said in the window, no box");

    queryRange(form, range("2024-05-01", "08:00:00", "2024-05-01", "09:00:00"));
    QCOMPARE(status->text(), QString());
}

// Creates the QApplication and runs the slots. The moc output is included below because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(Form3Test)
#include "tst_form3.moc"

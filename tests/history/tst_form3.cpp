// The chart window Form3 on a real SQLite store: layout, options, the chart each query draws.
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

#include <sys/mount.h>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// What the chart shows, read back from the chart's own objects.
struct Drawn
{
    QString title;
    QStringList legend;    // visible legend entries
    QList<QPointF> points; // all runs, in order
    int runs = 0;
    QStringList xLabels; // in axis order, without the marks that keep repeats apart
    double yMin = 0, yMax = 0;
};

Drawn drawn(Form3 *form)
{
    Drawn d;
    // The legend lays its entries out when the chart next handles its events.
    QApplication::processEvents();
    QChart *chart = form->chart();
    d.title = chart->title();
    for (QAbstractSeries *s : chart->series()) {
        auto *line = qobject_cast<QLineSeries *>(s);
        if (!line)
            continue;
        ++d.runs;
        d.points += line->points();
        for (QLegendMarker *m : chart->legend()->markers(line)) {
            if (m->isVisible())
                d.legend << m->label();
        }
    }
    for (QAbstractAxis *axis : chart->axes(Qt::Horizontal)) {
        if (auto *x = qobject_cast<QCategoryAxis *>(axis)) {
            for (QString label : x->categoriesLabels())
                d.xLabels << label.remove(QChar(0x200B));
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

QList<double> values(const Drawn &d)
{
    QList<double> v;
    for (const QPointF &p : d.points)
        v << p.y();
    return v;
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
    void shouldDrawRowsOfSeveralDaysInOrderWithRecurringLabels();
    void shouldWidenTheAxisForValuesOutsideZeroToHundred_data();
    void shouldWidenTheAxisForValuesOutsideZeroToHundred();
    void shouldBreakTheLineAtAValueThatIsNoNumber();
    void shouldKeepThePreviousContentForARangeWithoutRows();
    void shouldRedrawNothingWhenTheOptionChangesWithoutQuery();
    void shouldShrinkToTheRowsOfASmallerSecondQuery();
    void shouldDrawALargeRangeReducedToThePlotWidth();
    void shouldKeepTheChartWhenTheQueryIsCancelled();
    void shouldPreviewTheChartForPrinting();
    void shouldPrintToAFileWholeOrLeaveTheOlderOne();

private:
    Form3 *openForm();
    void queryRange(Form3 *form, const TimeRange &r, bool expectDrawn = true);
    StoreFile m_file;
};

void Form3Test::initTestCase()
{
    m_file.fill({row("2024-05-01", "08:00:00", "12.3", "45.6", " 25.0"),
                 row("2024-05-01", "08:30:00", "", "45.7", " 26.0"),
                 row("2024-05-01", "09:00:00", "14.0", "", " 27.5"),
                 row("2024-05-02", "08:00:00", "15.5", "46.0", " 24.0"),
                 row("2024-05-02", "08:30:00", "16.0", "46.5", " 23.5"),
                 row("2024-05-03", "08:00:00", "17.5", "47.0", " 22.0"),
                 row("2024-05-10", "12:00:00", "1234.6", "987.1", "-12.5"),
                 row("2024-05-10", "12:00:01", "1234.9", "987.3", "-11.0")});
    m_file.fillDays(QDate(2024, 6, 1), 2, QTime(1, 0, 0), 40'000);
}

void Form3Test::cleanup()
{
    closeVisibleWindows();
    QTRY_VERIFY(!Form3::instance());
}

Form3 *Form3Test::openForm()
{
    return showForm<Form3>(m_file);
}

void Form3Test::queryRange(Form3 *form, const TimeRange &r, bool expectDrawn)
{
    setRange(form->pickers(), r);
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
    QTest::newRow("DTPicker1") << "DTPicker1"
                               << "" << QRect(120, 240, 1335, 375);
    QTest::newRow("DTPicker2") << "DTPicker2"
                               << "" << QRect(1440, 240, 1335, 375);
    QTest::newRow("DTPicker3") << "DTPicker3"
                               << "" << QRect(9720, 240, 1335, 375);
    QTest::newRow("DTPicker4") << "DTPicker4"
                               << "" << QRect(11040, 240, 1335, 375);
    QTest::newRow("Option1") << "Option1"
                             << "智能表电能" << QRect(3600, 5040, 1335, 375);
    QTest::newRow("Option2") << "Option2"
                             << "数字表电能" << QRect(5640, 5040, 1455, 375);
    QTest::newRow("Option3") << "Option3"
                             << "温度" << QRect(7800, 5040, 1095, 375);
    QTest::newRow("Command1") << "Command1"
                              << "查询" << QRect(0, 5640, 1575, 495);
    QTest::newRow("Command2") << "Command2"
                              << "打印预览" << QRect(11040, 5640, 1575, 495);
}

void Form3Test::shouldPlaceItsControlsAtTheirTwips()
{
    Form3 *form = openForm();
    QCOMPARE(form->windowTitle(), QStringLiteral("Form3"));
    QCOMPARE(form->geometry(), twipsRect(4320, 2910, 12615, 6180));
    verifyControlAtTwips(form);
}

void Form3Test::shouldStandTheOptionsInFrontOfTheFrame()
{
    Form3 *form = openForm();
    for (const char *name : {"Option1", "Option2", "Option3"}) {
        auto *option = form->findChild<QRadioButton *>(name);
        QCOMPARE(option->parentWidget(), form);
        const QPoint centre = option->geometry().center();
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
    QCOMPARE(form->selectedOption(), 3);
}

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
    queryRange(form, range("2024-05-01", "08:00:00", "2024-05-01", "08:00:00"));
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
    queryRange(form, range("2024-05-01", "08:00:00", "2024-05-01", "08:00:00"));
    const Drawn d = drawn(form);
    QCOMPARE(d.title, QStringLiteral("数据对应折线图"));
    QCOMPARE(d.legend, QStringList({"智能表电能"}));
    QCOMPARE(d.points, QList<QPointF>({QPointF(0, 12.3)}));
    QCOMPARE(d.xLabels, QStringList({"08:00:00"}));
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
    QTest::newRow("Option3 with the column's unit") << "Option3"
                                                    << "温度℃" << 25.0;
}

void Form3Test::shouldLabelTheSeriesAfterTheOption()
{
    QFETCH(QString, option);
    QFETCH(QString, label);
    QFETCH(double, value);
    Form3 *form = openForm();
    QTest::mouseClick(form->findChild<QRadioButton *>(option), Qt::LeftButton);
    queryRange(form, range("2024-05-01", "08:00:00", "2024-05-01", "08:00:00"));
    const Drawn d = drawn(form);
    QCOMPARE(d.legend, QStringList({label}));
    QCOMPARE(values(d), QList<double>({value}));
}

void Form3Test::shouldDrawRowsOfSeveralDaysInOrderWithRecurringLabels()
{
    Form3 *form = openForm();
    QTest::mouseClick(form->findChild<QRadioButton *>("Option3"), Qt::LeftButton);
    queryRange(form, range("2024-05-01", "08:00:00", "2024-05-03", "08:30:00"));
    const Drawn d = drawn(form);
    QCOMPARE(d.xLabels, QStringList({"08:00:00", "08:30:00", "08:00:00", "08:30:00", "08:00:00"}));
    QCOMPARE(values(d), QList<double>({25.0, 26.0, 24.0, 23.5, 22.0}));
    QList<double> xs;
    for (const QPointF &p : d.points)
        xs << p.x();
    QCOMPARE(xs, QList<double>({0, 1, 2, 3, 4}));
}

void Form3Test::shouldWidenTheAxisForValuesOutsideZeroToHundred_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<double>("low");
    QTest::addColumn<double>("high");
    QTest::newRow("energy above 100") << "Option1" << 1234.6 << 1234.9;
    QTest::newRow("temperature below 0") << "Option3" << -12.5 << -11.0;
}

void Form3Test::shouldWidenTheAxisForValuesOutsideZeroToHundred()
{
    QFETCH(QString, option);
    QFETCH(double, low);
    QFETCH(double, high);
    Form3 *form = openForm();
    QTest::mouseClick(form->findChild<QRadioButton *>(option), Qt::LeftButton);
    queryRange(form, range("2024-05-10", "12:00:00", "2024-05-10", "12:00:01"));
    const Drawn d = drawn(form);
    QCOMPARE(values(d), QList<double>({low, high}));
    QVERIFY2(d.yMin <= low && d.yMax >= high, qPrintable(QStringLiteral("%1..%2").arg(d.yMin).arg(d.yMax)));
    QVERIFY(d.yMin <= 0.0 && d.yMax >= 100.0);
}

void Form3Test::shouldBreakTheLineAtAValueThatIsNoNumber()
{
    Form3 *form = openForm();
    queryRange(form, range("2024-05-01", "08:00:00", "2024-05-01", "09:00:00"));
    const Drawn d = drawn(form);
    QCOMPARE(d.runs, 2);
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
    queryRange(form, range("2024-05-02", "08:30:00", "2024-05-03", "08:30:00"));
    const Drawn d = drawn(form);
    QCOMPARE(d.xLabels, QStringList({"08:30:00"}));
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
    QVERIFY2(d.points.size() <= 4 * width, qPrintable(QString::number(d.points.size())));
    QCOMPARE(d.points.first(), QPointF(0, 1000.0));
    QCOMPARE(d.points.last(), QPointF(79'999, 1000.0 + 39'999 / 10.0));
    QCOMPARE(d.xLabels.size(), Form3::kAxisLabels);
    QCOMPARE(d.xLabels.first(), QStringLiteral("01:00:00"));
    QCOMPARE(d.xLabels.last(), QTime(1, 0, 0).addSecs(39'999).toString("HH:mm:ss"));
    QVERIFY(d.yMax >= 1000.0 + 39'999 / 10.0);
}

void Form3Test::shouldKeepTheChartWhenTheQueryIsCancelled()
{
    Form3 *form = openForm();
    const Drawn before = drawn(form);
    setRange(form->pickers(), range("2024-06-01", "00:00:00", "2024-06-02", "23:59:59"));
    QSignalSpy finished(form, &Form3::queryFinished);
    QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QVERIFY(form->isQuerying());
    auto *progress = form->findChild<QProgressDialog *>();
    QVERIFY(progress);
    auto *cancel = progress->findChild<QPushButton *>();
    QVERIFY(cancel);
    cancel->click(); // as the operator does, whether or not the dialog has shown yet
    QVERIFY(finished.wait(60'000));
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(drawn(form).legend, before.legend);
    QCOMPARE(drawn(form).points, before.points);
    QVERIFY(!form->isQuerying());
}

void Form3Test::shouldPreviewTheChartForPrinting()
{
    Form3 *form = openForm();
    QTest::mouseClick(form->findChild<QPushButton *>("Command2"), Qt::LeftButton);
    QPrintPreviewDialog *preview = nullptr;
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
    QAction *print = nullptr;
    for (QAction *a : preview->findChildren<QAction *>()) {
        if (a->text() == QCoreApplication::translate("QPrintPreviewDialog", "Print"))
            print = a;
    }
    QVERIFY(print);
    // The file named in the dialog the print asks with, typed as the operator would.
    QTimer::singleShot(0, [path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        auto *name = dialog ? dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name) {
            // Some other dialog (a print dialog) is no way to the file: dismissed, the test fails.
            if (auto *other = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                other->reject();
            return;
        }
        name->setText(path);
        // "chart.pdf already exists. Do you want to replace it?"
        QTimer::singleShot(0, [] {
            if (auto *confirm = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                confirm->button(QMessageBox::Yes)->click();
        });
        QMetaObject::invokeMethod(dialog, "accept");
    });
    QSignalSpy written(form, SIGNAL(chartPdfWritten(QString, bool)));
    print->trigger();
    QVERIFY(written.count() == 1 || written.wait(60'000));
    QCOMPARE(written.first().at(0).toString(), path);
    QVERIFY(!written.first().at(1).toBool());
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = form->findChild<QMessageBox *>()));
    QVERIFY2(box->text().contains(QStringLiteral("No space left on device")), qPrintable(box->text()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), older);
    QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"chart.pdf"});
}

QTEST_MAIN(Form3Test)
#include "tst_form3.moc"

// The frame of four date/time pickers that both history windows carry: names, places in twips,
// editors, the defaults of a window's load and the range they give.
#include "RangePickers.h"
#include "Twips.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>

using namespace Qt::StringLiterals;
using namespace quorvane;

// Builds the picker frame and checks it through its public calls and through its child editors,
// found by object name and widget type. Values go in on an editor or through loadDefaults() and
// setRange(), and come back through range(). Tests that need a frame make their own, so they share
// none; the default locale is the one global state touched, and it is put back. The declaration
// lets a Layout travel in a test data column.
Q_DECLARE_METATYPE(quorvane::RangePickers::Layout)

class RangePickersTest : public QObject
{
    Q_OBJECT

private slots:
    void shouldPlaceFrameAndPickersInTwips_data()
    {
        QTest::addColumn<RangePickers::Layout>("layout");
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QList<int>>("lefts");
        // 15 twips to the pixel: Form2's frame at 120,120 of 6015 x 735, Form3's at 0,4800 of 12615 x 735.
        QTest::newRow("Form2") << RangePickers::form2Layout() << QRect(8, 8, 401, 49)
                               << QList<int>{8, 96, 216, 304};
        // 4800 / 15 = 320 down, 12615 / 15 = 841 wide. Lefts count from the frame's edge; in both
        // layouts a time picker starts 88 pixels after its date picker, one less than the width of
        // 89, so the two overlap by a pixel.
        QTest::newRow("Form3") << RangePickers::form3Layout() << QRect(0, 320, 841, 49)
                               << QList<int>{8, 96, 648, 736};
    }

    void shouldPlaceFrameAndPickersInTwips()
    {
        QFETCH(RangePickers::Layout, layout);
        QFETCH(QRect, frame);
        QFETCH(QList<int>, lefts);
        QWidget window;
        auto *pickers = new RangePickers(layout, &window);
        // Finding the same pointer by name proves both that the frame is a child of the window and
        // that it is named Frame1.
        QCOMPARE(window.findChild<QGroupBox *>(u"Frame1"_s), pickers);
        QCOMPARE(pickers->title(), u"请输入需要查询的日期时间设定"_s);
        QCOMPARE(pickers->geometry(), frame);
        // family() returns the family asked for, not the one the system matched, so this holds on
        // a machine without the font.
        QCOMPARE(pickers->font().family(), u"宋体"_s);
        QCOMPARE(pickers->font().pointSize(), 9);
        for (int i = 0; i < 4; ++i) {
            auto *picker = pickers->findChild<QDateTimeEdit *>(u"DTPicker%1"_s.arg(i + 1));
            QVERIFY(picker);
            QCOMPARE(picker->parentWidget(), pickers);
            // 1335 x 375 at top 240.
            QCOMPARE(picker->geometry(), QRect(lefts[i], 16, 89, 25));
        }
    }

    void shouldShowTheShortDateOfTheRegionalSettings_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("shown");
        // Without regional settings the ISO form, which fits the picker (C's "20 Dec 2026" is cut off).
        QTest::newRow("no regional settings") << QLocale::c() << u"2026-12-20"_s;
        // The expected text comes from QLocale itself, as a country's short format can differ
        // between versions of the locale data.
        QTest::newRow("China")
            << QLocale(QLocale::Chinese, QLocale::China)
            << QLocale(QLocale::Chinese, QLocale::China).toString(QDate(2026, 12, 20), QLocale::ShortFormat);
    }

    void shouldShowTheShortDateOfTheRegionalSettings()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, shown);
        // A default-constructed QLocale copies the current default. It is restored before the
        // first check, because a failing check returns at once and would leave the changed locale
        // to later tests. The display format therefore has to be settled while the frame is built.
        const QLocale previous;
        QLocale::setDefault(locale);
        RangePickers pickers(RangePickers::form2Layout());
        QLocale::setDefault(previous);
        auto *date = pickers.findChild<QDateEdit *>(u"DTPicker1"_s);
        QVERIFY(date);
        date->setDate(QDate(2026, 12, 20));
        QCOMPARE(date->text(), shown);
    }

    void shouldEditDatesAndTimesWithSeconds()
    {
        RangePickers pickers(RangePickers::form2Layout());
        for (const QString &name : {u"DTPicker1"_s, u"DTPicker3"_s}) {
            auto *date = pickers.findChild<QDateEdit *>(name);
            QVERIFY(date);
            QVERIFY(date->calendarPopup());
        }
        for (const QString &name : {u"DTPicker2"_s, u"DTPicker4"_s}) {
            auto *time = pickers.findChild<QTimeEdit *>(name);
            QVERIFY(time);
            QCOMPARE(time->displayFormat(), u"HH:mm:ss"_s);
            QVERIFY(time->displayedSections() & QDateTimeEdit::SecondSection);
        }
    }

    void shouldLoadTodayAndTheCurrentSecond()
    {
        RangePickers pickers(RangePickers::form3Layout());
        const QDateTime before = QDateTime::currentDateTime();
        pickers.loadDefaults();
        const QDateTime after = QDateTime::currentDateTime();

        const TimeRange range = pickers.range();
        const QDateTime start(range.startDate, range.startTime);
        const QDateTime end(range.endDate, range.endTime);
        // Whole seconds, from the clock of the load.
        QCOMPARE(range.startTime.msec(), 0);
        QCOMPARE(range.endTime.msec(), 0);
        // The picker holds no milliseconds, so the lower bound drops them too: with before at
        // 10:15:30.700, a correct start of 10:15:30.000 would otherwise count as too early.
        QVERIFY(start >= before.addMSecs(-before.time().msec()) && start <= after);
        QVERIFY(end >= start && end <= after);
        // A load that crosses midnight can start at 23:59:59 and end at 00:00:00 of the next day.
        // The dates are then in order but the times reversed, the one case where the defaults may
        // select nothing.
        QVERIFY(!range.selectsNothing() || range.startTime > range.endTime);
    }

    void shouldGiveTheRangeOfTheFourPickers()
    {
        RangePickers pickers(RangePickers::form2Layout());
        pickers.findChild<QDateEdit *>(u"DTPicker1"_s)->setDate(QDate(2024, 5, 1));
        pickers.findChild<QTimeEdit *>(u"DTPicker2"_s)->setTime(QTime(8, 0, 0));
        pickers.findChild<QDateEdit *>(u"DTPicker3"_s)->setDate(QDate(2024, 5, 3));
        pickers.findChild<QTimeEdit *>(u"DTPicker4"_s)->setTime(QTime(9, 0, 0));
        const TimeRange range = pickers.range();
        QCOMPARE(range.startDate, QDate(2024, 5, 1));
        QCOMPARE(range.startTime, QTime(8, 0, 0));
        QCOMPARE(range.endDate, QDate(2024, 5, 3));
        QCOMPARE(range.endTime, QTime(9, 0, 0));

        // TimeRange lists both dates before both times: 2 May to 1 May, 23:00 to 01:00. The
        // reversed range must still select nothing when read back, not be sorted into a usable
        // one.
        pickers.setRange({QDate(2024, 5, 2), QDate(2024, 5, 1), QTime(23, 0), QTime(1, 0)});
        QVERIFY(pickers.range().selectsNothing());
    }

    void shouldChangeOnlyTheEditedPartWhenTyping()
    {
        RangePickers pickers(RangePickers::form2Layout());
        pickers.show();
        auto *startTime = pickers.findChild<QTimeEdit *>(u"DTPicker2"_s);
        auto *startDate = pickers.findChild<QDateEdit *>(u"DTPicker1"_s);
        startDate->setDate(QDate(2024, 5, 1));
        startTime->setTime(QTime(8, 0, 0));

        startTime->setFocus();
        startTime->setCurrentSection(QDateTimeEdit::HourSection);
        QTest::keyClick(startTime, Qt::Key_Up);
        QCOMPARE(startTime->time(), QTime(9, 0, 0));
        // An editor holds a full date and time though it shows half. The hidden half must keep its
        // initial value, 2000-01-01 here and midnight in the date editor, whichever section the Up
        // key steps.
        QCOMPARE(startTime->date(), QDate(2000, 1, 1));
        QCOMPARE(startDate->date(), QDate(2024, 5, 1));

        startDate->setFocus();
        startDate->setCurrentSection(QDateTimeEdit::DaySection);
        QTest::keyClick(startDate, Qt::Key_Up);
        QCOMPARE(startDate->date(), QDate(2024, 5, 2));
        QCOMPARE(startDate->time(), QTime(0, 0));
        QCOMPARE(pickers.range().startTime, QTime(9, 0, 0));
    }

    void shouldTurnTwipsIntoPixels_data()
    {
        QTest::addColumn<int>("twipsValue");
        QTest::addColumn<int>("pixels");
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("one pixel") << 15 << 1;
        QTest::newRow("picker width") << 1335 << 89;
        // 22 / 15 is 1.47 and 23 / 15 is 1.53, so the two rows sit on either side of the rounding
        // point.
        QTest::newRow("rounds down below half") << 22 << 1;
        QTest::newRow("rounds up from half") << 23 << 2;
        QTest::newRow("negative") << -120 << -8;
    }

    void shouldTurnTwipsIntoPixels()
    {
        QFETCH(int, twipsValue);
        QFETCH(int, pixels);
        QCOMPARE(twips(twipsValue), pixels);
    }
};

QTEST_MAIN(RangePickersTest)
#include "tst_range_pickers.moc"

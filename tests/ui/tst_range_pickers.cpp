// The frame of four date/time pickers that both history windows carry: names, places in twips,
// editors, the defaults of a window's load and the range they give.
#include "RangePickers.h"
#include "Translations.h"
#include "Twips.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QTranslator>

using namespace Qt::StringLiterals;
using namespace quorvane;

Q_DECLARE_METATYPE(quorvane::RangePickers::Layout)
Q_DECLARE_METATYPE(quorvane::Language)

namespace {

// The whole text of a picker selected as the operator does it.
void selectWhole(QDateTimeEdit *picker, const QString &how)
{
    if (how == u"Ctrl+A"_s) {
        QTest::keyClick(picker, Qt::Key_A, Qt::ControlModifier);
        return;
    }
    // A double click selects a word, a third click within the double-click time the line.
    QLineEdit *edit = picker->findChild<QLineEdit *>();
    const QPoint at = edit->rect().center();
    QTest::mouseDClick(edit, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, at);
}

// Ends the typing: Enter, or the operator going on to another picker with the mouse.
void endTyping(QDateTimeEdit *picker, QDateTimeEdit *other, const QString &how)
{
    if (how == u"Enter"_s) {
        QTest::keyClick(picker, Qt::Key_Return);
        return;
    }
    QTest::mouseClick(other->findChild<QLineEdit *>(), Qt::LeftButton, Qt::NoModifier,
                      other->findChild<QLineEdit *>()->rect().center());
    QTRY_VERIFY(other->hasFocus());
}

} // namespace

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
        QCOMPARE(window.findChild<QGroupBox *>(u"Frame1"_s), pickers);
        QCOMPARE(pickers->title(), u"请输入需要查询的日期时间设定"_s);
        QCOMPARE(pickers->geometry(), frame);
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
        QTest::newRow("China")
            << QLocale(QLocale::Chinese, QLocale::China)
            << QLocale(QLocale::Chinese, QLocale::China).toString(QDate(2026, 12, 20), QLocale::ShortFormat);
    }

    void shouldShowTheShortDateOfTheRegionalSettings()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, shown);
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
        QVERIFY(start >= before.addMSecs(-before.time().msec()) && start <= after);
        QVERIFY(end >= start && end <= after);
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
        QCOMPARE(startTime->date(), QDate(2000, 1, 1));
        QCOMPARE(startDate->date(), QDate(2024, 5, 1));

        startDate->setFocus();
        startDate->setCurrentSection(QDateTimeEdit::DaySection);
        QTest::keyClick(startDate, Qt::Key_Up);
        QCOMPARE(startDate->date(), QDate(2024, 5, 2));
        QCOMPARE(startDate->time(), QTime(0, 0));
        QCOMPARE(pickers.range().startTime, QTime(9, 0, 0));
    }

    void shouldTakeAWholeTimeTypedOverTheSelectedText_data()
    {
        QTest::addColumn<QString>("select");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("shown");
        QTest::newRow("midnight") << "Ctrl+A"
                                  << "00:00:00"
                                  << "leave" << QTime(0, 0, 0) << "00:00:00";
        QTest::newRow("end of the day") << "Ctrl+A"
                                        << "23:59:59"
                                        << "leave" << QTime(23, 59, 59) << "23:59:59";
        QTest::newRow("over a triple click") << "triple click"
                                             << "00:00:00"
                                             << "leave" << QTime(0, 0, 0) << "00:00:00";
        QTest::newRow("taken with Enter") << "Ctrl+A"
                                          << "17:05:09"
                                          << "Enter" << QTime(17, 5, 9) << "17:05:09";
        QTest::newRow("digits alone") << "Ctrl+A"
                                      << "000000"
                                      << "leave" << QTime(0, 0, 0) << "00:00:00";
        QTest::newRow("digits alone, late") << "Ctrl+A"
                                            << "235959"
                                            << "Enter" << QTime(23, 59, 59) << "23:59:59";
        QTest::newRow("hour and minutes, completed as shown") << "Ctrl+A"
                                                              << "9:30"
                                                              << "leave" << QTime(9, 30, 0) << "09:30:00";
        QTest::newRow("an hour alone") << "Ctrl+A"
                                       << "7"
                                       << "Enter" << QTime(7, 0, 0) << "07:00:00";
        // 73 is no hour: the 3 begins the minutes.
        QTest::newRow("a digit no hour takes begins the minutes") << "Ctrl+A"
                                                                  << "735"
                                                                  << "leave" << QTime(7, 35, 0) << "07:35:00";
        QTest::newRow("keys no time can take are refused") << "Ctrl+A"
                                                           << "12:::34:5a6"
                                                           << "leave" << QTime(12, 34, 56) << "12:34:56";
    }

    void shouldTakeAWholeTimeTypedOverTheSelectedText()
    {
        QFETCH(QString, select);
        QFETCH(QString, typed);
        QFETCH(QString, end);
        QFETCH(QTime, time);
        QFETCH(QString, shown);
        QWidget window;
        auto *pickers = new RangePickers(RangePickers::form3Layout(), &window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *picker = pickers->findChild<QTimeEdit *>(u"DTPicker2"_s);
        auto *other = pickers->findChild<QTimeEdit *>(u"DTPicker4"_s);
        QVERIFY(picker && other);
        picker->setTime(QTime(8, 15, 30));
        picker->setFocus();
        QTRY_VERIFY(picker->hasFocus());
        selectWhole(picker, select);
        QCOMPARE(picker->findChild<QLineEdit *>()->selectedText(), u"08:15:30"_s);

        QTest::keyClicks(picker, typed);
        // What was typed stands as typed; the value waits for it to end.
        QCOMPARE(picker->time(), QTime(8, 15, 30));
        QVERIFY2(picker->text() != u"08:15:30"_s, qPrintable(picker->text()));

        endTyping(picker, other, end);
        QCOMPARE(picker->time(), time);
        QCOMPARE(picker->text(), shown);
        QCOMPARE(picker->date(), QDate(2000, 1, 1));
        QCOMPARE(pickers->range().startTime, time);
        QCOMPARE(other->time(), QTime(0, 0, 0));
    }

    void shouldShowTheValueKeptWhenTypingIsTakenBack_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::newRow("everything erased") << "erase";
        QTest::newRow("Esc") << "Esc";
    }

    void shouldShowTheValueKeptWhenTypingIsTakenBack()
    {
        QFETCH(QString, keys);
        QWidget window;
        auto *pickers = new RangePickers(RangePickers::form2Layout(), &window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *picker = pickers->findChild<QTimeEdit *>(u"DTPicker4"_s);
        auto *other = pickers->findChild<QTimeEdit *>(u"DTPicker2"_s);
        picker->setTime(QTime(8, 15, 30));
        picker->setFocus();
        QTRY_VERIFY(picker->hasFocus());
        QTest::keyClick(picker, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(picker, u"12:34"_s);
        QCOMPARE(picker->text(), u"12:34"_s);
        if (keys == u"erase"_s) {
            for (int i = 0; i < 5; ++i)
                QTest::keyClick(picker, Qt::Key_Backspace);
            QCOMPARE(picker->text(), QString());
            endTyping(picker, other, u"leave"_s);
        } else {
            QTest::keyClick(picker, Qt::Key_Escape);
        }
        QCOMPARE(picker->text(), u"08:15:30"_s);
        QCOMPARE(picker->time(), QTime(8, 15, 30));
    }

    void shouldTakeAWholeDateTypedOverTheSelectedText_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("date");
        const QLocale china(QLocale::Chinese, QLocale::China);
        QTest::newRow("another year") << QLocale::c() << "2023-01-09" << QDate(2023, 1, 9);
        QTest::newRow("end of another year") << QLocale::c() << "2023-12-31" << QDate(2023, 12, 31);
        QTest::newRow("digits alone") << QLocale::c() << "20230109" << QDate(2023, 1, 9);
        QTest::newRow("a day past the month's end is its last")
            << QLocale::c() << "2023-02-30" << QDate(2023, 2, 28);
        QTest::newRow("a year alone") << QLocale::c() << "2025" << QDate(2025, 1, 1);
        QTest::newRow("the regional form") << china << "2023/1/9" << QDate(2023, 1, 9);
    }

    void shouldTakeAWholeDateTypedOverTheSelectedText()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, typed);
        QFETCH(QDate, date);
        const QLocale previous;
        QLocale::setDefault(locale);
        QWidget window;
        auto *pickers = new RangePickers(RangePickers::form2Layout(), &window);
        QLocale::setDefault(previous);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *picker = pickers->findChild<QDateEdit *>(u"DTPicker3"_s);
        auto *other = pickers->findChild<QDateEdit *>(u"DTPicker1"_s);
        picker->setDate(QDate(2024, 5, 1));
        const QString before = picker->text();
        picker->setFocus();
        QTRY_VERIFY(picker->hasFocus());
        QTest::keyClick(picker, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(picker->findChild<QLineEdit *>()->selectedText(), before);
        QTest::keyClicks(picker, typed);
        QCOMPARE(picker->date(), QDate(2024, 5, 1));
        endTyping(picker, other, u"leave"_s);
        QCOMPARE(picker->date(), date);
        QCOMPARE(picker->time(), QTime(0, 0));
        QCOMPARE(picker->text(), picker->locale().toString(date, picker->displayFormat()));
        QCOMPARE(pickers->range().endDate, date);
    }

    void shouldNameMonthsAndWeekdaysInTheInterfaceLanguage_data()
    {
        QTest::addColumn<Language>("language");
        QTest::addColumn<QLocale::Language>("calendarLanguage");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("monday");
        QTest::newRow("Chinese") << Language::Chinese << QLocale::Chinese << u"十二月"_s << u"周一"_s;
        QTest::newRow("English") << Language::English << QLocale::English << u"December"_s << u"Mon"_s;
    }

    void shouldNameMonthsAndWeekdaysInTheInterfaceLanguage()
    {
        QFETCH(Language, language);
        QFETCH(QLocale::Language, calendarLanguage);
        QFETCH(QString, month);
        QFETCH(QString, monday);
        // The interface's language as the program's start sets it, and back to Chinese after.
        const QList<QTranslator *> before = qApp->findChildren<QTranslator *>();
        QVERIFY(installTranslations(qApp, language, QtTexts::Untranslated));
        auto restore = qScopeGuard([&before] {
            for (QTranslator *t : qApp->findChildren<QTranslator *>()) {
                if (!before.contains(t)) {
                    QCoreApplication::removeTranslator(t);
                    delete t;
                }
            }
            installTranslations(qApp, Language::Chinese, QtTexts::Untranslated);
        });

        QWidget window;
        auto *pickers = new RangePickers(RangePickers::form2Layout(), &window);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto *picker = pickers->findChild<QDateEdit *>(u"DTPicker1"_s);
        picker->setDate(QDate(2026, 12, 20));
        picker->setFocus();
        QTRY_VERIFY(picker->hasFocus());
        // The pop-up as the operator opens it: a click on the picker's arrow, at its right end.
        QTest::mouseClick(picker, Qt::LeftButton, Qt::NoModifier,
                          QPoint(picker->width() - 4, picker->height() / 2));
        QCalendarWidget *calendar = picker->calendarWidget();
        QTRY_VERIFY(calendar->isVisible());
        QCOMPARE(calendar->locale().language(), calendarLanguage);
        auto *monthButton = calendar->findChild<QToolButton *>(u"qt_calendar_monthbutton"_s);
        QVERIFY(monthButton);
        QCOMPARE(monthButton->text(), month);
        // The weekday header is the first row of the calendar's table.
        auto *days = calendar->findChild<QTableView *>(u"qt_calendar_calendarview"_s);
        QVERIFY(days);
        QStringList header;
        for (int column = 0; column < days->model()->columnCount(); ++column)
            header << days->model()->index(0, column).data().toString();
        QVERIFY2(header.contains(monday), qPrintable(header.join(u' ')));
        QTest::keyClick(calendar, Qt::Key_Escape);
    }

    void shouldTurnTwipsIntoPixels_data()
    {
        QTest::addColumn<int>("twipsValue");
        QTest::addColumn<int>("pixels");
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("one pixel") << 15 << 1;
        QTest::newRow("picker width") << 1335 << 89;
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

/*
 * Runs the main window with the English translation installed and checks what an operator reads:
 * captions, notices, tooltips, the diagnostics window and the alarm window. The translation is
 * installed once, before the first form is made, and serves all the tests. Most tests open a form
 * on a line themselves, while the alarm test makes a form of its own without one. Controls are
 * looked up by their untranslated object names, so a renamed control fails too. Pixel widths are
 * measured as well, because a correct caption can still be too long for its control.
 */
#include "AlarmMonitor.h"
#include "Form1OnLine.h"
#include "Translations.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

// The main window in English: every caption of ours translated, still whole within its control,
// and the object names those of the Chinese window.
class Form1EnglishTest : public Form1OnLine
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void shouldShowEnglishCaptions_data();
    void shouldShowEnglishCaptions();
    void shouldFitEveryCaptionInItsControl();
    void shouldTellTheOperatorInEnglish();
    void shouldShowTheDiagnosticsAndTooltipsInEnglish();
    void shouldShowTheAlarmsInEnglish();
};

void Form1EnglishTest::initTestCase()
{
    // Must come before any form is built, so that each one finds the translator in place. If this
    // check fails, Qt Test runs none of the test functions, which spares a list of wrong captions
    // with one cause.
    QVERIFY(quorvane::installTranslations(QCoreApplication::instance(), quorvane::Language::English));
}

void Form1EnglishTest::cleanup()
{
    // Runs after the alarm test too, which never called openOnLine(), so takeDown() has to cope
    // with a line that was not opened.
    takeDown();
}

void Form1EnglishTest::shouldShowEnglishCaptions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    // The port button names what a click will do and therefore reads "Close port" while the port
    // is open. The status line in the last row names the state itself. Both rows rely on the port
    // having opened.
    QTest::newRow("port button, open") << u"Command1"_qs << u"Close port"_qs;
    QTest::newRow("clear") << u"Command2"_qs << u"Clear"_qs;
    QTest::newRow("send") << u"Command3"_qs << u"Send"_qs;
    QTest::newRow("receive") << u"Command4"_qs << u"Receive"_qs;
    QTest::newRow("exit") << u"Command5"_qs << u"Exit"_qs;
    QTest::newRow("automatic") << u"Command6"_qs << u"Automatic"_qs;
    QTest::newRow("manual") << u"Command7"_qs << u"Manual"_qs;
    QTest::newRow("meter line") << u"Command8"_qs << u"Meter line"_qs;
    QTest::newRow("modbus line") << u"Command9"_qs << u"ModBus line"_qs;
    QTest::newRow("database") << u"Command10"_qs << u"Database"_qs;
    QTest::newRow("smart meter frame") << u"Frame2"_qs << u"Smart kWh"_qs;
    QTest::newRow("digital meter frame") << u"Frame1"_qs << u"Digital kWh"_qs;
    QTest::newRow("temperature frame") << u"Frame3"_qs << u"Modbus-RTU °C"_qs;
    QTest::newRow("status line") << u"Picture1"_qs << u"Port open"_qs;
}

void Form1EnglishTest::shouldShowEnglishCaptions()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    openOnLine();
    QCOMPARE(m_form->windowTitle(), u"Quorvane Station"_qs);
    QWidget *control = m_form->findChild<QWidget *>(name);
    QVERIFY2(control, qPrintable(name));
    QString shown;
    // Each kind of control keeps its caption in a different property. A control of any other kind
    // leaves the string empty, which fails the comparison because no row expects an empty caption.
    if (auto *button = qobject_cast<QPushButton *>(control))
        shown = button->text();
    else if (auto *frame = qobject_cast<QGroupBox *>(control))
        shown = frame->title();
    else if (auto *label = qobject_cast<QLabel *>(control))
        shown = label->text();
    QCOMPARE(shown, caption);
}

void Form1EnglishTest::shouldFitEveryCaptionInItsControl()
{
    openOnLine();
    m_form->show();
    // Sizes and fonts are measured only after the window is on screen, when style and layout have
    // been applied.
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
    // Only buttons placed directly on the form are measured; those nested in other widgets are
    // left out.
    for (const QPushButton *button :
         m_form->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        // The margin is counted on both sides. A text 60 px wide with a margin of 6 px needs a
        // button of at least 72 px.
        const int margin = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) + margin;
        QVERIFY2(needed <= button->width(), qPrintable(QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                                                           .arg(button->objectName(), button->text())
                                                           .arg(needed)
                                                           .arg(button->width())));
    }
    for (const QGroupBox *frame : m_form->findChildren<QGroupBox *>()) {
        // One line height is added to the title as an allowance for the space around it.
        const int needed =
            frame->fontMetrics().horizontalAdvance(frame->title()) + frame->fontMetrics().height();
        QVERIFY2(needed <= frame->width(), qPrintable(QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                                                          .arg(frame->objectName(), frame->title())
                                                          .arg(needed)
                                                          .arg(frame->width())));
    }
    // The label shows one state at a time, so its four texts are measured directly instead of
    // bringing the port into each state. A new status text has to be added to this list to be
    // checked.
    const QLabel *status = m_form->findChild<QLabel *>(u"Picture1"_qs);
    for (const QString &text : {u"Port open"_qs, u"Port closed"_qs, u"Open failed"_qs, u"Port lost"_qs})
        QVERIFY2(status->fontMetrics().horizontalAdvance(text) <= status->contentsRect().width(),
                 qPrintable(text));
}

void Form1EnglishTest::shouldTellTheOperatorInEnglish()
{
    openOnLine();
    WindowFinder find(m_form);
    find.command(4)->click(); // nothing waits
    QMessageBox *box = find.notice();
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->text(), u"No data in the buffer"_qs);
    // Qt may put an ampersand for the keyboard shortcut into the text, so it is removed before
    // comparing. The label of this standard button is supplied by Qt and not by the form, so it
    // has to come out in English as well.
    QCOMPARE(box->button(QMessageBox::Ok)->text().remove(QLatin1Char('&')), u"OK"_qs);
}

void Form1EnglishTest::shouldShowTheDiagnosticsAndTooltipsInEnglish()
{
    openOnLine();
    WindowFinder find(m_form);
    QCOMPARE(find.command(1)->toolTip(), u"Serial device: "_qs + m_peer->devicePath());
    QCOMPARE(find.command(6)->toolTip(), u"Automatic: off"_qs);
    QCOMPARE(find.text(7)->toolTip(), u"Last reading: none"_qs);
    const auto *menu = m_form->findChild<QMenu *>(u"Form1Menu"_qs);
    QVERIFY(menu);
    QStringList entries;
    for (const QAction *action : menu->actions())
        entries << action->text();
    // The comparison covers the order and the number of entries, so a new menu entry has to be
    // added here too.
    QCOMPARE(entries, (QStringList{u"Communication diagnostics…"_qs, u"Point history…"_qs, u"Energy…"_qs,
                                   u"Alarms…"_qs}));

    m_form->activateWindow();
    // Qt matches shortcuts only in the active window, so F2 is sent after the activation has
    // really taken place.
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    QTest::keyClick(m_form, Qt::Key_F2);
    QWidget *window = nullptr;
    // The lambda runs again at each try and leaves the window it finds in the variable. The lines
    // below are reached only when that is not null.
    QTRY_VERIFY([&window] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == u"DiagnosticsWindow" && w->isVisible())
                window = w;
        }
        return window != nullptr;
    }());
    QCOMPARE(window->windowTitle(), u"Communication diagnostics"_qs);
    const auto *table = window->findChild<QTableWidget *>(u"diagnosticsTable"_qs);
    QVERIFY(table);
    QStringList columns, rows;
    for (int c = 0; c < table->columnCount(); ++c)
        columns << table->horizontalHeaderItem(c)->text();
    for (int r = 0; r < table->rowCount(); ++r)
        rows << table->verticalHeaderItem(r)->text();
    QCOMPARE(columns, (QStringList{u"Requests"_qs, u"Good replies"_qs, u"Bad frames"_qs, u"Error replies"_qs,
                                   u"No reply"_qs, u"Last good reply"_qs}));
    QCOMPARE(rows, (QStringList{u"Smart meter"_qs, u"Digital meter"_qs, u"Temperature module"_qs}));
    // Nothing has been asked or answered yet, so the last column of the first row has no time to
    // show.
    QCOMPARE(table->item(0, 5)->text(), u"never"_qs);
    QCOMPARE(window->findChild<QLabel *>(u"automaticLine"_qs)->text(), u"Automatic: off"_qs);
    QCOMPARE(window->findChild<QLabel *>(u"lastReadingLine"_qs)->text(), u"Last reading: none"_qs);
    // Every cell in sight in English too.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Both rectangles are in viewport coordinates, so a cell that could only be reached by
    // scrolling fails. The first row is enough to judge the widths, since a column is equally wide
    // in every row.
    for (int c = 0; c < table->columnCount(); ++c)
        QVERIFY2(table->viewport()->rect().contains(table->visualItemRect(table->item(0, c))),
                 qPrintable(columns[c]));
}

void Form1EnglishTest::shouldShowTheAlarmsInEnglish()
{
    // One rule, with its limit at 90. The reading of 95 given below lies above it, so the alarm is
    // active after a single reading.
    quorvane::AlarmRule hot;
    hot.name = u"boiler_hot"_qs;
    hot.point = u"T1.temperature"_qs;
    hot.above = 90;
    constexpr qint64 kAt = 1'767'225'600'000;
    // The monitor's clock stands still at the time the reading bears, so the result does not
    // depend on when the test runs.
    quorvane::AlarmMonitor monitor({hot}, u"boiler-house"_qs, [] { return kAt; });
    monitor.start({});
    monitor.takeReadings({{u"T1.temperature"_qs, kAt, 95}});
    quorvane::Form1 form;
    // The alarm is already active when the form receives the monitor, so the marker has to take up
    // the present state and not just later changes. The form is declared after the monitor and so
    // is destroyed before it, which keeps the pointer valid for the form's whole life.
    form.setAlarmMonitor(&monitor);
    auto *marker = form.findChild<QLabel *>(u"alarmMarker"_qs);
    QVERIFY(marker);
    QCOMPARE(marker->text(), u"Alarms 1"_qs);
    // The count stays whole within the marker.
    QVERIFY(QFontMetrics(marker->font()).horizontalAdvance(u"Alarms 999"_qs) < marker->width());
    form.showAlarms();
    quorvane::AlarmWindow *window = form.alarmWindow();
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), u"Alarms"_qs);
    QCOMPARE(window->findChild<QPushButton *>(u"acknowledgeButton"_qs)->text(), u"Acknowledge"_qs);
    const auto *active = window->findChild<QTableWidget *>(u"activeAlarms"_qs);
    QVERIFY(active);
    QStringList headers;
    for (int column = 0; column < active->columnCount(); ++column)
        headers << active->horizontalHeaderItem(column)->text();
    QCOMPARE(headers, (QStringList{u"Name"_qs, u"State"_qs, u"Since"_qs, u"Value"_qs, u"Text"_qs,
                                   u"Acknowledged"_qs}));
    // Row 0 is the alarm raised above; column 1 is its state and column 5 whether it was
    // acknowledged, which nobody has done.
    QCOMPARE(active->item(0, 1)->text(), u"active"_qs);
    QCOMPARE(active->item(0, 5)->text(), u"no"_qs);
}

QTEST_MAIN(Form1EnglishTest)
#include "tst_form1_english.moc"

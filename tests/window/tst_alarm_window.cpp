// The main window's alarm marker and the alarm window over a real monitor, fed readings by the
// test on a clock it hands in: the count on the marker, the active alarms and the past changes in
// the window, and the acknowledgement through its button.
#include "AlarmMonitor.h"
#include "AlarmWindow.h"
#include "Form1.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

// Tests start their hand-driven clock here and stamp readings with it, so no expected time depends
// on the machine's own clock.
constexpr qint64 kStart = 1'767'225'600'000; // 2026-01-01 00:00:00 UTC
// Upper bound in milliseconds for the retrying checks. They return as soon as the condition holds,
// so only a failing test waits this long.
constexpr int kWait = 10000;

// One rule with a separate clear level and one without, so both ways of ending an alarm are
// covered. boiler_hot is raised by 95, holds at 88 and ends at 84 or 80; room_cold is raised by 2
// and ends at 6.
QList<AlarmRule> rules()
{
    AlarmRule hot;
    hot.name = u"boiler_hot"_s;
    hot.point = u"T1.temperature"_s;
    hot.unit = u"℃"_s;
    hot.above = 90;
    hot.clear = 85;
    AlarmRule cold;
    cold.name = u"room_cold"_s;
    cold.point = u"T2.temperature"_s;
    cold.unit = u"℃"_s;
    cold.below = 5;
    return {hot, cold};
}

// Gives one string per row, with an empty one where a cell has no item, so comparing the result
// with a list checks the row count and the contents together.
QStringList column(const QTableWidget *table, int column)
{
    QStringList cells;
    for (int row = 0; row < table->rowCount(); ++row)
        cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return cells;
}

// Every named control of the window but the marker, with where it stands.
QMap<QString, QRect> controlsOf(const Form1 &form)
{
    QMap<QString, QRect> controls;
    // Direct children only: their geometry is relative to the form, so two forms at different
    // places on the screen can still be compared.
    for (const QWidget *child : form.findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // A child that is a window of its own, such as a dialog or menu, is left out because its
        // position is not measured inside the form.
        if (!child->objectName().isEmpty() && child->objectName() != u"alarmMarker"_s && !child->isWindow())
            controls.insert(child->objectName(), child->geometry());
    }
    return controls;
}

} // namespace

// The class has no fields: each test builds its own monitor and window on the stack, so no test
// depends on what another left behind.
class AlarmWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void shouldCountTheActiveAlarmsOnTheMarker();
    void shouldLeaveTheMainWindowAsItWasWithoutAlarms_data();
    void shouldLeaveTheMainWindowAsItWasWithoutAlarms();
    void shouldOpenTheAlarmWindow_data();
    void shouldOpenTheAlarmWindow();
    void shouldAcknowledgeTheChosenAlarmThroughTheMonitor();
    void shouldMoveAClearedAlarmToThePast();
};

void AlarmWindowTest::shouldCountTheActiveAlarmsOnTheMarker()
{
    qint64 now = kStart;
    // The clock reads `now` by reference, so each later `now +=` moves the monitor's time. `now`
    // is declared first and therefore outlives the monitor.
    AlarmMonitor monitor(rules(), u"boiler-house"_s, [&now] { return now; });
    monitor.start({});
    Form1 form;
    // The form is given a bare pointer. Being declared after the monitor, it is destroyed first.
    form.setAlarmMonitor(&monitor);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *marker = form.findChild<QLabel *>(u"alarmMarker"_s);
    QVERIFY(marker);
    QVERIFY(!marker->isVisible());

    monitor.takeReadings({{u"T1.temperature"_s, now, 95}});
    QTRY_VERIFY_WITH_TIMEOUT(marker->isVisible(), kWait);
    QCOMPARE(marker->text(), u"报警 1"_s);
    now += 1000;
    // This batch says nothing about T1, whose alarm must still be counted: 1 becomes 2.
    monitor.takeReadings({{u"T2.temperature"_s, now, 2}});
    QTRY_COMPARE_WITH_TIMEOUT(marker->text(), u"报警 2"_s, kWait);
    // Back under the limit but not past clear=: still active.
    now += 1000;
    // T2 at 6 is back above its limit of 5 and that rule has no clear level, so room_cold ends at
    // once and the count drops from 2 to 1.
    monitor.takeReadings({{u"T1.temperature"_s, now, 88}, {u"T2.temperature"_s, now, 6}});
    QTRY_COMPARE_WITH_TIMEOUT(marker->text(), u"报警 1"_s, kWait);
    QVERIFY(marker->isVisible());
    now += 1000;
    monitor.takeReadings({{u"T1.temperature"_s, now, 80}});
    QTRY_VERIFY_WITH_TIMEOUT(!marker->isVisible(), kWait);
}

// There is no row that fires without a monitor: the form would never hear of the alarm, yet the
// test expects the marker's visibility to equal `firing`.
void AlarmWindowTest::shouldLeaveTheMainWindowAsItWasWithoutAlarms_data()
{
    QTest::addColumn<bool>("withMonitor");
    QTest::addColumn<bool>("firing");
    QTest::newRow("configured the old way, no monitor") << false << false;
    QTest::newRow("alarms, none active") << true << false;
    QTest::newRow("an active alarm") << true << true;
}

void AlarmWindowTest::shouldLeaveTheMainWindowAsItWasWithoutAlarms()
{
    QFETCH(bool, withMonitor);
    QFETCH(bool, firing);
    Form1 plain;
    plain.show();
    QVERIFY(QTest::qWaitForWindowExposed(&plain));
    // The expected layout is taken from a live form without a monitor rather than from fixed
    // numbers, so it follows the fonts and style of the machine running the test.
    const QMap<QString, QRect> before = controlsOf(plain);
    const QSize plainSize = plain.size();

    AlarmMonitor monitor(rules(), u"boiler-house"_s, [] { return kStart; });
    monitor.start({});
    Form1 form;
    if (withMonitor)
        form.setAlarmMonitor(&monitor);
    if (firing)
        monitor.takeReadings({{u"T1.temperature"_s, kStart, 95}});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *marker = form.findChild<QLabel *>(u"alarmMarker"_s);
    QVERIFY(marker);
    // Checked without retrying: an alarm raised before the window was shown must already be on the
    // marker once the window is exposed.
    QCOMPARE(marker->isVisible(), firing);
    QCOMPARE(form.size(), plainSize);
    QCOMPARE(controlsOf(form), before);
    // The marker stands over the window's background, covering none of its controls.
    for (const QRect &control : before)
        QVERIFY(!control.intersects(marker->geometry()));
}

void AlarmWindowTest::shouldOpenTheAlarmWindow_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("F5") << u"F5"_s;
    QTest::newRow("context menu") << u"menu"_s;
    QTest::newRow("the marker") << u"marker"_s;
}

void AlarmWindowTest::shouldOpenTheAlarmWindow()
{
    QFETCH(QString, way);
    AlarmMonitor monitor(rules(), u"boiler-house"_s, [] { return kStart; });
    monitor.start({});
    monitor.takeReadings({{u"T1.temperature"_s, kStart, 95}});
    Form1 form;
    form.setAlarmMonitor(&monitor);
    form.show();
    form.activateWindow();
    // Waits for activation and not just exposure, since the F5 row sends a key press, which
    // belongs to the active window.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    if (way == u"F5"_s) {
        QTest::keyClick(&form, Qt::Key_F5);
    } else if (way == u"menu"_s) {
        auto *menu = form.findChild<QMenu *>(u"Form1Menu"_s);
        QVERIFY(menu);
        QAction *entry = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == u"报警…"_s)
                entry = action;
        }
        QVERIFY(entry);
        QVERIFY(entry->isEnabled());
        // Triggers the action directly, so the menu never has to pop up; this row checks the entry
        // and what it opens, not the right click.
        entry->trigger();
    } else {
        auto *marker = form.findChild<QLabel *>(u"alarmMarker"_s);
        QVERIFY(marker && marker->isVisible());
        QTest::mouseClick(marker, Qt::LeftButton);
    }
    // The pointer is tested first because there may be no alarm window until one of the three ways
    // has opened it.
    QTRY_VERIFY_WITH_TIMEOUT(form.alarmWindow() && form.alarmWindow()->isVisible(), kWait);
    QCOMPARE(form.alarmWindow()->windowTitle(), u"报警"_s);
    auto *active = form.alarmWindow()->findChild<QTableWidget *>(u"activeAlarms"_s);
    QVERIFY(active);
    QCOMPARE(column(active, 0), QStringList{u"boiler_hot"_s});
}

void AlarmWindowTest::shouldAcknowledgeTheChosenAlarmThroughTheMonitor()
{
    qint64 now = kStart;
    AlarmMonitor monitor(rules(), u"boiler-house"_s, [&now] { return now; });
    monitor.start({});
    monitor.takeReadings({{u"T1.temperature"_s, now, 95}, {u"T2.temperature"_s, now, 2}});
    AlarmWindow window(&monitor);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *active = window.findChild<QTableWidget *>(u"activeAlarms"_s);
    auto *past = window.findChild<QTableWidget *>(u"pastAlarms"_s);
    auto *acknowledge = window.findChild<QPushButton *>(u"acknowledgeButton"_s);
    QVERIFY(active && past && acknowledge);
    QCOMPARE(acknowledge->text(), u"确认"_s);
    QCOMPARE(column(active, 0), (QStringList{u"boiler_hot"_s, u"room_cold"_s}));
    // Column 3 holds the reading and column 5 whether the alarm is acknowledged. Both alarms came
    // in one batch, and boiler_hot is expected in row 0.
    QCOMPARE(column(active, 3), (QStringList{u"95"_s, u"2"_s}));
    QCOMPARE(column(active, 5), (QStringList{u"否"_s, u"否"_s}));
    // Nothing chosen, nothing to acknowledge.
    QVERIFY(!acknowledge->isEnabled());

    // Created after the readings that raised the alarms, so the single signal expected below can
    // only come from the acknowledgement.
    QSignalSpy changed(&monitor, &AlarmMonitor::changed);
    // Moves the clock off the moment the alarms were raised, so `told.atMs` proves the event
    // carries the acknowledgement's time: kStart + 5000, not kStart.
    now += 5000;
    active->selectRow(1);
    QVERIFY(acknowledge->isEnabled());
    QTest::mouseClick(acknowledge, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, kWait);
    const auto told = changed.first().first().value<AlarmEvent>();
    QCOMPARE(told.alarm, u"room_cold"_s);
    QCOMPARE(told.state, AlarmChange::Acknowledged);
    QCOMPARE(told.atMs, now);
    const AlarmSnapshot snapshot = monitor.snapshot();
    // Compares two booleans, so one line checks both cases: true for room_cold, and false for
    // boiler_hot, which was not chosen.
    for (const AlarmStatus &alarm : snapshot.alarms)
        QCOMPARE(alarm.acknowledged, alarm.name == u"room_cold"_s);
    // Acknowledged, it stays active until it clears, and stays chosen.
    QTRY_COMPARE_WITH_TIMEOUT(column(active, 5), (QStringList{u"否"_s, u"是"_s}), kWait);
    QCOMPARE(window.chosenAlarm(), u"room_cold"_s);
    // The button needs a chosen alarm that is still unacknowledged; a selection alone, as kept
    // here, does not enable it.
    QVERIFY(!acknowledge->isEnabled());
    // The latest change is expected in row 0, above the two entries for the alarms being raised.
    QCOMPARE(past->item(0, 1)->text(), u"room_cold"_s);
    QCOMPARE(past->item(0, 2)->text(), u"已确认"_s);
}

void AlarmWindowTest::shouldMoveAClearedAlarmToThePast()
{
    qint64 now = kStart;
    AlarmMonitor monitor(rules(), u"boiler-house"_s, [&now] { return now; });
    monitor.start({});
    AlarmWindow window(&monitor);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *active = window.findChild<QTableWidget *>(u"activeAlarms"_s);
    auto *past = window.findChild<QTableWidget *>(u"pastAlarms"_s);
    QVERIFY(active && past);
    QCOMPARE(active->rowCount(), 0);
    QCOMPARE(past->rowCount(), 0);

    monitor.takeReadings({{u"T1.temperature"_s, now, 95}});
    QTRY_COMPARE_WITH_TIMEOUT(column(active, 0), QStringList{u"boiler_hot"_s}, kWait);
    // The past table lists changes, not finished alarms, so the raising is there while the alarm
    // is still active.
    QCOMPARE(column(past, 2), QStringList{u"报警中"_s});
    now += 60000;
    // 84 is below the clear level of 85, so this one reading ends the alarm; 88 would have left it
    // active.
    monitor.takeReadings({{u"T1.temperature"_s, now, 84}});
    QTRY_COMPARE_WITH_TIMEOUT(active->rowCount(), 0, kWait);
    // One alarm leaves two rows, newest first: cleared at 84, then raised at 95.
    QCOMPARE(column(past, 1), (QStringList{u"boiler_hot"_s, u"boiler_hot"_s}));
    QCOMPARE(column(past, 2), (QStringList{u"已消除"_s, u"报警中"_s}));
    QCOMPARE(column(past, 3), (QStringList{u"84"_s, u"95"_s}));
}

// Supplies `main` with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(AlarmWindowTest)
#include "tst_alarm_window.moc"

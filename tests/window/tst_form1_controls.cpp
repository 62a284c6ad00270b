/*
 * Drives the main window from outside, against a serial line whose far end the test holds, and
 * checks what each button does to the window, to the station behind it and to the bytes on the
 * line. A fresh form is built before every test and taken down after it, but not started there, so
 * a test can first break the line or pick another device. Tests then click through WindowFinder,
 * which finds controls by number, and compare captions, station state and what m_peer received.
 * Serial traffic needs the event loop, hence the timed waits wherever bytes are involved.
 */
#include "Form1OnLine.h"
#include "MSComm.h"
#include "ResultVerify.h"

#include <QSignalSpy>
#include <QTest>

using quorvane::Form1;

namespace {

// Eighteen bytes in hex. Text1 must show this string after start-up and after 自由口设置, and the tests
// convert the same string to bytes to check the line, so the box and the traffic are held to one
// value.
const QString kMeterRequest = QStringLiteral("FEFEFEFE6899999999999968010243C36F16");
// Eight bytes in hex, the request that ModBus设置 puts into Text1.
const QString kTempRequest = QStringLiteral("030300350002D5E7");

// A meter pair (1234.56 and 567.89 kWh) and a temperature reply (26.0 degC), as the devices send them.
const QByteArray kMeterPair = QByteArray::fromHex("FEFEFEFE6801000000000068810643C389674533C616"
                                                  "FEFEFEFE6802000000000068810643C3BC9A38332016");
// Nine bytes; showReadings() waits for exactly this many before it lets the station read.
const QByteArray kTemperature = QByteArray::fromHex("0303040104000099CE");

} // namespace

// The start-up sequence, the port button with its status line, the mode buttons, "清空", the
// setting buttons, "数据库" and the ways to end the program.
class Form1ControlsTest : public Form1OnLine
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void shouldStartOpenInManualModeWithTheMeterRequest();
    void shouldCloseThenReopenWithThePortButton();
    void shouldRunTheTimersAndLockThePortButtonInAutomaticMode();
    void shouldNotResetTheCycleWhenTheModeChanges();
    void shouldClearTheReadingBoxesButKeepRequestCounterAndReadings();
    void shouldSwitchSettingsAndRequestWithThePortClosed_data();
    void shouldSwitchSettingsAndRequestWithThePortClosed();
    void shouldApplyTheSettingButtonToTheOpenLine_data();
    void shouldApplyTheSettingButtonToTheOpenLine();
    void shouldReportAPortThatCannotBeOpened_data();
    void shouldReportAPortThatCannotBeOpened();
    void shouldOpenWithThePortButtonOnceTheDeviceIsThere();
    void shouldEndTheProgramWithTheExitButton();
    void shouldEndTheProgramWhenTheWindowIsClosed();
    void shouldShowOnePlaceholderHistoryWindow();
    void shouldCallTheHistoryOpenerWhenOneIsSet();

private:
    // Fills Text7, Text8 and Text9 with known readings. The form must be started with its port
    // open, because the send button used here is disabled otherwise and a click on it does
    // nothing.
    void showReadings();
};

void Form1ControlsTest::init()
{
    // Only builds the form and the line. Starting is left to the test, since some start on an
    // absent or occupied device.
    buildOnLine();
}

void Form1ControlsTest::cleanup()
{
    takeDown();
}

// Lets the far end answer and the station read it at its next event, as in the polling cycle.
void Form1ControlsTest::showReadings()
{
    WindowFinder find(m_form);
    quorvane::Station *station = m_form->station();
    // The meter pair is 44 bytes long and the temperature reply 9. They go one after the other, so
    // each wait below can ask for an exact count.
    for (const QByteArray &reply : {kMeterPair, kTemperature}) {
        QVERIFY(m_peer->write(reply));
        // The full reply has to be there before the click, because the event takes what waits at
        // that moment. After only 30 of the 44 bytes it would be given a torn second frame.
        QTRY_COMPARE_WITH_TIMEOUT(station->waitingBytes(), int(reply.size()), 10000);
        find.command(3)->click(); // the event after this send decodes what waits
        // An empty buffer shows that the event has come. Writing the next reply earlier would mix
        // its bytes into this one's count.
        QTRY_COMPARE_WITH_TIMEOUT(station->waitingBytes(), 0, 10000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(find.text(9)->text(), QStringLiteral("26.0"), 10000);
    // The boxes show one decimal, rounded: 1234.56 becomes 1234.6 and 567.89 becomes 567.9.
    QCOMPARE(find.text(7)->text(), QStringLiteral("1234.6"));
    QCOMPARE(find.text(8)->text(), QStringLiteral("567.9"));
}

void Form1ControlsTest::shouldStartOpenInManualModeWithTheMeterRequest()
{
    startOnLine();
    WindowFinder find(m_form);
    QVERIFY(m_form->isVisible());
    QCOMPARE(find.command(1)->text(), QStringLiteral("关闭串口"));
    QCOMPARE(find.status()->text(), QStringLiteral("串口已打开"));
    QCOMPARE(find.text(1)->text(), kMeterRequest);
    QVERIFY(find.text2()->toPlainText().isEmpty());
    // Text2 is a multi-line box with a finder of its own, so the loop over the single-line boxes
    // starts at 3.
    for (int n = 3; n <= 9; ++n)
        QVERIFY2(find.text(n)->text().isEmpty(), qPrintable(QStringLiteral("Text%1").arg(n)));
    // The timers belong to automatic mode and must stand still after start-up, although their
    // intervals are already set.
    for (int n = 1; n <= 3; ++n)
        QVERIFY(!find.timer(n)->isActive());
    QCOMPARE(find.timer(1)->interval(), 500);
    QCOMPARE(find.timer(2)->interval(), 1000);
    // The logging tick is aimed at each next second anew rather than repeating.
    QVERIFY(find.timer(2)->isSingleShot());
    QCOMPARE(find.timer(2)->timerType(), Qt::PreciseTimer);
    QCOMPARE(find.timer(3)->interval(), 1000);
    // With the port open in manual mode no button is locked. The locks checked in other tests come
    // from a closed port or from automatic mode.
    for (int n = 1; n <= 10; ++n)
        QVERIFY2(find.command(n)->isEnabled(), qPrintable(QStringLiteral("Command%1").arg(n)));
    QVERIFY(WindowFinder::shownMessageBoxes().isEmpty());

    // The line is set up as the meters need it, and nothing went out.
    quorvane::MSComm *comm = m_form->station()->comm();
    QCOMPARE(comm->objectName(), QStringLiteral("MSComm1"));
    QCOMPARE(comm->settings(), QStringLiteral("1200,e,8,1"));
    QCOMPARE(comm->inputLen(), 50);
    QCOMPARE(comm->sThreshold(), 1);
    QCOMPARE(comm->rThreshold(), 0);
    QCOMPARE(comm->inBufferSize(), 1024);
    QCOMPARE(comm->outBufferSize(), 1024);
    // The settings string is what the component was told; this asks the far end which speed is
    // really in force on the line.
    QCOMPARE(m_peer->outputSpeed(), speed_t(B1200));
    QVERIFY(m_peer->received().isEmpty());
}

void Form1ControlsTest::shouldCloseThenReopenWithThePortButton()
{
    startOnLine();
    WindowFinder find(m_form);
    find.command(1)->click();
    QVERIFY(!m_form->station()->portOpen());
    QCOMPARE(find.status()->text(), QStringLiteral("串口已关闭"));
    QCOMPARE(find.command(1)->text(), QStringLiteral("打开串口"));
    // Sending and automatic mode need an open port. Receiving stays enabled and answers with a
    // notice that the port is closed.
    QVERIFY(!find.command(6)->isEnabled());
    QVERIFY(!find.command(3)->isEnabled());
    QVERIFY(find.command(4)->isEnabled());

    find.command(1)->click();
    QVERIFY(m_form->station()->portOpen());
    QCOMPARE(find.status()->text(), QStringLiteral("串口已打开"));
    QCOMPARE(find.command(1)->text(), QStringLiteral("关闭串口"));
    QVERIFY(find.command(6)->isEnabled());
    QVERIFY(find.command(3)->isEnabled());

    // Sending works again after reopening.
    find.command(3)->click();
    // Text1 was not touched, so the bytes expected are still those of the start-up request, and
    // exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->received(), QByteArray::fromHex(kMeterRequest.toLatin1()), 10000);
    QVERIFY(WindowFinder::shownMessageBoxes().isEmpty());
}

void Form1ControlsTest::shouldRunTheTimersAndLockThePortButtonInAutomaticMode()
{
    startOnLine();
    WindowFinder find(m_form);
    find.command(6)->click();
    for (int n = 1; n <= 3; ++n)
        QVERIFY(find.timer(n)->isActive());
    QVERIFY(m_form->station()->automatic());
    // While the cycle uses the port it cannot be closed by hand. The lock goes when manual mode
    // returns.
    QVERIFY(!find.command(1)->isEnabled());
    QVERIFY(find.command(3)->isEnabled());
    QVERIFY(find.command(6)->isEnabled());
    QVERIFY(find.command(7)->isEnabled());

    find.command(7)->click();
    for (int n = 1; n <= 3; ++n)
        QVERIFY(!find.timer(n)->isActive());
    QVERIFY(find.command(1)->isEnabled());
    QCOMPARE(find.command(1)->text(), QStringLiteral("关闭串口"));
    // Leaving automatic mode stops the timers but must not close the port.
    QVERIFY(m_form->station()->portOpen());
}

void Form1ControlsTest::shouldNotResetTheCycleWhenTheModeChanges()
{
    startOnLine();
    WindowFinder find(m_form);
    quorvane::Station *station = m_form->station();
    // The ticks are called by hand, as the timers stand still in manual mode. One poll tick and
    // seven watchdog ticks give two different counts, so a reset of either counter shows.
    station->pollTick();
    for (int i = 0; i < 7; ++i)
        station->watchdogTick();
    // The clicks follow each other without a wait, so the timers started by the first get no turn
    // to add ticks of their own, and the counts must still be exactly 1 and 7.
    find.command(6)->click();
    find.command(7)->click();
    QCOMPARE(station->cycle().triggerCount(), 1);
    QCOMPARE(station->cycle().watchdogCount(), 7);
    QCOMPARE(find.text(6)->text(), QStringLiteral("触发器：1"));
}

void Form1ControlsTest::shouldClearTheReadingBoxesButKeepRequestCounterAndReadings()
{
    startOnLine();
    WindowFinder find(m_form);
    showReadings();
    // Brings the trigger counter to 1, a value that has to outlast the clearing.
    m_form->station()->pollTick();
    // Differs from the default request, so a clear button that put the default back would be
    // caught as well as one that emptied the box.
    find.text(1)->setText(QStringLiteral("0102"));
    QVERIFY(!find.text(3)->text().isEmpty());

    QList<quorvane::LatestReadings> logged;
    // Collects the readings from the signal that asks for a row to be logged. The logging timer is
    // stopped in manual mode, so the only row comes from the logTick() call below.
    connect(m_form->station(), &quorvane::Station::logRequested, this,
            [&logged](const QDateTime &, const quorvane::LatestReadings &r) { logged.append(r); });

    find.command(2)->click();
    QVERIFY(find.text2()->toPlainText().isEmpty());
    // Text1 and Text6 are missing from this list on purpose: the request and the trigger counter
    // are kept.
    for (int n : {3, 4, 5, 7, 8, 9})
        QVERIFY2(find.text(n)->text().isEmpty(), qPrintable(QStringLiteral("Text%1").arg(n)));
    QCOMPARE(find.text(1)->text(), QStringLiteral("0102"));
    QCOMPARE(find.text(6)->text(), QStringLiteral("触发器：1"));

    // The next logged row still carries the last readings.
    m_form->station()->logTick();
    QCOMPARE(logged.size(), 1);
    QCOMPARE(logged[0].SmartMeterKwh, QStringLiteral("1234.6"));
    QCOMPARE(logged[0].DigitalMeterKwh, QStringLiteral("567.9"));
    QCOMPARE(logged[0].TemperatureC, QStringLiteral("26.0"));
}

void Form1ControlsTest::shouldSwitchSettingsAndRequestWithThePortClosed_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("request");
    QTest::newRow("ModBus设置") << 9 << "9600,n,8,1" << kTempRequest;
    QTest::newRow("自由口设置") << 8 << "1200,e,8,1" << kMeterRequest;
}

void Form1ControlsTest::shouldSwitchSettingsAndRequestWithThePortClosed()
{
    QFETCH(int, button);
    QFETCH(QString, settings);
    QFETCH(QString, request);
    startOnLine();
    WindowFinder find(m_form);
    find.command(1)->click();
    // Start-up already leaves the meter request in Text1 and 1200,e,8,1 on the port, so the second
    // row would pass without any click. An empty box and 4800,o,8,1, which neither row expects,
    // make a button that does nothing fail in both.
    find.text(1)->clear();
    QVERIFY_OK(m_form->station()->switchSettings(QStringLiteral("4800,o,8,1")));

    find.command(button)->click();
    QCOMPARE(find.text(1)->text(), request);
    QCOMPARE(m_form->station()->comm()->settings(), settings);
    QVERIFY(WindowFinder::shownMessageBoxes().isEmpty());
    // Choosing settings must not open the port as a side effect, nor send anything.
    QCOMPARE(find.status()->text(), QStringLiteral("串口已关闭"));
    QVERIFY(m_peer->received().isEmpty());
}

void Form1ControlsTest::shouldApplyTheSettingButtonToTheOpenLine_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("request");
    // The speed column holds the termios constant, because that is the form in which the far end
    // reports its speed.
    QTest::newRow("ModBus设置") << 9 << int(B9600) << kTempRequest;
    QTest::newRow("自由口设置") << 8 << int(B1200) << kMeterRequest;
}

void Form1ControlsTest::shouldApplyTheSettingButtonToTheOpenLine()
{
    QFETCH(int, button);
    QFETCH(int, speed);
    QFETCH(QString, request);
    startOnLine();
    WindowFinder find(m_form);
    // Neither row expects 4800. Starting from the usual 1200, the row of button 8 would prove
    // nothing.
    QVERIFY_OK(m_form->station()->switchSettings(QStringLiteral("4800,n,8,1")));
    find.command(button)->click();
    QCOMPARE(int(m_peer->outputSpeed()), speed);
    QCOMPARE(find.text(1)->text(), request);
    // A setting button sends nothing; "发送" sends the request under the new settings.
    find.command(3)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->received(), QByteArray::fromHex(request.toLatin1()), 10000);
}

void Form1ControlsTest::shouldReportAPortThatCannotBeOpened_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("busy");
    QTest::newRow("absent") << QStringLiteral("/nonexistent/ttyQV9") << false;
    // The path is known only once init() has made the line, so the test fills it in.
    QTest::newRow("taken by another program") << QString() << true;
}

void Form1ControlsTest::shouldReportAPortThatCannotBeOpened()
{
    QFETCH(QString, device);
    QFETCH(bool, busy);
    // Declared outside the condition so that it holds the port until the test ends; the retry
    // further down must find the port still taken. In the absent row it stays unopened.
    quorvane::Station other;
    if (busy) {
        device = m_peer->devicePath();
        other.configurePort(device);
        QVERIFY_OK(other.openPort());
    }

    // A port that fails to open must not keep the window from appearing, so the buttons that need
    // no line stay usable.
    m_form->startUp(device);
    WindowFinder find(m_form);
    QVERIFY(m_form->isVisible());
    QVERIFY(!m_form->station()->portOpen());
    QCOMPARE(find.status()->text(), QStringLiteral("串口打开失败"));
    QCOMPARE(find.command(1)->text(), QStringLiteral("打开串口"));
    QVERIFY(find.command(1)->isEnabled());
    QVERIFY(!find.command(3)->isEnabled());
    QVERIFY(!find.command(6)->isEnabled());
    // Only sending and automatic mode are locked, the two that need the line.
    for (int n : {2, 4, 5, 7, 8, 9, 10})
        QVERIFY(find.command(n)->isEnabled());
    QCOMPARE(find.text(1)->text(), kMeterRequest);

    // The form shows this same box for each later notice, so the pointer serves the retry and the
    // receive check as well.
    QMessageBox *box = find.notice();
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("Quorvane通讯"));
    QVERIFY2(box->text().contains(device), qPrintable(box->text()));
    QCOMPARE(WindowFinder::shownMessageBoxes().size(), 1);
    WindowFinder::dismiss(box);

    // Retrying with the port button fails the same way, without a crash.
    find.command(1)->click();
    QCOMPARE(find.status()->text(), QStringLiteral("串口打开失败"));
    QVERIFY(box->isVisible());
    WindowFinder::dismiss(box);

    // The rest of the window works.
    find.command(9)->click();
    QCOMPARE(find.text(1)->text(), kTempRequest);
    find.command(4)->click();
    QVERIFY(box->text().contains(QStringLiteral("串口已关闭")));
}

void Form1ControlsTest::shouldOpenWithThePortButtonOnceTheDeviceIsThere()
{
    m_peer->hangUp(); // the link now points at nothing
    m_form->startUp(m_peer->devicePath());
    WindowFinder find(m_form);
    QCOMPARE(find.status()->text(), QStringLiteral("串口打开失败"));
    WindowFinder::dismiss(find.notice());

    // The same device path works again from here, so the button can open it without a new
    // startUp().
    QVERIFY(m_peer->reconnect());
    find.command(1)->click();
    QVERIFY(m_form->station()->portOpen());
    QCOMPARE(find.status()->text(), QStringLiteral("串口已打开"));
    QCOMPARE(find.command(1)->text(), QStringLiteral("关闭串口"));
    QVERIFY(find.command(3)->isEnabled());
    QVERIFY(find.command(6)->isEnabled());
    QVERIFY(WindowFinder::shownMessageBoxes().isEmpty());
}

void Form1ControlsTest::shouldEndTheProgramWithTheExitButton()
{
    startOnLine();
    WindowFinder find(m_form);
    // Automatic mode first, so that there are running timers for the exit button to stop.
    find.command(6)->click();
    // The form announces the end by a signal, which lets the test count the request while the test
    // program runs on.
    QSignalSpy ending(m_form, &Form1::exitRequested);
    find.command(5)->click();
    QCOMPARE(ending.count(), 1);
    // Nothing more is sent or logged once the program ends.
    for (int n = 1; n <= 3; ++n)
        QVERIFY(!find.timer(n)->isActive());
}

void Form1ControlsTest::shouldEndTheProgramWhenTheWindowIsClosed()
{
    startOnLine();
    QSignalSpy ending(m_form, &Form1::exitRequested);
    // close() returns true only if the window accepts the close event, so a form that refused to
    // close would fail here before the signal is counted.
    QVERIFY(m_form->close());
    QCOMPARE(ending.count(), 1);
}

void Form1ControlsTest::shouldShowOnePlaceholderHistoryWindow()
{
    startOnLine();
    WindowFinder find(m_form);
    // Searches anew at each call and leaves hidden windows out, so the count is that of windows
    // the operator can see.
    auto historyWindows = [] {
        QList<QWidget *> found;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("Form2") && w->isVisible())
                found.append(w);
        return found;
    };
    find.command(10)->click();
    // The second click comes while the first window is still up and must not add another.
    find.command(10)->click();
    QCOMPARE(historyWindows().size(), 1);
    QWidget *first = historyWindows().constFirst();
    QCOMPARE(first->windowTitle(), QStringLiteral("数据库"));
    QVERIFY(first->parentWidget() == nullptr);

    QPointer<QWidget> watch(first);
    first->close(); // discarded on close
    // The QPointer turns null when the window is deleted, not when it is merely hidden. Deletion
    // may need a turn of the event loop, hence the wait.
    QTRY_VERIFY(watch.isNull());
    // The form must have let go of the deleted window; a click now has to make a new one.
    find.command(10)->click();
    QCOMPARE(historyWindows().size(), 1);
}

void Form1ControlsTest::shouldCallTheHistoryOpenerWhenOneIsSet()
{
    startOnLine();
    int opened = 0;
    // Once set, the opener replaces the placeholder. It is called at each click, so two clicks
    // count 2, and keeping to one window is then up to the opener.
    m_form->setHistoryOpener([&opened] { ++opened; });
    WindowFinder(m_form).command(10)->click();
    WindowFinder(m_form).command(10)->click();
    QCOMPARE(opened, 2);
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!(w->objectName() == QLatin1String("Form2") && w->isVisible()));
}

QTEST_MAIN(Form1ControlsTest)
#include "tst_form1_controls.moc"

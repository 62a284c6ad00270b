#include "Form1OnLine.h"
#include "MSComm.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using quorvane::Station;

namespace {
constexpr int kWait = 10000;
const QString kLineSilent = QStringLiteral("缓冲区没有数据,请检查线路是否短线!");
const QByteArray kTemperature = QByteArray::fromHex("0303040104000099CE"); // 26.0 degC
} // namespace

// The warnings that arise by themselves: the silent line, the lost port, the store. They never
// block the station and never stack.
class Form1WarningsTest : public Form1OnLine
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void shouldWarnOfASilentLineOnlyWhileTheWatchdogHoldsTen_data();
    void shouldWarnOfASilentLineOnlyWhileTheWatchdogHoldsTen();
    void shouldNeverStackTwoWarnings();
    void shouldWarnAgainOnceTheFirstWarningIsDismissed();
    void shouldGoOnPollingWhileAWarningIsShown();
    void shouldNotWarnWhenBytesWait();
    void shouldShowAStoreProblemOnceAndThatItIsOver();
    void shouldShowThatRowsWaitInMemoryWhileAStoreProblemIsShown();
    void shouldShowDroppedRowsBesideTheFailureShown_data();
    void shouldShowDroppedRowsBesideTheFailureShown();
    void shouldTellGoodNewsWithTheInformationIcon_data();
    void shouldTellGoodNewsWithTheInformationIcon();
    void shouldShowALostPortAndReopenItInManualMode();
    void shouldReopenALostPortByItselfInAutomaticMode();

private:
    // Sends the request in Text1 and waits for the event that follows the write.
    void sendAndWaitForEvent();
};

namespace {

// Whether every line of the text is in the box and whole in the label that shows it.
bool showsWhole(QMessageBox *box, const QString &text)
{
    if (!box->isVisible() || !box->text().contains(text))
        return false;
    auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return false;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        if (label->contentsRect().width() < label->fontMetrics().horizontalAdvance(line))
            return false;
    }
    return true;
}

} // namespace

void Form1WarningsTest::init()
{
    openOnLine();
}

void Form1WarningsTest::cleanup()
{
    takeDown();
}

void Form1WarningsTest::sendAndWaitForEvent()
{
    QSignalSpy events(m_form->station()->comm(), &quorvane::MSComm::onComm);
    WindowFinder(m_form).command(3)->click();
    // The station's handler runs before the spy's, so the warning has been decided by now.
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 1, kWait);
}

void Form1WarningsTest::shouldWarnOfASilentLineOnlyWhileTheWatchdogHoldsTen_data()
{
    QTest::addColumn<int>("watchdogTicks");
    QTest::addColumn<bool>("warns");
    QTest::newRow("counter 0") << 0 << false;
    QTest::newRow("counter 9") << 9 << false;
    QTest::newRow("counter 10") << 10 << true;
    QTest::newRow("counter 0 after 11 ticks") << 11 << false;
    QTest::newRow("counter 10 after 21 ticks") << 21 << true;
}

void Form1WarningsTest::shouldWarnOfASilentLineOnlyWhileTheWatchdogHoldsTen()
{
    QFETCH(int, watchdogTicks);
    QFETCH(bool, warns);
    Station *station = m_form->station();
    for (int i = 0; i < watchdogTicks; ++i)
        station->watchdogTick();
    QSignalSpy silent(station, &Station::lineSilent);

    sendAndWaitForEvent();
    QCOMPARE(silent.count(), warns ? 1 : 0);
    QMessageBox *box = WindowFinder(m_form).warning();
    QCOMPARE(box->isVisible(), warns);
    if (warns) {
        QCOMPARE(box->text(), kLineSilent);
        QCOMPARE(box->windowTitle(), QStringLiteral("Quorvane通讯"));
        QVERIFY(!box->isModal());
    }
    QCOMPARE(WindowFinder::shownMessageBoxes().size(), warns ? 1 : 0);
}

void Form1WarningsTest::shouldNeverStackTwoWarnings()
{
    Station *station = m_form->station();
    for (int i = 0; i < 10; ++i)
        station->watchdogTick();
    QSignalSpy silent(station, &Station::lineSilent);
    for (int i = 0; i < 3; ++i)
        sendAndWaitForEvent();
    QCOMPARE(silent.count(), 3);
    QCOMPARE(WindowFinder::shownMessageBoxes().size(), 1);

    // A store failure meanwhile takes over the one box rather than opening another.
    m_form->showStoreProblem(QStringLiteral("text.db"), QStringLiteral("disk full"));
    QCOMPARE(WindowFinder::shownMessageBoxes().size(), 1);
    QVERIFY(WindowFinder(m_form).warning()->text().contains(QStringLiteral("disk full")));
}

void Form1WarningsTest::shouldWarnAgainOnceTheFirstWarningIsDismissed()
{
    Station *station = m_form->station();
    for (int i = 0; i < 10; ++i)
        station->watchdogTick();
    sendAndWaitForEvent();
    QMessageBox *box = WindowFinder(m_form).warning();
    QVERIFY(box->isVisible());
    WindowFinder::dismiss(box);
    QVERIFY(!box->isVisible());
    // Manual mode keeps the counter at 10, so the next empty read warns again.
    sendAndWaitForEvent();
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), kLineSilent);
}

void Form1WarningsTest::shouldGoOnPollingWhileAWarningIsShown()
{
    WindowFinder find(m_form);
    Station *station = m_form->station();
    for (int i = 0; i < 10; ++i)
        station->watchdogTick();
    sendAndWaitForEvent();
    QVERIFY(find.warning()->isVisible());

    // The box does not hold the window: the mode button works and the cycle runs on.
    find.command(6)->click();
    QSignalSpy ticks(station, &Station::triggerTextChanged);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 4, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->received().size() >= 8 + 18, kWait);
    QCOMPARE(WindowFinder::shownMessageBoxes().size(), 1);
}

void Form1WarningsTest::shouldNotWarnWhenBytesWait()
{
    Station *station = m_form->station();
    for (int i = 0; i < 10; ++i)
        station->watchdogTick();
    QVERIFY(m_peer->write(kTemperature));
    QTRY_COMPARE_WITH_TIMEOUT(station->waitingBytes(), int(kTemperature.size()), kWait);
    sendAndWaitForEvent();
    QVERIFY(!WindowFinder(m_form).warning()->isVisible());
    QCOMPARE(WindowFinder(m_form).text(9)->text(), QStringLiteral("26.0"));
}

void Form1WarningsTest::shouldShowThatRowsWaitInMemoryWhileAStoreProblemIsShown()
{
    QMessageBox *box = WindowFinder(m_form).warning();
    m_form->showStoreProblem(QStringLiteral("text.db"), QStringLiteral("database or disk is full"));
    WindowFinder::dismiss(box);

    // The spool beside the file cannot be written either: the operator learns it although a
    // failure was already shown.
    m_form->showStoreNotice(QStringLiteral("text.db"), QStringLiteral("等待的数据只在内存中"));
    QVERIFY(box->isVisible());
    QVERIFY2(box->text().contains(QStringLiteral("只在内存中")), qPrintable(box->text()));
    WindowFinder::dismiss(box);

    m_form->showStoreRecovered();
    QVERIFY(box->isVisible());
    QVERIFY2(box->text().contains(QStringLiteral("恢复")), qPrintable(box->text()));
    WindowFinder::dismiss(box);
}

void Form1WarningsTest::shouldShowDroppedRowsBesideTheFailureShown_data()
{
    QTest::addColumn<bool>("failureDismissed");
    QTest::newRow("failure still up") << false;
    QTest::newRow("failure dismissed before") << true;
}

void Form1WarningsTest::shouldShowDroppedRowsBesideTheFailureShown()
{
    QFETCH(bool, failureDismissed);
    const QString failure = QStringLiteral("数据库写入失败（text.db）：database or disk is full");
    QMessageBox *box = WindowFinder(m_form).warning();
    m_form->showStoreProblem(QStringLiteral("text.db"), QStringLiteral("database or disk is full"));
    QVERIFY(showsWhole(box, failure));
    if (failureDismissed)
        WindowFinder::dismiss(box);

    // A day of rows waited in memory: the oldest is given up, and the operator reads it with the
    // failure that caused it.
    m_form->showRowsDropped(QStringLiteral("text.db"), 1);
    QVERIFY2(showsWhole(box, failure), qPrintable(box->text()));
    QVERIFY2(showsWhole(box, QStringLiteral("内存中等待的数据已满一天，最早的 1 行已丢弃")),
             qPrintable(box->text()));
    QCOMPARE(WindowFinder::shownMessageBoxes().size(), 1);

    // One more each second: the box on screen counts them, with the failure still above.
    m_form->showRowsDropped(QStringLiteral("text.db"), 2);
    QVERIFY2(showsWhole(box, failure), qPrintable(box->text()));
    QVERIFY2(showsWhole(box, QStringLiteral("最早的 2 行已丢弃")), qPrintable(box->text()));
    QVERIFY(!box->text().contains(QStringLiteral("最早的 1 行")));

    // Once dismissed, the count going on does not bring it back every second.
    WindowFinder::dismiss(box);
    m_form->showRowsDropped(QStringLiteral("text.db"), 3);
    QVERIFY(!box->isVisible());
}

void Form1WarningsTest::shouldTellGoodNewsWithTheInformationIcon_data()
{
    QTest::addColumn<QString>("news");
    QTest::addColumn<QString>("text");
    QTest::newRow("store writes again") << QStringLiteral("store") << QStringLiteral("数据库写入已恢复");
    QTest::newRow("port reopened") << QStringLiteral("port") << QStringLiteral("已重新打开");
}

void Form1WarningsTest::shouldTellGoodNewsWithTheInformationIcon()
{
    QFETCH(QString, news);
    QFETCH(QString, text);
    WindowFinder find(m_form);
    QMessageBox *box = find.warning();
    Station *station = m_form->station();
    if (news == QStringLiteral("store")) {
        m_form->showStoreProblem(QStringLiteral("text.db"), QStringLiteral("database is locked"));
        QVERIFY(box->isVisible());
        QCOMPARE(box->icon(), QMessageBox::Warning);
        m_form->showStoreRecovered();
    } else {
        find.command(6)->click(); // automatic mode reopens the port by itself
        QSignalSpy lost(station, &Station::portLost);
        QSignalSpy restored(station, &Station::portRestored);
        m_peer->hangUp();
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWait);
        QVERIFY(box->isVisible());
        QCOMPARE(box->icon(), QMessageBox::Warning);
        QVERIFY(m_peer->reconnect());
        QTRY_COMPARE_WITH_TIMEOUT(restored.count(), 1, 4 * Station::kReconnectIntervalMs + kWait);
    }
    QVERIFY(box->isVisible());
    QVERIFY2(box->text().contains(text), qPrintable(box->text()));
    QCOMPARE(box->icon(), QMessageBox::Information);

    // The next trouble is a warning again.
    m_form->showStoreProblem(QStringLiteral("text.db"), QStringLiteral("no such table: data"));
    QVERIFY(box->text().contains(QStringLiteral("no such table: data")));
    QCOMPARE(box->icon(), QMessageBox::Warning);
}

void Form1WarningsTest::shouldShowAStoreProblemOnceAndThatItIsOver()
{
    QMessageBox *box = WindowFinder(m_form).warning();
    m_form->showStoreProblem(QStringLiteral("text.db"), QStringLiteral("database is locked"));
    QVERIFY(box->isVisible());
    QVERIFY(!box->isModal());
    QVERIFY(box->text().contains(QStringLiteral("text.db")));
    QVERIFY(box->text().contains(QStringLiteral("database is locked")));
    WindowFinder::dismiss(box);

    // The logging tick fails every second; the operator is told once.
    for (int i = 0; i < 5; ++i)
        m_form->showStoreProblem(QStringLiteral("text.db"), QStringLiteral("database is locked"));
    QVERIFY(!box->isVisible());

    m_form->showStoreRecovered();
    QVERIFY(box->isVisible());
    QVERIFY2(box->text().contains(QStringLiteral("恢复")), qPrintable(box->text()));
    WindowFinder::dismiss(box);
    m_form->showStoreRecovered();
    QVERIFY(!box->isVisible());

    // A new failure after the recovery is news again.
    m_form->showStoreProblem(QStringLiteral("text.db"), QStringLiteral("no such table: data"));
    QVERIFY(box->isVisible());
    QVERIFY(box->text().contains(QStringLiteral("no such table: data")));
}

void Form1WarningsTest::shouldShowALostPortAndReopenItInManualMode()
{
    WindowFinder find(m_form);
    Station *station = m_form->station();
    QVERIFY(m_peer->write(kTemperature));
    QTRY_COMPARE_WITH_TIMEOUT(station->waitingBytes(), int(kTemperature.size()), kWait);
    sendAndWaitForEvent();
    QCOMPARE(find.text(9)->text(), QStringLiteral("26.0"));

    QSignalSpy lost(station, &Station::portLost);
    m_peer->hangUp();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWait);
    QCOMPARE(find.status()->text(), QStringLiteral("串口已断开"));
    QVERIFY(!station->portOpen());
    QVERIFY(!station->reconnecting()); // manual mode: the operator reopens
    QCOMPARE(find.command(1)->text(), QStringLiteral("打开串口"));
    QVERIFY(find.command(1)->isEnabled());
    QVERIFY(!find.command(3)->isEnabled());
    QVERIFY(!find.command(6)->isEnabled());
    QMessageBox *box = find.warning();
    QVERIFY(box->isVisible());
    QVERIFY2(box->text().contains(m_peer->devicePath()), qPrintable(box->text()));
    QCOMPARE(WindowFinder::shownMessageBoxes().size(), 1);
    QCOMPARE(station->latestReadings().TemperatureC, QStringLiteral("26.0"));
    QCOMPARE(find.text(9)->text(), QStringLiteral("26.0"));

    QVERIFY(m_peer->reconnect());
    find.command(1)->click();
    QVERIFY(station->portOpen());
    QCOMPARE(find.status()->text(), QStringLiteral("串口已打开"));
    QVERIFY(find.command(3)->isEnabled());
    find.command(3)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->received().size(), 18, kWait);
}

void Form1WarningsTest::shouldReopenALostPortByItselfInAutomaticMode()
{
    WindowFinder find(m_form);
    Station *station = m_form->station();
    find.command(6)->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->received().size() >= 8, kWait); // the cycle is writing

    QSignalSpy lost(station, &Station::portLost);
    QSignalSpy restored(station, &Station::portRestored);
    m_peer->hangUp();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWait);
    QCOMPARE(find.status()->text(), QStringLiteral("串口已断开"));
    QVERIFY(station->reconnecting());
    QVERIFY(find.warning()->isVisible());

    // The cycle runs on without writing while the line is gone.
    const int before = station->cycle().triggerCount();
    QTRY_VERIFY_WITH_TIMEOUT(station->cycle().triggerCount() != before, kWait);

    QVERIFY(m_peer->reconnect());
    QTRY_COMPARE_WITH_TIMEOUT(restored.count(), 1, 4 * Station::kReconnectIntervalMs + kWait);
    QCOMPARE(find.status()->text(), QStringLiteral("串口已打开"));
    QCOMPARE(find.command(1)->text(), QStringLiteral("关闭串口"));
    QVERIFY(!find.command(1)->isEnabled()); // still automatic
    QVERIFY(station->automatic());
    QVERIFY(!station->reconnecting());
    QCOMPARE(WindowFinder::shownMessageBoxes().size(), 1);

    // Requests go out again, each under its own line settings.
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->received().contains(QByteArray::fromHex("030300350002D5E7")), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(
        m_peer->received().contains(QByteArray::fromHex("FEFEFEFE6899999999999968010243C36F16")), kWait);
}

QTEST_MAIN(Form1WarningsTest)
#include "tst_form1_warnings.moc"

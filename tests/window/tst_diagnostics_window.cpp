#include "BusSimulator.h"
#include "Form1.h"
#include "Station.h"
#include "WindowFinder.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTest>
#include <QWindow>

using quorvane::DeviceCounters;
using quorvane::Form1;
using quorvane::PolledDevice;
using quorvane::sim::BusSimulator;
namespace sim = quorvane::sim;

namespace {

// Each device is asked every 2 s; these bounds leave room for a slow machine under ASan.
constexpr int kFewCycles = 60000;
constexpr int kWait = 10000;

const QStringList kColumns = {u"请求"_qs,     u"正常应答"_qs, u"坏帧"_qs,
                              u"错误应答"_qs, u"无应答"_qs,   u"最近正常应答"_qs};
const QStringList kRows = {u"智能电表"_qs, u"数字电表"_qs, u"温度模块"_qs};

QString moment(const QDateTime &at)
{
    return at.toString(u"yyyy-MM-dd HH:mm:ss"_qs);
}

} // namespace

// The diagnostics window of the main window on the simulated bus over a real pseudo-terminal:
// how the operator opens it, that it stays one window, that its table follows the station's
// counters, and the tooltips of the main window that tell the line's state.
class DiagnosticsWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void shouldOpenTheDiagnostics_data();
    void shouldOpenTheDiagnostics();
    void shouldOpenThePointHistory_data();
    void shouldOpenThePointHistory();
    void shouldOpenTheEnergyWindow_data();
    void shouldOpenTheEnergyWindow();
    void shouldKeepOneDiagnosticsWindowAndRaiseIt();
    void shouldShowTheStationsCountersWhilePolling();
    void shouldTellTheDeviceAndTheModeInTooltips();
    void shouldTellWhenEachValueLastArrived();

private:
    // Every diagnostics window, wherever it stands.
    static QList<QWidget *> diagnosticsWindows()
    {
        QList<QWidget *> found;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == u"DiagnosticsWindow")
                found.append(w);
        }
        return found;
    }
    // The one diagnostics window, or null while there is none (or more than one).
    static QWidget *diagnosticsWindow()
    {
        const QList<QWidget *> found = diagnosticsWindows();
        return found.size() == 1 ? found.first() : nullptr;
    }
    bool openByContextMenu(const QString &caption = u"通讯诊断…"_qs);
    void openByKey();
    const DeviceCounters &counters(PolledDevice device) const
    {
        return m_form->station()->diagnostics().counters(device);
    }
    // Whether the table shows what the station counts now, cell by cell; says where it differs.
    static bool tableMatches(const QTableWidget *table, const quorvane::Station *station,
                             QString *difference);

    BusSimulator *m_bus = nullptr;
    Form1 *m_form = nullptr;
};

void DiagnosticsWindowTest::init()
{
    m_bus = new BusSimulator;
    m_bus->setMoving(false);
    const Status started = m_bus->start();
    QVERIFY2(started.ok(), qPrintable(started.error()));
    m_form = new Form1;
    m_form->startUp(m_bus->devicePath());
    QVERIFY(m_form->station()->portOpen());
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
}

void DiagnosticsWindowTest::cleanup()
{
    WindowFinder::dismissAll();
    delete m_form;
    m_form = nullptr;
    delete m_bus;
    m_bus = nullptr;
    // A window that outlived its main window would meet the next test.
    QVERIFY(diagnosticsWindows().isEmpty());
}

bool DiagnosticsWindowTest::openByContextMenu(const QString &caption)
{
    // The window's background between "自由口设置" and the status line, under no control.
    const QPoint point(140, 20);
    if (m_form->childAt(point)) {
        qWarning("the point the test right-clicks is not the window's background");
        return false;
    }
    // Through the window system, as a real click comes: that is where a right click becomes a
    // context menu request.
    QTest::mouseClick(m_form->windowHandle(), Qt::RightButton, {}, point);
    auto *menu = m_form->findChild<QMenu *>(u"Form1Menu"_qs);
    if (!menu || !QTest::qWaitFor([menu] { return menu->isVisible(); }, kWait)) {
        qWarning("no context menu on the window's background");
        return false;
    }
    QAction *entry = nullptr;
    for (QAction *action : menu->actions()) {
        if (action->text() == caption)
            entry = action;
    }
    if (!entry) {
        qWarning("the context menu has no \"%s\"", qPrintable(caption));
        return false;
    }
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(entry).center());
    return true;
}

void DiagnosticsWindowTest::openByKey()
{
    QTest::keyClick(m_form, Qt::Key_F2);
}

void DiagnosticsWindowTest::shouldOpenThePointHistory_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("context menu") << false;
    QTest::newRow("F3") << true;
}

void DiagnosticsWindowTest::shouldOpenThePointHistory()
{
    QFETCH(bool, byKey);
    int opened = 0;
    m_form->setPointHistoryOpener([&opened] { ++opened; });
    if (byKey)
        QTest::keyClick(m_form, Qt::Key_F3);
    else
        QVERIFY(openByContextMenu(u"测点历史…"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(opened, 1, kWait);
}

void DiagnosticsWindowTest::shouldOpenTheEnergyWindow_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("context menu") << false;
    QTest::newRow("F4") << true;
}

void DiagnosticsWindowTest::shouldOpenTheEnergyWindow()
{
    QFETCH(bool, byKey);
    int opened = 0;
    m_form->setEnergyOpener([&opened] { ++opened; });
    if (byKey)
        QTest::keyClick(m_form, Qt::Key_F4);
    else
        QVERIFY(openByContextMenu(u"能耗统计…"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(opened, 1, kWait);
}

void DiagnosticsWindowTest::shouldOpenTheDiagnostics_data()
{
    QTest::addColumn<bool>("byKey");
    QTest::newRow("context menu") << false;
    QTest::newRow("F2") << true;
}

void DiagnosticsWindowTest::shouldOpenTheDiagnostics()
{
    QFETCH(bool, byKey);
    QVERIFY(diagnosticsWindows().isEmpty());
    auto places = [this] {
        QList<QRect> geometries;
        for (const QWidget *w : m_form->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!w->isWindow())
                geometries.append(w->geometry());
        }
        return geometries;
    };
    const QList<QRect> before = places();

    if (byKey)
        openByKey();
    else
        QVERIFY(openByContextMenu());
    QTRY_VERIFY_WITH_TIMEOUT(diagnosticsWindow() && diagnosticsWindow()->isVisible(), kWait);
    QWidget *window = diagnosticsWindow();
    QCOMPARE(window->windowTitle(), u"通讯诊断"_qs);
    QVERIFY(!window->isModal());
    QVERIFY(QTest::qWaitForWindowExposed(window));

    auto *table = window->findChild<QTableWidget *>(u"diagnosticsTable"_qs);
    QVERIFY(table);
    QStringList columns, rows;
    for (int c = 0; c < table->columnCount(); ++c)
        columns << table->horizontalHeaderItem(c)->text();
    for (int r = 0; r < table->rowCount(); ++r)
        rows << table->verticalHeaderItem(r)->text();
    QCOMPARE(columns, kColumns);
    QCOMPARE(rows, kRows);
    // Every cell within sight: no column cut, nothing behind a scroll bar.
    const QRect view = table->viewport()->rect();
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c)
            QVERIFY2(view.contains(table->visualItemRect(table->item(r, c))), qPrintable(columns[c]));
    }
    for (const char *line : {"deviceLine", "automaticLine", "lastReadingLine"})
        QVERIFY2(window->findChild<QLabel *>(QString::fromLatin1(line)), line);

    // The main window's controls stand where they stood, and it still takes the operator's clicks.
    QCOMPARE(places(), before);
    QVERIFY(m_form->isEnabled());
    WindowFinder find(m_form);
    find.text(7)->setText(u"1.0"_qs);
    find.command(2)->click();
    QVERIFY(find.text(7)->text().isEmpty());
}

void DiagnosticsWindowTest::shouldKeepOneDiagnosticsWindowAndRaiseIt()
{
    openByKey();
    QTRY_VERIFY_WITH_TIMEOUT(diagnosticsWindow() && diagnosticsWindow()->isVisible(), kWait);
    QPointer<QWidget> first = diagnosticsWindow();

    // Asked again while open: the same window, in front.
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    QVERIFY(openByContextMenu());
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), first.data(), kWait);
    QCOMPARE(diagnosticsWindows().size(), 1);

    // Closed and asked again: shown again, still the one window.
    first->close();
    QTRY_VERIFY(!first->isVisible());
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    openByKey();
    QTRY_VERIFY_WITH_TIMEOUT(first && first->isVisible(), kWait);
    QCOMPARE(diagnosticsWindows().size(), 1);
}

bool DiagnosticsWindowTest::tableMatches(const QTableWidget *table, const quorvane::Station *station,
                                         QString *difference)
{
    const PolledDevice devices[] = {PolledDevice::SmartMeter, PolledDevice::DigitalMeter,
                                    PolledDevice::TemperatureModule};
    for (int r = 0; r < 3; ++r) {
        const DeviceCounters &c = station->diagnostics().counters(devices[r]);
        const QStringList expected = {QString::number(c.requestsSent),
                                      QString::number(c.goodReplies),
                                      QString::number(c.badFrames),
                                      QString::number(c.errorReplies),
                                      QString::number(c.missingReplies),
                                      c.lastGoodReply.isValid() ? moment(c.lastGoodReply) : u"从未"_qs};
        for (int col = 0; col < expected.size(); ++col) {
            const QTableWidgetItem *cell = table->item(r, col);
            const QString shown = cell ? cell->text() : QString();
            if (shown != expected[col]) {
                *difference = QStringLiteral("%1 %2: shows \"%3\", the station counts \"%4\"")
                                  .arg(kRows[r], kColumns[col], shown, expected[col]);
                return false;
            }
        }
    }
    return true;
}

void DiagnosticsWindowTest::shouldShowTheStationsCountersWhilePolling()
{
    m_bus->setSilent(sim::Device::TemperatureModule, true);
    // Opened before the polling, so what it shows later comes from its own refreshing.
    openByKey();
    QTRY_VERIFY_WITH_TIMEOUT(diagnosticsWindow() && diagnosticsWindow()->isVisible(), kWait);
    QWidget *window = diagnosticsWindow();
    auto *table = window->findChild<QTableWidget *>(u"diagnosticsTable"_qs);
    auto *device = window->findChild<QLabel *>(u"deviceLine"_qs);
    auto *automatic = window->findChild<QLabel *>(u"automaticLine"_qs);
    auto *lastReading = window->findChild<QLabel *>(u"lastReadingLine"_qs);
    QVERIFY(table && device && automatic && lastReading);
    QCOMPARE(device->text(), u"串口："_qs + m_bus->devicePath());
    QCOMPARE(automatic->text(), u"自动发送：关"_qs);
    QCOMPARE(lastReading->text(), u"最近读数：无"_qs);
    QCOMPARE(table->item(0, 0)->text(), u"0"_qs);

    WindowFinder find(m_form);
    find.command(6)->click();
    QTRY_COMPARE_WITH_TIMEOUT(automatic->text(), u"自动发送：开"_qs, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(counters(PolledDevice::SmartMeter).goodReplies >= 2, kFewCycles);
    m_bus->corruptNextReply(sim::Device::SmartMeter);
    QTRY_COMPARE_WITH_TIMEOUT(counters(PolledDevice::SmartMeter).badFrames, qint64(1), kFewCycles);
    QTRY_VERIFY_WITH_TIMEOUT(counters(PolledDevice::TemperatureModule).missingReplies >= 2, kFewCycles);

    // While the polling goes on the table follows by itself: the faults show without a new showing.
    QTRY_COMPARE_WITH_TIMEOUT(table->item(0, 2)->text(), u"1"_qs, kWait);
    QTRY_VERIFY_WITH_TIMEOUT(table->item(2, 4)->text().toLongLong() >= 2, kWait);
    QVERIFY(table->item(1, 1)->text().toLongLong() >= 1);

    // Polling stopped, the counters stand still and the table shows them, cell by cell.
    find.command(7)->click();
    QTRY_COMPARE_WITH_TIMEOUT(automatic->text(), u"自动发送：关"_qs, kWait);
    QString difference;
    QTRY_VERIFY2_WITH_TIMEOUT(tableMatches(table, m_form->station(), &difference), qPrintable(difference),
                              kWait);

    QCOMPARE(table->item(0, 2)->text(), u"1"_qs);         // the smart meter's corrupted reply
    QVERIFY(table->item(2, 4)->text().toLongLong() >= 2); // the silent module's unanswered slots
    QCOMPARE(table->item(2, 1)->text(), u"0"_qs);
    QCOMPARE(table->item(2, 5)->text(), u"从未"_qs);
    const QDateTime latest = std::max(counters(PolledDevice::SmartMeter).lastGoodReply,
                                      counters(PolledDevice::DigitalMeter).lastGoodReply);
    QCOMPARE(lastReading->text(), u"最近读数："_qs + moment(latest));
}

void DiagnosticsWindowTest::shouldTellTheDeviceAndTheModeInTooltips()
{
    WindowFinder find(m_form);
    const QString device = u"串口："_qs + m_bus->devicePath();
    for (const char *name : {"Command1", "Picture1", "Text2"})
        QCOMPARE(find.widget(QString::fromLatin1(name))->toolTip(), device);
    QCOMPARE(find.command(6)->toolTip(), u"自动发送：关"_qs);

    find.command(6)->click();
    QCOMPARE(find.command(6)->toolTip(), u"自动发送：开"_qs);
    QCOMPARE(find.command(7)->toolTip(), u"自动发送：开"_qs);
    find.command(7)->click();
    QCOMPARE(find.command(6)->toolTip(), u"自动发送：关"_qs);
    QCOMPARE(find.command(7)->toolTip(), u"自动发送：关"_qs);

    // Closed by the operator, the port still names its device.
    find.command(1)->click();
    QVERIFY(!m_form->station()->portOpen());
    QCOMPARE(find.command(1)->toolTip(), device);
}

void DiagnosticsWindowTest::shouldTellWhenEachValueLastArrived()
{
    WindowFinder find(m_form);
    for (int box : {7, 8, 9})
        QCOMPARE(find.text(box)->toolTip(), u"最近读数：无"_qs);

    // Whole seconds, as the tooltip tells them.
    QDateTime start = QDateTime::currentDateTime();
    start = start.addMSecs(-start.time().msec());
    find.command(6)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!find.text(7)->text().isEmpty() && !find.text(9)->text().isEmpty(), kFewCycles);
    find.command(7)->click();
    const QDateTime end = QDateTime::currentDateTime();
    for (int box : {7, 8, 9}) {
        const QString tip = find.text(box)->toolTip();
        const QStringList lines = tip.split('\n');
        QVERIFY2(lines.size() == 2 && lines[0].startsWith(u"最近读数："), qPrintable(tip));
        const QDateTime at = QDateTime::fromString(lines[0].mid(5), u"yyyy-MM-dd HH:mm:ss"_qs);
        QVERIFY2(at.isValid() && at >= start && at <= end, qPrintable(tip));
        // Its age beside it, current while the device answers.
        static const QRegularExpression current(u"^读数距今：\\d+ 秒$"_qs);
        QVERIFY2(current.match(lines[1]).hasMatch(), qPrintable(tip));
    }
    // With the polling stopped, the age grows until the readings are marked stale.
    QTRY_VERIFY_WITH_TIMEOUT(find.text(9)->toolTip().endsWith(u"（过时）"_qs), 30000);
    for (int box : {7, 8, 9})
        QVERIFY2(find.text(box)->toolTip().contains(u"读数距今："_qs), qPrintable(find.text(box)->toolTip()));

    // Emptied by "清空", a box still tells when its last reading came.
    const QString before = find.text(9)->toolTip();
    find.command(2)->click();
    QVERIFY(find.text(9)->text().isEmpty());
    QCOMPARE(find.text(9)->toolTip(), before);
}

QTEST_MAIN(DiagnosticsWindowTest)
#include "tst_diagnostics_window.moc"

#include "Form1OnLine.h"
#include "MSComm.h"

#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

using quorvane::Station;

namespace {
constexpr int kWait = 10000;
const QByteArray kMeterRequest = QByteArray::fromHex("FEFEFEFE6899999999999968010243C36F16");

enum class Box
{
    BufferEmpty,
    LineSilent
};

QRect globalRect(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}
} // namespace

Q_DECLARE_METATYPE(Box)

// Where the window's message boxes open and how wide they are: clear of every button, on the
// screen, the caption whole on the title bar.
class Form1BoxesTest : public Form1OnLine
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void shouldOpenClearOfTheButtonsAndWideEnoughForTheCaption_data();
    void shouldOpenClearOfTheButtonsAndWideEnoughForTheCaption();
    void shouldLeaveTheClickOnSendToSendWhileTheWarningIsUp();

private:
    QMessageBox *bringUp(Box which);
};

void Form1BoxesTest::init()
{
    openOnLine();
    QVERIFY(QTest::qWaitForWindowExposed(m_form));
}

void Form1BoxesTest::cleanup()
{
    takeDown();
}

// Raises the box the way the operator meets it: "接收" with nothing waiting, or a send on a silent
// line while the watchdog holds ten.
QMessageBox *Form1BoxesTest::bringUp(Box which)
{
    WindowFinder find(m_form);
    if (which == Box::BufferEmpty) {
        find.command(4)->click();
        return find.notice();
    }
    Station *station = m_form->station();
    for (int i = 0; i < 10; ++i)
        station->watchdogTick();
    QSignalSpy events(station->comm(), &quorvane::MSComm::onComm);
    find.command(3)->click();
    if (!QTest::qWaitFor([&] { return events.count() >= 1; }, kWait))
        return nullptr;
    return find.warning();
}

void Form1BoxesTest::shouldOpenClearOfTheButtonsAndWideEnoughForTheCaption_data()
{
    QTest::addColumn<Box>("which");
    QTest::addColumn<QString>("text");
    QTest::newRow("buffer empty at 接收") << Box::BufferEmpty << QStringLiteral("缓冲区没有数据");
    QTest::newRow("silent line") << Box::LineSilent << QStringLiteral("缓冲区没有数据,请检查线路是否短线!");
}

void Form1BoxesTest::shouldOpenClearOfTheButtonsAndWideEnoughForTheCaption()
{
    QFETCH(Box, which);
    QFETCH(QString, text);
    QMessageBox *box = bringUp(which);
    QVERIFY(box);
    QTRY_VERIFY_WITH_TIMEOUT(box->isVisible(), kWait);
    QCOMPARE(box->text(), text);
    QVERIFY(QTest::qWaitForWindowExposed(box));

    const QRect frame = box->frameGeometry();
    for (const QPushButton *b : m_form->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        QVERIFY2(!frame.intersects(globalRect(b)),
                 qPrintable(QStringLiteral("%1 (%2) under the box").arg(b->objectName(), b->text())));
    }
    QVERIFY2(m_form->screen()->availableGeometry().contains(frame), "box off the screen");

    // The title bar holds the caption beside its icon and its three buttons, each a bar high.
    const int bar = box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box);
    const int caption =
        QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(box->windowTitle());
    QVERIFY2(box->width() >= caption + 4 * bar,
             qPrintable(QStringLiteral("%1 < %2 + 4 * %3").arg(box->width()).arg(caption).arg(bar)));
    const int textWidth = QFontMetrics(box->font()).horizontalAdvance(text);
    QVERIFY2(box->width() > textWidth,
             qPrintable(QStringLiteral("%1 <= %2").arg(box->width()).arg(textWidth)));
}

void Form1BoxesTest::shouldLeaveTheClickOnSendToSendWhileTheWarningIsUp()
{
    WindowFinder find(m_form);
    QMessageBox *box = bringUp(Box::LineSilent);
    QVERIFY(box);
    QTRY_VERIFY_WITH_TIMEOUT(box->isVisible(), kWait);
    QCOMPARE(m_peer->received(), kMeterRequest);

    // What lies under the pointer on 发送 is 发送, not the box that just opened.
    QPushButton *send = find.command(3);
    const QPoint centre = send->mapToGlobal(send->rect().center());
    QCOMPARE(QApplication::widgetAt(centre), send);

    QTest::mouseClick(QApplication::widgetAt(centre), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->received(), kMeterRequest + kMeterRequest, kWait);
}

QTEST_MAIN(Form1BoxesTest)
#include "tst_form1_boxes.moc"

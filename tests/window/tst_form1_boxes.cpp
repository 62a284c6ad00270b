#include "Form1OnLine.h"
#include "MSComm.h"

#include <algorithm>

#include <QLabel>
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
    LineSilent,
    StoreProblem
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
    void shouldLeaveTheClickOnSendToSendWhileTheWarningIsUp_data();
    void shouldLeaveTheClickOnSendToSendWhileTheWarningIsUp();

private:
    QMessageBox *bringUp(Box which);
};

void Form1BoxesTest::init()
{
    openOnLine();
    // The whole window on the test screen, as it is on the station's.
    m_form->move(m_form->screen()->availableGeometry().topLeft() + QPoint(20, 20));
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
    if (which == Box::StoreProblem) {
        m_form->showStoreProblem(QStringLiteral("text.db"), QStringLiteral("database or disk is full"));
        return find.warning();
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
    QTest::newRow("store problem") << Box::StoreProblem
                                   << QStringLiteral("数据库写入失败（text.db）：database or disk is full\n"
                                                     "数据恢复写入后另行提示。");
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
    qWarning()
        << "BOX" << box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box)
        << QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(box->windowTitle())
        << QFontMetrics(box->font()).horizontalAdvance(box->windowTitle()) << frame << globalRect(m_form)
        << box->width() << m_form->screen()->availableGeometry();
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
    // Every line of the text whole in the label that shows it.
    const QList<QLabel *> labels = box->findChildren<QLabel *>();
    const auto shown =
        std::find_if(labels.begin(), labels.end(), [&](const QLabel *l) { return l->text() == text; });
    QVERIFY(shown != labels.end());
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const int needed = (*shown)->fontMetrics().horizontalAdvance(line);
        QVERIFY2(
            (*shown)->contentsRect().width() >= needed,
            qPrintable(
                QStringLiteral("%1 < %2: %3").arg((*shown)->contentsRect().width()).arg(needed).arg(line)));
    }
}

void Form1BoxesTest::shouldLeaveTheClickOnSendToSendWhileTheWarningIsUp_data()
{
    QTest::addColumn<Box>("which");
    QTest::newRow("silent line") << Box::LineSilent;
    QTest::newRow("store problem") << Box::StoreProblem;
}

void Form1BoxesTest::shouldLeaveTheClickOnSendToSendWhileTheWarningIsUp()
{
    QFETCH(Box, which);
    WindowFinder find(m_form);
    QMessageBox *box = bringUp(which);
    QVERIFY(box);
    QTRY_VERIFY_WITH_TIMEOUT(box->isVisible(), kWait);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    const QByteArray before = m_peer->received();

    // What lies under the pointer on 发送 is 发送, not the box that just opened.
    QPushButton *send = find.command(3);
    const QPoint centre = send->mapToGlobal(send->rect().center());
    QCOMPARE(QApplication::widgetAt(centre), send);

    QTest::mouseClick(QApplication::widgetAt(centre), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->received(), before + kMeterRequest, kWait);
}

QTEST_MAIN(Form1BoxesTest)
#include "tst_form1_boxes.moc"

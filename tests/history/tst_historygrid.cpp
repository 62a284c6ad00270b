// DataGrid1's screen of lines over a row set of any size: its scroll bar, keys, wheel and the
// current line, on a real SQLite store.
#include "HistoryFixture.h"
#include "HistoryGrid.h"
#include "HistoryModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

using namespace quorvane;
using namespace quorvane::testing;

class HistoryGridTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void shouldGiveTheViewOnlyTheLinesThatFit();
    void shouldRunItsScrollBarOverEveryRow();
    void shouldShowTheRowsFromTheScrollBarsPlace();
    void shouldMoveTheScreenWhenTheCurrentLineLeavesIt_data();
    void shouldMoveTheScreenWhenTheCurrentLineLeavesIt();
    void shouldKeepTheCurrentLineOnItsRowWhileScrolling();
    void shouldScrollThreeLinesPerWheelNotch();
    void shouldStartAtTheTopForANewQuery();
    void shouldShowEveryRowWhenFewerThanAScreen();

private:
    void query(const TimeRange &r);
    QString timeAtLine(int line) const;
    StoreFile m_file;
    HistoryModel *m_model = nullptr;
    HistoryGrid *m_grid = nullptr;
    static constexpr int kRows = 5000;
};

void HistoryGridTest::initTestCase()
{
    m_file.fill(secondRows(QDateTime(QDate(2024, 5, 1), QTime(8, 0, 0)), kRows));
}

void HistoryGridTest::init()
{
    m_model = new HistoryModel;
    m_grid = new HistoryGrid(m_model);
    m_grid->resize(705, 337);
    m_grid->verticalHeader()->setDefaultSectionSize(20);
    m_grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_grid));
    query(range("2024-05-01", "00:00:00", "2024-05-01", "23:59:59"));
}

void HistoryGridTest::cleanup()
{
    delete m_grid;
    delete m_model;
}

void HistoryGridTest::query(const TimeRange &r)
{
    const Status queried = m_model->setQuery(m_file.connect(), r);
    QVERIFY2(queried.ok(), qPrintable(queried.error()));
    QTRY_VERIFY(!m_model->isCounting());
    QApplication::processEvents();
}

QString HistoryGridTest::timeAtLine(int line) const
{
    return m_grid->model()->index(line, 1).data().toString();
}

void HistoryGridTest::shouldGiveTheViewOnlyTheLinesThatFit()
{
    const int lines = m_grid->viewport()->height() / 20;
    QCOMPARE(m_grid->window()->lines(), lines);
    QCOMPARE(m_grid->model()->rowCount(), lines);
    QCOMPARE(m_grid->verticalHeader()->count(), lines);
    // Every line is wholly on the screen: the view never scrolls within itself.
    QVERIFY(m_grid->visualRect(m_grid->model()->index(lines - 1, 0)).bottom() < m_grid->viewport()->height());
}

void HistoryGridTest::shouldRunItsScrollBarOverEveryRow()
{
    QScrollBar *bar = m_grid->rowScrollBar();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), kRows - m_grid->window()->lines());
    QCOMPARE(bar->pageStep(), m_grid->window()->lines());
    // The bar stands at the right edge, beside the lines, not over them.
    QVERIFY(bar->geometry().left() >= m_grid->viewport()->geometry().right());
    QVERIFY(bar->geometry().right() <= m_grid->rect().right());
}

void HistoryGridTest::shouldShowTheRowsFromTheScrollBarsPlace()
{
    m_grid->rowScrollBar()->setValue(4321);
    QCOMPARE(m_grid->topRow(), qint64(4321));
    QCOMPARE(timeAtLine(0), QTime(8, 0, 0).addSecs(4321).toString("HH:mm:ss"));
    QCOMPARE(m_grid->model()->headerData(0, Qt::Vertical).toString(), QStringLiteral("4322"));
    m_grid->rowScrollBar()->setValue(m_grid->rowScrollBar()->maximum());
    const int last = m_grid->model()->rowCount() - 1;
    QCOMPARE(timeAtLine(last), QTime(8, 0, 0).addSecs(kRows - 1).toString("HH:mm:ss"));
}

void HistoryGridTest::shouldMoveTheScreenWhenTheCurrentLineLeavesIt_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("presses");
    QTest::addColumn<int>("currentRow"); // -1: the last row of the row set
    QTest::newRow("down within the screen") << int(Qt::Key_Down) << 0 << 3 << 3;
    QTest::newRow("down past the last line") << int(Qt::Key_Down) << 0 << 30 << 30;
    QTest::newRow("page down twice") << int(Qt::Key_PageDown) << 0 << 2 << -2;
    QTest::newRow("up at the first row stays") << int(Qt::Key_Up) << 0 << 1 << 0;
    QTest::newRow("ctrl+end") << int(Qt::Key_End) << int(Qt::ControlModifier) << 1 << -1;
}

void HistoryGridTest::shouldMoveTheScreenWhenTheCurrentLineLeavesIt()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, presses);
    QFETCH(int, currentRow);
    const int lines = m_grid->window()->lines();
    if (currentRow == -2)
        currentRow = 2 * lines;
    if (currentRow == -1)
        currentRow = kRows - 1;
    m_grid->setFocus();
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {},
                      m_grid->visualRect(m_grid->model()->index(0, 1)).center());
    QCOMPARE(m_grid->currentRow(), qint64(0));
    for (int i = 0; i < presses; ++i)
        QTest::keyClick(m_grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(m_grid->currentRow(), qint64(currentRow));
    // The current row is on the screen, on its own line.
    const qint64 line = currentRow - m_grid->topRow();
    QVERIFY(line >= 0 && line < lines);
    QCOMPARE(m_grid->currentIndex().row(), int(line));
    QCOMPARE(m_grid->currentIndex().siblingAtColumn(1).data().toString(),
             QTime(8, 0, 0).addSecs(currentRow).toString("HH:mm:ss"));
}

void HistoryGridTest::shouldKeepTheCurrentLineOnItsRowWhileScrolling()
{
    QTest::mouseClick(m_grid->viewport(), Qt::LeftButton, {},
                      m_grid->visualRect(m_grid->model()->index(5, 2)).center());
    QCOMPARE(m_grid->currentRow(), qint64(5));
    m_grid->rowScrollBar()->setValue(3);
    QCOMPARE(m_grid->currentIndex().row(), 2);
    QCOMPARE(m_grid->currentIndex().column(), 2);
    m_grid->rowScrollBar()->setValue(1000); // the row is off the screen: no line is current
    QVERIFY(m_grid->selectionModel()->selectedIndexes().isEmpty());
    m_grid->rowScrollBar()->setValue(0); // and back
    QCOMPARE(m_grid->currentIndex().row(), 5);
    QCOMPARE(m_grid->currentRow(), qint64(5));
}

void HistoryGridTest::shouldScrollThreeLinesPerWheelNotch()
{
    const QPoint at = m_grid->viewport()->rect().center();
    QWheelEvent down(at, m_grid->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_grid->viewport(), &down);
    QCOMPARE(m_grid->topRow(), qint64(6));
    QCOMPARE(timeAtLine(0), QStringLiteral("08:00:06"));
}

void HistoryGridTest::shouldStartAtTheTopForANewQuery()
{
    m_grid->rowScrollBar()->setValue(2000);
    query(range("2024-05-01", "08:30:00", "2024-05-01", "23:59:59"));
    QCOMPARE(m_grid->topRow(), qint64(0));
    QCOMPARE(m_grid->rowScrollBar()->value(), 0);
    QCOMPARE(m_grid->rowScrollBar()->maximum(), kRows - 1800 - m_grid->window()->lines());
    QCOMPARE(timeAtLine(0), QStringLiteral("08:30:00"));
}

void HistoryGridTest::shouldShowEveryRowWhenFewerThanAScreen()
{
    query(range("2024-05-01", "08:00:00", "2024-05-01", "08:00:04"));
    QCOMPARE(m_grid->model()->rowCount(), 5);
    QCOMPARE(timeAtLine(4), QStringLiteral("08:00:04"));
    QVERIFY(!m_grid->rowScrollBar()->isEnabled());
}

QTEST_MAIN(HistoryGridTest)
#include "tst_historygrid.moc"

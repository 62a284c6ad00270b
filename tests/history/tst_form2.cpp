// The history window Form2 on a real SQLite store: layout, one instance, the grid, the report
// preview and the chart button.
#include "CsvExport.h"
#include "DataReport.h"
#include "Form2.h"
#include "Form3.h"
#include "HistoryFixture.h"
#include "HistoryGrid.h"
#include "HistoryModel.h"
#include "RangePickers.h"
#include "ReportPreview.h"
#include "Twips.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

Q_DECLARE_METATYPE(quorvane::TimeRange)

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// Holds every count of the grid's later days (those its counting thread makes, on a clone of the
// query's connection) until opened; everything else goes to the real store underneath.
struct CountGate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    void wait()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return open; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
};

class GatedStore : public MeasurementStore
{
public:
    GatedStore(std::unique_ptr<MeasurementStore> store, std::shared_ptr<CountGate> gate, bool counter)
        : m_store(std::move(store))
        , m_gate(std::move(gate))
        , m_counter(counter)
    {}

    QString location() const override { return m_store->location(); }
    QString kind() const override { return m_store->kind(); }
    std::unique_ptr<MeasurementStore> clone() const override
    {
        return std::make_unique<GatedStore>(m_store->clone(), m_gate, true);
    }
    Status open() override { return m_store->open(); }
    void close() override { m_store->close(); }
    Status append(const MeasurementRow &row) override { return m_store->append(row); }
    Result<qsizetype> appendNumbered(const QList<SpooledRow> &rows) override
    {
        return m_store->appendNumbered(rows);
    }
    QString spoolPath() const override { return m_store->spoolPath(); }
    Result<qint64> countRows(const TimeRange &range) override { return m_store->countRows(range); }
    Result<QList<QPair<QDate, qint64>>> countPerDay(const TimeRange &range) override
    {
        if (m_counter)
            m_gate->wait();
        return m_store->countPerDay(range);
    }
    Result<QList<MeasurementRow>> fetchDay(const TimeRange &range, const QDate &day, qint64 offset,
                                           int limit) override
    {
        return m_store->fetchDay(range, day, offset, limit);
    }
    Status forEachRow(const TimeRange &range,
                      const std::function<bool(const MeasurementRow &)> &visit) override
    {
        return m_store->forEachRow(range, visit);
    }
    Status forEachRowText(const TimeRange &range, const std::function<bool(const RowTexts &)> &visit) override
    {
        return m_store->forEachRowText(range, visit);
    }
    Result<bool> catchUpSummary(const std::function<bool(qint64, qint64)> &progress) override
    {
        return m_store->catchUpSummary(progress);
    }
    Result<qint64> summaryRowCount(const TimeRange &whole, SummarySeries series, SummaryLevel level) override
    {
        return m_store->summaryRowCount(whole, series, level);
    }
    Result<QList<MinuteRun>> summaryOfDay(const QDate &day, const QTime &first, const QTime &last,
                                          SummarySeries series, SummaryLevel level) override
    {
        return m_store->summaryOfDay(day, first, last, series, level);
    }
    Result<QList<QPair<QDate, qint64>>> summaryRowsPerDay(const TimeRange &whole, SummaryLevel level) override
    {
        // The grid counts its later days from the summary where it can: held back the same way.
        if (m_counter)
            m_gate->wait();
        return m_store->summaryRowsPerDay(whole, level);
    }
    Status beginSnapshot() override { return m_store->beginSnapshot(); }
    void endSnapshot() override { m_store->endSnapshot(); }

private:
    std::unique_ptr<MeasurementStore> m_store;
    std::shared_ptr<CountGate> m_gate;
    bool m_counter;
};

// Holds the streaming reads of whole rows (what a CSV or PDF export reads) until released, or for
// at most kHeldMs, so that a window can be closed while its export runs.
struct RowGate
{
    static constexpr int kHeldMs = 20'000;
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::atomic<bool> entered{false};

    void wait()
    {
        entered = true;
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(kHeldMs), [this] { return open; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        changed.notify_all();
    }
};

class HeldRowsStore : public GatedStore
{
public:
    HeldRowsStore(std::unique_ptr<MeasurementStore> store, std::shared_ptr<RowGate> rows)
        : GatedStore(std::move(store), std::make_shared<CountGate>(), false)
        , m_rows(std::move(rows))
    {}
    Status forEachRow(const TimeRange &range,
                      const std::function<bool(const MeasurementRow &)> &visit) override
    {
        m_rows->wait();
        return GatedStore::forEachRow(range, visit);
    }
    Status forEachRowText(const TimeRange &range, const std::function<bool(const RowTexts &)> &visit) override
    {
        m_rows->wait();
        return GatedStore::forEachRowText(range, visit);
    }

private:
    std::shared_ptr<RowGate> m_rows;
};

// "导出CSV…" from the grid's menu, the file named in the dialog it asks with; before answering,
// choose may pick in the dialog (a filter).
void askGridCsvExport(Form2 *form, const QString &path, const std::function<void(QFileDialog *)> &choose = {})
{
    QTimer::singleShot(0, [path, choose] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            QAction *csv = menu->findChild<QAction *>(QStringLiteral("exportCsv"));
            menu->close();
            QTimer::singleShot(0, [path, choose] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (dialog && choose)
                    choose(dialog);
                answerFileDialog(path);
            });
            if (csv)
                csv->trigger();
        }
    });
    emit form->grid()->customContextMenuRequested(QPoint(10, 10));
}

// The visible top-level windows of a kind.
template <class Window> QList<Window *> visibleWindows()
{
    QList<Window *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<Window *>(w); window && window->isVisible())
            found << window;
    }
    return found;
}

// The visible message box with this text, or nullptr.
QMessageBox *boxSaying(const QString &text)
{
    for (QMessageBox *box : visibleWindows<QMessageBox>()) {
        if (box->text() == text)
            return box;
    }
    return nullptr;
}

// Looks at the top-level windows every few milliseconds, also inside the event loop of a modal
// box: whether a progress dialog stands visible while a message box is up. Once the box has been
// up for kWatchMs (longer than a progress dialog waits before it shows itself), it is closed.
class BoxWatch : public QObject
{
public:
    static constexpr int kWatchMs = 1500;

    BoxWatch()
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxWatch::look);
        m_timer.start(20);
    }
    bool boxClosed() const { return m_closed; }
    QString boxText() const { return m_text; }
    QString progressOverBox() const { return m_progressOverBox; }

private:
    void look()
    {
        const QList<QMessageBox *> boxes = visibleWindows<QMessageBox>();
        if (boxes.isEmpty() || m_closed)
            return;
        if (!m_up.isValid()) {
            m_up.start();
            m_text = boxes.first()->text();
        }
        for (QProgressDialog *progress : visibleWindows<QProgressDialog>())
            m_progressOverBox = progress->labelText();
        if (m_up.elapsed() >= kWatchMs) {
            m_closed = true;
            boxes.first()->done(QMessageBox::Ok);
        }
    }

    QTimer m_timer;
    QElapsedTimer m_up;
    QString m_text;
    QString m_progressOverBox;
    bool m_closed = false;
};

} // namespace

class Form2Test : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void shouldPlaceItsControlsAtTheirTwips_data();
    void shouldPlaceItsControlsAtTheirTwips();
    void shouldBeOneWindowShownWithoutOwner();
    void shouldLoadAfreshAfterClosing();
    void shouldKeepPickersAndGridWhenShownAgain();
    void shouldLoadWithTodayAndAnEmptyGrid();
    void shouldListTheRowsOfTheRangeInTheGrid();
    void shouldReplaceTheRowsAtTheNextQuery();
    void shouldShowTheRightRowAfterScrollingFar();
    void shouldOfferCsvExportOfTheWholeResult();
    void shouldExportEveryRowOfTheResultNotOnlyTheFetched();
    void shouldExportTheRowsTheGridListedNotThoseLoggedSince();
    void shouldExportWhileTheGridStillCountsItsLaterDays();
    void shouldPreviewTheReportOfTheRangeInItsWindow();
    void shouldPrintTheReportToAFileFromItsPreview();
    void shouldKeepOneReportAndBindItAnewAtEachPress();
    void shouldPreviewTheHeaderAloneForARangeWithoutRows();
    void shouldPreviewAnyNumberOfPagesAtOnceAndPrintEveryOne();
    void shouldGoThroughThePagesAndZoom();
    void shouldShowTheChartWindowWithoutPassingTheRange();
    void shouldSayWhenTheRangeHoldsNoRows_data();
    void shouldSayWhenTheRangeHoldsNoRows();
    void shouldSayInThePreviewWhenTheRangeHoldsNoRows_data();
    void shouldSayInThePreviewWhenTheRangeHoldsNoRows();
    void shouldOfferTheCsvForExcelFirstAndWriteWhatItsFilterSays_data();
    void shouldOfferTheCsvForExcelFirstAndWriteWhatItsFilterSays();
    void shouldCloseTheProgressBeforeTellingTheExportFailed();
    void shouldFinishAnExportAndTellItWhenItsWindowCloses_data();
    void shouldFinishAnExportAndTellItWhenItsWindowCloses();

private:
    Form2 *openForm();
    StoreFile m_file;
};

void Form2Test::initTestCase()
{
    m_file.fill({row("2024-05-01", "08:00:00", "12.3", "45.6", " 25.0"),
                 row("2024-05-01", "08:30:00", "", "45.7", " "),
                 row("2024-05-02", "09:00:00", "1234.6", "987.1", "-3.5")});
    // Two days of 60,000 rows: 2,667 pages, more than a preview that lays out every page can hold.
    m_file.fillDays(QDate(2024, 6, 1), 2, QTime(1, 0, 0), 60'000);
}

void Form2Test::cleanup()
{
    closeVisibleWindows();
    QTRY_VERIFY(!Form2::instance());
    QTRY_VERIFY(!Form3::instance());
}

Form2 *Form2Test::openForm()
{
    return showForm<Form2>(m_file);
}

void Form2Test::shouldPlaceItsControlsAtTheirTwips_data()
{
    addControlColumns();
    QTest::newRow("Frame1") << "Frame1"
                            << "请输入需要查询的日期时间设定" << QRect(120, 120, 6015, 735);
    addPickerRows(3240);
    QTest::newRow("Command1") << "Command1"
                              << "查询" << QRect(6360, 240, 1215, 495);
    QTest::newRow("Command2") << "Command2"
                              << "打印预览" << QRect(7680, 240, 1215, 495);
    QTest::newRow("Command3") << "Command3"
                              << "曲线" << QRect(9360, 240, 1215, 495);
    QTest::newRow("DataGrid1") << "DataGrid1"
                               << "" << QRect(120, 960, 10575, 5055);
}

void Form2Test::shouldPlaceItsControlsAtTheirTwips()
{
    QFETCH(QString, name);
    Form2 *form = openForm();
    QCOMPARE(form->windowTitle(), QStringLiteral("数据库"));
    QCOMPARE(form->geometry(), twipsRect(6150, 2640, 10890, 6615));
    verifyControlAtTwips(form);
    if (QTest::currentTestFailed())
        return;
    if (auto *grid = qobject_cast<QTableView *>(form->findChild<QWidget *>(name))) {
        QCOMPARE(grid->font().family(), QStringLiteral("宋体"));
        QCOMPARE(grid->font().pointSizeF(), 9.0);
        QCOMPARE(grid->horizontalHeader()->font().family(), QStringLiteral("宋体"));
    }
}

void Form2Test::shouldBeOneWindowShownWithoutOwner()
{
    Form2 *form = openForm();
    QVERIFY(form->isWindow());
    QVERIFY(!form->parentWidget());
    QVERIFY(!form->isModal());
    QCOMPARE(Form2::showSingle(m_file.factory()), form);
    int shown = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        shown += qobject_cast<Form2 *>(w) && w->isVisible();
    QCOMPARE(shown, 1);
}

void Form2Test::shouldLoadAfreshAfterClosing()
{
    Form2 *form = openForm();
    setRange(form->pickers(), range("2024-05-01", "08:00:00", "2024-05-02", "09:00:00"));
    QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(!form->model()->isCounting());
    QCOMPARE(form->grid()->model()->rowCount(), 3);
    QPointer<Form2> closed = form;
    form->close();
    QTRY_VERIFY(!closed); // discarded on close
    Form2 *again = openForm();
    QCOMPARE(again->pickers()->startDate()->date(), QDate::currentDate());
    QCOMPARE(again->grid()->model()->rowCount(), 0);
    QCOMPARE(again->grid()->model()->columnCount(), 0);
}

void Form2Test::shouldKeepPickersAndGridWhenShownAgain()
{
    Form2 *form = openForm();
    setRange(form->pickers(), range("2024-05-01", "08:00:00", "2024-05-02", "09:00:00"));
    QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(!form->model()->isCounting());
    Form2::showSingle(m_file.factory());
    QCOMPARE(form->pickers()->startDate()->date(), QDate(2024, 5, 1));
    QCOMPARE(form->grid()->model()->rowCount(), 3);
}

void Form2Test::shouldLoadWithTodayAndAnEmptyGrid()
{
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    Form2 *form = openForm();
    const TimeRange r = form->pickers()->range();
    QCOMPARE(r.startDate, QDate::currentDate());
    QCOMPARE(r.endDate, QDate::currentDate());
    QVERIFY(r.startTime >= before.time().addSecs(-1) || before.date() != QDate::currentDate());
    QCOMPARE(form->grid()->model()->columnCount(), 0);
    // The default range is the second of loading today: no logged row lies in it.
    QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(!form->model()->isCounting());
    QCOMPARE(form->grid()->model()->rowCount(), 0);
    QCOMPARE(form->grid()->model()->columnCount(), 5);
}

void Form2Test::shouldListTheRowsOfTheRangeInTheGrid()
{
    Form2 *form = openForm();
    setRange(form->pickers(), range("2024-05-01", "08:00:00", "2024-05-02", "09:00:00"));
    QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(!form->model()->isCounting());
    QTableView *grid = form->findChild<QTableView *>("DataGrid1");
    QVERIFY(grid);
    QCOMPARE(headerTexts(grid->model()),
             QStringList({"日期", "时间", "智能表电能kwh", "数字表电能kwh", "温度℃"}));
    QCOMPARE(grid->model()->rowCount(), 3);
    QCOMPARE(lineTexts(grid->model(), 0), QStringList({"2024-05-01", "08:00:00", "12.3", "45.6", " 25.0"}));
    QCOMPARE(lineTexts(grid->model(), 1), QStringList({"2024-05-01", "08:30:00", "", "45.7", " "}));
    QCOMPARE(lineTexts(grid->model(), 2), QStringList({"2024-05-02", "09:00:00", "1234.6", "987.1", "-3.5"}));
}

void Form2Test::shouldReplaceTheRowsAtTheNextQuery()
{
    Form2 *form = openForm();
    setRange(form->pickers(), range("2024-05-01", "08:00:00", "2024-05-02", "09:00:00"));
    QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(!form->model()->isCounting());
    QCOMPARE(form->grid()->model()->rowCount(), 3);
    setRange(form->pickers(), range("2024-05-02", "08:00:00", "2024-05-02", "09:00:00"));
    // Changing the pickers changes nothing until the next click.
    QCOMPARE(form->grid()->model()->rowCount(), 3);
    QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(!form->model()->isCounting());
    QCOMPARE(form->grid()->model()->rowCount(), 1);
    QCOMPARE(lineTexts(form->grid()->model(), 0).at(2), QStringLiteral("1234.6"));
}

void Form2Test::shouldShowTheRightRowAfterScrollingFar()
{
    Form2 *form = openForm();
    setRange(form->pickers(), range("2024-06-01", "00:00:00", "2024-06-02", "23:59:59"));
    QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(!form->model()->isCounting());
    HistoryGrid *grid = form->grid();
    QCOMPARE(form->model()->rowCount(), 120'000);
    // The grid's scroll bar runs over every row; a drag to three quarters of it.
    QScrollBar *bar = grid->rowScrollBar();
    QCOMPARE(bar->maximum(), 120'000 - grid->window()->lines());
    bar->setValue(bar->maximum() * 3 / 4);
    QApplication::processEvents();
    const qint64 top = grid->topRow() + grid->rowAt(0);
    QVERIFY(top > 60'000);
    // Row r of the second day is its (r - 60,000)-th second after 01:00.
    const QModelIndex first = grid->indexAt(QPoint(2, 2));
    QCOMPARE(first.siblingAtColumn(1).data().toString(),
             QTime(1, 0, 0).addSecs(int(top - 60'000)).toString("HH:mm:ss"));
    QCOMPARE(first.siblingAtColumn(0).data().toString(), QStringLiteral("2024-06-02"));
    QCOMPARE(grid->model()->headerData(0, Qt::Vertical).toString(), QString::number(top + 1));
    QVERIFY(form->model()->cachedPages() <= HistoryModel::kCachedPages);
}

void Form2Test::shouldOfferCsvExportOfTheWholeResult()
{
    Form2 *form = openForm();
    QStringList offered;
    bool enabled = false;
    auto readMenu = [&] {
        QTimer::singleShot(0, [&] {
            if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                for (QAction *a : menu->actions()) {
                    offered << a->text();
                    enabled = a->isEnabled();
                }
                menu->close();
            }
        });
        emit form->grid()->customContextMenuRequested(QPoint(10, 10));
    };
    readMenu();
    QCOMPARE(offered, QStringList({"导出CSV…"}));
    QVERIFY(!enabled); // nothing to export before a query
    setRange(form->pickers(), range("2024-05-01", "08:00:00", "2024-05-02", "09:00:00"));
    QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(!form->model()->isCounting());
    offered.clear();
    readMenu();
    QVERIFY(enabled);
}

void Form2Test::shouldExportEveryRowOfTheResultNotOnlyTheFetched()
{
    Form2 *form = openForm();
    setRange(form->pickers(), range("2024-06-01", "00:00:00", "2024-06-02", "23:59:59"));
    QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(!form->model()->isCounting());
    // Later picker changes do not change what the result is.
    setRange(form->pickers(), range("2024-05-01", "08:00:00", "2024-05-01", "08:00:00"));
    const QString path = m_file.path() + QStringLiteral(".grid.csv");
    const Status written = form->exportCurrentResult(path);
    QVERIFY2(written.ok(), qPrintable(written.error()));
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.size(), 120'000 + 2);
    QCOMPARE(lines.first(), QStringLiteral("日期,时间,智能表电能kwh,数字表电能kwh,温度℃\r").toUtf8());
    QCOMPARE(lines[120'000], QByteArray("2024-06-02,17:39:59,5999.9,6999.9,\" 29.9\"\r"));
}

void Form2Test::shouldExportTheRowsTheGridListedNotThoseLoggedSince()
{
    StoreFile file;
    // Two days of the range with rows when "查询" is pressed...
    file.fill(secondRows(QDateTime(QDate(2024, 7, 1), QTime(10, 0, 0)), 138));
    file.fill(secondRows(QDateTime(QDate(2024, 7, 2), QTime(6, 0, 0)), 45));
    Form2 *form = showForm<Form2>(file);
    setRange(form->pickers(), range("2024-07-01", "00:00:00", "2024-07-02", "23:59:59"));
    QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(!form->model()->isCounting());
    QCOMPARE(form->model()->rowCount(), 138 + 45);
    QByteArray listed = (QStringList(headerTexts(form->model())).join(',') + QStringLiteral("\r\n")).toUtf8();
    for (int r = 0; r < form->model()->rowCount(); ++r) {
        QStringList fields;
        for (const QString &text : lineTexts(form->model(), r))
            fields << csvField(text);
        listed += (fields.join(',') + QStringLiteral("\r\n")).toUtf8();
    }
    // ... and rows logged on both of them before the export is asked for.
    file.fill(secondRows(QDateTime(QDate(2024, 7, 1), QTime(11, 0, 0)), 133));
    file.fill(secondRows(QDateTime(QDate(2024, 7, 2), QTime(7, 0, 0)), 20));

    const QString path = file.path() + QStringLiteral(".grid.csv");
    QSignalSpy exported(form, &Form2::csvExported);
    askGridCsvExport(form, path);
    QVERIFY(exported.count() == 1 || exported.wait(120'000));
    QCOMPARE(exported.first().at(0).toString(), path);
    QVERIFY(succeeded(exported.first().at(1)));
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray written = csv.readAll();
    QCOMPARE(written.count('\n'), listed.count('\n'));
    // The dialog's first filter is the CSV for Excel: the byte order mark, then the listed rows.
    QCOMPARE(written, QByteArray("\xEF\xBB\xBF") + listed);
}

namespace {
// The report's preview window after a press of "打印预览", once shown.
ReportPreview *pressPrintPreview(Form2 *form)
{
    QTest::mouseClick(form->findChild<QPushButton *>("Command2"), Qt::LeftButton);
    ReportPreview *preview = DataReport::instance()->previewWindow();
    if (preview && !QTest::qWaitForWindowExposed(preview))
        qWarning("the report's preview was not exposed");
    return preview;
}

QAction *toolOf(ReportPreview *preview, const char *name)
{
    return preview->findChild<QAction *>(QString::fromLatin1(name));
}

// The date and time of the first line a preview shows.
QString firstLineShown(const ReportPageView *view)
{
    const QStringList first = view->pageRows().value(0);
    return first.value(0) + QLatin1Char(' ') + first.value(1);
}
} // namespace

void Form2Test::shouldExportWhileTheGridStillCountsItsLaterDays()
{
    StoreFile file;
    // The first day fills the grid's first screen; the later days are counted behind it.
    file.fillDays(QDate(2024, 8, 1), 40, QTime(12, 0, 0), 300);
    auto gate = std::make_shared<CountGate>();
    const StoreFactory files = file.factory();
    Form2 *form = Form2::showSingle([files, gate]() -> std::unique_ptr<MeasurementStore> {
        return std::make_unique<GatedStore>(files().value(), gate, false);
    });
    QVERIFY(QTest::qWaitForWindowExposed(form));
    setRange(form->pickers(), range("2024-08-01", "12:00:00", "2024-09-30", "12:04:59"));
    QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    const bool countingAtQuery = form->model()->isCounting();
    const qint64 countedAtQuery = form->model()->totalRows();

    const QString path = file.path() + QStringLiteral(".counting.csv");
    QSignalSpy exported(form, &Form2::csvExported);
    askGridCsvExport(form, path);
    const bool done = exported.count() == 1 || exported.wait(120'000);
    // Whatever happened, the grid's count may go on, so the window closes cleanly.
    const bool stillCounting = form->model()->isCounting();
    gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(!form->model()->isCounting(), 60'000);
    QVERIFY(countingAtQuery);
    QVERIFY(countedAtQuery < 40 * 300);
    QVERIFY2(done, "the export waited for the grid's count");
    QVERIFY(stillCounting);
    QVERIFY(succeeded(exported.first().at(1)));

    // Every row of the range: 40 days of 300 rows each, in order.
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QCOMPARE(lines.size(), 40 * 300 + 2);
    QCOMPARE(lines[1], QByteArray("2024-08-01,12:00:00,0.0,1000.0,\" 20.0\"\r"));
    QCOMPARE(lines[40 * 300], QByteArray("2024-09-09,12:04:59,29.9,1029.9,\" 29.9\"\r"));
    QCOMPARE(form->model()->totalRows(), qint64(40 * 300));
}

void Form2Test::shouldPreviewTheReportOfTheRangeInItsWindow()
{
    Form2 *form = openForm();
    setRange(form->pickers(), range("2024-06-01", "01:00:00", "2024-06-01", "01:01:39"));
    ReportPreview *preview = pressPrintPreview(form);
    QVERIFY(preview);
    QCOMPARE(preview->objectName(), QStringLiteral("DataReport1"));
    QCOMPARE(preview->windowTitle(), QStringLiteral("DataReport1"));
    QCOMPARE(preview->geometry(), twipsRect(5085, 1110, 11475, 10590));
    auto *pages = preview->findChild<ReportPageView *>("reportPage");
    QVERIFY(pages);
    QCOMPARE(pages->pageCount(), 3); // 100 rows: 42, 45 and 13 lines
    QCOMPARE(pages->currentPage(), 1);
    QCOMPARE(firstLineShown(pages), QStringLiteral("2024-06-01 01:00:00"));
    QCOMPARE(preview->findChild<QLabel *>("pageLabel")->text(), QStringLiteral("第 1 页 / 共 3 页"));
}

void Form2Test::shouldPrintTheReportToAFileFromItsPreview()
{
    Form2 *form = openForm();
    setRange(form->pickers(), range("2024-06-01", "01:00:00", "2024-06-01", "01:01:39"));
    ReportPreview *preview = pressPrintPreview(form);
    QVERIFY(preview);
    QAction *print = toolOf(preview, "printReport");
    QVERIFY(print);
    // The file named in the dialog the print asks with.
    const QString path = m_file.path() + QStringLiteral(".printed.pdf");
    QTimer::singleShot(0, [path] { answerFileDialog(path); });
    QSignalSpy written(DataReport::instance(), &DataReport::pdfWritten);
    print->trigger();
    QVERIFY(written.count() == 1 || written.wait(120'000));
    QCOMPARE(written.first().at(0).toString(), path);
    QVERIFY(succeeded(written.first().at(1)));
    QCOMPARE(pdfPageCount(path), 3); // the preview's pages: 42, 45 and 13 lines
}

void Form2Test::shouldKeepOneReportAndBindItAnewAtEachPress()
{
    Form2 *form = openForm();
    setRange(form->pickers(), range("2024-05-01", "08:00:00", "2024-05-02", "09:00:00"));
    QTest::mouseClick(form->findChild<QPushButton *>("Command2"), Qt::LeftButton);
    DataReport *report = DataReport::existing();
    QVERIFY(report);
    QPointer<ReportPreview> first = report->previewWindow();
    QVERIFY(first);
    QCOMPARE(first->pages()->pageCount(), 1);
    // Another range: the same report object, bound to the new rows.
    report->layout().section(QStringLiteral("Section1"))->control(QStringLiteral("Text5"))->dataField.clear();
    setRange(form->pickers(), range("2024-06-01", "01:00:00", "2024-06-01", "02:00:00"));
    QTest::mouseClick(form->findChild<QPushButton *>("Command2"), Qt::LeftButton);
    QCOMPARE(DataReport::existing(), report);
    QCOMPARE(
        report->layout().section(QStringLiteral("Section1"))->control(QStringLiteral("Text5"))->dataField,
        QStringLiteral("温度℃"));
    QTRY_VERIFY(!first); // the earlier preview gave way to the new one
    QVERIFY(report->previewWindow());
    QCOMPARE(report->previewWindow()->pages()->pageCount(), 81); // 3,601 rows
}

void Form2Test::shouldPreviewTheHeaderAloneForARangeWithoutRows()
{
    Form2 *form = openForm();
    setRange(form->pickers(), range("2024-07-01", "00:00:00", "2024-07-31", "23:59:59"));
    ReportPreview *preview = pressPrintPreview(form);
    QVERIFY(preview);
    QCOMPARE(preview->pages()->pageCount(), 1);
    QVERIFY(preview->pages()->pageRows().isEmpty());
    QCOMPARE(preview->findChild<QLabel *>("pageLabel")->text(), QStringLiteral("第 1 页 / 共 1 页"));
}

void Form2Test::shouldPreviewAnyNumberOfPagesAtOnceAndPrintEveryOne()
{
    Form2 *form = openForm();
    setRange(form->pickers(), range("2024-06-01", "00:00:00", "2024-06-02", "23:59:59"));
    ReportPreview *preview = pressPrintPreview(form);
    QVERIFY(preview);
    QVERIFY(!form->findChild<QMessageBox *>());
    // 120,000 rows: 42 on the first page, 45 on each further one.
    ReportPageView *pages = preview->findChild<ReportPageView *>("reportPage");
    QVERIFY(pages);
    QCOMPARE(pages->pageCount(), 2667);
    QCOMPARE(pages->currentPage(), 1);
    QCOMPARE(preview->findChild<QLabel *>("pageLabel")->text(), QStringLiteral("第 1 页 / 共 2667 页"));
    QCOMPARE(firstLineShown(pages), QStringLiteral("2024-06-01 01:00:00"));

    // The print button on a printer set to a PDF file: the whole report, page after page.
    const QString path = m_file.path() + QStringLiteral(".report.pdf");
    preview->printer()->setOutputFormat(QPrinter::PdfFormat);
    preview->printer()->setOutputFileName(path);
    QSignalSpy written(DataReport::instance(), &DataReport::pdfWritten);
    toolOf(preview, "printReport")->trigger();
    QVERIFY(written.count() == 1 || written.wait(240'000));
    QCOMPARE(written.first().at(0).toString(), path);
    QVERIFY(succeeded(written.first().at(1)));
    QCOMPARE(pdfPageCount(path), 2667);
    QVERIFY2(pdfText(path, 2667, 2667).contains(QStringLiteral("2024-06-02")),
             qPrintable(pdfText(path, 2667, 2667)));

    // Printed on a printer of the print system, as after its print dialog: every page streams on.
    const QString printed = m_file.path() + QStringLiteral(".printer.pdf");
    QPrinter printer(QPrinter::HighResolution);
    DataReport::instance()->layout().applyPageLayout(printer, kReportPageSize);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(printed);
    const BandedReport::Run result = DataReport::instance()->print(printer);
    QVERIFY2(result.end.ok(), qPrintable(result.end.error()));
    QCOMPARE(result.pages, qint64(2667));
    QCOMPARE(pdfPageCount(printed), 2667);
}

void Form2Test::shouldGoThroughThePagesAndZoom()
{
    Form2 *form = openForm();
    setRange(form->pickers(), range("2024-06-01", "00:00:00", "2024-06-02", "23:59:59"));
    ReportPreview *preview = pressPrintPreview(form);
    QVERIFY(preview);
    ReportPageView *pages = preview->findChild<ReportPageView *>("reportPage");
    QVERIFY(pages);
    auto *label = preview->findChild<QLabel *>("pageLabel");
    auto *number = preview->findChild<QSpinBox *>("pageNumber");
    QVERIFY(label && number);
    QVERIFY(!toolOf(preview, "previousPage")->isEnabled());

    // Page 2 starts with the 43rd row, page 10 with the 403rd (42 + 8 * 45), the last page holds the
    // 33 rows left after the first page and 2,665 full ones.
    toolOf(preview, "nextPage")->trigger();
    QCOMPARE(pages->currentPage(), 2);
    QCOMPARE(firstLineShown(pages), QStringLiteral("2024-06-01 01:00:42"));
    QCOMPARE(label->text(), QStringLiteral("第 2 页 / 共 2667 页"));
    QCOMPARE(number->value(), 2);
    number->setValue(10);
    QCOMPARE(pages->currentPage(), 10);
    QCOMPARE(firstLineShown(pages), QStringLiteral("2024-06-01 01:06:42"));
    toolOf(preview, "lastPage")->trigger();
    QCOMPARE(pages->currentPage(), 2667);
    QCOMPARE(label->text(), QStringLiteral("第 2667 页 / 共 2667 页"));
    const qint64 lastLines = 120'000 - 42 - 2665 * 45;
    QCOMPARE(pages->pageRows().size(), lastLines);
    QCOMPARE(pages->pageRows().last().value(0), QStringLiteral("2024-06-02"));
    QCOMPARE(pages->pageRows().last().value(1), QStringLiteral("17:39:59")); // 60,000 rows from 01:00:00
    QVERIFY(!toolOf(preview, "nextPage")->isEnabled());
    toolOf(preview, "previousPage")->trigger();
    QCOMPARE(pages->currentPage(), 2666);
    QCOMPARE(pages->pageRows().size(), 46); // its 45 lines and the row that starts the last page
    toolOf(preview, "firstPage")->trigger();
    QCOMPARE(pages->currentPage(), 1);
    QCOMPARE(firstLineShown(pages), QStringLiteral("2024-06-01 01:00:00"));

    // Zoom: in and out by steps, and fitted to the view's width or to the whole page.
    pages->setZoom(1.0);
    const QRect actual = pages->pageRect();
    toolOf(preview, "zoomIn")->trigger();
    QCOMPARE(pages->zoom(), ReportPageView::kZoomStep);
    QVERIFY2(pages->pageRect().width() > actual.width() * 1.2,
             qPrintable(QString::number(pages->pageRect().width())));
    QCOMPARE(preview->findChild<QLabel *>("zoomLabel")->text(), QStringLiteral("125%"));
    toolOf(preview, "zoomOut")->trigger();
    toolOf(preview, "zoomOut")->trigger();
    QCOMPARE(pages->zoom(), 1.0 / ReportPageView::kZoomStep);
    QVERIFY(pages->pageRect().width() < actual.width());
    toolOf(preview, "fitWidth")->trigger();
    QVERIFY2(qAbs(pages->pageRect().width() - (pages->viewport()->width() - 24)) <= 1,
             qPrintable(
                 QStringLiteral("%1 in %2").arg(pages->pageRect().width()).arg(pages->viewport()->width())));
    toolOf(preview, "fitPage")->trigger();
    QVERIFY(pages->pageRect().height() <= pages->viewport()->height() - 24 + 1);
    QVERIFY(pages->pageRect().width() <= pages->viewport()->width() - 24 + 1);
    // The page keeps its proportions: A4.
    QVERIFY(qAbs(double(pages->pageRect().height()) / pages->pageRect().width() - 297.0 / 210.0) < 0.01);
}

void Form2Test::shouldShowTheChartWindowWithoutPassingTheRange()
{
    Form2 *form = openForm();
    setRange(form->pickers(), range("2024-05-01", "08:00:00", "2024-05-02", "09:00:00"));
    QTest::mouseClick(form->findChild<QPushButton *>("Command3"), Qt::LeftButton);
    Form3 *chart = Form3::instance();
    QVERIFY(chart);
    QTRY_VERIFY(chart->isVisible());
    QVERIFY(!chart->parentWidget());
    QCOMPARE(chart->pickers()->startDate()->date(), QDate::currentDate());
    chart->pickers()->startDate()->setDate(QDate(2020, 1, 1));
    QTest::mouseClick(form->findChild<QPushButton *>("Command3"), Qt::LeftButton);
    QCOMPARE(Form3::instance(), chart); // brought forward with the range it holds
    QCOMPARE(chart->pickers()->startDate()->date(), QDate(2020, 1, 1));
}

void Form2Test::shouldSayWhenTheRangeHoldsNoRows_data()
{
    QTest::addColumn<TimeRange>("empty");
    QTest::newRow("an empty day") << range("2024-07-01", "00:00:00", "2024-07-01", "23:59:59");
    QTest::newRow("from after to") << range("2024-05-02", "09:00:00", "2024-05-01", "08:00:00");
    QTest::newRow("an empty year counted behind the grid")
        << range("2025-01-01", "00:00:00", "2025-12-31", "23:59:59");
}

void Form2Test::shouldSayWhenTheRangeHoldsNoRows()
{
    QFETCH(TimeRange, empty);
    Form2 *form = openForm();
    auto *status = form->findChild<QLabel *>("statusLine");
    QVERIFY(status);
    QCOMPARE(status->geometry(), twipsRect(120, 6075, 10575, 435));
    const auto query = [form](const TimeRange &r) {
        setRange(form->pickers(), r);
        QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!form->model()->isCounting(), 60'000);
    };
    query(range("2024-05-01", "08:00:00", "2024-05-02", "09:00:00"));
    QCOMPARE(form->grid()->model()->rowCount(), 3);
    QCOMPARE(status->text(), QString());

    query(empty);
    QCOMPARE(form->grid()->model()->rowCount(), 0); // a grid without lines, as ever
    QCOMPARE(form->grid()->model()->columnCount(), 5);
    QTRY_COMPARE(status->text(), QStringLiteral("该时间范围内没有数据"));
    QVERIFY(status->isVisible());
    QVERIFY(visibleWindows<QMessageBox>().isEmpty()); // said in the window, no box to dismiss

    query(range("2024-05-02", "08:00:00", "2024-05-02", "09:00:00"));
    QCOMPARE(form->grid()->model()->rowCount(), 1);
    QCOMPARE(status->text(), QString());
}

void Form2Test::shouldSayInThePreviewWhenTheRangeHoldsNoRows_data()
{
    QTest::addColumn<TimeRange>("r");
    QTest::addColumn<QString>("said");
    QTest::newRow("an empty day") << range("2024-07-01", "00:00:00", "2024-07-01", "23:59:59")
                                  << QStringLiteral("该时间范围内没有数据");
    QTest::newRow("from after to") << range("2024-05-02", "09:00:00", "2024-05-01", "08:00:00")
                                   << QStringLiteral("该时间范围内没有数据");
    QTest::newRow("rows") << range("2024-05-01", "08:00:00", "2024-05-02", "09:00:00") << QString();
}

void Form2Test::shouldSayInThePreviewWhenTheRangeHoldsNoRows()
{
    QFETCH(TimeRange, r);
    QFETCH(QString, said);
    Form2 *form = openForm();
    setRange(form->pickers(), r);
    ReportPreview *preview = pressPrintPreview(form);
    QVERIFY(preview);
    QCOMPARE(preview->pages()->pageCount(), 1); // the header alone, or the three rows
    auto *status = preview->findChild<QLabel *>("statusLine");
    QVERIFY(status);
    QCOMPARE(status->text(), said);
    QCOMPARE(status->isVisible(), !said.isEmpty());
    QVERIFY(visibleWindows<QMessageBox>().isEmpty());
}

void Form2Test::shouldOfferTheCsvForExcelFirstAndWriteWhatItsFilterSays_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<bool>("mark");
    QTest::newRow("Excel") << 0 << true;
    QTest::newRow("plain UTF-8") << 1 << false;
}

void Form2Test::shouldOfferTheCsvForExcelFirstAndWriteWhatItsFilterSays()
{
    QFETCH(int, filter);
    QFETCH(bool, mark);
    Form2 *form = openForm();
    setRange(form->pickers(), range("2024-05-01", "08:00:00", "2024-05-02", "09:00:00"));
    QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
    QTRY_VERIFY(!form->model()->isCounting());

    const QString path = m_file.path() + QStringLiteral(".filter%1.csv").arg(filter);
    QStringList offered;
    QSignalSpy exported(form, &Form2::csvExported);
    askGridCsvExport(form, path, [&offered, filter](QFileDialog *dialog) {
        auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        for (int i = 0; types && i < types->count(); ++i)
            offered << types->itemText(i);
        // As the operator picks it, in the dialog's list of types.
        if (types) {
            types->setCurrentIndex(filter);
            emit types->activated(filter);
        }
    });
    QVERIFY(exported.count() == 1 || exported.wait(60'000));
    QVERIFY(succeeded(exported.first().at(1)));
    QCOMPARE(offered, QStringList({"CSV (Excel, UTF-8 带 BOM)", "CSV (UTF-8)"}));

    QFile csv(path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray written = csv.readAll();
    QCOMPARE(written.startsWith("\xEF\xBB\xBF"), mark);
    QCOMPARE(written.mid(mark ? 3 : 0), QStringLiteral("日期,时间,智能表电能kwh,数字表电能kwh,温度℃\r\n"
                                                       "2024-05-01,08:00:00,12.3,45.6,\" 25.0\"\r\n"
                                                       "2024-05-01,08:30:00,,45.7,\" \"\r\n"
                                                       "2024-05-02,09:00:00,1234.6,987.1,-3.5\r\n")
                                            .toUtf8());
    auto *status = form->findChild<QLabel *>("statusLine");
    QVERIFY(status);
    QCOMPARE(status->text(), QStringLiteral("导出CSV完成：%1").arg(path));
}

void Form2Test::shouldCloseTheProgressBeforeTellingTheExportFailed()
{
    Form2 *form = openForm();
    setRange(form->pickers(), range("2024-06-01", "01:00:00", "2024-06-01", "01:01:39"));
    ReportPreview *preview = pressPrintPreview(form);
    QVERIFY(preview);
    // A folder that is not there: the export fails at once, before its progress would show.
    const QString path = m_file.path() + QStringLiteral(".missing/report.pdf");
    preview->printer()->setOutputFormat(QPrinter::PdfFormat);
    preview->printer()->setOutputFileName(path);
    QSignalSpy written(DataReport::instance(), &DataReport::pdfWritten);
    BoxWatch watch;
    toolOf(preview, "printReport")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(watch.boxClosed(), 120'000);
    QVERIFY2(watch.boxText().contains(QStringLiteral("导出PDF失败")), qPrintable(watch.boxText()));
    QVERIFY2(watch.progressOverBox().isEmpty(),
             qPrintable(QStringLiteral("progress over the message: %1").arg(watch.progressOverBox())));
    QTRY_COMPARE(written.count(), 1);
    QVERIFY(failed(written.first().at(1)));
    QVERIFY(visibleWindows<QProgressDialog>().isEmpty());
}

void Form2Test::shouldFinishAnExportAndTellItWhenItsWindowCloses_data()
{
    QTest::addColumn<bool>("pdf");
    QTest::newRow("the grid's CSV") << false;
    QTest::newRow("the report's PDF") << true;
}

void Form2Test::shouldFinishAnExportAndTellItWhenItsWindowCloses()
{
    QFETCH(bool, pdf);
    auto gate = std::make_shared<RowGate>();
    const StoreFactory files = m_file.factory();
    QPointer<Form2> form = Form2::showSingle([files, gate]() -> std::unique_ptr<MeasurementStore> {
        return std::make_unique<HeldRowsStore>(files().value(), gate);
    });
    QVERIFY(QTest::qWaitForWindowExposed(form));
    setRange(form->pickers(), range("2024-06-01", "01:00:00", "2024-06-01", "01:01:39"));
    const QString path =
        m_file.path() + (pdf ? QStringLiteral(".closed.pdf") : QStringLiteral(".closed.csv"));
    QFile::remove(path);
    if (pdf) {
        ReportPreview *preview = pressPrintPreview(form);
        QVERIFY(preview);
        preview->printer()->setOutputFormat(QPrinter::PdfFormat);
        preview->printer()->setOutputFileName(path);
        toolOf(preview, "printReport")->trigger();
    } else {
        QTest::mouseClick(form->findChild<QPushButton *>("Command1"), Qt::LeftButton);
        QTRY_VERIFY(!form->model()->isCounting());
        askGridCsvExport(form, path);
    }
    // The export reads its rows, held there while the window closes.
    QTRY_VERIFY_WITH_TIMEOUT(gate->entered, 60'000);
    QPointer<QProgressDialog> progress = form->findChild<QProgressDialog *>();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!progress)
            progress = qobject_cast<QProgressDialog *>(w);
    }
    QVERIFY(progress);
    form->close();
    QTRY_VERIFY(!form);
    // Its progress stays, a window of its own with its cancel button, until the export ends.
    QVERIFY(progress);
    QTRY_VERIFY(progress->isVisible());
    QVERIFY(progress->isWindow());
    const QString done =
        pdf ? QStringLiteral("导出PDF完成：%1").arg(path) : QStringLiteral("导出CSV完成：%1").arg(path);
    QVERIFY(!boxSaying(done));

    gate->release();
    QTRY_VERIFY_WITH_TIMEOUT(boxSaying(done), 60'000);
    QCOMPARE(boxSaying(done)->icon(), QMessageBox::Information);
    QTRY_VERIFY(!progress || !progress->isVisible());
    if (pdf) {
        QCOMPARE(pdfPageCount(path), 3);
    } else {
        QFile csv(path);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = csv.readAll().split('\n');
        QCOMPARE(lines.size(), 100 + 2);
        QCOMPARE(lines[100], QByteArray("2024-06-01,01:01:39,9.9,1009.9,\" 29.9\"\r"));
    }
}

QTEST_MAIN(Form2Test)
#include "tst_form2.moc"

// The history views as the operator uses them, on the table of one row per second (of --days D,
// else QUORVANE_BENCH_DAYS, else a year; a day with --smoke), built once under the build folder
// and shared with the store benchmark, its summary per minute and hour brought up to date first:
//
//   bench_history [--runs N] [--smoke] [--days D] [--only grid|chart|report]
//                 [--range day|month|year] [--skip-year-chart] [--year-chart-seconds S]
//
// grid    "查询" on Form2 to the first screen of rows painted in DataGrid1, for a day, 30 days and
//         the whole table; Ctrl+End to the last row painted; the resident set the year's row set
//         takes, and what it takes after a drag of the scroll bar to many places.
// chart   "查询" on Form3 with its pickers at the range, to queryFinished and a grab of MSChart1;
//         the redraw of the drawn chart (another grab).
// report  a day (an hour with --smoke) as PDF through the report's PDF path, in this process (against
//         a plain QPainter loop writing the same rows to a QPdfWriter) and as
//         quorvane-station --report-pdf does it (time and peak resident set); "打印预览" on Form2
//         to the first page painted in the preview, for a day, 30 days and the whole table.
//
// Each figure is the median of N runs. A year chart read row by row (a store without its summary)
// takes many seconds: its runs stop once they have taken S seconds (60 by default), and
// --skip-year-chart leaves it out.
#include "BigTable.h"
#include "DataReport.h"
#include "Form2.h"
#include "Form3.h"
#include "HistoryGrid.h"
#include "HistoryModel.h"
#include "RangeCounts.h"
#include "RangePickers.h"
#include "ReportPreview.h"
#include "SongFont.h"
#include "ViewBench.h"

#include <QApplication>
#include <QChartView>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGraphicsView>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <functional>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace quorvane;
using namespace quorvane::bench;

namespace {

void show(QWidget *window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        note(QStringLiteral("%1 was not exposed").arg(window->objectName()));
}

constexpr char kUsage[] = "bench_history [--runs N] [--smoke] [--days D] [--only grid|chart|report] "
                          "[--range day|month|year] [--skip-year-chart] [--year-chart-seconds S]";

QString g_path;

StoreFactory factory()
{
    const QString path = g_path;
    // A store that cannot be made tells its reason in the window that asked for it.
    return [path] { return MeasurementStore::create(path); };
}

std::unique_ptr<MeasurementStore> openStore()
{
    auto store = MeasurementStore::create(g_path);
    const Status opened = store ? (*store)->open() : Status(store.failure());
    if (!opened) {
        note(QStringLiteral("open %1: %2").arg(g_path, opened.error()));
        std::exit(1);
    }
    return std::move(store).value();
}

// A range of the table and the words its figures carry.
struct Range
{
    QString name;
    TimeRange range;
    bool year = false;
};

QList<Range> rangesOf(int tableDays)
{
    auto name = [](const char *full, int wanted, int got) {
        if (got == wanted)
            return QString::fromLatin1(full);
        return got == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(got);
    };
    const int month = std::min(30, tableDays);
    const int year = std::min(365, tableDays);
    return {{QStringLiteral("day"), days(tableDays / 2, 1), false},
            {name("30 days", 30, month), days(0, month), false},
            {name("year", 365, year), days(0, year), true}};
}

// Waits in the event loop for the first paint after which a widget shows what is asked for, and
// returns once that paint has ended. Armed before the press, so a paint during it is not missed.
class PaintWait : public QObject
{
public:
    using Shows = std::function<bool(QObject *painted)>;

    PaintWait() { qApp->installEventFilter(this); }
    ~PaintWait() override { qApp->removeEventFilter(this); }

    void arm(Shows shows)
    {
        m_shows = std::move(shows);
        m_seen = false;
    }

    bool wait(int timeoutMs)
    {
        if (!m_seen) {
            QEventLoop loop;
            m_loop = &loop;
            QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
            loop.exec();
            m_loop = nullptr;
        }
        m_shows = {};
        return m_seen;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_shows && !m_seen && m_shows(watched)) {
            m_seen = true;
            // The loop ends once this paint has been dispatched.
            if (m_loop)
                m_loop->quit();
        }
        return false;
    }

private:
    Shows m_shows;
    bool m_seen = false;
    QEventLoop *m_loop = nullptr;
};

double msSince(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

void waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// ---- grid

struct GridWindow
{
    Form2 form{factory()};
    HistoryGrid *grid = nullptr;
    QPushButton *query = nullptr;

    GridWindow()
    {
        grid = form.findChild<HistoryGrid *>(QStringLiteral("DataGrid1"));
        query = form.findChild<QPushButton *>(QStringLiteral("Command1"));
        show(&form);
    }

    HistoryModel *model() const { return grid->source(); }

    bool firstScreenShown(QObject *painted) const
    {
        return painted == grid->viewport() && grid->window()->rowCount() > 0 && grid->topRow() == 0;
    }

    bool lastRowShown(QObject *painted) const
    {
        const qint64 total = model()->totalRows();
        return painted == grid->viewport() && total > 0 &&
               grid->topRow() + grid->window()->rowCount() == total;
    }

    bool rowShown(QObject *painted, qint64 top) const
    {
        return painted == grid->viewport() && grid->topRow() == top && grid->window()->rowCount() > 0;
    }

    // "查询" with the pickers at the range, until the first screen is painted.
    double press(PaintWait &paints, const TimeRange &range)
    {
        form.pickers()->setRange(range);
        paints.arm([this](QObject *o) { return firstScreenShown(o); });
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(query, Qt::LeftButton);
        if (!paints.wait(60000))
            note(QStringLiteral("the first screen was not painted within a minute"));
        return msSince(clock);
    }

    void waitCounted() const
    {
        waitUntil([this] { return !model()->isCounting(); }, 600000);
    }

    // A drag of the scroll bar to a row, until the screen there is painted.
    double dragTo(PaintWait &paints, qint64 top)
    {
        paints.arm([this, top](QObject *o) { return rowShown(o, top); });
        QElapsedTimer clock;
        clock.start();
        grid->rowScrollBar()->setValue(int(top));
        paints.wait(10000);
        return msSince(clock);
    }

    double controlEnd(PaintWait &paints)
    {
        paints.arm([this](QObject *o) { return lastRowShown(o); });
        QElapsedTimer clock;
        clock.start();
        QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
        if (!paints.wait(10000))
            note(QStringLiteral("the last row was not painted within 10 s"));
        return msSince(clock);
    }
};

void benchGrid(const RunOptions &options, const QList<Range> &ranges)
{
    PaintWait paints;
    QRandomGenerator random(17);
    for (const Range &r : ranges) {
        GridWindow window;
        std::vector<double> firstScreen, counted, end;
        for (int run = 0; run < options.runs; ++run) {
            QElapsedTimer clock;
            clock.start();
            firstScreen.push_back(window.press(paints, r.range));
            window.waitCounted();
            counted.push_back(msSince(clock));
            // The pages of the end are read afresh each run: screens elsewhere push them out of
            // the grid's cache first.
            const qint64 total = window.model()->totalRows();
            for (int i = 0; i < HistoryModel::kCachedPages + 6; ++i)
                window.dragTo(paints, random.bounded(qint64(1), std::max<qint64>(2, total / 2)));
            end.push_back(window.controlEnd(paints));
            note(QStringLiteral("grid, %1, run %2: first screen %3 ms, counted %4 ms, end %5 ms")
                     .arg(r.name)
                     .arg(run + 1)
                     .arg(firstScreen.back(), 0, 'f', 1)
                     .arg(counted.back(), 0, 'f', 0)
                     .arg(end.back(), 0, 'f', 1));
        }
        note(QStringLiteral("grid, %1: %2 rows").arg(r.name).arg(window.model()->totalRows()));
        figure(QStringLiteral("grid"), QStringLiteral("first screen, ") + r.name, median(firstScreen),
               QStringLiteral("ms"), QStringLiteral("<= 100 ms"));
        figure(QStringLiteral("grid"), QStringLiteral("jump to the end, ") + r.name, median(end),
               QStringLiteral("ms"), QStringLiteral("<= 200 ms"));
        figure(QStringLiteral("grid"), QStringLiteral("all days counted, ") + r.name, median(counted),
               QStringLiteral("ms"), r.year ? QStringLiteral("<= 100 ms") : QStringLiteral("-"));
    }

    // The counts of every day of each range themselves: from the summary per minute and hour, as
    // the grid's later days and the report's pages are counted, against the same counts row by row
    // (one index seek per day), the runs taking turns.
    for (const Range &r : ranges) {
        auto store = openStore();
        std::vector<double> summary, rows;
        for (int run = 0; run < options.runs; ++run) {
            QElapsedTimer clock;
            clock.start();
            const Result<RangeDayCounts> fromSummary = countDaysOfRange(*store, r.range);
            summary.push_back(msSince(clock));
            clock.restart();
            const auto rowByRow = store->countPerDay(r.range);
            rows.push_back(msSince(clock));
            if (!fromSummary || !rowByRow || !fromSummary->fromSummary || fromSummary->days != *rowByRow) {
                note(QStringLiteral("day counts, %1: the summary's counts differ from the rows' (%2)")
                         .arg(r.name, fromSummary.error() + rowByRow.error()));
                std::exit(1);
            }
        }
        printFigure(QStringLiteral("grid"), QStringLiteral("every day counted from the summary, ") + r.name,
                    median(summary), QStringLiteral("ms"), median(rows),
                    r.year ? QStringLiteral("<= 100 ms") : QStringLiteral("-"));
    }

    // The model's memory: the year's row set counted, then the scroll bar dragged to many places
    // (every one a page read afresh); the pages held stay few whatever the number of places.
    const Range &year = ranges.last();
    GridWindow window;
    QApplication::processEvents();
    resetPeak();
    const double before = rssMb();
    const double heapBefore = heapInUseMb();
    window.press(paints, year.range);
    window.waitCounted();
    const double counted = rssMb();
    const double heapCounted = heapInUseMb();
    const qint64 total = window.model()->totalRows();
    // Growth that levels off is the cache filling; growth that goes on with the places is a leak.
    const QList<int> checkpoints = options.smoke ? QList<int>{20, 100} : QList<int>{200, 2000, 10000};
    std::vector<double> jumps;
    QList<double> after, heapAfter;
    for (int i = 1; i <= checkpoints.last(); ++i) {
        jumps.push_back(window.dragTo(paints, random.bounded(std::max<qint64>(1, total - 1))));
        if (checkpoints.contains(i)) {
            after.append(rssMb());
            heapAfter.append(heapInUseMb());
        }
    }
    QString growth;
    for (qsizetype i = 0; i < checkpoints.size(); ++i)
        growth += QStringLiteral(", %1 MB (heap %2 MB) after %3 places")
                      .arg(after[i], 0, 'f', 1)
                      .arg(heapAfter[i] - heapBefore, 0, 'f', 2)
                      .arg(checkpoints[i]);
    note(QStringLiteral("grid memory, %1: %2 MB before, %3 MB (heap %4 MB more) counted%5; %6 pages held")
             .arg(year.name)
             .arg(before, 0, 'f', 1)
             .arg(counted, 0, 'f', 1)
             .arg(heapCounted - heapBefore, 0, 'f', 2)
             .arg(growth)
             .arg(window.model()->cachedPages()));
    figure(QStringLiteral("grid"), QStringLiteral("memory growth, %1 counted").arg(year.name),
           counted - before, QStringLiteral("MB"), QStringLiteral("bounded"));
    for (qsizetype i = 0; i < checkpoints.size(); ++i)
        figure(QStringLiteral("grid"),
               QStringLiteral("memory growth, %1, after %2 places").arg(year.name).arg(checkpoints[i]),
               after[i] - before, QStringLiteral("MB"), QStringLiteral("bounded"));
    figure(QStringLiteral("grid"), QStringLiteral("drag to a new place, %1").arg(year.name), median(jumps),
           QStringLiteral("ms"), QStringLiteral("-"));
}

// ---- chart

void benchChart(const RunOptions &options, const QList<Range> &ranges, bool skipYear, double yearSeconds)
{
    Form3 form(factory());
    show(&form);
    auto *view = form.findChild<QChartView *>(QStringLiteral("MSChart1"));
    auto *query = form.findChild<QPushButton *>(QStringLiteral("Command1"));
    QSignalSpy finished(&form, &Form3::queryFinished);
    for (const Range &r : ranges) {
        if (r.year && skipYear) {
            note(QStringLiteral("chart, %1: left out").arg(r.name));
            continue;
        }
        form.pickers()->setRange(r.range);
        std::vector<double> drawn, redraw;
        QElapsedTimer spent;
        spent.start();
        for (int run = 0; run < options.runs; ++run) {
            if (r.year && run > 0 && spent.elapsed() > yearSeconds * 1000) {
                note(QStringLiteral("chart, %1: %2 of %3 runs, the rest left out after %4 s")
                         .arg(r.name)
                         .arg(run)
                         .arg(options.runs)
                         .arg(spent.elapsed() / 1000));
                break;
            }
            finished.clear();
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(query, Qt::LeftButton);
            if (!finished.wait(600000) || !finished.first().first().toBool()) {
                note(QStringLiteral("chart, %1: not drawn").arg(r.name));
                return;
            }
            const double read = msSince(clock);
            const QPixmap shown = view->grab();
            drawn.push_back(msSince(clock));
            if (shown.isNull())
                note(QStringLiteral("chart, %1: the grab is empty").arg(r.name));
            for (int i = 0; i < (options.smoke ? 2 : 20); ++i) {
                QElapsedTimer again;
                again.start();
                const QPixmap repainted = view->grab();
                redraw.push_back(msSince(again));
            }
            note(QStringLiteral("chart, %1, run %2: queryFinished after %3 ms, drawn in %4 ms")
                     .arg(r.name)
                     .arg(run + 1)
                     .arg(read, 0, 'f', 1)
                     .arg(drawn.back(), 0, 'f', 1));
        }
        figure(QStringLiteral("chart"), QStringLiteral("range to drawn chart, ") + r.name, median(drawn),
               QStringLiteral("ms"),
               r.year                            ? QStringLiteral("<= 1000 ms")
               : r.name == QStringLiteral("day") ? QStringLiteral("<= 250 ms")
                                                 : QStringLiteral("-"));
        figure(QStringLiteral("chart"), QStringLiteral("redraw, ") + r.name, median(redraw),
               QStringLiteral("ms"), QStringLiteral("<= 16 ms"));
    }
}

// ---- report

struct ChildRun
{
    double ms = -1;
    double peakMb = -1;
};

// The executable run to its end, with its peak resident set.
ChildRun runChild(const QStringList &arguments)
{
    QList<QByteArray> bytes;
    for (const QString &a : arguments)
        bytes.append(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    ChildRun result;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        note(QStringLiteral("cannot start ") + arguments.first());
        return result;
    }
    // The kernel's peak for a spawned child also counts the memory of this process, which the
    // child shared until its exec, so the child's own peak is read while it runs.
    const QString child = QString::number(pid);
    double peak = -1;
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0) {
        peak = std::max(peak, statusMb("VmHWM:", child));
        usleep(2000);
    }
    if (ended != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        note(QStringLiteral("%1 failed").arg(arguments.join(QLatin1Char(' '))));
        return result;
    }
    result.ms = msSince(clock);
    result.peakMb = peak;
    return result;
}

bool previewShowsPage(QObject *painted)
{
    auto *viewport = qobject_cast<QWidget *>(painted);
    auto *view = viewport ? qobject_cast<ReportPageView *>(viewport->parentWidget()) : nullptr;
    return view && view->viewport() == viewport && view->pageCount() > 0;
}

// The reference of the report's PDF: the same rows written by a plain loop of QPainter calls to a
// QPdfWriter of the same paper and resolution, each text at its box's place, a new page where the
// report breaks them; no layout, no bindings, no callbacks.
Status plainPdfLoop(MeasurementStore &store, const TimeRange &range, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(QStringLiteral("cannot write ") + path);
    QPdfWriter writer(&file);
    writer.setResolution(1200);
    const BandedReport layout = dataReport1Layout();
    layout.applyPageLayout(writer, kReportPageSize);
    const ReportPagination pages = layout.pagination(kReportPageSize);
    QPainter painter(&writer);
    painter.setFont(songPrintFont(9));
    const double scale = 1200.0 / 1440.0;
    const double ascent = QFontMetricsF(painter.font(), &writer).ascent();
    const int columns[] = {0, 1134, 2835, 5102, 7370};
    qint64 linesLeft = pages.firstPageLines;
    int top = pages.firstPageTop;
    const Status read = store.forEachRow(range, [&](const MeasurementRow &row) {
        if (linesLeft == 0) {
            writer.newPage();
            linesLeft = pages.laterPageLines;
            top = pages.laterPageTop;
        }
        const double y = top * scale + ascent;
        painter.drawText(QPointF(columns[0] * scale, y), row.date.toString(u"yyyy-MM-dd"));
        painter.drawText(QPointF(columns[1] * scale, y), row.time.toString(u"HH:mm:ss"));
        painter.drawText(QPointF(columns[2] * scale, y), row.smartMeterKwh);
        painter.drawText(QPointF(columns[3] * scale, y), row.digitalMeterKwh);
        painter.drawText(QPointF(columns[4] * scale, y), row.temperatureC);
        top += pages.detailHeight;
        --linesLeft;
        return true;
    });
    painter.end();
    return read;
}

// The report of a day; in a smoke run an hour of it, which takes the same paths in a few pages.
void benchReport(const RunOptions &options, const Range &day)
{
    const QString what = day.name == QStringLiteral("day") ? QStringLiteral("a day") : day.name;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("day.pdf"));
    const QDateTime from(day.range.startDate, day.range.startTime);
    const QDateTime to(day.range.endDate, day.range.endTime);
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QStringList command{QStringLiteral(QUORVANE_STATION_EXE),
                              QStringLiteral("--database"),
                              g_path,
                              QStringLiteral("--report-pdf"),
                              pdf,
                              QStringLiteral("--from"),
                              from.toString(format),
                              QStringLiteral("--to"),
                              to.toString(format)};
    std::vector<double> inProcess, inProcessPeak, executable, executablePeak, plainLoop;
    qint64 pages = 0;
    for (int run = 0; run < options.runs; ++run) {
        // The executable and this process take turns, so both see the machine alike.
        const ChildRun child = runChild(command);
        if (child.ms >= 0) {
            executable.push_back(child.ms);
            executablePeak.push_back(child.peakMb);
        }
        auto store = openStore();
        resetPeak();
        const double rss = rssMb();
        QElapsedTimer clock;
        clock.start();
        if (const Status written = writeReportPdf(*store, day.range, pdf,
                                                  [&pages](qint64, qint64 p) {
                                                      pages = p;
                                                      return true;
                                                  });
            !written) {
            note(QStringLiteral("report PDF: ") + written.error());
            return;
        }
        inProcess.push_back(msSince(clock));
        inProcessPeak.push_back(statusMb("VmHWM:") - rss);
        clock.restart();
        if (const Status plain = plainPdfLoop(*store, day.range, pdf + QStringLiteral(".plain.pdf"));
            !plain) {
            note(QStringLiteral("plain PDF loop: ") + plain.error());
            return;
        }
        plainLoop.push_back(msSince(clock));
        note(QStringLiteral(
                 "report, run %1: --report-pdf %2 ms, %3 MB peak; in process %4 ms, %5 MB more at peak; "
                 "plain loop %6 ms")
                 .arg(run + 1)
                 .arg(child.ms, 0, 'f', 0)
                 .arg(child.peakMb, 0, 'f', 1)
                 .arg(inProcess.back(), 0, 'f', 0)
                 .arg(inProcessPeak.back(), 0, 'f', 1)
                 .arg(plainLoop.back(), 0, 'f', 0));
    }
    note(QStringLiteral("report, %1: %2 pages, %3 MB of PDF")
             .arg(day.name)
             .arg(pages)
             .arg(double(QFileInfo(pdf).size()) / 1e6, 0, 'f', 1));
    if (!executable.empty()) {
        figure(QStringLiteral("report"), what + QStringLiteral(" to PDF, quorvane-station --report-pdf"),
               median(executable), QStringLiteral("ms"), QStringLiteral("-"));
        figure(QStringLiteral("report"), what + QStringLiteral(" to PDF, --report-pdf, peak memory"),
               median(executablePeak), QStringLiteral("MB"), QStringLiteral("-"));
    }
    printFigure(
        QStringLiteral("report"), what + QStringLiteral(" to PDF, in process, against a plain QPainter loop"),
        median(inProcess), QStringLiteral("ms"), median(plainLoop), QStringLiteral("<= 1.2x reference"));
    figure(QStringLiteral("report"), what + QStringLiteral(" to PDF, in process, peak memory growth"),
           median(inProcessPeak), QStringLiteral("MB"), QStringLiteral("-"));
}

// "打印预览" on the history window for each range: from the press to the first page painted in the
// preview, and the memory it took at its peak.
void benchPreview(const RunOptions &options, const QList<Range> &ranges)
{
    Form2 form(factory());
    show(&form);
    auto *button = form.findChild<QPushButton *>(QStringLiteral("Command2"));
    PaintWait paints;
    for (const Range &r : ranges) {
        form.pickers()->setRange(r.range);
        std::vector<double> firstPage, previewPeak;
        qint64 pages = 0;
        for (int run = 0; run < options.runs; ++run) {
            resetPeak();
            const double rss = rssMb();
            paints.arm(previewShowsPage);
            QElapsedTimer clock;
            clock.start();
            QTest::mouseClick(button, Qt::LeftButton);
            if (!paints.wait(300000)) {
                note(QStringLiteral("the preview showed no page within 5 min"));
                return;
            }
            firstPage.push_back(msSince(clock));
            previewPeak.push_back(statusMb("VmHWM:") - rss);
            if (ReportPreview *window = DataReport::instance()->previewWindow()) {
                pages = window->pages()->pageCount();
                // The last page too, which a preview laying out every page would reach last.
                window->pages()->setPage(pages);
                window->close();
            }
            note(QStringLiteral("preview, %1, run %2: first page after %3 ms of %4, %5 MB more at peak")
                     .arg(r.name)
                     .arg(run + 1)
                     .arg(firstPage.back(), 0, 'f', 0)
                     .arg(pages)
                     .arg(previewPeak.back(), 0, 'f', 1));
            waitUntil([] { return !DataReport::instance()->previewWindow(); }, 10000);
            QApplication::processEvents();
        }
        figure(QStringLiteral("report"), QStringLiteral("first preview page, ") + r.name, median(firstPage),
               QStringLiteral("ms"), QStringLiteral("<= 1000 ms"));
        figure(QStringLiteral("report"),
               QStringLiteral("preview of ") + r.name + QStringLiteral(", peak memory growth"),
               median(previewPeak), QStringLiteral("MB"), QStringLiteral("bounded"));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    RunOptions options;
    if (!takeRunOptions(argc, argv, &options))
        return 2;
    const int tableDays = tableDaysOption(argc, argv, options.smoke);
    const bool skipYear = takeFlag(argc, argv, "--skip-year-chart");
    const double yearSeconds = takeNumberOption(argc, argv, "--year-chart-seconds").value_or(60);
    const QString only = takeTextOption(argc, argv, "--only").value_or(QString());
    const QString rangeName = takeTextOption(argc, argv, "--range").value_or(QString());
    if (!refuseLeftovers(argc, argv, kUsage))
        return 2;
    if (tableDays < 1 || !(only.isEmpty() || only == QStringLiteral("grid") ||
                           only == QStringLiteral("chart") || only == QStringLiteral("report"))) {
        note(QString::fromLatin1(kUsage));
        return 2;
    }
    QApplication app(argc, argv);

    g_path = prepareTable(tableDays);
    if (g_path.isEmpty())
        return 1;
    QList<Range> ranges = rangesOf(tableDays);
    if (!rangeName.isEmpty()) {
        const QStringList names{QStringLiteral("day"), QStringLiteral("month"), QStringLiteral("year")};
        const qsizetype which = names.indexOf(rangeName);
        if (which < 0) {
            note(QString::fromLatin1(kUsage));
            return 2;
        }
        ranges = {ranges[which]};
    }
    if (only.isEmpty() || only == QStringLiteral("grid"))
        benchGrid(options, ranges);
    if (only.isEmpty() || only == QStringLiteral("chart"))
        benchChart(options, ranges, skipYear, yearSeconds);
    if (only.isEmpty() || only == QStringLiteral("report"))
        benchReport(options, options.smoke ? Range{QStringLiteral("an hour"),
                                                   days(tableDays / 2, 1, QTime(12, 0), QTime(12, 59, 59))}
                                           : rangesOf(tableDays).first());
    if (only.isEmpty() || only == QStringLiteral("report"))
        benchPreview(options, ranges);
    return 0;
}

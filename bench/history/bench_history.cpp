// The history views on a large SQLite table of one row per second, built once (SQLite generates
// the rows itself) and kept under the build folder.
//
//   bench_history [--days N] [benchmark options]   N days of rows, default 30 (2,592,000 rows)
//
// Memory figures are the process's resident set (VmRSS) and its peak (VmHWM, reset before each
// measured step), in MB.
#include "BigTable.h"
#include "ChartReducer.h"
#include "DataReport.h"
#include "HistoryGrid.h"
#include "HistoryModel.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineSeries>
#include <QPrintPreviewWidget>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

using namespace quorvane;
using namespace quorvane::bench;

namespace {

int g_days = 30;
QString g_path;

std::unique_ptr<MeasurementStore> connect()
{
    QString error;
    auto store = MeasurementStore::create(g_path, &error);
    if (!store || !store->open(&error)) {
        std::fprintf(stderr, "open %s: %s\n", qPrintable(g_path), qPrintable(error));
        std::exit(1);
    }
    return store;
}

TimeRange allDays()
{
    return days(0, g_days);
}

TimeRange oneDay()
{
    return days(g_days / 2, 1);
}

double procStatusMb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

void memoryCounters(benchmark::State &state, double rssBefore)
{
    state.counters["peak_MB"] = procStatusMb("VmHWM:");
    state.counters["rss_growth_MB"] = procStatusMb("VmRSS:") - rssBefore;
}

// "查询" on the grid: the counts per day, then the cells of the first screen.
void BM_GridFirstScreen(benchmark::State &state)
{
    double countAllMs = 0;
    for (auto _ : state) {
        QElapsedTimer all;
        all.start();
        HistoryModel model;
        QString error;
        if (!model.setQuery(connect(), allDays(), &error))
            state.SkipWithError(qPrintable(error));
        for (int r = 0; r < 30; ++r) {
            for (int c = 0; c < 5; ++c)
                benchmark::DoNotOptimize(model.data(model.index(r, c)));
        }
        // The later days are counted meanwhile; not part of the first screen.
        state.PauseTiming();
        while (model.isCounting())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        countAllMs = double(all.elapsed());
        state.counters["rows"] = double(model.totalRows());
        state.ResumeTiming();
    }
    state.counters["all_counted_ms"] = countAllMs;
}

// A drag of the scroll bar to anywhere: a screen of cells far from the pages held.
void BM_GridRandomJump(benchmark::State &state)
{
    HistoryModel model;
    QString error;
    model.setQuery(connect(), allDays(), &error);
    while (model.isCounting())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QRandomGenerator random(7);
    for (auto _ : state) {
        const int top = random.bounded(model.rowCount() - 30);
        for (int r = top; r < top + 30; ++r) {
            for (int c = 0; c < 5; ++c)
                benchmark::DoNotOptimize(model.data(model.index(r, c)));
        }
    }
    state.counters["pages_held"] = model.cachedPages();
}

// The same through the real grid: its scroll bar dragged to a random place, the lines painted.
void BM_GridViewJump(benchmark::State &state)
{
    const double rss = procStatusMb("VmRSS:");
    resetPeak();
    HistoryModel model;
    HistoryGrid grid(&model);
    grid.resize(705, 337);
    QString error;
    QElapsedTimer setup;
    setup.start();
    model.setQuery(connect(), allDays(), &error);
    grid.show();
    QApplication::processEvents();
    state.counters["first_screen_ms"] = double(setup.elapsed());
    while (model.isCounting())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    state.counters["all_counted_ms"] = double(setup.elapsed());
    QRandomGenerator random(11);
    for (auto _ : state) {
        grid.rowScrollBar()->setValue(random.bounded(grid.rowScrollBar()->maximum()));
        grid.viewport()->repaint();
    }
    memoryCounters(state, rss);
}

// "查询" on the chart for the whole table: stream every row through the reduction, then fill a
// series once.
void BM_ChartStreamAndReduce(benchmark::State &state)
{
    const double rss = procStatusMb("VmRSS:");
    resetPeak();
    qint64 rows = 0, points = 0;
    for (auto _ : state) {
        auto store = connect();
        QString error;
        const qint64 n = store->countRows(allDays(), &error).value_or(0);
        ChartReducer reducer(n, 833);
        store->forEachRow(
            allDays(),
            [&](const MeasurementRow &row) {
                reducer.add(readingValue(row.digitalMeterKwh));
                return true;
            },
            &error);
        reducer.finish();
        QLineSeries series;
        series.replace(reducer.segments().value(0));
        rows = reducer.rowsSeen();
        points = reducer.pointCount();
    }
    state.counters["rows"] = double(rows);
    state.counters["points"] = double(points);
    state.counters["rows/s"] =
        benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
    memoryCounters(state, rss);
}

// The report of a range written as PDF: its pages, their rate, the file's size and the memory
// the writing took.
void reportPdf(benchmark::State &state, const TimeRange &range, const QString &fileName)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(fileName);
    const double rss = procStatusMb("VmRSS:");
    resetPeak();
    qint64 pages = 0;
    for (auto _ : state) {
        auto store = connect();
        QString error;
        if (!writeReportPdf(*store, range, pdf, &error, [&](qint64, qint64 p) {
                pages = p;
                return true;
            }))
            state.SkipWithError(qPrintable(error));
    }
    state.counters["pages"] = double(pages);
    state.counters["pages/s"] =
        benchmark::Counter(double(pages), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_MB"] = double(QFileInfo(pdf).size()) / 1e6;
    memoryCounters(state, rss);
}

// The report of a day written as PDF (1,921 pages of A4).
void BM_ReportPdfDay(benchmark::State &state)
{
    reportPdf(state, oneDay(), QStringLiteral("day.pdf"));
}

// The report of the whole table as PDF: memory must stay what a day needs.
void BM_ReportPdfAll(benchmark::State &state)
{
    reportPdf(state, allDays(), QStringLiteral("all.pdf"));
}

// "打印预览" for a day: the preview records every page before it shows one.
void BM_ReportPreviewDay(benchmark::State &state)
{
    const double rss = procStatusMb("VmRSS:");
    resetPeak();
    int pages = 0;
    for (auto _ : state) {
        DataReport *report = DataReport::instance();
        QString error;
        report->setDataSource(connect(), oneDay());
        bindDataReport1(report->layout(), &error);
        report->show([] { return connect(); });
        if (!report->previewWindow()) {
            state.SkipWithError("no preview");
            break;
        }
        pages = report->previewWindow()->findChild<QPrintPreviewWidget *>()->pageCount();
        state.PauseTiming();
        state.counters["rss_with_preview_MB"] = procStatusMb("VmRSS:") - rss;
        report->previewWindow()->close();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["pages"] = pages;
    state.counters["peak_MB"] = procStatusMb("VmHWM:");
}

} // namespace

BENCHMARK(BM_GridFirstScreen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridRandomJump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridViewJump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartStreamAndReduce)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReportPdfDay)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReportPreviewDay)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReportPdfAll)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    g_days = takeDaysOption(argc, argv);
    if (g_days == 0)
        return 2;
    g_path = tableFile(g_days);
    if (!buildTable(g_path, g_days))
        return 1;
    connect(); // adds the (日期, 时间) index on a new table before anything is timed

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Reads of the store on a large SQLite table of one row per second. The table is built once
// (with SQLite generating the rows itself) and kept under the build folder for later runs.
//
//   bench_store [--days N] [benchmark options]     N days of rows, default 30 (2,592,000 rows);
//                                                  QUORVANE_BENCH_DAYS=365 gives a year (31.5 M)
#include "BigTable.h"
#include "SqlMeasurementStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace quorvane;
using namespace quorvane::bench;

namespace {

int g_days = 30;
SqlMeasurementStore *g_store = nullptr;

void streamRange(benchmark::State &state, const TimeRange &range)
{
    qint64 rows = 0;
    for (auto _ : state) {
        rows = 0;
        QString error;
        if (!g_store->forEachRow(
                range,
                [&](const MeasurementRow &row) {
                    benchmark::DoNotOptimize(row.smartMeterKwh.size());
                    ++rows;
                    return true;
                },
                &error))
            state.SkipWithError(qPrintable(error));
    }
    state.counters["rows"] = double(rows);
    state.counters["rows/s"] =
        benchmark::Counter(double(rows), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Day(benchmark::State &state)
{
    streamRange(state, days(g_days / 2, 1));
}

void BM_Month(benchmark::State &state)
{
    streamRange(state, days(0, std::min(g_days, 30)));
}

void BM_MonthOneHour(benchmark::State &state)
{
    streamRange(state, days(0, std::min(g_days, 30), QTime(8, 0, 0), QTime(8, 59, 59)));
}

// The same month and hour as one statement over the whole date span: the index seeks by date
// only and then tests the time of every entry of the month. Shown for comparison.
void BM_MonthOneHourSingleStatement(benchmark::State &state)
{
    const TimeRange range = days(0, std::min(g_days, 30), QTime(8, 0, 0), QTime(8, 59, 59));
    qint64 rows = 0;
    for (auto _ : state) {
        QSqlQuery query(QSqlDatabase::database(g_store->connectionName()));
        query.setForwardOnly(true);
        query.prepare(QString::fromUtf8(
            "SELECT * FROM data WHERE \"日期\" BETWEEN ? AND ? AND \"时间\" BETWEEN ? AND ? "
            "ORDER BY \"日期\", \"时间\", rowid"));
        query.addBindValue(range.startDate.toString(u"yyyy-MM-dd"));
        query.addBindValue(range.endDate.toString(u"yyyy-MM-dd"));
        query.addBindValue(range.startTime.toString(u"HH:mm:ss"));
        query.addBindValue(range.endTime.toString(u"HH:mm:ss"));
        if (!query.exec())
            state.SkipWithError(qPrintable(query.lastError().text()));
        rows = 0;
        while (query.next()) {
            // The same work per row as the store's reads.
            const MeasurementRow row{SqlDialect::toDate(query.value(0)), SqlDialect::toTime(query.value(1)),
                                     query.value(2).toString(), query.value(3).toString(),
                                     query.value(4).toString()};
            benchmark::DoNotOptimize(row.smartMeterKwh.size());
            ++rows;
        }
    }
    state.counters["rows"] = double(rows);
}

void countPerDay(benchmark::State &state, const TimeRange &range)
{
    qint64 total = 0;
    for (auto _ : state) {
        QString error;
        const auto counts = g_store->countPerDay(range, &error);
        if (!counts) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        total = 0;
        for (const auto &day : *counts)
            total += day.second;
    }
    state.counters["rows"] = double(total);
}

void BM_CountPerDayYear(benchmark::State &state)
{
    countPerDay(state, days(0, 366));
}

void BM_CountPerDayYearOneHour(benchmark::State &state)
{
    countPerDay(state, days(0, 366, QTime(8, 0, 0), QTime(8, 59, 59)));
}

void fetchPage(benchmark::State &state, qint64 offset)
{
    const TimeRange range = days(0, g_days);
    const QDate day = kFirstDay.addDays(g_days / 2);
    for (auto _ : state) {
        QString error;
        const auto rows = g_store->fetchDay(range, day, offset, 100, &error);
        if (!rows || rows->size() != 100)
            state.SkipWithError(qPrintable(error.isEmpty() ? u"short page"_s : error));
        benchmark::DoNotOptimize(rows->size());
    }
}

void BM_FetchDayFirstPage(benchmark::State &state)
{
    fetchPage(state, 0);
}

void BM_FetchDayLateOffset(benchmark::State &state)
{
    fetchPage(state, kRowsPerDay - 100);
}

} // namespace

BENCHMARK(BM_Day)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Month)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MonthOneHour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthOneHourSingleStatement)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CountPerDayYear)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CountPerDayYearOneHour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchDayFirstPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FetchDayLateOffset)->Unit(benchmark::kMicrosecond);

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    g_days = takeDaysOption(argc, argv);
    if (g_days == 0)
        return 2;

    const QString path = tableFile(g_days);
    if (!buildTable(path, g_days))
        return 1;
    // Opening through the store adds the (日期, 时间) index and switches the file to WAL.
    auto store = SqlMeasurementStore::file(path);
    QElapsedTimer elapsed;
    elapsed.start();
    QString error;
    if (!store->open(&error)) {
        std::fprintf(stderr, "open: %s\n", qPrintable(error));
        return 1;
    }
    std::fprintf(stderr, "store opened in %.1f s\n", elapsed.elapsed() / 1000.0);
    g_store = store.get();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_store = nullptr;
    return 0;
}

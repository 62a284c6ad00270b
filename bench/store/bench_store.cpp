// Reads of the store on a large SQLite table of one row per second. The table is built once
// (with SQLite generating the rows itself) and kept under the build folder for later runs.
//
//   bench_store [--days N] [benchmark options]     N days of rows, default 30 (2,592,000 rows);
//                                                  QUORVANE_BENCH_DAYS=365 gives a year (31.5 M)
#include "SqlMeasurementStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

constexpr qint64 kRowsPerDay = 86400;
const QDate kFirstDay(2024, 1, 1);

int g_days = 30;
SqlMeasurementStore *g_store = nullptr;

QString tableFile(int days)
{
    return QDir(QStringLiteral(QUORVANE_BENCH_CACHE_DIR)).filePath(u"bench-store-%1-days.db"_s.arg(days));
}

bool fail(const char *what, const QSqlError &error)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(error.text()));
    return false;
}

// Builds the table unless a complete one is already there: one row per second from kFirstDay
// on, readings that grow slowly, a temperature with its leading space.
bool buildTable(const QString &path, int days)
{
    const qint64 rows = days * kRowsPerDay;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"bench-build"_s);
        db.setDatabaseName(path);
        if (!db.open())
            return fail("open", db.lastError());
        QSqlQuery query(db);
        if (query.exec(u"SELECT max(rowid) FROM data"_s) && query.next() &&
            query.value(0).toLongLong() == rows) {
            std::fprintf(stderr, "using the table of %lld rows in %s\n", rows, qPrintable(path));
        } else {
            std::fprintf(stderr, "building a table of %lld rows in %s ...\n", rows, qPrintable(path));
            QElapsedTimer elapsed;
            elapsed.start();
            query.finish();
            query.exec(u"DROP TABLE IF EXISTS data"_s);
            query.exec(u"PRAGMA journal_mode=OFF"_s);
            query.exec(u"PRAGMA synchronous=OFF"_s);
            if (!query.exec(QString::fromUtf8(
                    "CREATE TABLE data (\"日期\" TEXT, \"时间\" TEXT, \"智能表电能kwh\" TEXT, "
                    "\"数字表电能kwh\" TEXT, \"温度℃\" TEXT)")))
                return fail("create", query.lastError());
            query.prepare(
                u"INSERT INTO data WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s "
                "WHERE i + 1 < ?) SELECT date(?, '+' || (i / 86400) || ' days'), time(i % 86400, "
                "'unixepoch'), printf('%.1f', 1000 + i / 36000.0), printf('%.1f', 2000 + i / 72000.0), "
                "printf(' %.1f', 20 + (i % 600) / 60.0) FROM s"_s);
            query.addBindValue(rows);
            query.addBindValue(kFirstDay.toString(u"yyyy-MM-dd"));
            if (!query.exec())
                return fail("fill", query.lastError());
            std::fprintf(stderr, "filled in %.1f s\n", elapsed.elapsed() / 1000.0);
        }
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"bench-build"_s);
    return true;
}

TimeRange days(int first, int count, QTime from = QTime(0, 0), QTime to = QTime(23, 59, 59))
{
    return {kFirstDay.addDays(first), kFirstDay.addDays(first + count - 1), from, to};
}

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

void BM_CountPerDayYear(benchmark::State &state)
{
    qint64 total = 0;
    for (auto _ : state) {
        QString error;
        const auto counts = g_store->countPerDay(days(0, 366), &error);
        if (!counts)
            state.SkipWithError(qPrintable(error));
        total = 0;
        for (const auto &day : *counts)
            total += day.second;
    }
    state.counters["rows"] = double(total);
}

void BM_CountPerDayYearOneHour(benchmark::State &state)
{
    qint64 total = 0;
    for (auto _ : state) {
        QString error;
        const auto counts = g_store->countPerDay(days(0, 366, QTime(8, 0, 0), QTime(8, 59, 59)), &error);
        if (!counts)
            state.SkipWithError(qPrintable(error));
        total = 0;
        for (const auto &day : *counts)
            total += day.second;
    }
    state.counters["rows"] = double(total);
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
    if (const QByteArray days = qgetenv("QUORVANE_BENCH_DAYS"); !days.isEmpty())
        g_days = days.toInt();
    // Our own option goes before Google Benchmark sees the rest.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--days") == 0 && i + 1 < argc)
            g_days = std::atoi(argv[++i]);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (g_days < 1) {
        std::fprintf(stderr, "--days needs a number of days of at least 1\n");
        return 2;
    }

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

// Builds the benchmark tables once, before any benchmark is timed: the SQLite file and, when
// QUORVANE_BENCH_PG names a server, its database, each opened once through the store so that
// its (日期, 时间) index and its summary per minute are there.
//
//   prepare_bench_tables [--days N]
#include "BigTable.h"
#include "SqlMeasurementStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace quorvane;
using namespace quorvane::bench;

namespace {

bool openOnce(SqlMeasurementStore &store)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QString error;
    if (!store.open(&error)) {
        std::fprintf(stderr, "open %s: %s\n", qPrintable(store.location()), qPrintable(error));
        return false;
    }
    std::fprintf(stderr, "%s opened through the store in %.1f s\n", qPrintable(store.location()),
                 elapsed.elapsed() / 1000.0);
    // The summary per minute comes with the table, as a station that has logged a year has it.
    elapsed.restart();
    int shown = -10;
    const bool current = store.catchUpSummary(
        [&](qint64 done, qint64 total) {
            const int percent = total > 0 ? int(done * 100 / total) : 100;
            if (percent / 10 != shown / 10) {
                std::fprintf(stderr, "  summary per minute: %d %%\n", percent);
                shown = percent;
            }
            return true;
        },
        &error);
    if (!current) {
        std::fprintf(stderr, "summary of %s: %s\n", qPrintable(store.location()), qPrintable(error));
        return false;
    }
    std::fprintf(stderr, "summary per minute current in %.1f s\n", elapsed.elapsed() / 1000.0);
    store.close();
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int tableDays = takeDaysOption(argc, argv);
    if (tableDays == 0 || argc > 1) {
        std::fprintf(stderr, "usage: prepare_bench_tables [--days N]\n");
        return 2;
    }
    const QString path = tableFile(tableDays);
    if (!buildTable(path, tableDays) || !openOnce(*SqlMeasurementStore::file(path)))
        return 1;
    if (const QString server = benchServer(); !server.isEmpty()) {
        const QString uri = buildServerTable(server, tableDays);
        QString error;
        const auto address = uri.isEmpty() ? std::nullopt : ServerAddress::parse(uri, &error);
        if (!address || !openOnce(*SqlMeasurementStore::server(*address)))
            return 1;
    }
    return 0;
}

// Builds the benchmark tables once, before any benchmark is timed: the SQLite file and, when
// QUORVANE_BENCH_PG names a server, its database, each opened once through the store so that
// its (日期, 时间) index and its summary per minute are there.
//
//   prepare_bench_tables [--days N]
#include "BenchOptions.h"
#include "BigTable.h"
#include "SqlMeasurementStore.h"

#include <QCoreApplication>

#include <cstdio>

using namespace quorvane;
using namespace quorvane::bench;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int tableDays = takeDaysOption(argc, argv);
    if (tableDays == 0 || argc > 1) {
        std::fprintf(stderr, "usage: prepare_bench_tables [--days N]\n");
        return 2;
    }
    const QString path = tableFile(tableDays);
    if (!buildTable(path, tableDays) || !completeThroughStore(*SqlMeasurementStore::file(path)))
        return 1;
    if (const QString server = benchServer(); !server.isEmpty()) {
        const std::optional<ServerTable> table = serverTable(server, tableDays);
        if (!table)
            return 1;
        if (!completeThroughStore(*SqlMeasurementStore::server(table->address)))
            return 1;
    }
    return 0;
}

// Range reads through the store against the engine's own command-line client doing the same
// work, on the large table of one row per second (a year by default).
//
//   bench_store [--runs N] [--smoke] [--days N] [--engine sqlite|postgresql]
//
// Each figure reads every row of a range through MeasurementStore::forEachRow: a day, a month
// and a year, each with the whole day and with a one-hour window. The reference is sqlite3 (and
// psql when QUORVANE_BENCH_PG names a server) running the statements the store sends, with the
// same values, its rows printed in plain mode to /dev/null; its own start-up (the same client on
// the same store reading no row) is measured alongside and taken off, since the store is already
// open when it reads. Runs alternate between the store and the client, after one run of each that
// is not timed (the client's counts its rows, which must be the store's).
#include "BenchOptions.h"
#include "BigTable.h"
#include "CommandLineTool.h"
#include "Figures.h"
#include "SqlMeasurementStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace quorvane;
using namespace quorvane::bench;

namespace {

struct Measure
{
    QString name;
    TimeRange range;
};

struct Engine
{
    QString name;
    SqlMeasurementStore *store = nullptr;
    std::optional<CommandLineTool> tool;
};

// The range read as the history views make it: every row converted, none kept.
std::optional<qint64> readThroughStore(SqlMeasurementStore &store, const TimeRange &range, double *ms)
{
    qint64 rows = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    const Status read = store.forEachRow(range, [&](const MeasurementRow &) {
        ++rows;
        return true;
    });
    *ms = double(elapsed.nsecsElapsed()) / 1e6;
    if (!read) {
        std::fprintf(stderr, "read: %s\n", qPrintable(read.error()));
        return std::nullopt;
    }
    return rows;
}

bool measureEngine(Engine &engine, const QList<Measure> &measures, const RunOptions &options,
                   const QString &scratch)
{
    const auto stored = storedDates(*engine.store);
    if (!stored) {
        std::fprintf(stderr, "%s: table data holds no dates\n", qPrintable(engine.name));
        return false;
    }
    const QString startupScript = scratch + u"/startup.sql"_s;
    if (engine.tool && !writeFile(startupScript, engine.tool->startupScript()))
        return false;
    std::vector<double> startups;
    bool ok = true;
    for (const Measure &measure : measures) {
        const QString script = scratch + u"/range.sql"_s;
        if (engine.tool &&
            !writeFile(script, engine.tool->rangeScript(measure.range, stored->first, stored->second)))
            return false;
        // Runs not timed: the file's pages or the server's buffers as warm for both, and the
        // client's rows counted against the store's.
        double ms = 0;
        const auto rows = readThroughStore(*engine.store, measure.range, &ms);
        if (!rows)
            return false;
        if (engine.tool) {
            const ToolRun check = engine.tool->run(script, true);
            if (!check.ok)
                return false;
            if (check.lines != *rows + 1) {
                std::fprintf(stderr, "%s printed %lld lines for %lld rows and the stored dates\n",
                             qPrintable(engine.tool->name()), check.lines, *rows);
                ok = false;
            }
        }
        std::fprintf(stderr, "%s, %s: %lld rows\n", qPrintable(engine.name), qPrintable(measure.name), *rows);

        std::vector<double> ours, theirs, startup;
        for (int run = 0; run < options.runs; ++run) {
            if (!readThroughStore(*engine.store, measure.range, &ms))
                return false;
            ours.push_back(ms);
            if (engine.tool) {
                const ToolRun reference = engine.tool->run(script, false);
                const ToolRun started = engine.tool->run(startupScript, false);
                if (!reference.ok || !started.ok)
                    return false;
                theirs.push_back(reference.milliseconds);
                startup.push_back(started.milliseconds);
            }
            std::fprintf(stderr, "  run %d: %.1f ms, %s %.1f ms (start-up %.1f ms)\n", run + 1, ms,
                         engine.tool ? qPrintable(engine.tool->name()) : "-",
                         theirs.empty() ? 0.0 : theirs.back(), startup.empty() ? 0.0 : startup.back());
        }
        std::optional<double> reference;
        if (engine.tool)
            reference = median(theirs) - median(startup);
        startups.insert(startups.end(), startup.begin(), startup.end());
        printFigure(u"store"_s,
                    u"range read, %1 (%2 rows), %3"_s.arg(measure.name).arg(*rows).arg(engine.name),
                    median(ours), u"ms"_s, reference, u"<= 1.2x reference"_s);
    }
    if (engine.tool)
        printFigure(u"store"_s,
                    u"%1 start-up on the same store, taken off its times above"_s.arg(engine.tool->name()),
                    median(startups), u"ms"_s, std::nullopt, u"-"_s);
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const std::optional<TableBenchOptions> given = takeTableBenchOptions(
        argc, argv, "bench_store [--runs N] [--smoke] [--days N] [--engine sqlite|postgresql]",
        EngineOption::Taken);
    if (!given)
        return 2;
    const RunOptions &options = given->run;
    const int tableDays = given->tableDays;
    const QString &only = given->engine;

    const QList<Measure> measures{
        {u"a day, full window"_s, days(tableDays / 2, 1)},
        {u"a day, one-hour window"_s, days(tableDays / 2, 1, QTime(8, 0), QTime(8, 59, 59))},
        {u"a month, full window"_s, days(0, 31)},
        {u"a month, one-hour window"_s, days(0, 31, QTime(8, 0), QTime(8, 59, 59))},
        {u"a year, full window"_s, days(0, 366)},
        {u"a year, one-hour window"_s, days(0, 366, QTime(8, 0), QTime(8, 59, 59))},
    };
    std::fprintf(stderr, "table of %d days; a month and a year are cut to the stored days\n", tableDays);

    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;

    const QString path = tableFile(tableDays);
    if (!buildTable(path, tableDays))
        return 1;
    bool ok = true;
    if (only != u"postgresql") {
        // Opening through the store adds the (日期, 时间) index and switches the file to WAL.
        auto file = SqlMeasurementStore::file(path);
        if (Status opened = file->open(); !opened) {
            std::fprintf(stderr, "open %s: %s\n", qPrintable(path), qPrintable(opened.error()));
            return 1;
        }
        Engine sqlite{u"SQLite"_s, file.get(), CommandLineTool::forStore(StoreEngine::Sqlite, path)};
        ok = measureEngine(sqlite, measures, options, scratch.path());
        file->close();
    }

    const QString server = only == u"sqlite" ? QString() : benchServer();
    if (!server.isEmpty()) {
        const std::optional<ServerTable> table = serverTable(server, tableDays);
        if (!table)
            return 1;
        const QString &uri = table->uri;
        auto serverStore = SqlMeasurementStore::server(table->address);
        if (Status opened = serverStore->open(); !opened) {
            std::fprintf(stderr, "open %s: %s\n", qPrintable(uri), qPrintable(opened.error()));
            return 1;
        }
        Engine postgres{u"PostgreSQL"_s, serverStore.get(),
                        CommandLineTool::forStore(StoreEngine::Postgres, uri)};
        ok = measureEngine(postgres, measures, options, scratch.path()) && ok;
    } else if (only != u"sqlite") {
        std::fprintf(stderr, "QUORVANE_BENCH_PG not set: no PostgreSQL figures\n");
    }
    return ok ? 0 : 1;
}

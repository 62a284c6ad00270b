// The CSV export of a range against the engine's own command-line client writing the same rows
// as CSV, on the large table of one row per second (a year by default).
//
//   bench_export [--runs N] [--smoke] [--days N] [--engine sqlite|postgresql]
//
// Each figure is exportCsv() of a day, a month (31 days) and a year (the whole day each) into a file, as
// "导出CSV…" and --export-csv write it: a temporary file beside the target, synced and renamed
// over it. On SQLite the reference is sqlite3 in its CSV mode running the statements the store
// sends, with the same values; on a server (QUORVANE_BENCH_PG) it is psql running one statement,
// COPY (SELECT the range's rows in time order) TO STDOUT WITH (FORMAT csv), the server's own CSV
// path, and psql --csv running the store's statements is shown beside it on standard error. Each
// client's rows go into a file in the same folder, and its own start-up (connection and schema)
// is measured alongside and taken off, since the store is already open when it exports. Runs
// alternate between them, after one run of each that is not timed and whose files are compared:
// on SQLite byte for byte (the client's first line, the stored dates, against our header), on the
// server line for line (COPY and psql quote a field with a leading space only when it must, and end
// their lines with LF alone).
#include "BenchOptions.h"
#include "BigTable.h"
#include "CommandLineTool.h"
#include "CsvExport.h"
#include "Figures.h"
#include "SqlMeasurementStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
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

std::optional<qint64> exportThroughStore(SqlMeasurementStore &store, const TimeRange &range,
                                         const QString &path, double *ms)
{
    qint64 rows = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    const Status written = exportCsv(store, range, path, [&rows](qint64 done) {
        rows = done;
        return true;
    });
    *ms = double(elapsed.nsecsElapsed()) / 1e6;
    if (!written) {
        std::fprintf(stderr, "export: %s\n", qPrintable(written.error()));
        return std::nullopt;
    }
    return rows;
}

// Both files from their second line on, compared in blocks; the lines counted.
struct Compared
{
    bool same = false;
    qint64 ourLines = 0;
    qint64 theirLines = 0;
};

Compared compareAfterFirstLine(const QString &ours, const QString &theirs)
{
    Compared result;
    QFile a(ours), b(theirs);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return result;
    a.readLine();
    b.readLine();
    result.same = true;
    constexpr qint64 kBlock = 1 << 20;
    for (;;) {
        const QByteArray x = a.read(kBlock), y = b.read(kBlock);
        result.ourLines += x.count('\n');
        result.theirLines += y.count('\n');
        result.same = result.same && x == y;
        if (x.isEmpty() && y.isEmpty())
            break;
    }
    return result;
}

bool measureEngine(const QString &engineName, SqlMeasurementStore &store,
                   const std::optional<CommandLineTool> &tool, const QList<Measure> &measures,
                   const RunOptions &options, const QString &scratch)
{
    const auto stored = storedDates(store);
    if (!stored) {
        std::fprintf(stderr, "%s: table data holds no dates\n", qPrintable(engineName));
        return false;
    }
    const QString startupScript = scratch + u"/startup.sql"_s;
    if (tool && !writeFile(startupScript, tool->startupScript()))
        return false;
    const QString ours = scratch + u"/ours.csv"_s;
    const QString theirs = scratch + u"/theirs.csv"_s;
    bool ok = true;
    for (const Measure &measure : measures) {
        const QString script = scratch + u"/range.sql"_s;
        const QString copyScript = scratch + u"/copy.sql"_s;
        const bool server = store.engine() == StoreEngine::Postgres;
        if (tool && !writeFile(script, tool->rangeScript(measure.range, stored->first, stored->second)))
            return false;
        if (tool && server &&
            !writeFile(copyScript, tool->copyScript(measure.range, stored->first, stored->second)))
            return false;
        double ms = 0;
        const auto rows = exportThroughStore(store, measure.range, ours, &ms);
        if (!rows)
            return false;
        if (tool) {
            if (!tool->run(server ? copyScript : script, false, theirs).ok)
                return false;
            // COPY writes no header: a line of its own in front of it stands for one.
            if (server) {
                QFile copied(theirs);
                if (!copied.open(QIODevice::ReadOnly))
                    return false;
                const QByteArray lines = copied.readAll();
                copied.close();
                if (!writeFile(theirs, "header\n" + lines))
                    return false;
            }
            const Compared compared = compareAfterFirstLine(ours, theirs);
            const bool sameBytes = store.engine() == StoreEngine::Sqlite;
            if (compared.ourLines != *rows || compared.theirLines != *rows || (sameBytes && !compared.same)) {
                std::fprintf(stderr, "%s wrote %lld lines, the export %lld for %lld rows%s\n",
                             qPrintable(tool->name()), compared.theirLines, compared.ourLines, *rows,
                             sameBytes && !compared.same ? ", and other bytes" : "");
                ok = false;
            }
        }
        std::fprintf(stderr, "%s, %s: %lld rows, %lld bytes\n", qPrintable(engineName),
                     qPrintable(measure.name), *rows, QFile(ours).size());

        std::vector<double> timesOurs, timesTheirs, timesStatements, startup;
        for (int run = 0; run < options.runs; ++run) {
            QFile::remove(ours);
            QFile::remove(theirs);
            if (!exportThroughStore(store, measure.range, ours, &ms))
                return false;
            timesOurs.push_back(ms);
            if (tool) {
                const ToolRun reference = tool->run(server ? copyScript : script, false, theirs);
                const ToolRun started = tool->run(startupScript, false);
                if (!reference.ok || !started.ok)
                    return false;
                timesTheirs.push_back(reference.milliseconds);
                startup.push_back(started.milliseconds);
                if (server) {
                    QFile::remove(theirs);
                    const ToolRun statements = tool->run(script, false, theirs);
                    if (!statements.ok)
                        return false;
                    timesStatements.push_back(statements.milliseconds);
                }
            }
            std::fprintf(
                stderr, "  run %d: %.1f ms, %s %.1f ms%s (start-up %.1f ms)\n", run + 1, ms,
                tool ? qPrintable(tool->name()) : "-", timesTheirs.empty() ? 0.0 : timesTheirs.back(),
                timesStatements.empty() ? ""
                                        : qPrintable(u", the store's statements with --csv %1 ms"_s.arg(
                                              timesStatements.back(), 0, 'f', 1)),
                startup.empty() ? 0.0 : startup.back());
        }
        QFile::remove(ours);
        QFile::remove(theirs);
        std::optional<double> reference;
        if (tool)
            reference = median(timesTheirs) - median(startup);
        if (server && !timesStatements.empty())
            std::fprintf(stderr,
                         "  %s: psql --csv running the store's statements %.1f ms, start-up taken off\n",
                         qPrintable(measure.name), median(timesStatements) - median(startup));
        const QString client =
            !tool ? u"-"_s
            : server
                ? u"psql running COPY (…) TO STDOUT WITH (FORMAT csv), one statement, start-up taken off"_s
                : u"sqlite3 -csv running the same statements, start-up taken off"_s;
        printFigure(u"export"_s,
                    u"CSV export to a file, %1 (%2 rows), %3, against %4"_s.arg(measure.name)
                        .arg(*rows)
                        .arg(engineName, client),
                    median(timesOurs), u"ms"_s, reference,
                    server ? u"<= 1.0x reference"_s : u"<= 1.2x reference"_s);
    }
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const std::optional<TableBenchOptions> given = takeTableBenchOptions(
        argc, argv, "bench_export [--runs N] [--smoke] [--days N] [--engine sqlite|postgresql]",
        EngineOption::Taken);
    if (!given)
        return 2;
    const RunOptions &options = given->run;
    const int tableDays = given->tableDays;
    const QString &only = given->engine;

    const QList<Measure> measures{
        {u"a day"_s, days(tableDays / 2, 1)},
        {u"a month"_s, days(0, 31)},
        {u"a year"_s, days(0, 366)},
    };
    std::fprintf(stderr, "table of %d days; a month and a year are cut to the stored days\n", tableDays);

    // The files go beside the table, on the disk the station's exports would use, not in memory.
    const QString path = tableFile(tableDays);
    QTemporaryDir scratch(path + u".export-XXXXXX"_s);
    if (!scratch.isValid())
        return 1;
    if (!buildTable(path, tableDays))
        return 1;
    bool ok = true;
    if (only != u"postgresql") {
        auto file = SqlMeasurementStore::file(path);
        if (Status opened = file->open(); !opened) {
            std::fprintf(stderr, "open %s: %s\n", qPrintable(path), qPrintable(opened.error()));
            return 1;
        }
        std::optional<CommandLineTool> sqlite3 = CommandLineTool::forStore(StoreEngine::Sqlite, path);
        if (sqlite3)
            sqlite3 = sqlite3->csv();
        ok = measureEngine(u"SQLite"_s, *file, sqlite3, measures, options, scratch.path());
        file->close();
    }

    const QString server = only == u"sqlite" ? QString() : benchServer();
    if (!server.isEmpty()) {
        const std::optional<ServerTable> table = serverTable(server, tableDays);
        if (!table)
            return 1;
        auto serverStore = SqlMeasurementStore::server(table->address);
        if (Status opened = serverStore->open(); !opened) {
            std::fprintf(stderr, "open %s: %s\n", qPrintable(table->uri), qPrintable(opened.error()));
            return 1;
        }
        std::optional<CommandLineTool> psql = CommandLineTool::forStore(StoreEngine::Postgres, table->uri);
        if (psql)
            psql = psql->csv();
        ok = measureEngine(u"PostgreSQL"_s, *serverStore, psql, measures, options, scratch.path()) && ok;
    } else if (only != u"sqlite") {
        std::fprintf(stderr, "QUORVANE_BENCH_PG not set: no PostgreSQL figures\n");
    }
    return ok ? 0 : 1;
}

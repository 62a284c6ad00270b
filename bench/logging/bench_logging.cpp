// The cost of logging one row into a table that already holds a year of rows: one
// SqlMeasurementStore::appendNumbered per row (the logger's call: the row and its run's mark in one
// transaction), each row with its tick's date and time, with the
// durability the store uses (SQLite: WAL, synchronous=FULL; PostgreSQL: the server's own
// settings, reported with the figure).
//
//   bench_logging [--runs N] [--smoke] [--days N] [--inserts N]
//
// The rows go into a copy of the benchmark table (the file copied and synced to disk first, the
// server's database copied from it as a template), so the shared table keeps its rows; the
// table's summary per minute and hour is brought up to date before it is copied. Each run
// times --inserts appends (1000 by default) one by one; the figures are the median over the runs
// of each run's p50 and p99.
#include "BigTable.h"
#include "Figures.h"
#include "SqlMeasurementStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace Qt::StringLiterals;
using namespace quorvane;
using namespace quorvane::bench;

namespace {

// Appends inserts rows stamped one second apart from *next on; the time of each call in ms.
std::optional<std::vector<double>> appendRows(MeasurementStore &store, int inserts, QDateTime *next,
                                              const QString &session, qint64 *number)
{
    std::vector<double> times;
    times.reserve(size_t(inserts));
    QElapsedTimer elapsed;
    for (int i = 0; i < inserts; ++i) {
        const MeasurementRow readings{{},
                                      {},
                                      QString::number(4000 + i / 10.0, 'f', 1),
                                      QString::number(5000 + i / 20.0, 'f', 1),
                                      u" %1"_s.arg(20 + (i % 100) / 10.0, 0, 'f', 1)};
        // The logger's own call: a numbered row of its run, here with its tick's date and time.
        const SpooledRow spooled{session,
                                 ++*number,
                                 {next->date(), next->time(), readings.smartMeterKwh,
                                  readings.digitalMeterKwh, readings.temperatureC}};
        elapsed.start();
        const Result<qsizetype> appended = store.appendNumbered({spooled});
        times.push_back(double(elapsed.nsecsElapsed()) / 1e6);
        if (!appended) {
            std::fprintf(stderr, "append: %s\n", qPrintable(appended.error()));
            return std::nullopt;
        }
        *next = next->addSecs(1);
    }
    return times;
}

bool measure(MeasurementStore &store, const QString &what, qint64 tableRows, const RunOptions &options,
             int inserts, int tableDays)
{
    // Right after the table's last second, where the logger appends.
    QDateTime next(kFirstDay.addDays(tableDays), QTime(0, 0));
    // A run of its own, as each start of the station is: no row is taken for one already held.
    const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces);
    qint64 number = 0;
    std::vector<double> p50s, p99s;
    for (int run = 0; run < options.runs; ++run) {
        const auto times = appendRows(store, inserts, &next, session, &number);
        if (!times)
            return false;
        p50s.push_back(percentile(*times, 50));
        p99s.push_back(percentile(*times, 99));
        std::fprintf(stderr, "  run %d: p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", run + 1, p50s.back(),
                     p99s.back(), percentile(*times, 100));
    }
    const QString measure = u"append one row, %1, table of %2 rows, %3"_s;
    printFigure(u"logging"_s, measure.arg(u"p50"_s).arg(tableRows).arg(what), median(p50s), u"ms"_s,
                std::nullopt, u"-"_s);
    printFigure(u"logging"_s, measure.arg(u"p99"_s).arg(tableRows).arg(what), median(p99s), u"ms"_s,
                std::nullopt, u"<= 5 ms"_s);
    return true;
}

// A copy of the table file, on disk before the first row is timed: a checkpoint must not write
// back gigabytes of the copy's pages.
bool copySynced(const QString &from, const QString &to)
{
    std::error_code error;
    std::filesystem::remove(to.toStdString() + "-wal", error);
    std::filesystem::remove(to.toStdString() + "-shm", error);
    if (!std::filesystem::copy_file(from.toStdString(), to.toStdString(),
                                    std::filesystem::copy_options::overwrite_existing, error)) {
        std::fprintf(stderr, "copy %s: %s\n", qPrintable(from), error.message().c_str());
        return false;
    }
    const int fd = ::open(QFile::encodeName(to).constData(), O_RDONLY);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return synced;
}

bool measureFile(int tableDays, const RunOptions &options, int inserts)
{
    const QString path = tableFile(tableDays);
    if (!buildTable(path, tableDays))
        return false;
    if (!completeThroughStore(*SqlMeasurementStore::file(path)))
        return false;
    const QString copy = QFileInfo(path).dir().filePath(u"bench-logging.db"_s);
    QElapsedTimer elapsed;
    elapsed.start();
    if (!copySynced(path, copy))
        return false;
    std::fprintf(stderr, "copied %s in %.1f s\n", qPrintable(path), elapsed.elapsed() / 1000.0);
    bool ok = false;
    {
        auto store = SqlMeasurementStore::file(copy);
        if (Status opened = store->open(); opened)
            ok = measure(*store, u"SQLite, WAL, synchronous=FULL"_s, tableDays * kRowsPerDay, options,
                         inserts, tableDays);
        else
            std::fprintf(stderr, "open %s: %s\n", qPrintable(copy), qPrintable(opened.error()));
    }
    for (const QString &suffix : {u""_s, u"-wal"_s, u"-shm"_s})
        QFile::remove(copy + suffix);
    return ok;
}

QString setting(const SqlMeasurementStore &store, const QString &name)
{
    QSqlQuery query(QSqlDatabase::database(store.connectionName()));
    return query.exec(u"SHOW "_s + name) && query.next() ? query.value(0).toString() : u"?"_s;
}

bool measureServer(const QString &server, int tableDays, const RunOptions &options, int inserts)
{
    const QString uri = buildServerTable(server, tableDays);
    if (uri.isEmpty())
        return false;
    const Result<ServerAddress> source = ServerAddress::parse(uri);
    if (!source) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(uri), qPrintable(source.error()));
        return false;
    }
    if (!completeThroughStore(*SqlMeasurementStore::server(*source)))
        return false;
    const QString copy = u"quorvane_bench_logging"_s;
    QElapsedTimer elapsed;
    elapsed.start();
    if (!dropServerDatabase(server, copy) || !copyServerDatabase(server, source->database, copy))
        return false;
    std::fprintf(stderr, "copied %s in %.1f s\n", qPrintable(source->database), elapsed.elapsed() / 1000.0);
    bool ok = false;
    {
        const Result<ServerAddress> address = ServerAddress::parse(withDatabase(server, copy));
        auto store = address ? SqlMeasurementStore::server(*address) : nullptr;
        const Status opened = store ? store->open() : Status(address.failure());
        if (opened) {
            const QString what = u"PostgreSQL, fsync %1, synchronous_commit %2"_s.arg(
                setting(*store, u"fsync"_s), setting(*store, u"synchronous_commit"_s));
            ok = measure(*store, what, tableDays * kRowsPerDay, options, inserts, tableDays);
        } else {
            std::fprintf(stderr, "open the copy: %s\n", qPrintable(opened.error()));
        }
    }
    return dropServerDatabase(server, copy) && ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    RunOptions options;
    if (!takeRunOptions(argc, argv, &options))
        return 2;
    int tableDays = takeDaysOption(argc, argv);
    int inserts = 1000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--inserts") == 0 && i + 1 < argc) {
            inserts = std::atoi(argv[++i]);
        } else {
            tableDays = 0;
            break;
        }
    }
    if (tableDays == 0 || inserts < 1) {
        std::fprintf(stderr, "usage: bench_logging [--runs N] [--smoke] [--days N] [--inserts N]\n");
        return 2;
    }
    if (options.smoke) {
        tableDays = std::min(tableDays, 2);
        inserts = std::min(inserts, 50);
    }

    bool ok = measureFile(tableDays, options, inserts);
    if (const QString server = benchServer(); !server.isEmpty())
        ok = measureServer(server, tableDays, options, inserts) && ok;
    else
        std::fprintf(stderr, "QUORVANE_BENCH_PG not set: no PostgreSQL figures\n");
    return ok ? 0 : 1;
}

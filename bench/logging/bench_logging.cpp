// The cost of logging one row into a table that already holds a year of rows, at the station's
// cadence: each row after a second of idle, as Timer2 hands them over (an idle second lets caches
// and the disk cool, which back-to-back appends would hide). One SqlMeasurementStore::appendNumbered
// per row (the logger's call: the row, its run's mark and its minute's summary in one transaction),
// beside the reference, a plain one-row INSERT and COMMIT into the same table through the same
// engine on a connection of its own, with the durability the store uses (SQLite: WAL,
// synchronous=FULL, with the WAL pages each commit adds; PostgreSQL: the server's own settings,
// reported with the figure). On a server also, through a proxy on the loopback interface that
// holds every byte 300 ms each way: a row appended as it comes, and the drain of an hour of rows
// waiting in the spool.
//
//   bench_logging [--runs N] [--smoke] [--days N] [--inserts N] [--engine sqlite|postgresql]
//
// The rows go into a copy of the benchmark table (the file copied and synced to disk first, the
// server's database copied from it as a template), so the shared table keeps its rows; the
// table's summary per minute and hour is brought up to date before it is copied. Each run times
// --inserts appends (30 by default, one or two with --smoke) and as many plain inserts, taking
// turns after a second of idle each; the figures are the median over the runs of each run's p50
// and p99.
#include "BenchOptions.h"
#include "BigTable.h"
#include "DelayingProxy.h"
#include "Figures.h"
#include "MeasurementLogger.h"
#include "RowReader.h"
#include "RowSpool.h"
#include "SqlMeasurementStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

using namespace Qt::StringLiterals;
using namespace quorvane;
using namespace quorvane::bench;

namespace {

// The station's cadence: what a row waits after the last one.
constexpr unsigned long kIdleMs = 1000;

MeasurementRow readingsOf(int i, const QDateTime &at)
{
    return {at.date(), at.time(), QString::number(4000 + i / 10.0, 'f', 1),
            QString::number(5000 + i / 20.0, 'f', 1), u" %1"_s.arg(20 + (i % 100) / 10.0, 0, 'f', 1)};
}

// The frames each commit adds to an SQLite connection's WAL, counted by its WAL hook. The hook
// is told the frames the WAL file holds, which the connections of one file share, so what a commit
// added is counted from the last commit of any of them. The hook takes the place of SQLite's
// automatic checkpoint, so it checkpoints as that one does, passively at its default of 1000
// frames.
class WalPages
{
public:
    WalPages(sqlite3 *handle, int *framesInFile)
        : m_last(*framesInFile)
    {
        if (handle)
            sqlite3_wal_hook(handle, &WalPages::committed, this);
    }
    // Frames per commit since the last call.
    double perCommit()
    {
        const double value = m_commits > 0 ? double(m_frames) / double(m_commits) : 0.0;
        m_frames = m_commits = 0;
        return value;
    }

private:
    static int committed(void *self, sqlite3 *handle, const char *database, int frames)
    {
        auto *pages = static_cast<WalPages *>(self);
        pages->m_frames += frames >= pages->m_last ? frames - pages->m_last : frames;
        pages->m_last = frames;
        ++pages->m_commits;
        if (frames >= 1000) {
            sqlite3_wal_checkpoint_v2(handle, database, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            pages->m_last = 0;
        }
        return SQLITE_OK;
    }

    qint64 m_frames = 0;
    qint64 m_commits = 0;
    int &m_last;
};

// The frames in the benchmark file's WAL after the last commit of any connection.
int g_walFrames = 0;

// The reference: a plain one-row INSERT and COMMIT into table data on a connection of its own.
class PlainInsert
{
public:
    PlainInsert(StoreEngine engine, const QString &path, const ServerAddress &address)
        : m_name(u"bench-plain-insert"_s)
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(engine == StoreEngine::Sqlite ? u"QSQLITE"_s : u"QPSQL"_s, m_name);
        if (engine == StoreEngine::Sqlite) {
            db.setDatabaseName(path);
        } else {
            db.setHostName(address.host);
            db.setPort(address.port);
            db.setUserName(address.user);
            db.setDatabaseName(address.database);
            db.setConnectOptions(address.connectOptions());
        }
        if (!db.open()) {
            m_error = db.lastError().text();
            return;
        }
        QSqlQuery session(db);
        if (engine == StoreEngine::Sqlite)
            for (const QString &pragma : SqlDialect::of(StoreEngine::Sqlite).loggingSession)
                session.exec(pragma);
        m_query.emplace(db);
        if (!m_query->prepare(SqlDialect::of(engine).insert))
            m_error = m_query->lastError().text();
        if (engine == StoreEngine::Sqlite)
            m_pages.emplace(sqliteHandleOf(db), &g_walFrames);
    }
    ~PlainInsert()
    {
        m_query.reset();
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QString error() const { return m_error; }
    bool insert(const MeasurementRow &row)
    {
        m_query->bindValue(0, SqlDialect::dateValue(row.date));
        m_query->bindValue(1, SqlDialect::timeValue(row.time));
        m_query->bindValue(2, row.smartMeterKwh);
        m_query->bindValue(3, row.digitalMeterKwh);
        m_query->bindValue(4, row.temperatureC);
        if (m_query->exec())
            return true;
        m_error = m_query->lastError().text();
        return false;
    }
    std::optional<WalPages> &pages() { return m_pages; }

private:
    QString m_name;
    QString m_error;
    std::optional<QSqlQuery> m_query;
    std::optional<WalPages> m_pages;
};

struct Timings
{
    std::vector<double> ours, plain;
};

// Appends inserts rows one second of the table apart from *next on, each after a second of idle,
// taking turns with as many plain inserts; the time of each call in ms. The plain rows go a year
// later, into minutes of their own: a row of another writer in the logger's minute would have the
// logger's transaction find that minute changed behind its back.
std::optional<Timings> appendRows(MeasurementStore &store, PlainInsert &plain, int inserts, QDateTime *next,
                                  const QString &session, qint64 *number)
{
    QDateTime plainNext = next->addYears(1);
    Timings times;
    QElapsedTimer elapsed;
    for (int i = 0; i < inserts; ++i) {
        // The logger's own call: a numbered row of its run, with its tick's date and time.
        const SpooledRow spooled{session, ++*number, readingsOf(i, *next)};
        QThread::msleep(kIdleMs);
        elapsed.start();
        const Result<qsizetype> appended = store.appendNumbered({spooled});
        times.ours.push_back(double(elapsed.nsecsElapsed()) / 1e6);
        if (!appended) {
            std::fprintf(stderr, "append: %s\n", qPrintable(appended.error()));
            return std::nullopt;
        }
        *next = next->addSecs(1);
        QThread::msleep(kIdleMs);
        elapsed.start();
        const bool inserted = plain.insert(readingsOf(i, plainNext));
        times.plain.push_back(double(elapsed.nsecsElapsed()) / 1e6);
        if (!inserted) {
            std::fprintf(stderr, "plain insert: %s\n", qPrintable(plain.error()));
            return std::nullopt;
        }
        plainNext = plainNext.addSecs(1);
    }
    return times;
}

bool measure(SqlMeasurementStore &store, PlainInsert &plain, const QString &what, qint64 tableRows,
             const RunOptions &options, int inserts, int tableDays, double target)
{
    if (!plain.error().isEmpty()) {
        std::fprintf(stderr, "plain insert: %s\n", qPrintable(plain.error()));
        return false;
    }
    // Right after the table's last second, where the logger appends.
    QDateTime next(kFirstDay.addDays(tableDays), QTime(0, 0));
    // A run of its own, as each start of the station is: no row is taken for one already held.
    const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces);
    qint64 number = 0;
    std::optional<WalPages> ourPages;
    if (sqlite3 *handle = sqliteHandleOf(QSqlDatabase::database(store.connectionName(), false)))
        ourPages.emplace(handle, &g_walFrames);
    std::vector<double> p50s, p99s, plainP50s, plainP99s, pages, plainPages;
    for (int run = 0; run < options.runs; ++run) {
        const auto times = appendRows(store, plain, inserts, &next, session, &number);
        if (!times)
            return false;
        p50s.push_back(percentile(times->ours, 50));
        p99s.push_back(percentile(times->ours, 99));
        plainP50s.push_back(percentile(times->plain, 50));
        plainP99s.push_back(percentile(times->plain, 99));
        if (ourPages && plain.pages()) {
            pages.push_back(ourPages->perCommit());
            plainPages.push_back(plain.pages()->perCommit());
        }
        std::fprintf(stderr, "  run %d: p50 %.3f ms (plain %.3f), p99 %.3f ms (plain %.3f)\n", run + 1,
                     p50s.back(), plainP50s.back(), p99s.back(), plainP99s.back());
    }
    const QString measure = u"append one row after a second of idle, %1, table of %2 rows, %3"_s;
    const QString within = u"<= %1x the plain insert"_s.arg(target);
    printFigure(u"logging"_s, measure.arg(u"p50"_s).arg(tableRows).arg(what), median(p50s), u"ms"_s,
                median(plainP50s), within);
    printFigure(u"logging"_s, measure.arg(u"p99"_s).arg(tableRows).arg(what), median(p99s), u"ms"_s,
                median(plainP99s), u"<= 5 ms"_s);
    if (!pages.empty())
        printFigure(u"logging"_s, u"WAL pages a row adds, table of %1 rows, %2"_s.arg(tableRows).arg(what),
                    median(pages), u"pages"_s, median(plainPages), u"-"_s);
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
        if (Status opened = store->open(); opened) {
            PlainInsert plain(StoreEngine::Sqlite, copy, {});
            ok = measure(*store, plain, u"SQLite, WAL, synchronous=FULL"_s, tableDays * kRowsPerDay, options,
                         inserts, tableDays, 1.5);
        } else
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

// Runs the event loop until done() or the bound; false at the bound.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

// The server 300 ms away each way: a row appended as it comes (a round trip of 0.6 s, so one a
// second is kept up with while a row costs one), and an hour of rows waiting in the spool drained
// by the logger, connecting included.
bool measureDistant(const ServerAddress &address, const RunOptions &options, int tableDays)
{
    test::DelayingProxy proxy(address.port, std::chrono::milliseconds(300));
    if (!proxy.ok()) {
        std::fprintf(stderr, "no proxy on the loopback interface\n");
        return false;
    }
    ServerAddress distant = address;
    distant.port = proxy.port();
    const int backlog = options.smoke ? 60 : 3600;
    QDateTime next(kFirstDay.addDays(tableDays + 1), QTime(0, 0));
    std::vector<double> appends, drains;
    for (int run = 0; run < options.runs; ++run) {
        QTemporaryDir folder;
        const QString spoolPath = folder.filePath(u"distant.spool"_s);
        {
            RowSpool spool(spoolPath);
            QList<SpooledRow> rows;
            const QString earlier = QUuid::createUuid().toString(QUuid::WithoutBraces);
            for (int i = 0; i < backlog; ++i) {
                rows.append({earlier, i + 1, readingsOf(i, next)});
                next = next.addSecs(1);
            }
            Status added = spool.open();
            if (added)
                added = spool.add(rows);
            if (!added) {
                std::fprintf(stderr, "spool: %s\n", qPrintable(added.error()));
                return false;
            }
        }
        QElapsedTimer elapsed;
        elapsed.start();
        MeasurementLogger logger(SqlMeasurementStore::server(distant), spoolPath);
        if (!waitFor([&] { return logger.isIdle() && logger.pending() == 0; }, 600000)) {
            std::fprintf(stderr, "the backlog did not drain: %lld rows wait\n", qlonglong(logger.pending()));
            return false;
        }
        drains.push_back(elapsed.elapsed() / 1000.0);
        // Rows as they come, each after the last is in.
        std::vector<double> times;
        for (int i = 0; i < (options.smoke ? 2 : 10); ++i) {
            QSignalSpy written(&logger, &MeasurementLogger::rowWritten);
            elapsed.start();
            logger.log(QDateTime::currentDateTime(), u"1.0"_s, u"2.0"_s, u"3.0"_s);
            if (!waitFor([&] { return !written.isEmpty() && logger.isIdle(); }, 60000)) {
                std::fprintf(stderr, "a row did not reach the distant server\n");
                return false;
            }
            times.push_back(double(elapsed.nsecsElapsed()) / 1e6);
        }
        appends.push_back(percentile(times, 50));
        std::fprintf(stderr, "  distant run %d: %d waiting rows in %.1f s, a row in %.0f ms\n", run + 1,
                     backlog, drains.back(), appends.back());
    }
    printFigure(u"logging"_s, u"append one row, 300 ms each way, p50"_s, median(appends), u"ms"_s,
                std::nullopt, u"<= 1000 ms (a row a second)"_s);
    printFigure(u"logging"_s, u"drain %1 waiting rows, 300 ms each way, connecting included"_s.arg(backlog),
                median(drains), u"s"_s, std::nullopt, u"< 60 s for 3600"_s);
    return true;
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
            {
                PlainInsert plain(StoreEngine::Postgres, {}, *address);
                ok = measure(*store, plain, what, tableDays * kRowsPerDay, options, inserts, tableDays, 2);
            }
            store->close();
            ok = measureDistant(*address, options, tableDays) && ok;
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
    constexpr const char *kUsage =
        "bench_logging [--runs N] [--smoke] [--days N] [--inserts N] [--engine sqlite|postgresql]";
    int inserts = int(takeNumberOption(argc, argv, "--inserts").value_or(30));
    const std::optional<TableBenchOptions> given =
        takeTableBenchOptions(argc, argv, kUsage, EngineOption::Taken);
    if (!given)
        return 2;
    if (inserts < 1) {
        std::fprintf(stderr, "--inserts needs a number of inserts of at least 1\nusage: %s\n", kUsage);
        return 2;
    }
    const RunOptions &options = given->run;
    const int tableDays = given->tableDays;
    const QString &engine = given->engine;
    if (options.smoke)
        inserts = std::min(inserts, 2);

    bool ok = engine == u"postgresql"_s || measureFile(tableDays, options, inserts);
    if (engine == u"sqlite"_s)
        return ok ? 0 : 1;
    if (const QString server = benchServer(); !server.isEmpty())
        ok = measureServer(server, tableDays, options, inserts) && ok;
    else
        std::fprintf(stderr, "QUORVANE_BENCH_PG not set: no PostgreSQL figures\n");
    return ok ? 0 : 1;
}

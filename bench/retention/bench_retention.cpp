// What the raw rows' retention costs a second's row: the logger's call (appendNumbered: the row,
// its run's mark and its minute's summary in one transaction) timed row by row into an SQLite
// store of N days of one-second rows, first alone (the reference), then while StoreRetention removes
// every row but the last day's on its own thread and connection and gives the file's pages back.
// The figures are p50, p99 and the longest of the row's call in each, and the rows the retention
// removed per second. A row is appended every 100 ms (ten times the station's cadence, so that a
// pass yields enough samples); each is dated a second after the last.
//
//   bench_retention [--runs N] [--smoke] [--days N]
//
// Each run makes its store anew in a fresh folder beside this program (on the build's disk): the
// rows put in by one statement, then the summary built by the store as for an older store's table.
#include "BenchOptions.h"
#include "Figures.h"
#include "SqlMeasurementStore.h"
#include "StoreRetention.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace quorvane;
using namespace quorvane::bench;

namespace {

constexpr int kGapMs = 100;

struct Latencies
{
    std::vector<double> alone;
    std::vector<double> withRetention;
    double removedPerSecond = 0;
};

bool fill(const QString &file, int days, const QDateTime &first)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"bench.fill"_s);
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery query(db);
        const SqlDialect &dialect = SqlDialect::of(StoreEngine::Sqlite);
        for (const QString &statement :
             {u"PRAGMA auto_vacuum=INCREMENTAL"_s, dialect.createTable,
              u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) INSERT INTO "
              u"data "
              "SELECT substr(t, 1, 10), substr(t, 12, 8), printf('%.1f', 4000 + i / 10.0), printf('%.1f', "
              "5000 + "
              "i / 20.0), printf(' %.1f', 20 + (i % 100) / 10.0) FROM (SELECT i, datetime('%2', '+' || i || "
              "' seconds') AS t FROM n)"_s.arg(qint64(days) * 86400 - 1)
                  .arg(first.toString(u"yyyy-MM-dd HH:mm:ss"_s)),
              dialect.createIndex}) {
            if (ok && !query.exec(statement)) {
                std::fprintf(stderr, "fill: %s\n", qPrintable(query.lastError().text()));
                ok = false;
            }
        }
    }
    QSqlDatabase::removeDatabase(u"bench.fill"_s);
    return ok;
}

// Appends a row every kGapMs until done() says stop, each call timed.
bool logRows(SqlMeasurementStore &store, const QString &session, qint64 *number, QDateTime *at,
             std::vector<double> *ms, const std::function<bool()> &done)
{
    while (!done()) {
        *at = at->addSecs(1);
        const SpooledRow row{
            session, ++*number, {at->date(), at->time(), u"4000.0"_s, u"5000.0"_s, u" 20.0"_s}};
        QElapsedTimer took;
        took.start();
        const Result<qsizetype> written = store.appendNumbered({row});
        ms->push_back(took.nsecsElapsed() / 1e6);
        if (!written || *written != 1) {
            std::fprintf(stderr, "append: %s\n", qPrintable(written ? u"not written"_s : written.error()));
            return false;
        }
        QThread::msleep(kGapMs);
    }
    return true;
}

std::optional<Latencies> runOnce(int days, int samples)
{
    QTemporaryDir folder(QDir(QCoreApplication::applicationDirPath()).filePath(u"retention-XXXXXX"_s));
    const QString file = folder.filePath(u"text.db"_s);
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime first = QDateTime(now.date().addDays(-days), QTime(now.time().hour(), 0));
    QElapsedTimer made;
    made.start();
    if (!folder.isValid() || !fill(file, days, first))
        return std::nullopt;
    auto store = SqlMeasurementStore::file(file);
    store->setBoundedWaits();
    if (Status opened = store->open(); !opened) {
        std::fprintf(stderr, "open: %s\n", qPrintable(opened.error()));
        return std::nullopt;
    }
    const Result<bool> current = store->catchUpSummary([](qint64, qint64) { return true; });
    if (!current || !*current) {
        std::fprintf(stderr, "summary: %s\n", qPrintable(current ? u"stopped"_s : current.error()));
        return std::nullopt;
    }
    std::fprintf(stderr, "%d days of rows and their summary made in %.1f s\n", days, made.elapsed() / 1000.0);

    Latencies figures;
    const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces);
    qint64 number = 0;
    QDateTime at = now.addMSecs(-now.time().msec());
    if (!logRows(*store, session, &number, &at, &figures.alone,
                 [&] { return qsizetype(figures.alone.size()) >= samples; }))
        return std::nullopt;
    StoreRetention retention(
        [file] { return MadeStore(std::unique_ptr<MeasurementStore>(SqlMeasurementStore::file(file))); }, 1);
    QElapsedTimer pass;
    pass.start();
    retention.start();
    if (!logRows(*store, session, &number, &at, &figures.withRetention, [&] {
            return retention.passes() >= 1 && qsizetype(figures.withRetention.size()) >= samples;
        }))
        return std::nullopt;
    figures.removedPerSecond = retention.rowsRemoved() / (pass.elapsed() / 1000.0);
    std::fprintf(stderr, "retention removed %lld rows; %zu rows logged meanwhile\n",
                 static_cast<long long>(retention.rowsRemoved()), figures.withRetention.size());
    retention.stop();
    return figures;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    constexpr const char *kUsage = "bench_retention [--runs N] [--smoke] [--days N]";
    const std::optional<double> days = takeNumberOption(argc, argv, "--days");
    RunOptions options;
    if (!takeRunOptions(argc, argv, &options) || !refuseLeftovers(argc, argv, kUsage))
        return 2;
    const int tableDays = options.smoke ? 2 : int(days.value_or(14));
    if (tableDays < 2) {
        std::fprintf(stderr, "--days needs at least 2\nusage: %s\n", kUsage);
        return 2;
    }
    const int samples = options.smoke ? 10 : 300;
    std::vector<double> p50, p99, most, p50With, p99With, mostWith, rates;
    for (int run = 0; run < options.runs; ++run) {
        const auto figures = runOnce(tableDays, samples);
        if (!figures)
            return 1;
        p50.push_back(percentile(figures->alone, 50));
        p99.push_back(percentile(figures->alone, 99));
        most.push_back(percentile(figures->alone, 100));
        p50With.push_back(percentile(figures->withRetention, 50));
        p99With.push_back(percentile(figures->withRetention, 99));
        mostWith.push_back(percentile(figures->withRetention, 100));
        rates.push_back(figures->removedPerSecond);
    }
    const QString what =
        u"a second's row while the retention removes %1 days of rows, SQLite"_s.arg(tableDays - 1);
    printFigure(u"retention"_s, u"p50 of "_s + what, median(p50With), u"ms"_s, median(p50), u"-"_s);
    printFigure(u"retention"_s, u"p99 of "_s + what, median(p99With), u"ms"_s, median(p99), u"<= 100 ms"_s);
    printFigure(u"retention"_s, u"longest of "_s + what, median(mostWith), u"ms"_s, median(most),
                u"<= 100 ms"_s);
    printFigure(u"retention"_s, u"rows removed per second while logging, SQLite"_s, median(rates),
                u"rows/s"_s, std::nullopt, u"-"_s);
    return 0;
}

// Readings of a site stored per second, sustained: 64 devices of 10 points each, a reading of
// every point each second of their time, handed to MeasurementLogger::logReadings as fast as it
// takes them (the caller never lets more than kMostWaiting wait, so none is given up), through
// the queue, the readings' spool (SQLite, synchronous=FULL) and the store's writer into table
// reading with its summary per minute and hour. The figure is the readings offered over the time
// from the first offer until none waits; beside it the p99 of a batch's transaction in the store
// (up to 5000 readings, the summary kept in it). Every reading is checked stored once at the end.
//
//   bench_readings [--runs N] [--smoke] [--readings N] [--engine sqlite|postgresql]
//
// The SQLite file lies in a fresh folder beside this program (on the build's disk, not a
// memory file system); on the server (QUORVANE_BENCH_PG) a database of its own, made again each run.
#include "BenchOptions.h"
#include "BigTable.h"
#include "Figures.h"
#include "MeasurementLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace quorvane;
using namespace quorvane::bench;

namespace {

constexpr int kPoints = 640;
constexpr qint64 kFirstMs = 1767225600000; // 2026-01-01 00:00:00 UTC
constexpr qsizetype kMostWaiting = 100000;
constexpr int kOfferedAtOnce = kPoints * 4;
const QString kDatabase = u"quorvane_bench_readings"_s;

struct RunFigures
{
    double perSecond = 0;
    double p99Ms = 0;
    double meanBatch = 0;
};

QStringList pointNames()
{
    QStringList names;
    for (int device = 1; device <= kPoints / 10; ++device) {
        for (int quantity = 1; quantity <= 10; ++quantity)
            names << u"M%1.q%2"_s.arg(device, 2, 10, QChar(u'0')).arg(quantity);
    }
    return names;
}

std::optional<RunFigures> runOnce(const QString &database, const QString &spool, qint64 total)
{
    auto store = MeasurementStore::create(database);
    if (!store) {
        std::fprintf(stderr, "store: %s\n", qPrintable(store.error()));
        return std::nullopt;
    }
    const QStringList points = pointNames();
    std::vector<double> batchMs;
    qint64 stored = 0;
    qint64 offered = 0;
    QElapsedTimer took;
    {
        MeasurementLogger logger(std::move(store).value(), spool);
        logger.setStation(u"bench"_s);
        QObject::connect(&logger, &MeasurementLogger::readingsWritten, &logger,
                         [&](qsizetype, qsizetype count, qint64 microseconds) {
                             stored += count;
                             batchMs.push_back(microseconds / 1000.0);
                         });
        QObject::connect(&logger, &MeasurementLogger::readingsFailed, &logger,
                         [](const QString &where, const QString &why) {
                             std::fprintf(stderr, "%s: %s\n", qPrintable(where), qPrintable(why));
                             QCoreApplication::exit(1);
                         });
        QEventLoop loop;
        QTimer offer;
        QObject::connect(&offer, &QTimer::timeout, &logger, [&] {
            if (offered >= total) {
                if (logger.readingsPending() == 0)
                    loop.exit(0);
                return;
            }
            if (logger.readingsPending() > kMostWaiting)
                return;
            QList<Reading> readings;
            readings.reserve(kOfferedAtOnce);
            for (int i = 0; i < kOfferedAtOnce && offered < total; ++i, ++offered) {
                const qint64 second = offered / kPoints;
                readings.append(Reading{points.at(offered % kPoints), kFirstMs + second * 1000 + offered % 7,
                                        double(offered % 100000) / 8});
            }
            logger.logReadings(readings);
        });
        took.start();
        offer.start(0);
        if (loop.exec() != 0)
            return std::nullopt;
        if (logger.readingsDropped() > 0) {
            std::fprintf(stderr, "%lld readings given up\n",
                         static_cast<long long>(logger.readingsDropped()));
            return std::nullopt;
        }
    }
    const double seconds = took.nsecsElapsed() / 1e9;
    if (stored != total) {
        std::fprintf(stderr, "%lld readings stored of %lld\n", static_cast<long long>(stored),
                     static_cast<long long>(total));
        return std::nullopt;
    }
    std::fprintf(stderr, "%lld readings in %.2f s, %zu batches\n", static_cast<long long>(total), seconds,
                 batchMs.size());
    return RunFigures{total / seconds, percentile(batchMs, 99), double(total) / double(batchMs.size())};
}

bool measure(const QString &engine, const RunOptions &options, qint64 total,
             const std::function<std::optional<std::pair<QString, QString>>()> &freshLocation)
{
    std::vector<double> rates;
    std::vector<double> p99s;
    std::vector<double> batches;
    for (int run = 0; run < options.runs; ++run) {
        const auto location = freshLocation();
        if (!location)
            return false;
        const auto figures = runOnce(location->first, location->second, total);
        if (!figures)
            return false;
        rates.push_back(figures->perSecond);
        p99s.push_back(figures->p99Ms);
        batches.push_back(figures->meanBatch);
    }
    printFigure(
        u"readings"_s,
        u"readings stored per second, sustained, %1 points, through queue, spool and store, %2"_s.arg(kPoints)
            .arg(engine),
        median(rates), u"readings/s"_s, std::nullopt,
        engine == u"SQLite"_s ? u">= 20000 readings/s"_s : u"-"_s);
    printFigure(u"readings"_s,
                u"p99 of a batch's transaction (%1 readings a batch on average), %2"_s.arg(
                    formatFigure(median(batches)), engine),
                median(p99s), u"ms"_s, std::nullopt, u"-"_s);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    constexpr const char *kUsage =
        "bench_readings [--runs N] [--smoke] [--readings N] [--engine sqlite|postgresql]";
    const std::optional<double> readings = takeNumberOption(argc, argv, "--readings");
    const QString engine = takeEngineOption(argc, argv);
    RunOptions options;
    if (!takeRunOptions(argc, argv, &options) || !refuseLeftovers(argc, argv, kUsage))
        return 2;
    const qint64 total = options.smoke ? 5000 : qint64(readings.value_or(300000));
    if (total < 1) {
        std::fprintf(stderr, "--readings needs a number of at least 1\nusage: %s\n", kUsage);
        return 2;
    }

    bool ok = true;
    std::unique_ptr<QTemporaryDir> folder;
    if (engine != u"postgresql"_s) {
        ok = measure(u"SQLite"_s, options, total, [&]() -> std::optional<std::pair<QString, QString>> {
            folder = std::make_unique<QTemporaryDir>(
                QDir(QCoreApplication::applicationDirPath()).filePath(u"readings-XXXXXX"_s));
            if (!folder->isValid())
                return std::nullopt;
            const QString file = folder->filePath(u"readings.db"_s);
            return std::pair{file, file + u".spool"_s};
        });
    }
    if (engine == u"sqlite"_s)
        return ok ? 0 : 1;
    const QString server = benchServer();
    if (server.isEmpty()) {
        std::fprintf(stderr, "QUORVANE_BENCH_PG not set: no PostgreSQL figures\n");
        return ok ? 0 : 1;
    }
    ok = measure(u"PostgreSQL"_s, options, total,
                 [&]() -> std::optional<std::pair<QString, QString>> {
                     folder = std::make_unique<QTemporaryDir>(
                         QDir(QCoreApplication::applicationDirPath()).filePath(u"readings-XXXXXX"_s));
                     if (!folder->isValid() || !dropServerDatabase(server, kDatabase) ||
                         !createServerDatabase(server, kDatabase))
                         return std::nullopt;
                     return std::pair{withDatabase(server, kDatabase), folder->filePath(u"server.spool"_s)};
                 }) &&
         ok;
    dropServerDatabase(server, kDatabase);
    return ok ? 0 : 1;
}

// A second process on an SQLite file, for the store's fault tests.
//
//   store_test_helper log FILE    logs ticks as fast as it can and prints the number of every
//                                 row once its commit has returned, until it is killed
//   store_test_helper tick DATABASE FIRST [COUNT]
//                                 logs a tick every 100 ms through the event loop, the smart meter
//                                 text counting from FIRST, and prints each number once log() has
//                                 returned; with COUNT it stops after so many ticks, writes what
//                                 waits and exits 0 (1 when rows still wait), else runs until killed
//   store_test_helper readings DATABASE
//                                 logs readings of point "p" of station "kill" as fast as the spool
//                                 takes them, the n-th at 1700000000000 + n ms with the value n, and
//                                 prints how many the spool took whenever that grows, until killed
//   store_test_helper drain DATABASE
//                                 writes the readings an earlier run left in the spools and exits 0
//                                 once none waits (1 when some still wait after a minute), printing
//                                 how many wait whenever that changes
//   store_test_helper hold FILE   takes the file's write lock with an exclusive transaction,
//                                 adds one row "held", prints "locked" and commits when a line
//                                 arrives on its input
#include "MeasurementLogger.h"
#include "SqlMeasurementStore.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace quorvane;

namespace {

// Writes what waits, trying for a while: the store may take a moment.
bool flushed(MeasurementLogger &logger)
{
    for (int attempt = 0; attempt < 60; ++attempt) {
        if (logger.flush())
            return true;
    }
    return false;
}

int logUntilKilled(const QString &file)
{
    MeasurementLogger logger(SqlMeasurementStore::file(file));
    for (int n = 1; n <= 1000000; ++n) {
        logger.log(QDateTime::currentDateTime(), QString::number(n), QStringLiteral("0.0"),
                   QStringLiteral("20.0"));
        if (flushed(logger)) {
            std::printf("%d\n", n);
            std::fflush(stdout);
        }
    }
    return 0;
}

int tick(const QString &database, int first, int count)
{
    auto store = MeasurementStore::create(database);
    if (!store) {
        std::fprintf(stderr, "store: %s\n", qPrintable(store.error()));
        return 2;
    }
    MeasurementLogger logger(std::move(store).value());
    int n = first;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, &logger, [&] {
        if (count > 0 && n >= first + count) {
            timer.stop();
            QCoreApplication::exit(flushed(logger) ? 0 : 1);
            return;
        }
        logger.log(QDateTime::currentDateTime(), QString::number(n), QStringLiteral("0.0"),
                   QStringLiteral("20.0"));
        std::printf("%d\n", n++);
        std::fflush(stdout);
    });
    timer.start();
    return QCoreApplication::exec();
}

Result<std::unique_ptr<MeasurementStore>> storeOf(const QString &database)
{
    auto store = MeasurementStore::create(database);
    if (!store)
        std::fprintf(stderr, "store: %s\n", qPrintable(store.error()));
    return store;
}

int logReadings(const QString &database)
{
    auto store = storeOf(database);
    if (!store)
        return 2;
    MeasurementLogger logger(std::move(store).value());
    logger.setStation(QStringLiteral("kill"));
    qint64 next = 1;
    qint64 printed = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &logger, [&] {
        // Offered no faster than the spool takes them, so that none is given up.
        if (next - 1 - logger.readingsSpooled() < 20000) {
            QList<Reading> readings;
            for (int i = 0; i < 500; ++i, ++next)
                readings.append(Reading{QStringLiteral("p"), 1700000000000 + next, double(next)});
            logger.logReadings(readings);
        }
        if (const qint64 spooled = logger.readingsSpooled(); spooled > printed) {
            printed = spooled;
            std::printf("%lld\n", static_cast<long long>(spooled));
            std::fflush(stdout);
        }
    });
    timer.start(1);
    return QCoreApplication::exec();
}

int drainReadings(const QString &database)
{
    auto store = storeOf(database);
    if (!store)
        return 2;
    MeasurementLogger logger(std::move(store).value());
    QTimer timer;
    qsizetype printed = -1;
    QObject::connect(&timer, &QTimer::timeout, &logger, [&] {
        const qsizetype pending = logger.readingsPending();
        if (pending != printed) {
            printed = pending;
            std::printf("%lld\n", static_cast<long long>(pending));
            std::fflush(stdout);
        }
        if (pending == 0)
            QCoreApplication::exit(0);
    });
    timer.start(10);
    QTimer::singleShot(60000, &logger, [] { QCoreApplication::exit(1); });
    return QCoreApplication::exec();
}

int holdLock(const QString &file)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    db.setDatabaseName(file);
    if (!db.open()) {
        std::fprintf(stderr, "open: %s\n", qPrintable(db.lastError().text()));
        return 1;
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("BEGIN EXCLUSIVE")) ||
        !query.exec(QStringLiteral("INSERT INTO data VALUES ('2000-01-01', '00:00:00', 'held', '', ' ')"))) {
        std::fprintf(stderr, "lock: %s\n", qPrintable(query.lastError().text()));
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 1;
    if (!query.exec(QStringLiteral("COMMIT"))) {
        std::fprintf(stderr, "commit: %s\n", qPrintable(query.lastError().text()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "log") == 0)
        return logUntilKilled(QString::fromLocal8Bit(argv[2]));
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "tick") == 0)
        return tick(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), argc == 5 ? std::atoi(argv[4]) : 0);
    if (argc == 3 && std::strcmp(argv[1], "readings") == 0)
        return logReadings(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "drain") == 0)
        return drainReadings(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0)
        return holdLock(QString::fromLocal8Bit(argv[2]));
    std::fprintf(
        stderr,
        "usage: %s log FILE | tick DATABASE FIRST [COUNT] | readings DATABASE | drain DATABASE | hold FILE\n",
        argv[0]);
    return 2;
}

// Logs ticks into an SQLite file as fast as it can and prints the number of every row once its
// commit has returned, until it is killed.
#include "MeasurementLogger.h"
#include "SqlMeasurementStore.h"

#include <QCoreApplication>

#include <cstdio>

using namespace quorvane;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 2;
    }
    MeasurementLogger logger(SqlMeasurementStore::file(QString::fromLocal8Bit(argv[1])));
    for (int n = 1; n <= 1000000; ++n) {
        logger.log(QString::number(n), QStringLiteral("0.0"), QStringLiteral("20.0"));
        if (logger.pending() == 0) {
            std::printf("%d\n", n);
            std::fflush(stdout);
        }
    }
    return 0;
}

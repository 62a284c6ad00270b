#include "BenchOptions.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvane::bench {

namespace {

// The one walk over argv: takes (argument, following value or null) keeps an argument when it
// answers 0, takes it alone for 1 and with its value for 2.
template <typename Take> void takeArguments(int &argc, char **argv, Take take)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const int taken = take(argv[i], i + 1 < argc ? argv[i + 1] : nullptr);
        if (taken == 0)
            argv[kept++] = argv[i];
        else
            i += taken - 1;
    }
    argc = kept;
    argv[argc] = nullptr;
}

std::optional<const char *> takeValue(int &argc, char **argv, const char *name)
{
    std::optional<const char *> value;
    takeArguments(argc, argv, [&](const char *argument, const char *next) {
        if (std::strcmp(argument, name) != 0 || next == nullptr)
            return 0;
        value = next;
        return 2;
    });
    return value;
}

} // namespace

bool takeRunOptions(int &argc, char **argv, RunOptions *options)
{
    options->smoke = takeFlag(argc, argv, "--smoke");
    if (const std::optional<double> runs = takeNumberOption(argc, argv, "--runs")) {
        options->runs = int(*runs);
        if (options->runs < 1) {
            std::fprintf(stderr, "--runs needs a number of runs of at least 1\n");
            return false;
        }
    }
    if (options->smoke)
        options->runs = 1;
    return true;
}

std::optional<double> takeNumberOption(int &argc, char **argv, const char *name)
{
    if (const std::optional<const char *> value = takeValue(argc, argv, name))
        return std::atof(*value);
    return std::nullopt;
}

std::optional<QString> takeTextOption(int &argc, char **argv, const char *name)
{
    if (const std::optional<const char *> value = takeValue(argc, argv, name))
        return QString::fromLocal8Bit(*value);
    return std::nullopt;
}

bool takeFlag(int &argc, char **argv, const char *name)
{
    bool found = false;
    takeArguments(argc, argv, [&](const char *argument, const char *) {
        if (std::strcmp(argument, name) != 0)
            return 0;
        found = true;
        return 1;
    });
    return found;
}

bool refuseLeftovers(int argc, char **argv, const char *usage)
{
    if (argc <= 1)
        return true;
    std::fprintf(stderr, "unknown argument %s\nusage: %s\n", argv[1], usage);
    return false;
}

int takeDaysOption(int &argc, char **argv)
{
    int days = 30;
    if (const QByteArray fromEnvironment = qgetenv("QUORVANE_BENCH_DAYS"); !fromEnvironment.isEmpty())
        days = fromEnvironment.toInt();
    if (const std::optional<double> given = takeNumberOption(argc, argv, "--days"))
        days = int(*given);
    if (days < 1) {
        std::fprintf(stderr, "--days needs a number of days of at least 1\n");
        return 0;
    }
    return days;
}

QString takeEngineOption(int &argc, char **argv)
{
    QString engine;
    takeArguments(argc, argv, [&](const char *argument, const char *next) {
        if (std::strcmp(argument, "--engine") != 0 || next == nullptr ||
            (std::strcmp(next, "sqlite") != 0 && std::strcmp(next, "postgresql") != 0))
            return 0;
        engine = QString::fromLatin1(next);
        return 2;
    });
    return engine;
}

std::optional<TableBenchOptions> takeTableBenchOptions(int &argc, char **argv, const char *usage,
                                                       EngineOption engine)
{
    TableBenchOptions options;
    if (!takeRunOptions(argc, argv, &options.run))
        return std::nullopt;
    options.tableDays = takeDaysOption(argc, argv);
    if (options.tableDays == 0)
        return std::nullopt;
    if (engine == EngineOption::Taken)
        options.engine = takeEngineOption(argc, argv);
    if (!refuseLeftovers(argc, argv, usage))
        return std::nullopt;
    if (options.run.smoke)
        options.tableDays = std::min(options.tableDays, 2);
    return options;
}

} // namespace quorvane::bench

#pragma once

// The command line of every benchmark program. Each option is taken out of argv wherever it
// stands, leaving the other arguments in order (argv[argc] stays null, as QApplication expects),
// so a program takes the options it knows and refuses whatever is left before a long run starts.

#include <QString>

#include <optional>

namespace quorvane::bench {

struct RunOptions
{
    int runs = 5;
    // Tiny data and one run, so that every program is exercised in CI without a clock deciding
    // anything.
    bool smoke = false;
};

// Takes --runs N and --smoke. False, with the reason printed, for a bad value.
bool takeRunOptions(int &argc, char **argv, RunOptions *options);

// The value of "--name VALUE", the last one given; nullopt without it.
std::optional<double> takeNumberOption(int &argc, char **argv, const char *name);
std::optional<QString> takeTextOption(int &argc, char **argv, const char *name);
bool takeFlag(int &argc, char **argv, const char *name);

// Anything not taken is a mistake of the caller: false, with the argument and the usage printed.
bool refuseLeftovers(int argc, char **argv, const char *usage);

// The large table's size in days: --days N, else QUORVANE_BENCH_DAYS, else 30. 0, with the reason
// printed, when it is less than a day.
int takeDaysOption(int &argc, char **argv);

// One engine alone, when the other's figures are already there: --engine sqlite|postgresql; empty
// when not given (both engines). A value other than those two is left in argv, so the caller's
// check of what remains refuses it.
QString takeEngineOption(int &argc, char **argv);

// What the programs over the large table take: the runs, the table's days (at most two in a smoke
// run) and, where the program measures each engine, the engine.
struct TableBenchOptions
{
    RunOptions run;
    int tableDays = 0;
    // Empty: both engines.
    QString engine;
};

enum class EngineOption
{
    Refused,
    Taken
};

// The whole command line of such a program; usage names it with every option it takes. nullopt,
// with the reason and the usage printed, for a bad value or an argument left over.
std::optional<TableBenchOptions> takeTableBenchOptions(int &argc, char **argv, const char *usage,
                                                       EngineOption engine);

} // namespace quorvane::bench

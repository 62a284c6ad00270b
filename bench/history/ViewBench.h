#pragma once

// What the view and station benchmarks share beyond the figure lines: their own options, notes on
// standard error, and the memory of a process as /proc tells it.

#include "BenchOptions.h"
#include "BigTable.h"
#include "Figures.h"
#include "MeasurementStore.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace quorvane::bench {

// A figure of work no reference tool does alongside.
inline void figure(const QString &section, const QString &measure, double value, const QString &unit,
                   const QString &target)
{
    printFigure(section, measure, value, unit, std::nullopt, target);
}

inline void note(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// A field of /proc/<pid>/status in kB ("VmRSS:", "VmHWM:"), as MB; -1 when it cannot be read.
inline double statusMb(const char *field, const QString &pid = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = status.readAll();
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

inline double rssMb(const QString &pid = QStringLiteral("self"))
{
    return statusMb("VmRSS:", pid);
}

// The bytes the heap has handed out and not taken back, in MB: what a leak grows, whatever the
// fragmentation of the heap makes of the resident set. -1 where the C library does not tell.
inline double heapInUseMb()
{
#ifdef __GLIBC__
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
#else
    return -1;
#endif
}

// Hands the heap's free memory back and lowers this process's peak resident set (VmHWM) to what
// it holds then, so the next peak read is that of the work in between, and a run does not look
// smaller for reusing what an earlier run freed.
inline void resetPeak()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// The size of the table in days: --days D, else QUORVANE_BENCH_DAYS (what scripts/bench sets for
// every program), else a year, or a day in a smoke run. 0 leaves the table out where a program can
// do without it; negative is refused.
inline int tableDaysOption(int &argc, char **argv, bool smoke)
{
    int days = smoke ? 1 : 365;
    if (const QByteArray fromEnvironment = qgetenv("QUORVANE_BENCH_DAYS"); !fromEnvironment.isEmpty())
        days = fromEnvironment.toInt();
    if (const std::optional<double> given = takeNumberOption(argc, argv, "--days"))
        days = int(*given);
    return days;
}

// The table of that many days, built unless it is there and opened once through the store, so
// that its index and its summary per minute and hour are current (built whole the first time) before
// anything is timed. Its path, or empty, with the reason told, on failure.
inline QString prepareTable(int days)
{
    const QString path = tableFile(days);
    if (!buildTable(path, days))
        return {};
    auto made = MeasurementStore::create(path);
    const Status opened = made ? (*made)->open() : Status(made.failure());
    if (!opened) {
        note(QStringLiteral("open %1: %2").arg(path, opened.error()));
        return {};
    }
    MeasurementStore &store = **made;
    QElapsedTimer clock;
    clock.start();
    qint64 lastNote = 0;
    const Result<bool> current = store.catchUpSummary([&](qint64 done, qint64 total) {
        if (clock.elapsed() - lastNote > 10000) {
            lastNote = clock.elapsed();
            note(QStringLiteral("summary: %1 of %2").arg(done).arg(total));
        }
        return true;
    });
    if (!current.ok() || !*current) {
        note(QStringLiteral("summary of %1: %2").arg(path, current.error()));
        return {};
    }
    if (clock.elapsed() > 1000)
        note(QStringLiteral("summary current in %1 s").arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1));
    return path;
}

} // namespace quorvane::bench

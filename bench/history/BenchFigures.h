#pragma once

// What the view and station benchmarks share: their command line, the figure lines they print on
// standard output (tab-separated: figure, section, measure, value, unit, reference, target), the
// median of their runs and the memory of a process as /proc tells it.

#include <QByteArray>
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
#include <vector>

namespace quorvane::bench {

// The options every one of these programs takes; what is left in argv after takeRunOptions()
// is the program's own.
struct RunOptions
{
    int runs = 5;
    bool smoke = false;
};

// Takes --runs N and --smoke out of argv. False, with the reason printed, on a bad value.
inline bool takeRunOptions(int &argc, char **argv, RunOptions *options)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            options->runs = std::atoi(argv[++i]);
            if (options->runs < 1) {
                std::fprintf(stderr, "--runs needs a number of at least 1\n");
                return false;
            }
        } else if (std::strcmp(argv[i], "--smoke") == 0) {
            options->smoke = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (options->smoke)
        options->runs = 1;
    return true;
}

// The value of "--name VALUE" in the rest of the arguments, taken out of argv; nullopt without it.
inline std::optional<double> takeNumberOption(int &argc, char **argv, const char *name)
{
    std::optional<double> value;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0 && i + 1 < argc)
            value = std::atof(argv[++i]);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return value;
}

inline std::optional<QString> takeTextOption(int &argc, char **argv, const char *name)
{
    std::optional<QString> value;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0 && i + 1 < argc)
            value = QString::fromLocal8Bit(argv[++i]);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return value;
}

inline bool takeFlag(int &argc, char **argv, const char *name)
{
    bool found = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            found = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return found;
}

// Anything not taken is a mistake of the caller, said before a long run starts.
inline bool refuseLeftovers(int argc, char **argv, const char *usage)
{
    if (argc <= 1)
        return true;
    std::fprintf(stderr, "unknown argument %s\nusage: %s\n", argv[1], usage);
    return false;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

inline QString number(double value)
{
    if (value >= 100 || value <= -100)
        return QString::number(value, 'f', 0);
    if (value >= 10 || value <= -10)
        return QString::number(value, 'f', 1);
    return QString::number(value, 'f', 2);
}

// One figure line on standard output; a reference of nullopt prints "-".
inline void figure(const QString &section, const QString &measure, double value, const QString &unit,
                   const QString &target, std::optional<double> reference = std::nullopt)
{
    const QStringList fields{QStringLiteral("figure"),
                             section,
                             measure,
                             number(value),
                             unit,
                             reference ? number(*reference) : QStringLiteral("-"),
                             target.isEmpty() ? QStringLiteral("-") : target};
    std::fputs(fields.join(QLatin1Char('\t')).toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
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

} // namespace quorvane::bench

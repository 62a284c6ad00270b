#include "Figures.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvane::bench {

bool takeRunOptions(int &argc, char **argv, RunOptions *options)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            options->runs = std::atoi(argv[++i]);
            if (options->runs < 1) {
                std::fprintf(stderr, "--runs needs a number of runs of at least 1\n");
                return false;
            }
        } else if (std::strcmp(argv[i], "--smoke") == 0) {
            options->smoke = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    if (options->smoke)
        options->runs = 1;
    return true;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    const auto rank = size_t(std::ceil(p / 100.0 * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

QString formatFigure(double value)
{
    if (std::isnan(value))
        return QStringLiteral("-");
    const double magnitude = std::fabs(value);
    if (magnitude >= 100 || value == 0)
        return QString::number(value, 'f', 0);
    const int decimals = std::clamp(2 - int(std::floor(std::log10(magnitude))), 1, 6);
    return QString::number(value, 'f', decimals);
}

void printFigure(const QString &section, const QString &measure, double value, const QString &unit,
                 std::optional<double> reference, const QString &target)
{
    const QString line = QStringList{QStringLiteral("figure"),
                                     section,
                                     measure,
                                     formatFigure(value),
                                     unit,
                                     reference ? formatFigure(*reference) : QStringLiteral("-"),
                                     target.isEmpty() ? QStringLiteral("-") : target}
                             .join(QLatin1Char('\t'));
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace quorvane::bench

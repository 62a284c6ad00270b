#include "Figures.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvane::bench {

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

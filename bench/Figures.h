#pragma once

// The figure lines every benchmark program prints on standard output, one per figure, for
// scripts/bench to collect into its table:
//
//   figure<TAB>section<TAB>measure<TAB>value<TAB>unit<TAB>reference<TAB>target
//
// value is the median of the runs, reference the median of the same work done by the reference
// tool in the same runs ("-" when there is none). Progress and notes go to standard error.

#include <QString>

#include <optional>
#include <vector>

namespace quorvane::bench {

double median(std::vector<double> values);
// The p-th percentile (0..100) by the nearest-rank rule: a value that was measured.
double percentile(std::vector<double> values, double p);

// A figure with three significant digits, whole numbers from 100 up.
QString formatFigure(double value);

void printFigure(const QString &section, const QString &measure, double value, const QString &unit,
                 std::optional<double> reference, const QString &target);

} // namespace quorvane::bench

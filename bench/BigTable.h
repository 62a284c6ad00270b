#pragma once

// The large SQLite table the store and history benchmarks read: one row per second from kFirstDay
// on, built once (SQLite generating the rows itself) and kept under the build folder, one file
// per size, so that both benchmarks measure on the same rows.

#include "MeasurementStore.h"

#include <QDate>
#include <QString>
#include <QTime>

namespace quorvane::bench {

constexpr qint64 kRowsPerDay = 86400;
inline const QDate kFirstDay(2024, 1, 1);

// The table's size in days: --days N, taken out of argv before Google Benchmark sees the rest,
// else QUORVANE_BENCH_DAYS, else 30. 0, with the reason printed, when it is less than a day.
int takeDaysOption(int &argc, char **argv);

QString tableFile(int days);

// Builds the table of that many days in path unless a complete one is already there. Only the
// table: the store adds its (日期, 时间) index when it first opens the file.
bool buildTable(const QString &path, int days);

// count days from day first of the table, with the time window from..to on each.
TimeRange days(int first, int count, QTime from = QTime(0, 0), QTime to = QTime(23, 59, 59));

} // namespace quorvane::bench

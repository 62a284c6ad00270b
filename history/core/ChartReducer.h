#pragma once

#include "ReadingValue.h"

#include <QList>
#include <QPointF>
#include <QStringView>

#include <optional>

namespace quorvane {

// Reduces a stream of chart values to what a plot of a given number of pixel columns can show.
// Rows arrive in order, one call each, and are never held: every pixel column keeps only the
// first, the lowest, the highest and the last value that fell into it, so no peak is lost however
// many rows share one column. A row without a number (an energy never read) breaks the line.
//
// The points carry the row index as x, so an axis that labels rows still fits them.
class ChartReducer
{
public:
    // expectedRows is the row count of the range, known before the rows stream in; rows beyond it
    // (logged between the count and the read) go into the last column.
    ChartReducer(qint64 expectedRows, int columns);

    void add(std::optional<double> value);
    // The same as add() for each of rows rows that all have a number and all fall into one pixel
    // column (columnOf() of the first and the last agree), given as their summary: the first and
    // last value, the lowest and highest, and the offsets from the first row where each first
    // occurs.
    void addRun(qint64 rows, double first, double last, double low, qint64 lowAt, double high, qint64 highAt);
    // The same as add() without a number, rows times.
    void addGaps(qint64 rows);
    // The pixel column a row falls into.
    qint64 columnOf(qint64 row) const;
    // Ends the stream; segments() is complete only afterwards.
    void finish();

    // Runs of the line, each unbroken; a run of one point stands alone between two gaps.
    const QList<QList<QPointF>> &segments() const { return m_segments; }
    qint64 rowsSeen() const { return m_row; }
    qint64 pointCount() const;
    // Lowest and highest number of the whole stream, if it held any.
    std::optional<double> minimum() const { return m_min; }
    std::optional<double> maximum() const { return m_max; }

private:
    struct Extreme
    {
        qint64 row = -1;
        double value = 0.0;
    };
    // What one pixel column (or the part of it after a gap) has seen.
    struct Bucket
    {
        Extreme first, last, low, high;
        bool empty() const { return first.row < 0; }
    };

    void enterColumn(qint64 column);
    // Before a number lands: breaks the line for a gap since the last number.
    void breakForGap();
    void take(const Extreme &e);
    void flushBucket();
    void breakLine();

    qint64 m_expectedRows;
    int m_columns;
    qint64 m_row = 0;
    qint64 m_column = -1;
    Bucket m_bucket;
    bool m_gapPending = false;     // a row without a number since the last number
    bool m_columnWasSplit = false; // the current column already broke its line once
    bool m_haveNumber = false;
    std::optional<double> m_min, m_max;
    QList<QList<QPointF>> m_segments;
    QList<QPointF> m_open; // the run being built
};

// The value axis of the chart: 0.0 to 100.0 in steps of 10 while every value lies inside, else
// fitted to the values: from the lowest to the highest with a margin of a twentieth of their span
// on either side (a flat line gets a span around its value), widened to whole ticks on a round
// step (1, 2, 2.5 or 5 times a power of ten), so that a day's change of an energy in the
// thousands fills the plot instead of lying flat at its top.
struct ValueAxisRange
{
    double minimum = 0.0;
    double maximum = 100.0;
    int tickCount = 11;
    double tickInterval = 10.0;
    double tickAnchor = 0.0; // a value on a tick
    int decimals = 1;        // decimals a tick label needs to tell the ticks apart
};
ValueAxisRange valueAxisRange(std::optional<double> lowest, std::optional<double> highest);
// Round ticks for a range shown as it is (after zooming or panning): the step and the decimals
// its labels need, for about as many ticks as the fitted axis has.
ValueAxisRange valueAxisTicks(double minimum, double maximum);

} // namespace quorvane

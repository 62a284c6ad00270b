#include "ChartReducer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvane {

ChartReducer::ChartReducer(qint64 expectedRows, int columns)
    : m_expectedRows(std::max<qint64>(expectedRows, 1))
    , m_columns(std::max(columns, 1))
{}

qint64 ChartReducer::columnOf(qint64 row) const
{
    if (row >= m_expectedRows)
        return m_columns - 1;
    return row * m_columns / m_expectedRows;
}

qint64 ChartReducer::pointCount() const
{
    qint64 n = 0;
    for (const auto &segment : m_segments)
        n += segment.size();
    return n;
}

void ChartReducer::flushBucket()
{
    if (m_bucket.empty())
        return;
    std::array<Extreme, 4> points{m_bucket.first, m_bucket.low, m_bucket.high, m_bucket.last};
    std::sort(points.begin(), points.end(), [](const Extreme &a, const Extreme &b) { return a.row < b.row; });
    qint64 previous = -1;
    for (const Extreme &p : points) {
        if (p.row == previous)
            continue;
        previous = p.row;
        m_open.append(QPointF(double(p.row), p.value));
    }
    m_bucket = Bucket{};
}

void ChartReducer::breakLine()
{
    flushBucket();
    if (!m_open.isEmpty())
        m_segments.append(std::move(m_open));
    m_open = {};
}

void ChartReducer::enterColumn(qint64 column)
{
    if (column != m_column) {
        flushBucket();
        m_column = column;
        m_columnWasSplit = false;
    }
}

void ChartReducer::breakForGap()
{
    if (m_gapPending) {
        m_gapPending = false;
        // Within one pixel column a second gap cannot be seen; breaking the line once per column
        // keeps the number of runs bounded by the width, not by the rows.
        if (m_bucket.empty() || !m_columnWasSplit) {
            if (!m_bucket.empty())
                m_columnWasSplit = true;
            breakLine();
        }
    }
    m_haveNumber = true;
}

void ChartReducer::take(const Extreme &e)
{
    if (m_bucket.empty()) {
        m_bucket.first = m_bucket.last = m_bucket.low = m_bucket.high = e;
    } else {
        m_bucket.last = e;
        if (e.value < m_bucket.low.value)
            m_bucket.low = e;
        if (e.value > m_bucket.high.value)
            m_bucket.high = e;
    }
    m_min = m_min ? std::min(*m_min, e.value) : e.value;
    m_max = m_max ? std::max(*m_max, e.value) : e.value;
}

void ChartReducer::add(std::optional<double> value)
{
    const qint64 row = m_row++;
    enterColumn(columnOf(row));
    if (!value) {
        m_gapPending = m_haveNumber;
        return;
    }
    breakForGap();
    take({row, *value});
}

void ChartReducer::addRun(qint64 rows, double first, double last, double low, qint64 lowAt, double high,
                          qint64 highAt)
{
    if (rows <= 0)
        return;
    const qint64 start = m_row;
    m_row += rows;
    enterColumn(columnOf(start));
    breakForGap();
    // Taken one by one the rows leave the first of them, the first lowest and the first highest
    // (every other row lies between those two) and the last: so do these four.
    take({start, first});
    if (lowAt > 0)
        take({start + lowAt, low});
    if (highAt > 0)
        take({start + highAt, high});
    if (rows > 1)
        take({start + rows - 1, last});
}

void ChartReducer::addGaps(qint64 rows)
{
    if (rows <= 0)
        return;
    m_row += rows;
    enterColumn(columnOf(m_row - 1));
    m_gapPending = m_haveNumber;
}

void ChartReducer::finish()
{
    breakLine();
}

namespace {

// At most this many divisions on a fitted axis: as on the fixed axis, about ten.
constexpr int kMaxDivisions = 10;

// The least round step (1, 2, 2.5 or 5 times a power of ten) of at least raw.
double roundStep(double raw, int *decimals)
{
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / magnitude;
    double mantissa = 10.0;
    for (const double m : {1.0, 2.0, 2.5, 5.0}) {
        if (n <= m * (1.0 + 1e-9)) {
            mantissa = m;
            break;
        }
    }
    const double step = mantissa * magnitude;
    // 2.5 x 10^n needs one decimal more than its power of ten.
    const int places = -int(std::floor(std::log10(step) + 1e-9)) + (mantissa == 2.5 ? 1 : 0);
    *decimals = std::clamp(places, 0, 12);
    return step;
}

// x rounded to the decimals of the step, so that 12344 steps of 0.1 read 1234.4 and not
// 1234.4000000000001.
double roundTo(double x, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(x * scale) / scale;
}

} // namespace

ValueAxisRange valueAxisRange(std::optional<double> lowest, std::optional<double> highest)
{
    ValueAxisRange axis;
    if (!lowest || !highest)
        return axis;
    double low = std::min(*lowest, *highest);
    double high = std::max(*lowest, *highest);
    if (low >= 0.0 && high <= 100.0)
        return axis;
    double span = high - low;
    if (!(span > std::max(std::abs(high), std::abs(low)) * 1e-12)) {
        // One value alone or a flat line: a span of a thousandth of it, at least one unit.
        span = std::max(1.0, std::abs(high) * 1e-3) * 2.0;
        const double middle = (low + high) / 2.0;
        low = middle - span / 2.0;
        high = middle + span / 2.0;
    } else {
        low -= span / 20.0;
        high += span / 20.0;
    }
    // The smallest round step that holds the range in kMaxDivisions whole divisions.
    int decimals = 0;
    double step = roundStep((high - low) / (kMaxDivisions - 2), &decimals);
    while (std::ceil(high / step) - std::floor(low / step) > kMaxDivisions)
        step = roundStep(step * 1.01, &decimals);
    axis.minimum = roundTo(std::floor(low / step) * step, decimals);
    axis.maximum = roundTo(std::ceil(high / step) * step, decimals);
    axis.tickInterval = step;
    axis.tickAnchor = axis.minimum;
    axis.tickCount = int(std::lround((axis.maximum - axis.minimum) / step)) + 1;
    axis.decimals = std::max(decimals, 1);
    return axis;
}

ValueAxisRange valueAxisTicks(double minimum, double maximum)
{
    ValueAxisRange axis;
    axis.minimum = std::min(minimum, maximum);
    axis.maximum = std::max(minimum, maximum);
    const double span = axis.maximum - axis.minimum;
    if (!(span > 0.0) || !std::isfinite(span))
        return axis;
    int decimals = 0;
    const double step = roundStep(span / kMaxDivisions, &decimals);
    axis.tickInterval = step;
    axis.decimals = std::max(decimals, 1);
    // The first round value at or above the minimum; a hair below it counts as on it.
    const double first = std::ceil(axis.minimum / step - 1e-9);
    axis.tickAnchor = roundTo(first * step, decimals);
    axis.tickCount = std::max(0, int(std::floor(axis.maximum / step + 1e-9) - first) + 1);
    return axis;
}

} // namespace quorvane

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

ValueAxisRange valueAxisRange(std::optional<double> lowest, std::optional<double> highest)
{
    ValueAxisRange axis;
    const double low = std::min(0.0, lowest.value_or(0.0));
    const double high = std::max(100.0, highest.value_or(100.0));
    if (low >= 0.0 && high <= 100.0)
        return axis;
    // About ten divisions of a round step, as on the fixed axis.
    const double raw = (high - low) / 10.0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double n = raw / magnitude;
    const double step = (n <= 1.0 ? 1.0 : n <= 2.0 ? 2.0 : n <= 5.0 ? 5.0 : 10.0) * magnitude;
    axis.minimum = std::floor(low / step) * step;
    axis.maximum = std::ceil(high / step) * step;
    axis.tickCount = int(std::lround((axis.maximum - axis.minimum) / step)) + 1;
    return axis;
}

} // namespace quorvane

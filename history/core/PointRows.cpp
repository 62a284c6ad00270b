#include "PointRows.h"

#include "ReadingTables.h"

#include <algorithm>
#include <limits>
#include <map>

namespace quorvane {

qint64 secondOf(qint64 atMs)
{
    const qint64 second = atMs / 1000;
    return (atMs % 1000 < 0 ? second - 1 : second) * 1000;
}

PointRowReader::PointRowReader(ReadingStore &store, PointQuery query, int batch)
    : m_store(store)
    , m_query(std::move(query))
    , m_batch(std::clamp(batch, 1, kMostReadingsRead))
    , m_nextMs(secondOf(m_query.fromMs))
{
    m_windows.resize(m_query.points.size());
    for (Window &window : m_windows) {
        window.fromMs = m_query.fromMs;
        window.last = m_query.fromMs >= m_query.toMs;
    }
    m_atEnd = m_query.points.isEmpty() || m_query.fromMs >= m_query.toMs;
}

Result<const Reading *> PointRowReader::head(Window &window, const QString &point)
{
    if (window.at < window.readings.size())
        return &window.readings.at(window.at);
    if (window.last)
        return static_cast<const Reading *>(nullptr);
    auto read = m_store.readingsOf(m_query.station, point, window.fromMs, m_query.toMs, m_batch);
    if (!read)
        return read.failure();
    window.readings = std::move(*read);
    window.at = 0;
    // A shorter window than asked for is the point's last: no reading of it is left in the range.
    window.last = window.readings.size() < m_batch;
    if (window.readings.isEmpty()) {
        window.last = true;
        return static_cast<const Reading *>(nullptr);
    }
    // Each point's readings are keyed by their time: the next window starts just after this one.
    window.fromMs = window.readings.last().atMs + 1;
    return &window.readings.at(0);
}

Result<QList<PointRow>> PointRowReader::next(int maxRows)
{
    QList<PointRow> rows;
    const qsizetype columns = m_query.points.size();
    // Each point's readings of the second being put together.
    QList<QList<double>> ofSecond(columns);
    while (!m_atEnd && rows.size() < std::max(maxRows, 1)) {
        qint64 second = std::numeric_limits<qint64>::max();
        for (qsizetype i = 0; i < columns; ++i) {
            const Result<const Reading *> first = head(m_windows[i], m_query.points.at(i));
            if (!first)
                return first.failure();
            if (*first)
                second = std::min(second, secondOf((*first)->atMs));
        }
        if (second == std::numeric_limits<qint64>::max()) {
            m_atEnd = true;
            break;
        }
        qsizetype height = 0;
        for (qsizetype i = 0; i < columns; ++i) {
            ofSecond[i].clear();
            for (;;) {
                const Result<const Reading *> reading = head(m_windows[i], m_query.points.at(i));
                if (!reading)
                    return reading.failure();
                if (!*reading || secondOf((*reading)->atMs) != second)
                    break;
                ofSecond[i].append((*reading)->value);
                ++m_windows[i].at;
            }
            height = std::max(height, ofSecond.at(i).size());
        }
        for (qsizetype k = 0; k < height; ++k) {
            PointRow row{second, QList<std::optional<double>>(columns)};
            for (qsizetype i = 0; i < columns; ++i) {
                if (k < ofSecond.at(i).size())
                    row.values[i] = ofSecond.at(i).at(k);
            }
            rows.append(std::move(row));
        }
        m_nextMs = second + 1000;
    }
    return rows;
}

Result<PointRowPage> readPointRows(ReadingStore &store, const PointQuery &query, qint64 fromMs, int maxRows)
{
    PointQuery from = query;
    from.fromMs = std::max(query.fromMs, secondOf(fromMs));
    // A page needs no more of each point than the page's rows.
    PointRowReader reader(store, from, std::clamp(maxRows + 1, 1, kPointRowBatch));
    auto rows = reader.next(maxRows);
    if (!rows)
        return rows.failure();
    PointRowPage page{std::move(*rows), reader.nextMs(), reader.atEnd()};
    if (!page.atEnd) {
        // Whether anything follows is known only by looking: a page that ends with the range
        // says so, so that a grid stops asking.
        auto more = reader.next(1);
        if (!more)
            return more.failure();
        page.atEnd = more->isEmpty();
    }
    return page;
}

Result<PointRowEstimate> estimatePointRows(ReadingStore &store, const PointQuery &query)
{
    PointRowEstimate estimate;
    if (query.fromMs >= query.toMs)
        return estimate;
    const bool byMinute = query.toMs - query.fromMs <= 2 * 24 * kHourMs;
    const ReadingStep step = byMinute ? ReadingStep::Minute : ReadingStep::Hour;
    const qint64 stepMs = byMinute ? kMinuteMs : kHourMs;
    const qint64 first = stepStart(query.fromMs, stepMs);
    // Each step's count per point, one point at a time: a step's entry is as big as the points.
    std::map<qint64, std::pair<qint64, qint64>> steps; // start: (most of one point, sum)
    for (const QString &point : query.points) {
        qint64 from = first;
        for (;;) {
            auto runs = store.readingSummary(query.station, point, from, query.toMs, step, kMostReadingsRead);
            if (!runs)
                return runs.failure();
            for (const ReadingRun &run : std::as_const(*runs)) {
                auto &[most, sum] = steps[run.startMs];
                most = std::max(most, run.count);
                sum += run.count;
            }
            if (runs->size() < kMostReadingsRead)
                break;
            from = runs->last().startMs + stepMs;
        }
    }
    for (const auto &[start, counts] : steps) {
        // A step the range cuts may hold readings outside it: counted for the most only.
        if (start >= query.fromMs && start + stepMs <= query.toMs)
            estimate.atLeast += counts.first;
        estimate.atMost += counts.second;
    }
    return estimate;
}

} // namespace quorvane

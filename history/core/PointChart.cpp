#include "PointChart.h"

#include "HistoryText.h"
#include "ReadingTables.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvane {

qint64 PointChartSeries::drawnPoints() const
{
    qint64 n = 0;
    for (const PointChartPiece &piece : pieces)
        n += piece.line.size() + piece.low.size() + piece.high.size();
    return n;
}

std::optional<qint64> gapAfterMs(const QList<qint64> &times)
{
    if (times.size() < 2)
        return std::nullopt;
    std::vector<qint64> spacings;
    spacings.reserve(size_t(times.size() - 1));
    for (qsizetype i = 1; i < times.size(); ++i)
        spacings.push_back(times[i] - times[i - 1]);
    const auto middle = spacings.begin() + qsizetype(spacings.size() / 2);
    std::nth_element(spacings.begin(), middle, spacings.end());
    return qint64(std::ceil(double(std::max<qint64>(*middle, 1)) * kGapSpacings));
}

PointChartReducer::PointChartReducer(qint64 fromMs, qint64 toMs, int columns, qint64 stepMs)
    : m_fromMs(fromMs)
    , m_toMs(std::max(toMs, fromMs + 1))
    , m_columns(std::max(columns, 1))
    , m_stepMs(stepMs)
{}

qint64 PointChartReducer::columnOf(qint64 atMs) const
{
    const qint64 at = std::clamp(atMs + m_stepMs / 2, m_fromMs, m_toMs - 1);
    return qint64(double(at - m_fromMs) / double(m_toMs - m_fromMs) * m_columns);
}

void PointChartReducer::add(qint64 atMs, double low, double high, double last)
{
    if (m_previousAtMs && m_gapMs && atMs - *m_previousAtMs > *m_gapMs)
        breakLine();
    m_previousAtMs = atMs;
    const qint64 column = columnOf(atMs);
    if (column != m_column.index)
        flushColumn();
    Column &c = m_column;
    if (c.count == 0) {
        c.index = column;
        c.firstAtMs = atMs;
        c.first = {atMs, last};
        c.low = {atMs, low};
        c.high = {atMs, high};
    }
    if (low < c.low.value)
        c.low = {atMs, low};
    if (high > c.high.value)
        c.high = {atMs, high};
    c.last = {atMs, last};
    c.lastAtMs = atMs;
    ++c.count;
    m_lowest = m_lowest ? std::min(*m_lowest, low) : low;
    m_highest = m_highest ? std::max(*m_highest, high) : high;
}

void PointChartReducer::flushColumn()
{
    Column &c = m_column;
    if (c.count == 0) {
        c = {};
        return;
    }
    if (m_stepMs > 0) {
        // The steps a column covers, drawn at their middle: the band of their extremes and the value
        // the last of them ended on.
        const double x = double(c.firstAtMs + c.lastAtMs + m_stepMs) / 2.0;
        m_open.line.append(QPointF(x, c.last.value));
        m_open.low.append(QPointF(x, c.low.value));
        m_open.high.append(QPointF(x, c.high.value));
    } else {
        // The readings of one pixel column as the line passes through them: no peak is lost.
        std::array<Extreme, 4> extremes{c.first, c.low, c.high, c.last};
        std::stable_sort(extremes.begin(), extremes.end(),
                         [](const Extreme &a, const Extreme &b) { return a.atMs < b.atMs; });
        qint64 previous = -1;
        bool any = false;
        for (const Extreme &e : extremes) {
            if (any && e.atMs == previous)
                continue;
            m_open.line.append(QPointF(double(e.atMs), e.value));
            previous = e.atMs;
            any = true;
        }
    }
    c = {};
}

void PointChartReducer::breakLine()
{
    flushColumn();
    if (!m_open.line.isEmpty())
        m_pieces.append(std::move(m_open));
    m_open = {};
}

void PointChartReducer::finish()
{
    breakLine();
}

namespace {

constexpr int kBatch = kMostReadingsRead;

Status cancelled()
{
    return fail(HistoryTr::tr("已取消"));
}

// One point's summary at a level over the range, batch by batch; the gap is taken from the first
// batch, which for any chart shorter than kMostReadingsRead steps is every step.
Result<qint64> reduceSteps(ReadingStore &store, const QString &station, const QString &point, qint64 fromMs,
                           qint64 toMs, ReadingStep step, PointChartReducer &reducer, JobProgress &progress)
{
    qint64 count = 0;
    qint64 from = stepStart(fromMs, step == ReadingStep::Minute ? kMinuteMs : kHourMs);
    bool first = true;
    for (;;) {
        if (progress.cancelRequested)
            return cancelled().failure();
        Result<QList<ReadingRun>> runs = store.readingSummary(station, point, from, toMs, step, kBatch);
        if (!runs)
            return runs.failure();
        if (first) {
            QList<qint64> times;
            times.reserve(runs->size());
            for (const ReadingRun &run : *runs)
                times.append(run.startMs);
            reducer.setGapAfterMs(gapAfterMs(times));
            first = false;
        }
        for (const ReadingRun &run : *runs) {
            reducer.add(run.startMs, run.low, run.high, run.last);
            count += run.count;
        }
        if (runs->size() < kBatch)
            break;
        from = runs->last().startMs + 1;
    }
    reducer.finish();
    return count;
}

Status reduceReadings(ReadingStore &store, const QString &station, const QString &point, qint64 fromMs,
                      qint64 toMs, PointChartReducer &reducer, JobProgress &progress)
{
    qint64 from = fromMs;
    bool first = true;
    for (;;) {
        if (progress.cancelRequested)
            return cancelled();
        Result<QList<Reading>> readings = store.readingsOf(station, point, from, toMs, kBatch);
        if (!readings)
            return readings.failure();
        if (first) {
            QList<qint64> times;
            times.reserve(readings->size());
            for (const Reading &reading : *readings)
                times.append(reading.atMs);
            reducer.setGapAfterMs(gapAfterMs(times));
            first = false;
        }
        for (const Reading &reading : *readings)
            reducer.addReading(reading.atMs, reading.value);
        if (readings->size() < kBatch)
            break;
        from = readings->last().atMs + 1;
    }
    reducer.finish();
    return {};
}

void take(PointChartSeries &series, const PointChartReducer &reducer, PointChartSource source)
{
    series.source = source;
    series.pieces = reducer.pieces();
    series.lowest = reducer.lowest();
    series.highest = reducer.highest();
}

} // namespace

Result<PointChartData> readPointChart(ReadingStore &store, const QString &station, const QStringList &points,
                                      qint64 fromMs, qint64 toMs, int columns, JobProgress &progress)
{
    PointChartData data;
    data.fromMs = fromMs;
    data.toMs = toMs;
    progress.total = points.size();
    progress.done = 0;
    StoreSnapshot snapshot(store);
    if (Status begun = snapshot.begin(); !begun)
        return begun.failure();
    for (const QString &point : points) {
        PointChartSeries series;
        series.point = point;
        // The hours count the readings at little cost, and are the chart itself for a long range.
        PointChartReducer hours(fromMs, toMs, columns, kHourMs);
        Result<qint64> counted =
            reduceSteps(store, station, point, fromMs, toMs, ReadingStep::Hour, hours, progress);
        if (!counted)
            return counted.failure();
        series.readings = *counted;
        if (*counted <= kMostChartReadings) {
            PointChartReducer readings(fromMs, toMs, columns, 0);
            if (Status read = reduceReadings(store, station, point, fromMs, toMs, readings, progress); !read)
                return read.failure();
            take(series, readings, PointChartSource::Readings);
        } else if (toMs - fromMs <= kMostMinuteSpanMs) {
            PointChartReducer minutes(fromMs, toMs, columns, kMinuteMs);
            Result<qint64> read =
                reduceSteps(store, station, point, fromMs, toMs, ReadingStep::Minute, minutes, progress);
            if (!read)
                return read.failure();
            take(series, minutes, PointChartSource::Minutes);
        } else {
            take(series, hours, PointChartSource::Hours);
        }
        data.series.append(std::move(series));
        ++progress.done;
    }
    return data;
}

} // namespace quorvane

/*
 * Boils logged rows down to per-series figures for a minute, and joins such figures into longer
 * stretches. Rows go into MinuteAccumulator::add() in time order; it keeps one open minute and
 * hands it to the callback when a row of another minute comes or finish() is called. combineRuns()
 * then merges finished minutes without going back to the rows, which works because positions count
 * rows, not only numbers. finish() must follow the last add(), or the last minute is not passed
 * on.
 */
#include "MinuteSummary.h"

#include "MeasurementStore.h"
#include "ReadingValue.h"

namespace quorvane {

QTime minuteOf(const QTime &time)
{
    return time.isValid() ? QTime(time.hour(), time.minute(), 0) : QTime();
}

QTime hourOf(const QTime &time)
{
    return time.isValid() ? QTime(time.hour(), 0, 0) : QTime();
}

QString summaryTable(SummaryLevel level, SummarySeries series)
{
    static const char *const kSeries[kSummarySeriesCount] = {"smart", "digital", "temperature"};
    return QLatin1String(level == SummaryLevel::Hour ? "data_hour_" : "data_minute_") +
           QLatin1String(kSeries[int(series)]);
}

MinuteRun combineRuns(const QList<MinuteRun> &runs, const QTime &start)
{
    MinuteRun whole;
    whole.minute = start;
    SeriesMinute &w = whole.values;
    for (const MinuteRun &run : runs) {
        const SeriesMinute &v = run.values;
        if (v.numbers > 0) {
            // Strictly lower or higher, as row by row: the first of equal extremes stays.
            if (w.numbers == 0) {
                w.first = v.first;
                w.low = v.low;
                // Positions within a run shift by the rows of the runs before it: after a run of
                // 60 rows, a lowAt of 5 becomes 65.
                w.lowAt = whole.rows + v.lowAt;
                w.high = v.high;
                w.highAt = whole.rows + v.highAt;
            } else {
                if (v.low < w.low) {
                    w.low = v.low;
                    w.lowAt = whole.rows + v.lowAt;
                }
                if (v.high > w.high) {
                    w.high = v.high;
                    w.highAt = whole.rows + v.highAt;
                }
            }
            w.last = v.last;
            w.numbers += v.numbers;
        }
        // Counted for a run without numbers too, as its rows still take up places.
        whole.rows += run.rows;
    }
    return whole;
}

const QString &readingOf(const MeasurementRow &row, SummarySeries series)
{
    switch (series) {
    case SummarySeries::SmartMeter:
        return row.smartMeterKwh;
    case SummarySeries::DigitalMeter:
        return row.digitalMeterKwh;
    case SummarySeries::Temperature:
        break;
    }
    return row.temperatureC;
}

MinuteAccumulator::MinuteAccumulator(std::function<void(const MinuteSummary &)> done)
    : m_done(std::move(done))
{}

void MinuteAccumulator::add(const MeasurementRow &row)
{
    const QTime minute = minuteOf(row.time);
    if (!row.date.isValid() || !minute.isValid())
        return; // a row no minute can hold: no time window of the history selects it either
    if (m_current.rows > 0 && (row.date != m_current.day || minute != m_current.minute))
        finish();
    if (m_current.rows == 0) {
        m_current.day = row.date;
        m_current.minute = minute;
    }
    // The ordinal is taken before the reading is parsed, so rows without a number count as well:
    // in number, blank, number the two numbers stand at 0 and 2.
    const qint64 at = m_current.rows++;
    for (int s = 0; s < kSummarySeriesCount; ++s) {
        const std::optional<double> value = readingValue(readingOf(row, SummarySeries(s)));
        if (!value)
            continue;
        SeriesMinute &m = m_current.series[s];
        if (m.numbers++ == 0) {
            m.first = m.low = m.high = *value;
            m.lowAt = m.highAt = at;
        } else {
            // Strictly lower or higher: the first of equal extremes is the one a chart keeps.
            if (*value < m.low) {
                m.low = *value;
                m.lowAt = at;
            }
            if (*value > m.high) {
                m.high = *value;
                m.highAt = at;
            }
        }
        m.last = *value;
    }
}

void MinuteAccumulator::finish()
{
    if (m_current.rows > 0)
        m_done(m_current);
    // An empty summary has rows at 0, so a second finish() passes nothing on and the next add()
    // opens a new minute.
    m_current = MinuteSummary{};
}

} // namespace quorvane

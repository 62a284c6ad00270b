#pragma once

#include "JobProgress.h"
#include "MeasurementStore.h"
#include "Result.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvane {

// Where a point's chart comes from: its readings one by one, or its summary per minute or hour.
enum class PointChartSource
{
    Readings,
    Minutes,
    Hours,
};

// One unbroken run of a point's chart, x in Unix milliseconds. From the readings, line holds them
// (or, where more fall into one pixel column, each column's first, lowest, highest and last in
// time order); from the summary, line holds each column's last value and low and high the band of
// its lowest and highest, point for point.
struct PointChartPiece
{
    QList<QPointF> line;
    QList<QPointF> low;
    QList<QPointF> high;
};

struct PointChartSeries
{
    QString point;
    PointChartSource source = PointChartSource::Readings;
    QList<PointChartPiece> pieces; // apart where the readings are apart: a gap is a gap
    std::optional<double> lowest, highest;
    qint64 readings = 0; // the readings of the range the series stands for, as the summary counts them

    // The points the chart is given for the series: its lines and its band.
    qint64 drawnPoints() const;
};

struct PointChartData
{
    qint64 fromMs = 0;
    qint64 toMs = 0;
    QList<PointChartSeries> series; // in the order the points were asked for
};

// Consecutive readings (or summary steps) further apart than this many times their usual
// spacing, the median of the spacings, are drawn apart.
constexpr double kGapSpacings = 3.0;

// The spacing above which two consecutive times lie apart: kGapSpacings times the median of the
// spacings of times (in time order), or none when there are fewer than two.
std::optional<qint64> gapAfterMs(const QList<qint64> &times);

// Reduces a point's readings or steps, in time order, to what a plot of columns pixel columns
// over [fromMs, toMs) shows, breaking the line where two are further apart than the gap. Nothing
// is held beyond the column being filled and the points already reduced.
class PointChartReducer
{
public:
    // stepMs: 0 for readings; the length of a summary step, whose point lies at its middle.
    PointChartReducer(qint64 fromMs, qint64 toMs, int columns, qint64 stepMs);

    void setGapAfterMs(std::optional<qint64> gap) { m_gapMs = gap; }
    // A reading: low, high and last all its value.
    void addReading(qint64 atMs, double value) { add(atMs, value, value, value); }
    // A summary step starting at atMs.
    void add(qint64 atMs, double low, double high, double last);
    void finish();

    const QList<PointChartPiece> &pieces() const { return m_pieces; }
    std::optional<double> lowest() const { return m_lowest; }
    std::optional<double> highest() const { return m_highest; }

private:
    struct Extreme
    {
        qint64 atMs = 0;
        double value = 0;
    };
    struct Column
    {
        qint64 index = -1;
        qint64 count = 0;
        qint64 firstAtMs = 0;
        qint64 lastAtMs = 0;
        Extreme first, low, high, last;
    };
    qint64 columnOf(qint64 atMs) const;
    void flushColumn();
    void breakLine();

    qint64 m_fromMs;
    qint64 m_toMs;
    int m_columns;
    qint64 m_stepMs;
    std::optional<qint64> m_gapMs;
    std::optional<qint64> m_previousAtMs;
    Column m_column;
    PointChartPiece m_open;
    QList<PointChartPiece> m_pieces;
    std::optional<double> m_lowest, m_highest;
};

// The most readings of a point the chart draws one by one; a range holding more is drawn from the
// summary. A chart of a span up to kMostMinuteSpanMs draws from the minutes, a longer one from the
// hours.
constexpr qint64 kMostChartReadings = 20000;
constexpr qint64 kMostMinuteSpanMs = 14LL * 24 * 3600 * 1000;

// Reads the chart of points of a station over [fromMs, toMs) for a plot of columns pixel columns:
// each point's summary per hour counts its readings first; up to kMostChartReadings they are read
// one by one, else its summary per minute or hour gives the band and the last value of each column.
// Stops with a failure "已取消" when progress.cancelRequested is set; progress counts the points.
Result<PointChartData> readPointChart(ReadingStore &store, const QString &station, const QStringList &points,
                                      qint64 fromMs, qint64 toMs, int columns, JobProgress &progress);

} // namespace quorvane

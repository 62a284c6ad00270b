#pragma once

#include "MeasurementStore.h"
#include "Result.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvane {

// The readings of chosen points of one station over a range of time, as the history shows and
// exports them: one column per point, in the order chosen.
struct PointQuery
{
    QString station;
    QStringList points; // "DEVICE.QUANTITY"
    qint64 fromMs = 0;  // the first millisecond included
    qint64 toMs = 0;    // the first millisecond no longer included
};

// The most points one query shows side by side: each costs a column and a window of readings.
constexpr int kMostPointColumns = 256;

// One row: the start of its second (Unix milliseconds), then one value per point of the query,
// none where that point has no reading in that second. Readings of one second are one row; a point
// read more than once in a second gives its later readings of it on further rows of that second,
// so that no reading is dropped.
struct PointRow
{
    qint64 secondMs = 0;
    QList<std::optional<double>> values;

    friend bool operator==(const PointRow &, const PointRow &) = default;
};

// The readings each point's window holds at most: the reader's memory is bounded by this times the
// number of points, whatever the range.
constexpr int kPointRowBatch = 2000;

// The rows of a query in time order, read from table reading in windows of each point's readings
// as the rows need them, so that the first rows of any range come at once and a year is never held
// in memory. The store must be open and is used by no one else while the reader reads.
class PointRowReader
{
public:
    PointRowReader(ReadingStore &store, PointQuery query, int batch = kPointRowBatch);

    // Up to about maxRows more rows: whole seconds only, so that a later reader starting at nextMs()
    // continues without doubling or missing a row (one second of readings read several times over
    // can go past maxRows by its extra rows). Empty at the end.
    Result<QList<PointRow>> next(int maxRows);
    bool atEnd() const { return m_atEnd; }
    // The start of the first second not handed out yet.
    qint64 nextMs() const { return m_nextMs; }
    const PointQuery &query() const { return m_query; }

private:
    struct Window
    {
        QList<Reading> readings;
        qsizetype at = 0;
        qint64 fromMs = 0; // where the next window of this point starts
        bool last = false; // the store holds no more readings of it in the range
    };
    // The point's next reading, reading its next window when the one held is used up; none when
    // the point has no more.
    Result<const Reading *> head(Window &window, const QString &point);

    ReadingStore &m_store;
    PointQuery m_query;
    int m_batch;
    QList<Window> m_windows;
    qint64 m_nextMs;
    bool m_atEnd = false;
};

// The start of the second that holds atMs (before 1970 too).
qint64 secondOf(qint64 atMs);

// The rows of a query from fromMs on (rounded down to its second), at most about maxRows of them:
// a page of a grid, read afresh each time. nextMs is where the page after it starts.
struct PointRowPage
{
    QList<PointRow> rows;
    qint64 nextMs = 0;
    bool atEnd = false;
};
Result<PointRowPage> readPointRows(ReadingStore &store, const PointQuery &query, qint64 fromMs, int maxRows);

// How many rows a query gives, from the summary per minute (ranges up to two days) or per hour,
// without reading a reading: at least the most readings of one point in each step wholly within the
// range, at most all the points' readings of each step the range touches (a step it cuts counted
// whole). Exact when the range starts and ends at whole steps and the points of each step are read
// in the same seconds (atLeast) or never in a second together (atMost).
struct PointRowEstimate
{
    qint64 atLeast = 0;
    qint64 atMost = 0;
};
Result<PointRowEstimate> estimatePointRows(ReadingStore &store, const PointQuery &query);

} // namespace quorvane

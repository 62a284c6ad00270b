#pragma once

#include "JobProgress.h"
#include "MeasurementStore.h"
#include "Result.h"

#include <QList>
#include <QPair>
#include <QPointF>
#include <QString>

#include <optional>

namespace quorvane {

// One series of a range, reduced to what a chart of a number of pixel columns shows (see
// ChartReducer), with the times of day that label its X axis.
struct ChartData
{
    qint64 rows = 0;
    QList<QList<QPointF>> segments;
    QList<QPair<qint64, QString>> labels; // row index and its label (chartRowLabel)
    std::optional<double> lowest, highest;
    bool fromSummary = false;      // drawn from the summary per minute rather than row by row
    qint64 minutesFromSummary = 0; // minutes and hours taken whole from the summary
    qint64 hoursFromSummary = 0;   // of which hours
};

// The label of a row on the X axis: its time of day, and where the range spans more than one
// day its date before it, so that the same time on different days reads apart.
QString chartRowLabel(const TimeRange &range, const QDate &date, const QTime &time);

enum class ChartSource
{
    Automatic, // raw rows while they fit the chart's width, else the summary per minute
    RawRows,
    Summary, // wherever it can serve: the rows of cut or mixed minutes are still read
};

// Reads the chart of one series over a range. Rows and the summary give the same chart: an hour
// or a minute is taken from the summary only when all its rows fall into one pixel column and all
// or none have a number, and it holds no labelled row; an hour that is not is read minute by
// minute, a minute that is not row by row, and so are the seconds the time window cuts. The count and the
// reads share one snapshot, so rows logged meanwhile change nothing. Stops early, with a failure
// "已取消", when progress.cancelRequested is set.
Result<ChartData> readChart(ReadingStore &store, const TimeRange &range, SummarySeries series, int columns,
                            int labelCount, JobProgress &progress,
                            ChartSource source = ChartSource::Automatic);

} // namespace quorvane

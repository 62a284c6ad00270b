#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

#include <array>
#include <functional>

namespace quorvane {

struct MeasurementRow;

// The three logged readings that have numbers, in the order of their columns in table data.
enum class SummarySeries
{
    SmartMeter = 0,
    DigitalMeter = 1,
    Temperature = 2,
};
inline constexpr int kSummarySeriesCount = 3;

// The summary is kept per minute and, made from the minutes, per hour: a chart of a year reads
// hours where they fall whole into one pixel column and minutes only where they do not.
enum class SummaryLevel
{
    Minute,
    Hour,
};

// The table that holds one series at one level.
QString summaryTable(SummaryLevel level, SummarySeries series);

// What one series did over the rows of one minute. Positions are ordinals among all rows of the
// minute in time order, so a chart that places rows by their index can place these values too.
struct SeriesMinute
{
    qint64 numbers = 0; // rows whose reading is a number; the others break the line
    double first = 0.0; // the first and the last number
    double last = 0.0;
    double low = 0.0; // the lowest and the highest number, and where each first occurs
    double high = 0.0;
    qint64 lowAt = 0;
    qint64 highAt = 0;
};

// The rows of one minute of one day (日期 and 时间 from hh:mm:00 to hh:mm:59), summarised.
struct MinuteSummary
{
    QDate day;
    QTime minute; // hh:mm:00
    qint64 rows = 0;
    std::array<SeriesMinute, kSummarySeriesCount> series{};
};

// One series of one minute or one hour, as the chart reads it.
struct MinuteRun
{
    QTime minute; // its start: hh:mm:00, or hh:00:00 for an hour
    qint64 rows = 0;
    SeriesMinute values;
};

// A minute (or hour) of a range of days, with its day.
struct DayRun
{
    QDate day;
    MinuteRun run;
};

// The minute and the hour that hold a time of day.
QTime minuteOf(const QTime &time);
QTime hourOf(const QTime &time);

// The runs of consecutive minutes (or hours) taken as one, in time order: their rows one after the
// other.
MinuteRun combineRuns(const QList<MinuteRun> &runs, const QTime &start);

// The text of a reading of the given series in a row.
const QString &readingOf(const MeasurementRow &row, SummarySeries series);

// Builds the summaries of rows given in order (日期, 时间, insertion order): each finished minute
// is passed on as the next row leaves it, and the last at finish().
class MinuteAccumulator
{
public:
    explicit MinuteAccumulator(std::function<void(const MinuteSummary &)> done);

    void add(const MeasurementRow &row);
    void finish();

private:
    std::function<void(const MinuteSummary &)> m_done;
    MinuteSummary m_current;
};

} // namespace quorvane

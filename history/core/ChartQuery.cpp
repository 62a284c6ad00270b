#include "ChartQuery.h"
#include "HistoryText.h"

#include "ChartReducer.h"
#include "WindowPieces.h"

#include <QMap>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

// The rows of the range that label the X axis, spread evenly over it.
QList<qint64> labelRows(qint64 rows, int labelCount)
{
    const int n = int(std::min<qint64>(rows, std::max(labelCount, 1)));
    QList<qint64> at;
    for (int j = 0; j < n; ++j)
        at.append(n == 1 ? 0 : qint64(j) * (rows - 1) / (n - 1));
    return at;
}

// Rows of each day of the range with their time inside [from, to].
Result<QMap<QDate, qint64>> countsPerDay(ReadingStore &store, const TimeRange &range, const QTime &from,
                                         const QTime &to)
{
    QMap<QDate, qint64> counts;
    if (from > to)
        return counts;
    const auto perDay = store.countPerDay({range.startDate, range.endDate, from, to});
    if (!perDay)
        return perDay.failure();
    for (const auto &[day, n] : *perDay)
        counts.insert(day, n);
    return counts;
}

// Why a read ended early: the store's reason, or the operator's cancel.
Failure stopped(const JobProgress &progress, const QString &reason)
{
    return fail(reason.isEmpty() && progress.cancelRequested ? HistoryTr::tr("已取消") : reason);
}

class ChartRead
{
public:
    ChartRead(ReadingStore &store, const TimeRange &range, SummarySeries series, int columns,
              JobProgress &progress, ChartData *chart)
        : m_store(store)
        , m_range(range)
        , m_series(series)
        , m_columns(columns)
        , m_progress(progress)
        , m_chart(chart)
    {}

    // The chart read into chart, or why it was not: the store's reason or the operator's cancel.
    Status raw(qint64 rows, int labelCount)
    {
        start(rows, labelCount);
        if (Status read =
                m_store.forEachRow(m_range, [this](const MeasurementRow &row) { return feed(row); });
            !read)
            return stopped(m_progress, read.error());
        return ended(finish());
    }

    Status summary(qint64 rows, int labelCount, const WindowPieces &pieces, const QMap<QDate, qint64> &head,
                   const QMap<QDate, qint64> &tail)
    {
        start(rows, labelCount);
        for (QDate day = m_range.startDate; day <= m_range.endDate; day = day.addDays(1)) {
            if (m_progress.cancelRequested)
                return ended(false);
            m_day = day;
            if (!isEmpty(pieces.headSeconds))
                readRaw(pieces.headSeconds.first, pieces.headSeconds.second, head.value(day));
            if (!minutes(pieces.headMinutes))
                return ended(false);
            if (pieces.hasHours) {
                const auto hours = m_store.summaryOfDay(day, pieces.hours.first, pieces.hours.second,
                                                        m_series, SummaryLevel::Hour);
                if (!hours)
                    return stopped(m_progress, hours.error());
                for (const MinuteRun &hour : *hours) {
                    if (fromSummary(hour))
                        ++m_chart->hoursFromSummary;
                    else if (!minutes({hour.minute, hour.minute.addSecs(59 * 60)}))
                        return ended(false);
                }
            }
            if (!minutes(pieces.tailMinutes))
                return ended(false);
            if (!isEmpty(pieces.tailSeconds))
                readRaw(pieces.tailSeconds.first, pieces.tailSeconds.second, tail.value(day));
            if (!flushRaw())
                return ended(false);
        }
        m_chart->fromSummary = true;
        return ended(finish());
    }

private:
    // A read that stopped ends with the store's reason kept by the step that failed, else the cancel.
    Status ended(bool finished) const
    {
        if (finished)
            return {};
        return stopped(m_progress, m_failure.error());
    }

    void start(qint64 rows, int labelCount)
    {
        m_labels = labelRows(rows, labelCount);
        m_reducer.emplace(rows, m_columns);
        m_progress.total = rows;
        m_progress.done = 0;
    }

    bool finish()
    {
        if (m_progress.cancelRequested)
            return false;
        m_reducer->finish();
        m_chart->rows = m_reducer->rowsSeen();
        m_chart->segments = m_reducer->segments();
        m_chart->lowest = m_reducer->minimum();
        m_chart->highest = m_reducer->maximum();
        return true;
    }

    bool feed(const MeasurementRow &row)
    {
        const qint64 index = m_reducer->rowsSeen();
        if (m_nextLabel < m_labels.size() && m_labels[m_nextLabel] == index) {
            m_chart->labels.append({index, chartRowLabel(m_range, row.date, row.time)});
            ++m_nextLabel;
        }
        m_reducer->add(readingValue(readingOf(row, m_series)));
        if ((index & 1023) == 0) {
            m_progress.done = index;
            if (m_progress.cancelRequested)
                return false;
        }
        return true;
    }

    bool labelWithin(qint64 first, qint64 count)
    {
        while (m_scanLabel < m_labels.size() && m_labels[m_scanLabel] < first)
            ++m_scanLabel;
        return m_scanLabel < m_labels.size() && m_labels[m_scanLabel] < first + count;
    }

    // Takes a minute from the summary when that draws what its rows would.
    bool fromSummary(const MinuteRun &run)
    {
        const qint64 first = m_next, count = run.rows;
        const SeriesMinute &v = run.values;
        if (count <= 0)
            return true;
        // Where the retention left only the summary, its rows are no longer there to label: the
        // labels falling in the minute take the minute's time.
        const bool rawGone = m_rawFrom.isValid() && QDateTime(m_day, run.minute.addSecs(59)) < m_rawFrom;
        if (labelWithin(first, count)) {
            if (!rawGone)
                return false;
            while (m_nextLabel < m_labels.size() && m_labels[m_nextLabel] < first + count) {
                m_chart->labels.append({m_labels[m_nextLabel], chartRowLabel(m_range, m_day, run.minute)});
                ++m_nextLabel;
            }
        }
        if (v.numbers != 0 &&
            (v.numbers != count || m_reducer->columnOf(first) != m_reducer->columnOf(first + count - 1)))
            return false;
        if (!flushRaw())
            return true; // the read failed or was cancelled: the day's loop ends at its flush
        if (v.numbers == 0)
            m_reducer->addGaps(count);
        else
            m_reducer->addRun(count, v.first, v.last, v.low, v.lowAt, v.high, v.highAt);
        m_next += count;
        ++m_chart->minutesFromSummary;
        return true;
    }

    // The whole minutes [first, last] of the day: from the summary where it serves, else row by row.
    bool minutes(const std::pair<QTime, QTime> &piece)
    {
        if (isEmpty(piece))
            return true;
        const auto runs =
            m_store.summaryOfDay(m_day, piece.first, piece.second, m_series, SummaryLevel::Minute);
        if (!runs) {
            m_failure = runs.failure();
            return false;
        }
        for (const MinuteRun &run : *runs) {
            if (!fromSummary(run))
                readRaw(run.minute, run.minute.addSecs(59), run.rows);
        }
        return true;
    }

    // Adds the seconds [from, to] of the day to the rows to read one by one, joined to the span
    // before when nothing came between.
    void readRaw(const QTime &from, const QTime &to, qint64 rows)
    {
        if (rows <= 0)
            return;
        if (!m_pending)
            m_pending = std::make_pair(from, to);
        else
            m_pending->second = to;
        m_next += rows;
    }

    bool flushRaw()
    {
        if (!m_failure || m_progress.cancelRequested)
            return false;
        if (!m_pending)
            return true;
        const TimeRange span{m_day, m_day, m_pending->first, m_pending->second};
        m_pending.reset();
        if (Status read = m_store.forEachRow(span, [this](const MeasurementRow &row) { return feed(row); });
            !read)
            m_failure = read;
        // Whatever the span held, the rows after it go on from where it ended.
        m_next = m_reducer->rowsSeen();
        return m_failure && !m_progress.cancelRequested;
    }

public:
    // Where the raw rows begin, when the retention has removed those before.
    void setRawFrom(const QDateTime &rawFrom) { m_rawFrom = rawFrom; }

private:
    ReadingStore &m_store;
    QDateTime m_rawFrom;
    TimeRange m_range;
    SummarySeries m_series;
    int m_columns;
    JobProgress &m_progress;
    ChartData *m_chart;
    Status m_failure; // why a step of the read failed

    std::optional<ChartReducer> m_reducer;
    QList<qint64> m_labels;
    qsizetype m_nextLabel = 0; // the next label a row read gets
    qsizetype m_scanLabel = 0; // the first label not before the minute looked at
    QDate m_day;
    qint64 m_next = 0; // the index of the next row, counting the rows of the span still to read
    std::optional<std::pair<QTime, QTime>> m_pending;
};

// Where the raw rows begin when the range starts on days where the retention has left only the
// summary (it counts rows of days before the first raw row); invalid otherwise. A chart of few
// rows there is drawn from the summary too, since the rows the summary counts are gone.
QDateTime rawRowsFrom(ReadingStore &store, const TimeRange &range, SummarySeries series)
{
    const Result<std::optional<QDateTime>> keptFrom = store.rawKeptFrom();
    if (!keptFrom || !*keptFrom || range.startDate >= (*keptFrom)->date())
        return {};
    const Result<qint64> counted =
        store.summaryRowCount({range.startDate, (*keptFrom)->date().addDays(-1), QTime(0, 0), QTime(23, 0)},
                              series, SummaryLevel::Hour);
    return counted && *counted > 0 ? **keptFrom : QDateTime();
}

Result<ChartData> outcome(const Status &read, ChartData &chart)
{
    if (!read)
        return read.failure();
    return std::move(chart);
}

} // namespace

QString chartRowLabel(const TimeRange &range, const QDate &date, const QTime &time)
{
    const QString clock = time.toString(u"HH:mm:ss"_s);
    if (range.startDate == range.endDate)
        return clock;
    // The date above the time, with its year where the range crosses into another.
    const QString day =
        date.toString(range.startDate.year() == range.endDate.year() ? u"MM-dd"_s : u"yyyy-MM-dd"_s);
    return day + u"<br>"_s + clock;
}

Result<ChartData> readChart(ReadingStore &store, const TimeRange &range, SummarySeries series, int columns,
                            int labelCount, JobProgress &progress, ChartSource source)
{
    ChartData data;
    ChartData *chart = &data;
    if (range.selectsNothing())
        return data;

    const auto minutes = wholeMinutes(range.startTime, range.endTime);
    bool summary = source != ChartSource::RawRows && minutes.has_value();
    if (summary) {
        // Rows written behind the store's back are summarised first; a summary that cannot be
        // brought up to date is not read.
        const Result<bool> current = store.catchUpSummary([&progress](qint64 done, qint64 total) {
            progress.total = total;
            progress.done = done;
            return !progress.cancelRequested;
        });
        summary = current.ok() && *current;
        const QString why = current.error();
        if (progress.cancelRequested)
            return stopped(progress, QString());
        if (!summary && source == ChartSource::Summary)
            return fail(why);
    }

    StoreSnapshot snapshot(store);
    if (Status begun = snapshot.begin(); !begun)
        return stopped(progress, begun.error());

    ChartRead read(store, range, series, columns, progress, chart);
    if (summary) {
        const WindowPieces pieces = piecesOf(range.startTime, range.endTime, *minutes);
        const auto count = [&](const std::pair<QTime, QTime> &piece, SummaryLevel level) -> Result<qint64> {
            if (isEmpty(piece))
                return qint64(0);
            return store.summaryRowCount({range.startDate, range.endDate, piece.first, piece.second}, series,
                                         level);
        };
        const auto headMinutes = count(pieces.headMinutes, SummaryLevel::Minute);
        const auto hours = pieces.hasHours ? count(pieces.hours, SummaryLevel::Hour) : Result<qint64>(0);
        const auto tailMinutes = count(pieces.tailMinutes, SummaryLevel::Minute);
        const auto head = isEmpty(pieces.headSeconds) ? Result<QMap<QDate, qint64>>(QMap<QDate, qint64>())
                                                      : countsPerDay(store, range, pieces.headSeconds.first,
                                                                     pieces.headSeconds.second);
        const auto tail = isEmpty(pieces.tailSeconds) ? Result<QMap<QDate, qint64>>(QMap<QDate, qint64>())
                                                      : countsPerDay(store, range, pieces.tailSeconds.first,
                                                                     pieces.tailSeconds.second);
        for (const Result<qint64> *counted : {&headMinutes, &hours, &tailMinutes}) {
            if (!*counted)
                return stopped(progress, counted->error());
        }
        if (!head)
            return head.failure();
        if (!tail)
            return tail.failure();
        qint64 rows = *headMinutes + *hours + *tailMinutes;
        for (const qint64 n : *head)
            rows += n;
        for (const qint64 n : *tail)
            rows += n;
        if (rows == 0)
            return data;
        const QDateTime rawFrom = rawRowsFrom(store, range, series);
        read.setRawFrom(rawFrom);
        if (source == ChartSource::Summary || rows > columns || rawFrom.isValid())
            return outcome(read.summary(rows, labelCount, pieces, *head, *tail), data);
        return outcome(read.raw(rows, labelCount), data);
    }
    const auto rows = store.countRows(range);
    if (!rows)
        return stopped(progress, rows.error());
    if (*rows == 0)
        return data;
    return outcome(read.raw(*rows, labelCount), data);
}

} // namespace quorvane

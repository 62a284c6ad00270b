#include "ChartPoints.h"

#include "FeedDocuments.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QTimeZone>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

constexpr qint64 kMinuteSecs = 60;
constexpr qint64 kHourSecs = 3600;

Result<QDateTime> dateTimeParameter(const QUrlQuery &query, const QString &name)
{
    if (!query.hasQueryItem(name))
        return fail(
            u"%1 is missing: give a date and time in ISO 8601, such as 2026-12-22T08:00:00+08:00"_s.arg(
                name));
    const QString text = query.queryItemValue(name, QUrl::FullyDecoded).trimmed();
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        return fail(
            u"%1 must be a date and time in ISO 8601, such as 2026-12-22T08:00:00+08:00, not \"%2\""_s.arg(
                name, text));
    return at.toLocalTime();
}

struct Step
{
    QDateTime start;
    qint64 rows = 0;
    qint64 numbers = 0;
    double last = 0.0;
    double low = 0.0;
    double high = 0.0;
};

const char *unitOf(SummarySeries series)
{
    return series == SummarySeries::Temperature ? "°C" : "kWh";
}

} // namespace

Result<ChartRequest> parseChartRequest(const QUrlQuery &query)
{
    ChartRequest request;
    const QString series = query.queryItemValue(u"series"_s);
    if (series == u"smart"_s)
        request.series = SummarySeries::SmartMeter;
    else if (series == u"digital"_s)
        request.series = SummarySeries::DigitalMeter;
    else if (series == u"temperature"_s)
        request.series = SummarySeries::Temperature;
    else
        return fail(u"series must be smart, digital or temperature, not \"%1\""_s.arg(series));
    const Result<QDateTime> from = dateTimeParameter(query, u"from"_s);
    if (!from)
        return from.failure();
    const Result<QDateTime> to = dateTimeParameter(query, u"to"_s);
    if (!to)
        return to.failure();
    if (*to < *from)
        return fail(u"to (%1) is before from (%2)"_s.arg(isoWithOffset(*to), isoWithOffset(*from)));
    if (from->daysTo(*to) > kMaxChartDays)
        return fail(u"from and to may be at most %1 days apart"_s.arg(kMaxChartDays));
    request.from = *from;
    request.to = *to;
    return request;
}

Result<QJsonObject> readChartPoints(ReadingStore &store, const ChartRequest &request, int catchUpBudgetMs,
                                    const std::atomic<bool> &stop)
{
    QElapsedTimer clock;
    clock.start();
    const Result<bool> current =
        store.catchUpSummary([&](qint64, qint64) { return !stop && clock.elapsed() < catchUpBudgetMs; });
    if (!current)
        return current.failure();
    if (!*current)
        return fail(u"the summary per minute is still being built; try again in a while"_s);

    // The local times of the steps through Qt's own time zone data: a QDateTime in local time asks
    // the C library, which looks at the zone's file on every conversion, and the points of a year
    // take thousands of them. Local time itself where the system's zone has no data of Qt's.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const auto localAt = [&zone](const QDate &day, const QTime &time) {
        return zone.isValid() ? QDateTime(day, time, zone) : QDateTime(day, time);
    };

    // Minutes while they fit, else hours joined into steps of as many hours as it takes.
    const QDateTime first = localAt(request.from.date(), minuteOf(request.from.time()));
    const qint64 minutes = first.secsTo(request.to) / kMinuteSecs + 1;
    const SummaryLevel level = minutes <= kMaxChartPoints ? SummaryLevel::Minute : SummaryLevel::Hour;
    const QDateTime origin =
        level == SummaryLevel::Minute ? first : localAt(request.from.date(), hourOf(request.from.time()));
    qint64 stepSecs = kMinuteSecs;
    if (level == SummaryLevel::Hour) {
        const qint64 hours = origin.secsTo(request.to) / kHourSecs + 1;
        stepSecs = kHourSecs * ((hours + kMaxChartPoints - 1) / kMaxChartPoints);
    }

    const QTime firstRun =
        level == SummaryLevel::Minute ? minuteOf(request.from.time()) : hourOf(request.from.time());
    const QTime lastRun =
        level == SummaryLevel::Minute ? minuteOf(request.to.time()) : hourOf(request.to.time());
    if (stop)
        return fail(u"stopped"_s);
    const auto runs = store.summaryOfRange(request.from.date(), firstRun, request.to.date(), lastRun,
                                           request.series, level);
    if (!runs)
        return runs.failure();

    QList<Step> steps;
    qint64 rows = 0;
    // Seconds from the origin to a run's start, as QDateTime counts them across a change of the
    // clock. Within a day whose offset from UTC stays the same they are the day's start plus the
    // time of day, which saves a local time conversion per run (a year by the hour is 8,784 runs);
    // a day on which summer time begins or ends takes each run's QDateTime in local time.
    QDate offsetDay;
    qint64 dayStartSecs = 0;
    bool steadyDay = false; // the day's offset from UTC stays the same all day
    const auto secsFromOrigin = [&](const QDate &day, const QTime &minute) {
        if (day != offsetDay) {
            offsetDay = day;
            const QDateTime start = localAt(day, QTime(0, 0));
            const QDateTime end = localAt(day, QTime(23, 59, 59));
            steadyDay = start.isValid() && end.isValid() && start.offsetFromUtc() == end.offsetFromUtc();
            dayStartSecs = steadyDay ? origin.secsTo(start) : 0;
        }
        if (steadyDay)
            return dayStartSecs + minute.msecsSinceStartOfDay() / 1000;
        // A time of the hour that comes twice is taken as the C library takes it, the first time.
        return origin.secsTo(QDateTime(day, minute));
    };
    qint64 stepIndex = -1;
    for (const DayRun &dayRun : *runs) {
        const MinuteRun &run = dayRun.run;
        if (run.rows <= 0)
            continue;
        rows += run.rows;
        const qint64 index = std::max<qint64>(0, secsFromOrigin(dayRun.day, run.minute)) / stepSecs;
        if (steps.isEmpty() || index != stepIndex) {
            stepIndex = index;
            steps.append(Step{origin.addSecs(index * stepSecs)});
        }
        Step &step = steps.last();
        step.rows += run.rows;
        const SeriesMinute &v = run.values;
        if (v.numbers == 0)
            continue;
        step.low = step.numbers == 0 ? v.low : std::min(step.low, v.low);
        step.high = step.numbers == 0 ? v.high : std::max(step.high, v.high);
        step.last = v.last;
        step.numbers += v.numbers;
    }

    QJsonArray points;
    for (const Step &step : steps) {
        const auto number = [&](double value) {
            return step.numbers > 0 ? QJsonValue(value) : QJsonValue(QJsonValue::Null);
        };
        points.append(QJsonObject{
            {u"t"_s, isoWithOffset(step.start)},
            {u"rows"_s, step.rows},
            {u"last"_s, number(step.last)},
            {u"low"_s, number(step.low)},
            {u"high"_s, number(step.high)},
        });
    }
    static const char *const kSeriesNames[] = {"smart", "digital", "temperature"};
    return QJsonObject{
        {u"series"_s, QString::fromLatin1(kSeriesNames[int(request.series)])},
        {u"unit"_s, QString::fromUtf8(unitOf(request.series))},
        {u"from"_s, isoWithOffset(request.from)},
        {u"to"_s, isoWithOffset(request.to)},
        {u"level"_s, level == SummaryLevel::Minute ? u"minute"_s : u"hour"_s},
        {u"stepSeconds"_s, stepSecs},
        {u"rows"_s, rows},
        {u"points"_s, points},
    };
}

} // namespace quorvane

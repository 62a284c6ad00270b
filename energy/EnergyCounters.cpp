#include "EnergyCounters.h"

#include "LocalHours.h"

#include <QLoggingCategory>

#include <algorithm>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcEnergyRead, "quorvane.energy.read", QtWarningMsg)

namespace quorvane {

namespace {

constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kHourMs = 60 * kMinuteMs;
constexpr qint64 kDayMs = 24 * kHourMs;
constexpr double kMsPerHour = double(kHourMs);
constexpr int kMinutesPerDay = 24 * 60;
constexpr int kRowsPerFullHour = 3600;

qint64 floorTo(qint64 ms, qint64 step)
{
    qint64 start = ms - ms % step;
    if (ms % step < 0)
        start -= step;
    return start;
}

qint64 ceilTo(qint64 ms, qint64 step)
{
    const qint64 floor = floorTo(ms, step);
    return floor == ms ? ms : floor + step;
}

Status tooMany(const QString &counter)
{
    return fail(QString("%1 would take more than %2 readings in this range; ask a shorter one")
                    .arg(counter)
                    .arg(kMostCounterSamples));
}

// Times of [from, to) spans, joined where one ends where the next begins.
class Spans
{
public:
    void add(qint64 fromMs, qint64 toMs)
    {
        if (!m_spans.isEmpty() && m_spans.last().second == fromMs)
            m_spans.last().second = toMs;
        else
            m_spans.append({fromMs, toMs});
    }
    const QList<std::pair<qint64, qint64>> &spans() const { return m_spans; }

private:
    QList<std::pair<qint64, qint64>> m_spans;
};

// Which whole hours of Unix time a steady summary may stand for: those that are one local hour of
// the station's zone and hold no change of tariff period. The energy of such an hour is cut no
// finer than the hour, so its first and last reading give what all its readings give.
class WholeHours
{
public:
    WholeHours(const SiteEnergy &energy, qint64 fromMs, qint64 toMs)
    {
        std::array<bool, kMinutesPerDay> switches{};
        if (energy.tariff) {
            QList<const TariffRule *> rules{&energy.tariff->base};
            for (const TariffRule &season : energy.tariff->seasons)
                rules << &season;
            for (const TariffRule *rule : std::as_const(rules)) {
                for (const QList<TimeOfDaySpan> &spans : rule->spans) {
                    for (const TimeOfDaySpan &span : spans) {
                        switches.at(size_t(span.fromMinute % kMinutesPerDay)) = true;
                        switches.at(size_t(span.toMinute % kMinutesPerDay)) = true;
                    }
                }
            }
        }
        const QDateTime first = QDateTime::fromMSecsSinceEpoch(fromMs, energy.zone);
        const QDateTime last = QDateTime::fromMSecsSinceEpoch(toMs, energy.zone);
        for (const LocalHour &hour :
             localHours(energy.zone, first.date().addDays(-1), last.date().addDays(1))) {
            if (hour.endMs - hour.startMs != kHourMs || hour.startMs % kHourMs != 0)
                continue;
            bool cut = false;
            for (int minute = hour.startMinute + 1; minute < hour.startMinute + 60 && !cut; ++minute)
                cut = switches.at(size_t(minute % kMinutesPerDay));
            if (!cut)
                m_starts.append(hour.startMs);
        }
    }

    bool holds(qint64 startMs) const
    {
        return std::binary_search(m_starts.cbegin(), m_starts.cend(), startMs);
    }

private:
    QList<qint64> m_starts; // in time order
};

// One point's counter from table reading, in the point's own unit.
class PointRead
{
public:
    PointRead(ReadingStore &store, const QString &station, const QString &point, double maxKw,
              const WholeHours &whole)
        : m_store(store)
        , m_station(station)
        , m_point(point)
        , m_maxKw(maxKw)
        , m_whole(whole)
    {}

    Result<QList<CounterSample>> read(qint64 fromMs, qint64 toMs, CounterSource source)
    {
        const qint64 first = floorTo(fromMs, kHourMs);
        const qint64 end = ceilTo(toMs, kHourMs);
        const bool scan = source == CounterSource::Scan;
        if (Status before = scan ? readingBefore(first) : boundBefore(first); !before)
            return before.failure();
        if (scan) {
            if (Status read = readings(first, end); !read)
                return read.failure();
        } else {
            if (Status read = hours(first, end); !read)
                return read.failure();
        }
        if (Status after = scan ? readingAfter(end) : boundAfter(end); !after)
            return after.failure();
        std::stable_sort(m_samples.begin(), m_samples.end(),
                         [](const CounterSample &a, const CounterSample &b) { return a.atMs < b.atMs; });
        return m_samples;
    }

private:
    Result<QList<ReadingRun>> steps(qint64 fromMs, qint64 toMs, ReadingStep step)
    {
        QList<ReadingRun> all;
        for (qint64 from = fromMs; from < toMs;) {
            Result<QList<ReadingRun>> runs =
                m_store.readingSummary(m_station, m_point, from, toMs, step, kMostReadingsRead);
            if (!runs)
                return runs.failure();
            all += *runs;
            if (runs->size() < kMostReadingsRead)
                break;
            from = runs->last().startMs + 1;
        }
        return all;
    }

    // The last reading before the range: the last of the latest hour that holds any.
    Status boundBefore(qint64 firstMs)
    {
        for (const auto &[fromDays, toDays] : {std::pair{1, 0}, std::pair{kCounterLookDays, 1}}) {
            const Result<QList<ReadingRun>> runs =
                steps(firstMs - fromDays * kDayMs, firstMs - toDays * kDayMs, ReadingStep::Hour);
            if (!runs)
                return runs.failure();
            if (!runs->isEmpty()) {
                m_samples.append(CounterSample{runs->last().lastAtMs, runs->last().last, false});
                return {};
            }
        }
        return {};
    }

    // The same from the readings, for a scan, which must not lean on the summary: the last reading
    // of the latest day before the range that holds any.
    Status readingBefore(qint64 firstMs)
    {
        for (int day = 1; day <= kCounterLookDays; ++day) {
            const qint64 dayEnd = firstMs - (day - 1) * kDayMs;
            std::optional<CounterSample> last;
            for (qint64 from = dayEnd - kDayMs; from < dayEnd;) {
                const Result<QList<Reading>> read =
                    m_store.readingsOf(m_station, m_point, from, dayEnd, kMostReadingsRead);
                if (!read)
                    return read.failure();
                if (read->isEmpty())
                    break;
                last = CounterSample{read->last().atMs, read->last().value, false};
                if (read->size() < kMostReadingsRead)
                    break;
                from = read->last().atMs + 1;
            }
            if (last) {
                m_samples.append(*last);
                return {};
            }
        }
        return {};
    }

    Status readingAfter(qint64 endMs)
    {
        const Result<QList<Reading>> read =
            m_store.readingsOf(m_station, m_point, endMs, endMs + kCounterLookDays * kDayMs, 1);
        if (!read)
            return read.failure();
        if (!read->isEmpty())
            m_samples.append(CounterSample{read->first().atMs, read->first().value, false});
        return {};
    }

    Status boundAfter(qint64 endMs)
    {
        for (const auto &[fromDays, toDays] : {std::pair{0, 1}, std::pair{1, kCounterLookDays}}) {
            const Result<QList<ReadingRun>> runs = m_store.readingSummary(
                m_station, m_point, endMs + fromDays * kDayMs, endMs + toDays * kDayMs, ReadingStep::Hour, 1);
            if (!runs)
                return runs.failure();
            if (!runs->isEmpty()) {
                m_samples.append(CounterSample{runs->first().firstAtMs, runs->first().first, false});
                return {};
            }
        }
        return {};
    }

    Status readings(qint64 fromMs, qint64 toMs)
    {
        for (qint64 from = fromMs; from < toMs;) {
            const Result<QList<Reading>> read =
                m_store.readingsOf(m_station, m_point, from, toMs, kMostReadingsRead);
            if (!read)
                return read.failure();
            for (const Reading &reading : *read)
                m_samples.append(CounterSample{reading.atMs, reading.value, false});
            if (m_samples.size() > kMostCounterSamples)
                return tooMany(m_point);
            if (read->size() < kMostReadingsRead)
                break;
            from = read->last().atMs + 1;
        }
        return {};
    }

    // A step whose counter only rose, from its first reading to its last (a lowest below the first
    // or a highest above the last is a reading that went back or a spike), no faster than the
    // meter can count.
    bool rose(const ReadingRun &run) const
    {
        const double rise = run.last - run.first;
        return run.count > 0 && run.low == run.first && run.high == run.last &&
               rise <= m_maxKw * (double(run.lastAtMs - run.firstAtMs) / kMsPerHour);
    }

    void take(const ReadingRun &run)
    {
        m_samples.append(CounterSample{run.firstAtMs, run.first, false});
        if (run.lastAtMs > run.firstAtMs)
            m_samples.append(CounterSample{run.lastAtMs, run.last, true});
    }

    Status hours(qint64 fromMs, qint64 toMs)
    {
        const Result<QList<ReadingRun>> runs = steps(fromMs, toMs, ReadingStep::Hour);
        if (!runs)
            return runs.failure();
        // The closest the meter's readings lie on average in any hour: an hour whose readings,
        // that close, could not leave a gap of kEnergyGapLimitMs between two of them was read
        // without one.
        qint64 spacingMs = kHourMs;
        for (const ReadingRun &run : *runs) {
            if (run.count >= 2)
                spacingMs = std::min(spacingMs, (run.lastAtMs - run.firstAtMs) / (run.count - 1));
        }
        Spans finer;
        for (const ReadingRun &run : *runs) {
            const qint64 spanMs = run.lastAtMs - run.firstAtMs;
            const bool gapless = run.count < 2 || (run.count - 2) * spacingMs >= spanMs - kEnergyGapLimitMs;
            if (m_whole.holds(run.startMs) && rose(run) && gapless)
                take(run);
            else
                finer.add(run.startMs, run.startMs + kHourMs);
        }
        Spans raw;
        for (const auto &[from, to] : finer.spans()) {
            const Result<QList<ReadingRun>> minutes = steps(from, to, ReadingStep::Minute);
            if (!minutes)
                return minutes.failure();
            // A minute is shorter than the gap limit: only its counter can make it unsteady.
            for (const ReadingRun &minute : *minutes) {
                if (rose(minute))
                    take(minute);
                else
                    raw.add(minute.startMs, minute.startMs + kMinuteMs);
            }
        }
        for (const auto &[from, to] : raw.spans()) {
            if (Status read = readings(from, to); !read)
                return read;
        }
        qCDebug(lcEnergyRead) << m_point << runs->size() << "hours," << finer.spans().size()
                              << "spans of minutes," << raw.spans().size() << "of readings";
        return {};
    }

    ReadingStore &m_store;
    const QString &m_station;
    const QString &m_point;
    double m_maxKw;
    const WholeHours &m_whole;
    QList<CounterSample> m_samples;
};

// The energy column of table data of one of the main window's meters, its rows dated by the
// station's local clock.
class DataRead
{
public:
    DataRead(ReadingStore &store, SummarySeries series, const SiteEnergy &energy, double maxKw)
        : m_store(store)
        , m_series(series)
        , m_zone(energy.zone)
        , m_maxKw(maxKw)
    {
        if (energy.tariff) {
            QList<const TariffRule *> rules{&energy.tariff->base};
            for (const TariffRule &season : energy.tariff->seasons)
                rules << &season;
            for (const TariffRule *rule : std::as_const(rules)) {
                for (const QList<TimeOfDaySpan> &spans : rule->spans) {
                    for (const TimeOfDaySpan &span : spans) {
                        m_cutHours.at(size_t(span.fromMinute % kMinutesPerDay / 60)) |=
                            span.fromMinute % 60 != 0;
                        m_cutHours.at(size_t(span.toMinute % kMinutesPerDay / 60)) |= span.toMinute % 60 != 0;
                    }
                }
            }
        }
    }

    Result<QList<CounterSample>> read(const QDate &from, const QDate &to, CounterSource source)
    {
        // Rows written behind the store's back are summarised first; a summary that cannot be
        // brought up to date is not read.
        bool summary = source == CounterSource::Summary;
        if (summary) {
            const Result<bool> current = m_store.catchUpSummary([](qint64, qint64) { return true; });
            summary = current.ok() && *current;
        }
        if (Status before = boundBefore(from, summary); !before)
            return before.failure();
        if (summary) {
            const Result<QList<DayRun>> runs = m_store.summaryOfRange(
                from, QTime(0, 0), to, QTime(23, 59, 59), m_series, SummaryLevel::Hour);
            if (!runs)
                return runs.failure();
            for (const DayRun &run : *runs) {
                if (whole(run))
                    take(run);
                else if (Status rows =
                             this->rows({run.day, run.day, run.run.minute, run.run.minute.addSecs(3599)});
                         !rows)
                    return rows.failure();
            }
        } else if (Status rows = this->rows({from, to, QTime(0, 0), QTime(23, 59, 59)}); !rows) {
            return rows.failure();
        }
        if (Status after = boundAfter(to, summary); !after)
            return after.failure();
        std::stable_sort(m_samples.begin(), m_samples.end(),
                         [](const CounterSample &a, const CounterSample &b) { return a.atMs < b.atMs; });
        return m_samples;
    }

private:
    qint64 msOf(const QDate &day, const QTime &time) const
    {
        return QDateTime(day, time, m_zone).toMSecsSinceEpoch();
    }

    // An hour logged every second with the counter only rising, and no change of tariff period
    // inside it: its first and last row stand for all of them.
    bool whole(const DayRun &run) const
    {
        const SeriesMinute &values = run.run.values;
        return run.run.rows == kRowsPerFullHour && values.numbers == kRowsPerFullHour &&
               values.low == values.first && values.high == values.last &&
               values.last - values.first <= m_maxKw * (kRowsPerFullHour - 1) / kRowsPerFullHour &&
               !m_cutHours.at(size_t(run.run.minute.hour()));
    }

    void take(const DayRun &run)
    {
        const QTime start = run.run.minute;
        m_samples.append(CounterSample{msOf(run.day, start), run.run.values.first, false});
        m_samples.append(CounterSample{msOf(run.day, start.addSecs(3599)), run.run.values.last, true});
    }

    Status rows(const TimeRange &range, QList<CounterSample> *into = nullptr)
    {
        QList<CounterSample> &samples = into ? *into : m_samples;
        const Status read = m_store.forEachRow(range, [&](const MeasurementRow &row) {
            bool number = false;
            const double kwh = readingOf(row, m_series).trimmed().toDouble(&number);
            if (number)
                samples.append(CounterSample{msOf(row.date, row.time), kwh, false});
            return samples.size() <= kMostCounterSamples;
        });
        if (read && samples.size() > kMostCounterSamples)
            return tooMany(m_series == SummarySeries::SmartMeter ? u"smart_meter"_s : u"digital_meter"_s);
        return read;
    }

    // The last row with a reading on the days before from, looked for a day at a time.
    Status boundBefore(const QDate &from, bool summary)
    {
        for (int back = 1; back <= kCounterLookDays; ++back) {
            const QDate day = from.addDays(-back);
            QList<CounterSample> found;
            if (Status read = summary ? lastOfDay(day, &found)
                                      : rows({day, day, QTime(0, 0), QTime(23, 59, 59)}, &found);
                !read)
                return read;
            if (!found.isEmpty()) {
                m_samples.append(found.last());
                return {};
            }
        }
        return {};
    }

    Status boundAfter(const QDate &to, bool summary)
    {
        for (int ahead = 1; ahead <= kCounterLookDays; ++ahead) {
            const QDate day = to.addDays(ahead);
            QList<CounterSample> found;
            if (Status read = summary ? firstOfDay(day, &found)
                                      : rows({day, day, QTime(0, 0), QTime(23, 59, 59)}, &found);
                !read)
                return read;
            if (!found.isEmpty()) {
                m_samples.append(found.first());
                return {};
            }
        }
        return {};
    }

    // Through the summary, only the rows of the day's last (or first) hour with a reading are read.
    Status lastOfDay(const QDate &day, QList<CounterSample> *found)
    {
        const Result<QList<MinuteRun>> hours =
            m_store.summaryOfDay(day, QTime(0, 0), QTime(23, 59, 59), m_series, SummaryLevel::Hour);
        if (!hours)
            return hours.failure();
        for (auto it = hours->crbegin(); it != hours->crend(); ++it) {
            if (it->values.numbers == 0)
                continue;
            return rows({day, day, it->minute, it->minute.addSecs(3599)}, found);
        }
        return {};
    }

    Status firstOfDay(const QDate &day, QList<CounterSample> *found)
    {
        const Result<QList<MinuteRun>> hours =
            m_store.summaryOfDay(day, QTime(0, 0), QTime(23, 59, 59), m_series, SummaryLevel::Hour);
        if (!hours)
            return hours.failure();
        for (const MinuteRun &hour : *hours) {
            if (hour.values.numbers == 0)
                continue;
            return rows({day, day, hour.minute, hour.minute.addSecs(3599)}, found);
        }
        return {};
    }

    ReadingStore &m_store;
    SummarySeries m_series;
    QTimeZone m_zone;
    double m_maxKw;
    std::array<bool, 24> m_cutHours{}; // local hours in which a tariff period changes
    QList<CounterSample> m_samples;
};

struct MeterPoints
{
    QString energy;
    std::optional<double> toKwh;
    QStringList registers; // energy_t1 .. energy_t4, empty where not read
};

std::optional<MeterPoints> pointsOf(const Site &site, const QString &meter)
{
    MeterPoints points;
    bool found = false;
    for (const SitePoint &point : stationPoints(site)) {
        if (point.device != meter)
            continue;
        if (point.quantity == QLatin1String("energy")) {
            points.energy = point.name;
            points.toKwh = energyUnitFactor(point.unit);
            found = true;
        }
    }
    if (!found)
        return std::nullopt;
    points.registers.resize(4);
    for (const SiteMeter &each : site.meters) {
        if (each.name != meter)
            continue;
        for (const MeterQuantity &quantity : each.points) {
            for (int t = 1; t <= 4; ++t) {
                if (quantity.name == QString("energy_t%1").arg(t))
                    points.registers[t - 1] = meter + '.' + quantity.name;
            }
        }
    }
    return points;
}

} // namespace

std::optional<double> energyUnitFactor(const QString &unit)
{
    const QString lower = unit.trimmed().toLower();
    if (lower.isEmpty() || lower == QLatin1String("kwh"))
        return 1.0;
    if (lower == QLatin1String("wh"))
        return 0.001;
    if (lower == QLatin1String("mwh"))
        return 1000.0;
    return std::nullopt;
}

Result<MeterCounters> readCounters(ReadingStore &store, const Site &site, const CounterQuery &query)
{
    const std::optional<MeterPoints> points = pointsOf(site, query.meter);
    if (!points)
        return fail(QString("%1 is no meter of the station with an energy point").arg(query.meter));
    if (!points->toKwh)
        return fail(
            QString("%1's energy is counted in a unit that is not Wh, kWh or MWh").arg(points->energy));
    const double maxKw = site.energy.meters.value(query.meter).maxKw.value_or(kDefaultMaxKw);
    const WholeHours whole(site.energy, query.fromMs, query.toMs);
    const double factor = *points->toKwh;
    const auto inKwh = [factor](QList<CounterSample> samples) {
        if (factor != 1.0) {
            for (CounterSample &sample : samples)
                sample.kwh *= factor;
        }
        return samples;
    };

    MeterCounters counters;
    counters.meter = query.meter;
    // The counter is compared with the meter's power in the point's own unit.
    PointRead total(store, query.station, points->energy, maxKw / factor, whole);
    Result<QList<CounterSample>> read = total.read(query.fromMs, query.toMs, query.source);
    if (!read)
        return read.failure();
    counters.total = inKwh(*read);
    for (int t = 0; t < 4; ++t) {
        if (points->registers.at(t).isEmpty())
            continue;
        PointRead reg(store, query.station, points->registers.at(t), maxKw / factor, whole);
        Result<QList<CounterSample>> registers = reg.read(query.fromMs, query.toMs, query.source);
        if (!registers)
            return registers.failure();
        counters.registers.at(size_t(t)) = inKwh(*registers);
    }

    // A store written before table reading existed holds the main window's meters in table data.
    const bool legacy =
        query.meter == QLatin1String("smart_meter") || query.meter == QLatin1String("digital_meter");
    if (legacy && counters.total.isEmpty()) {
        const QDate from = QDateTime::fromMSecsSinceEpoch(query.fromMs, site.energy.zone).date();
        const QDate to = QDateTime::fromMSecsSinceEpoch(query.toMs - 1, site.energy.zone).date();
        DataRead data(store,
                      query.meter == QLatin1String("smart_meter") ? SummarySeries::SmartMeter
                                                                  : SummarySeries::DigitalMeter,
                      site.energy, maxKw);
        Result<QList<CounterSample>> rows = data.read(from, to, query.source);
        if (!rows)
            return rows.failure();
        counters.total = *rows;
    }
    return counters;
}

} // namespace quorvane

/*
 * Turns a meter's cumulative counter readings into the energy used per local hour, day or month,
 * split by tariff period and priced. energyFigures walks the range day by day and hour by hour,
 * and FigureBuilder adds each hour to a running FigureSum, which becomes an EnergyFigure when the
 * step's key changes. FigureBuilder walks the counters once, when it is constructed, and
 * afterwards only asks for the energy between two instants. Hours must be fed in time order,
 * because a sum takes its end from the last hour added. energyTotal then folds finished figures
 * into one.
 */
#include "EnergyFigures.h"

#include "CounterWalk.h"
#include "LocalHours.h"

#include <algorithm>

namespace quorvane {

namespace {

constexpr int kMinutesPerDay = 24 * 60;
constexpr qint64 kMsPerMinute = 60 * 1000;
constexpr qsizetype kShownTextLength = 40;

// A span takes in its first minute and leaves out its last, so adjoining spans don't overlap.
// Where both ends are equal the second return applies and the span covers the whole day.
bool spanHolds(const TimeOfDaySpan &span, int minute)
{
    if (span.fromMinute < span.toMinute) {
        return minute >= span.fromMinute && minute < span.toMinute;
    }
    // Across midnight: from the evening to the end of the day and from midnight to the morning.
    return minute >= span.fromMinute || minute < span.toMinute;
}

// An empty list of months or weekdays sets no limit; where both are given, the day has to meet
// both.
bool ruleHolds(const TariffRule &rule, const QDate &day)
{
    return (rule.months.isEmpty() || rule.months.contains(day.month())) &&
           (rule.weekdays.isEmpty() || rule.weekdays.contains(day.dayOfWeek()));
}

// The first season in list order that holds for the day wins, so the order of overlapping seasons
// matters. The result refers into the tariff, which must outlive it.
const TariffRule &ruleOf(const Tariff &tariff, const QDate &day)
{
    for (const TariffRule &season : tariff.seasons) {
        if (ruleHolds(season, day)) {
            return season;
        }
    }
    return tariff.base;
}

// Where spans of two periods overlap, the period with the lower number wins. A minute in no span
// is Flat.
TariffPeriod periodOf(const TariffRule &rule, int minute)
{
    for (int period = 0; period < kTariffPeriodCount; ++period) {
        for (const TimeOfDaySpan &span : rule.spans.at(period)) {
            if (spanHolds(span, minute)) {
                return TariffPeriod(period);
            }
        }
    }
    return TariffPeriod::Flat;
}

// The minutes of the day at which the rule's period may change, in order.
QList<int> switchMinutes(const TariffRule &rule)
{
    QList<int> minutes;
    for (const QList<TimeOfDaySpan> &spans : rule.spans) {
        for (const TimeOfDaySpan &span : spans) {
            // An end of 1440 becomes 0 here. Midnight is dropped below, since it can't lie
            // strictly inside an hour of the day, and the same minute ending one span and starting
            // the next is kept once.
            minutes << span.fromMinute % kMinutesPerDay << span.toMinute % kMinutesPerDay;
        }
    }
    std::sort(minutes.begin(), minutes.end());
    minutes.erase(std::unique(minutes.begin(), minutes.end()), minutes.end());
    minutes.removeAll(0);
    return minutes;
}

// A rule as the hours of a day use it: where its period changes and what each period costs.
struct DayRule
{
    // Points into the tariff given to dayRuleOf, so a DayRule must not outlive that tariff.
    const TariffRule *rule = nullptr;
    QList<int> switches;
    std::array<std::optional<double>, kTariffPeriodCount> prices;
};

DayRule dayRuleOf(const Tariff &tariff, const QDate &day)
{
    DayRule result;
    result.rule = &ruleOf(tariff, day);
    result.switches = switchMinutes(*result.rule);
    for (int period = 0; period < kTariffPeriodCount; ++period) {
        // A season that gives no price for a period takes the base rule's; if that has none
        // either, the period stays unpriced.
        result.prices.at(period) =
            result.rule->prices.at(period) ? result.rule->prices.at(period) : tariff.base.prices.at(period);
    }
    return result;
}

// What the hours of one figure add up to.
struct FigureSum
{
    qint64 startMs = 0;
    qint64 endMs = 0;
    // Once set by a piece with unknown energy it stays set, and figure() then gives no energy or
    // cost whatever was added.
    bool missing = false;
    // Becomes the figure's energy only without a tariff; with one, the sum of periodKwh is used.
    double kwh = 0;
    std::array<double, kTariffPeriodCount> periodKwh{};
    double cost = 0;
    bool costKnown = true;
    EnergyState state = EnergyState::Complete;
    std::array<double, 4> registerKwh{};
    std::array<bool, 4> registerMissing{};
};

EnergyState worse(EnergyState a, EnergyState b)
{
    // Relies on EnergyState being declared from best to worst; reordering its values would change
    // which state wins.
    return std::max(a, b);
}

class FigureBuilder
{
public:
    // m_totalSpans is built from m_total, so m_total must stay declared before it: members are
    // initialised in declaration order. The total is joined across a configured replacement, while
    // a tariff register restarts there.
    FigureBuilder(const MeterCounters &counters, const EnergyMeterRules &rules, const SiteEnergy &site)
        : m_site(site)
        , m_total(walkCounter(counters.total, maxKwOf(rules), rules.replacement, ReplacementUse::Join))
        , m_totalSpans(m_total)
    {
        for (std::size_t i = 0; i < m_registers.size(); ++i) {
            if (!counters.registers.at(i).isEmpty()) {
                m_registers.at(i) = walkCounter(counters.registers.at(i), maxKwOf(rules), rules.replacement,
                                                ReplacementUse::Restart);
                m_registerSpans.at(i).emplace(*m_registers.at(i));
            }
        }
    }
    Q_DISABLE_COPY_MOVE(FigureBuilder)

    void addHour(FigureSum &sum, const LocalHour &hour, const DayRule *dayRule)
    {
        // The hour in pieces at the tariff's switch times, each piece's energy by time.
        qint64 pieceStartMs = hour.startMs;
        const int hourMinutes = int((hour.endMs - hour.startMs) / kMsPerMinute);
        auto addPiece = [&](qint64 pieceEndMs) {
            // Drops an empty piece, and also a cut that lies behind the last one, which is why the
            // switch minutes have to be sorted.
            if (pieceEndMs <= pieceStartMs) {
                return;
            }
            const CounterSpans::Span span = m_totalSpans.span(pieceStartMs, pieceEndMs);
            if (!span.known) {
                sum.missing = true;
            }
            sum.state = worse(sum.state, span.glitch      ? EnergyState::Glitch
                                         : span.estimated ? EnergyState::Estimated
                                                          : EnergyState::Complete);
            sum.kwh += span.kwh;
            if (dayRule) {
                // The period at a piece's start holds for the whole piece, because the hour is cut
                // at each switch inside it. With an hour from minute 480 and a switch at 510, the
                // second piece starts 30 minutes in and is looked up at 510.
                const int minute = hour.startMinute + int((pieceStartMs - hour.startMs) / kMsPerMinute);
                const int period = int(periodOf(*dayRule->rule, minute % kMinutesPerDay));
                sum.periodKwh.at(period) += span.kwh;
                if (const std::optional<double> price = dayRule->prices.at(period)) {
                    sum.cost += span.kwh * *price;
                } else if (span.kwh != 0) {
                    // Energy in an unpriced period makes the whole figure's cost unknown; an
                    // unpriced period without consumption does not.
                    sum.costKnown = false;
                }
            }
            pieceStartMs = pieceEndMs;
        };
        if (dayRule) {
            for (const int minute : dayRule->switches) {
                // Only switches strictly inside the hour cut it; one on its edge is already a
                // piece boundary.
                if (minute > hour.startMinute && minute < hour.startMinute + hourMinutes) {
                    addPiece(hour.startMs + qint64(minute - hour.startMinute) * kMsPerMinute);
                }
            }
        }
        addPiece(hour.endMs);

        // The registers are taken over the whole hour, not cut at the tariff's switches. A gap in
        // one marks only that register as missing and leaves the figure's state alone.
        for (std::size_t i = 0; i < m_registerSpans.size(); ++i) {
            if (m_registerSpans.at(i)) {
                const CounterSpans::Span span = m_registerSpans.at(i)->span(hour.startMs, hour.endMs);
                sum.registerKwh.at(i) += span.kwh;
                sum.registerMissing.at(i) = sum.registerMissing.at(i) || !span.known;
            }
        }
    }

    EnergyFigure figure(const QString &meter, const FigureSum &sum)
    {
        EnergyFigure result;
        result.meter = meter;
        // A figure starts where the one before it ended: that local time is made once.
        result.start = m_lastEnd.isValid() && m_lastEnd.toMSecsSinceEpoch() == sum.startMs
                           ? m_lastEnd
                           : QDateTime::fromMSecsSinceEpoch(sum.startMs, m_site.zone);
        result.end = QDateTime::fromMSecsSinceEpoch(sum.endMs, m_site.zone);
        m_lastEnd = result.end;
        // Done before the return for a missing total, so a register with known energy is still
        // given when the total is not.
        for (std::size_t i = 0; i < m_registerSpans.size(); ++i) {
            if (m_registerSpans.at(i) && !sum.registerMissing.at(i)) {
                result.registerKwh.at(i) = sum.registerKwh.at(i);
            }
        }
        if (sum.missing) {
            result.state = EnergyState::Missing;
            return result;
        }
        result.state = sum.state;
        if (!m_site.tariff) {
            result.kwh = sum.kwh;
            return result;
        }
        // The periods' energies make the figure's, so that they add up to it exactly.
        double kwh = 0;
        for (int period = 0; period < kTariffPeriodCount; ++period) {
            result.periodKwh.at(period) = sum.periodKwh.at(period);
            kwh += sum.periodKwh.at(period);
        }
        result.kwh = kwh;
        if (sum.costKnown) {
            result.cost = sum.cost;
        }
        return result;
    }

private:
    static double maxKwOf(const EnergyMeterRules &rules)
    {
        // An absent, zero or negative limit falls back to the default.
        return rules.maxKw && *rules.maxKw > 0 ? *rules.maxKw : kDefaultMaxKw;
    }

    // Held by reference: the SiteEnergy must outlive the builder.
    const SiteEnergy &m_site;
    CounterHistory m_total;
    CounterSpans m_totalSpans;
    std::array<std::optional<CounterHistory>, 4> m_registers;
    std::array<std::optional<CounterSpans>, 4> m_registerSpans;
    QDateTime m_lastEnd;
};

// Which figure an hour of a day belongs to: the same key, the same figure.
int figureKey(EnergyStep step, const QDate &day, int hourIndex)
{
    switch (step) {
    case EnergyStep::Hour:
        // The index counts on through the whole range rather than restarting each day, so a local
        // hour repeated at a clock change gets a figure of its own.
        return hourIndex;
    case EnergyStep::Day:
        return int(day.toJulianDay());
    case EnergyStep::Month:
        // Neighbouring months differ across a new year too: December 2024 gives 24300, January
        // 2025 gives 24301.
        return day.year() * 12 + day.month();
    }
    return 0;
}

} // namespace

Result<EnergyStep> parseEnergyStep(const QString &text)
{
    if (text == QLatin1String("hour")) {
        return EnergyStep::Hour;
    }
    if (text == QLatin1String("day")) {
        return EnergyStep::Day;
    }
    if (text == QLatin1String("month")) {
        return EnergyStep::Month;
    }
    // The match is exact, case included. A refused text is cut to its first 40 characters so that
    // the message stays short.
    const QString shown =
        text.size() > kShownTextLength ? text.left(kShownTextLength) + QStringLiteral("…") : text;
    return fail(QString("\"%1\" is not a step: hour, day or month").arg(shown));
}

QString energyStepName(EnergyStep step)
{
    switch (step) {
    case EnergyStep::Hour:
        return QStringLiteral("hour");
    case EnergyStep::Day:
        return QStringLiteral("day");
    case EnergyStep::Month:
        return QStringLiteral("month");
    }
    return {};
}

QString energyStateName(EnergyState state)
{
    switch (state) {
    case EnergyState::Complete:
        return QStringLiteral("complete");
    case EnergyState::Estimated:
        return QStringLiteral("estimated");
    case EnergyState::Glitch:
        return QStringLiteral("glitch");
    case EnergyState::Missing:
        return QStringLiteral("missing");
    }
    return {};
}

// Uses the same rule and period lookup as the figures. The minute is not wrapped, so it should be
// from 0 to 1439.
TariffPeriod tariffPeriodAt(const Tariff &tariff, const QDate &day, int minuteOfDay)
{
    return periodOf(ruleOf(tariff, day), minuteOfDay);
}

QList<EnergyFigure> energyFigures(const MeterCounters &counters, const EnergyMeterRules &rules,
                                  const SiteEnergy &site, const QDate &from, const QDate &to, EnergyStep step)
{
    QList<EnergyFigure> figures;
    if (!from.isValid() || !to.isValid() || to < from) {
        return figures;
    }
    FigureBuilder builder(counters, rules, site);
    // Both end days count: from the 1st to the 3rd is 3 days.
    const qsizetype days = from.daysTo(to) + 1;
    // Caps only the memory reserved up front, at 9,600 figures; a longer range still gets all its
    // figures as the list grows.
    constexpr qsizetype kReservedAtMost = 400 * 24;
    figures.reserve(std::min(kReservedAtMost, step == EnergyStep::Hour  ? days * 24
                                              : step == EnergyStep::Day ? days
                                                                        : days / 28 + 2));
    FigureSum sum;
    std::optional<int> key;
    int hourIndex = 0;
    qint64 dayStartMs = localDayStartMs(site.zone, from);
    for (QDate day = from; day <= to; day = day.addDays(1)) {
        // The day ends where the next one starts, not 24 hours on, so days of 23 or 25 hours come
        // out right. The value is carried over as the next day's start.
        const qint64 dayEndMs = localDayStartMs(site.zone, day.addDays(1));
        std::optional<DayRule> dayRule;
        if (site.tariff) {
            dayRule = dayRuleOf(*site.tariff, day);
        }
        for (const LocalHour &hour : localHoursOf(site.zone, day, dayStartMs, dayEndMs)) {
            const int hourKey = figureKey(step, day, hourIndex++);
            // The finished figure is appended and the sum cleared before this hour is added, or
            // its energy would go into the previous period.
            if (key && *key != hourKey) {
                figures.append(builder.figure(counters.meter, sum));
                sum = FigureSum{};
            }
            // Also true for the very first hour, which has no earlier figure to close but still
            // needs its start set.
            if (!key || *key != hourKey) {
                sum.startMs = hour.startMs;
                key = hourKey;
            }
            builder.addHour(sum, hour, dayRule ? &*dayRule : nullptr);
            sum.endMs = hour.endMs;
        }
        dayStartMs = dayEndMs;
    }
    // The loop closes a figure only when a later key appears, so the last one is closed here.
    if (key) {
        figures.append(builder.figure(counters.meter, sum));
    }
    return figures;
}

// An empty list gives the default total, whose state is Missing. The meter is taken from the first
// figure, so all of them should be of one meter.
EnergyTotal energyTotal(const QList<EnergyFigure> &figures)
{
    EnergyTotal total;
    if (figures.isEmpty()) {
        return total;
    }
    total.meter = figures.first().meter;
    total.state = EnergyState::Complete;
    auto add = [](std::optional<double> &sum, const std::optional<double> &value) {
        if (value) {
            // The sum stays without a value until a figure has one. Figures of 2 kWh, none and 3
            // kWh give 5 kWh, with the state Missing showing that the sum is partial.
            sum = sum.value_or(0) + *value;
        }
    };
    for (const EnergyFigure &figure : figures) {
        add(total.kwh, figure.kwh);
        for (int period = 0; period < kTariffPeriodCount; ++period) {
            add(total.periodKwh.at(period), figure.periodKwh.at(period));
        }
        add(total.cost, figure.cost);
        total.state = worse(total.state, figure.state);
    }
    return total;
}

} // namespace quorvane

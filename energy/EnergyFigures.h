#pragma once

#include "Result.h"
#include "SiteEnergy.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace quorvane {

// Consumption from a meter's cumulative counter: the energy used in each local hour, day or month
// of the station's time zone, split by the tariff's periods and priced. Pure: the readings are
// handed in, nothing is read here.

enum class EnergyStep
{
    Hour,
    Day,
    Month,
};
// "hour", "day", "month"; anything else refused with the reason.
Result<EnergyStep> parseEnergyStep(const QString &text);
QString energyStepName(EnergyStep step);

// How far a figure can be trusted, worst of its parts: every hour of it from readings on both sides
// (complete); some energy spread over a gap in the readings by time (estimated); a reading refused
// as a glitch or a counter that went back by more than a bad reading does within it, the energy of
// that step left out (glitch); no reading before or after some part of it, so no value at all
// (missing).
enum class EnergyState
{
    Complete,
    Estimated,
    Glitch,
    Missing,
};
// "complete", "estimated", "glitch", "missing": the exports' and the API's words.
QString energyStateName(EnergyState state);

// Readings further apart than this leave the energy between them unknown in detail: it is spread
// over the time between them and the periods it touches are estimated. A quarter of an hour: a
// line polled as slowly as the site file allows still reads a meter many times in it, while an
// outage of the line or the station is longer.
constexpr qint64 kEnergyGapLimitMs = 15 * 60 * 1000;

// The largest power a kWh counter is taken to measure where the meter's max_kw= does not say:
// 10,000 kW. A low-voltage meter behind the largest current transformers of such a line (5000/5 A
// at 400 V, three phases) measures about 3,500 kW, so a real load never reaches it, while a digit
// misread in a BCD counter moves it by far more than that in the seconds between two polls.
constexpr double kDefaultMaxKw = 10000;

// A counter that went back by at most this much is a bad reading (a frame read a moment before the
// one before it, a low digit misread): the reading is skipped and the next compared with the last
// one taken. A fixed amount rather than a share of the counter, so that the same drop is read the
// same way on a new meter and on one that has counted for years.
constexpr double kCounterStepBackKwh = 1.0;

// A reading refused (a counter that went back by more than a bad reading, or one too fast for
// the meter) and this many readings in order from it at the new level: the counter was restarted
// or set. The new level is taken from the first of them; the energy of the step to it is unknown.
constexpr int kCounterRestartReadings = 3;

// One reading of a counter, in kWh, in time order.
struct CounterSample
{
    qint64 atMs = 0;
    double kwh = 0;
    // The counter was read steadily from the sample before this one to this one (a summary's hour
    // or minute whose readings lay no further apart than kEnergyGapLimitMs), so the step between
    // them is no gap however long it is.
    bool steady = false;

    friend bool operator==(const CounterSample &, const CounterSample &) = default;
};

// A meter's counters as read over the range and a little beyond it on both sides (the reading
// before the first hour and after the last are what make those hours known).
struct MeterCounters
{
    QString meter;              // the device's name: "M01", "smart_meter"
    QList<CounterSample> total; // its energy point
    // Its own tariff registers energy_t1 .. energy_t4 where it reads them (DL/T 645-2007), else empty.
    std::array<QList<CounterSample>, 4> registers;
};

// The energy of one meter over one period.
struct EnergyFigure
{
    QString meter;
    QDateTime start;           // the period's local start in the station's zone
    QDateTime end;             // the next period's start
    std::optional<double> kwh; // none when missing
    // Per TariffPeriod; none without a tariff or when missing.
    std::array<std::optional<double>, kTariffPeriodCount> periodKwh;
    std::optional<double> cost; // none without a price for each period used, or when missing
    EnergyState state = EnergyState::Missing;
    // The consumption the meter's own registers T1 .. T4 count over the same period by the same
    // rules, where read; none where a register has no reading on both sides of some part of it.
    // At a configured replacement a register starts again at its first reading of the new meter,
    // the energy before it left out.
    std::array<std::optional<double>, 4> registerKwh;

    friend bool operator==(const EnergyFigure &, const EnergyFigure &) = default;
};

// The periods of step from the local midnight starting day from to the one after day to (both
// days whole), in time order: a figure for every period, missing ones included. A day with a
// daylight-saving change has 23 or 25 hours; a month is cut at from and at the end of to where
// they lie within it. A day or month is the sum of its hours: missing if one of them is, else the
// worst of their states. A reading at or after the replacement's atMs is of the new counter.
QList<EnergyFigure> energyFigures(const MeterCounters &counters, const EnergyMeterRules &rules,
                                  const SiteEnergy &site, const QDate &from, const QDate &to,
                                  EnergyStep step);

// The sum of some figures of one meter: kWh, per period and cost summed over those that have a
// value, the state the worst of theirs.
struct EnergyTotal
{
    QString meter;
    std::optional<double> kwh;
    std::array<std::optional<double>, kTariffPeriodCount> periodKwh;
    std::optional<double> cost;
    EnergyState state = EnergyState::Missing;
};
EnergyTotal energyTotal(const QList<EnergyFigure> &figures);

// The tariff's period at a local time of a day.
TariffPeriod tariffPeriodAt(const Tariff &tariff, const QDate &day, int minuteOfDay);

} // namespace quorvane

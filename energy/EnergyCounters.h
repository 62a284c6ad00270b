#pragma once

#include "EnergyFigures.h"
#include "MeasurementStore.h"
#include "SiteModel.h"

namespace quorvane {

// A meter's counters read from the store for the energy of a range of time: its energy point (and
// its tariff registers energy_t1 .. energy_t4 where the site reads them) in kWh, over the range and
// out to the reading before it and the one after it (each looked for up to kCounterLookDays away).

inline constexpr int kCounterLookDays = 31;
// The most readings one counter of a query is read as (its summary's hours and minutes counting
// two each): more than a year of readings every few seconds where every step was unsteady.
inline constexpr qsizetype kMostCounterSamples = 10'000'000;

// Where the readings inside the range come from. The summary gives a steady hour (or minute) as
// its first and last reading, and falls back to the readings only where a step was not steady; a
// scan takes every reading, and serves as the reference the summary is measured against.
enum class CounterSource
{
    Summary,
    Scan,
};

struct CounterQuery
{
    QString station;
    QString meter; // a device of energyMeters()
    qint64 fromMs = 0;
    qint64 toMs = 0; // not included
    CounterSource source = CounterSource::Summary;
};

// What a counter in unit counts in kWh: 1 for kWh (or no unit), 0.001 for Wh, 1000 for MWh; none
// for a unit that is no energy.
std::optional<double> energyUnitFactor(const QString &unit);

// The counters of one meter. For smart_meter and digital_meter, where table reading holds none of
// their energy readings, those of table data (its summary per hour where it is current, its rows
// where an hour is not whole and steady or the summary cannot be had). A point counted in Wh or
// MWh is given in kWh. The store must be open.
Result<MeterCounters> readCounters(ReadingStore &store, const Site &site, const CounterQuery &query);

} // namespace quorvane

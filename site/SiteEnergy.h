#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <array>
#include <optional>

namespace quorvane {

// What the site file says about energy: the station's time zone (days are cut at its local
// midnight), the time-of-use tariff and, per meter, the rules its counter is read by. Plain values
// read once with the rest of the site.

// The three time-of-use periods, in the order the exports list them: 峰, 平, 谷.
enum class TariffPeriod
{
    Peak,
    Flat,
    Valley,
};
constexpr int kTariffPeriodCount = 3;

// Local times of day, in minutes after midnight: from is included, to is not. A span whose to is
// not after its from runs across midnight ("23:00-07:00"); "00:00-24:00" is the whole day.
struct TimeOfDaySpan
{
    int fromMinute = 0; // 0 .. 1439
    int toMinute = 0;   // 0 .. 1440

    friend bool operator==(const TimeOfDaySpan &, const TimeOfDaySpan &) = default;
};

// One rule of the tariff: which days it holds on and when each period is. [tariff] is the rule of
// every day no season takes; [tariff.NAME] a season (months=6-8, days=sat,sun).
struct TariffRule
{
    QString name;        // empty for [tariff], else the NAME of [tariff.NAME]
    QList<int> months;   // 1 .. 12; empty: every month
    QList<int> weekdays; // 1 (Monday) .. 7 (Sunday), as QDate::dayOfWeek(); empty: every day
    // peak=, flat=, valley=, indexed by TariffPeriod. A time named by none of them is flat.
    std::array<QList<TimeOfDaySpan>, kTariffPeriodCount> spans;
    // price.peak= and so on, per kWh; a season without a price of its own takes [tariff]'s.
    std::array<std::optional<double>, kTariffPeriodCount> prices;

    friend bool operator==(const TariffRule &, const TariffRule &) = default;
};

struct Tariff
{
    TariffRule base;           // [tariff]
    QList<TariffRule> seasons; // [tariff.NAME] in file order: the first whose months and days hold
    QString currency;          // currency= of [tariff], as written ("元", "CNY"); may be empty

    friend bool operator==(const Tariff &, const Tariff &) = default;
};

// [meter.NAME] replaced=YYYY-MM-DD HH:MM:SS old_final=… new_start=…: the old counter ended at
// old_final at that local time and the new one began at new_start.
struct MeterReplacement
{
    qint64 atMs = 0; // the local time of replaced= in the station's zone, as Unix milliseconds
    double oldFinal = 0;
    double newStart = 0;

    friend bool operator==(const MeterReplacement &, const MeterReplacement &) = default;
};

struct EnergyMeterRules
{
    // max_kw=: the largest power the meter can measure; a counter step faster than that over its
    // elapsed time is a glitch. None: the default of the counter's quantity.
    std::optional<double> maxKw;
    std::optional<MeterReplacement> replacement;

    friend bool operator==(const EnergyMeterRules &, const EnergyMeterRules &) = default;
};

struct SiteEnergy
{
    QTimeZone zone = QTimeZone::systemTimeZone(); // [station] timezone=
    std::optional<Tariff> tariff;                 // none without [tariff]
    QHash<QString, EnergyMeterRules> meters;      // by device name; a meter not named has the defaults

    friend bool operator==(const SiteEnergy &, const SiteEnergy &) = default;
};

} // namespace quorvane

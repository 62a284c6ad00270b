#pragma once

// A site of two meters beside the main window's two, and SQLite stores filled with their counters'
// readings, whose energy is known by hand: what the energy outputs are held to.

#include "MeasurementStore.h"
#include "StationConfig.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace quorvane::test {

inline constexpr char kEnergySite[] = R"([station]
name=energy-site

[line.east]
port=/dev/ttyS9

[meter.M01]
line=east
address=000020260001

[meter.M02]
line=east
address=000020260002
)";

inline constexpr qint64 kMinuteMs = 60'000;
inline constexpr qint64 kHourMs = 3'600'000;

// The site in zone; with the tariff, 峰 08:00-11:00 and 18:00-21:00 at 1.2, 谷 23:00-07:00 at 0.4,
// the rest 平 at 0.8, in 元.
inline Site energySite(const QTimeZone &zone, bool tariff)
{
    const Result<StationConfig> config = parseStationConfig(QStringLiteral("site.ini"), kEnergySite);
    if (!config)
        qFatal("the energy site does not read: %s", qPrintable(config.error()));
    Site site = config->site;
    site.energy.zone = zone;
    if (tariff) {
        Tariff rates;
        rates.base.spans[size_t(TariffPeriod::Peak)] = {{8 * 60, 11 * 60}, {18 * 60, 21 * 60}};
        rates.base.spans[size_t(TariffPeriod::Valley)] = {{23 * 60, 7 * 60}};
        rates.base.prices = {1.2, 0.8, 0.4};
        rates.currency = QStringLiteral("元");
        site.energy.tariff = rates;
    }
    return site;
}

// A counter read every stepMs from fromMs up to toMs, rising at kw, startKwh at fromMs.
inline QList<StationReading> counterReadings(const QString &station, const QString &point, qint64 fromMs,
                                             qint64 toMs, qint64 stepMs, double startKwh, double kw)
{
    QList<StationReading> readings;
    for (qint64 at = fromMs; at <= toMs; at += stepMs) {
        // To the watt-hour, as a meter's BCD counter tells it.
        const double kwh =
            std::round((startKwh + kw * double(at - fromMs) / double(kHourMs)) * 1000.0) / 1000.0;
        readings.append(StationReading{station, Reading{point, at, kwh}});
    }
    return readings;
}

inline bool putIn(const QString &file, const QList<StationReading> &readings)
{
    auto store = MeasurementStore::create(file);
    if (!store || !(*store)->open())
        return false;
    const Result<qsizetype> appended = (*store)->appendReadings(readings);
    return appended && *appended == readings.size();
}

inline StoreFactory readerOf(const QString &file)
{
    return [file] { return MeasurementStore::create(file, StoreAccess::Reading); };
}

// The whole hours ahead of UTC at which it is between 11:30 and 12:30 now, taken once: a zone where
// today has hours behind it and none of a test's minutes crosses midnight.
inline int noonOffsetHours()
{
    static const int offset = [] {
        const QTime utc = QDateTime::currentDateTimeUtc().time();
        const int hours = 12 - utc.hour() - (utc.minute() >= 30 ? 1 : 0);
        return hours < -11 ? hours + 24 : hours;
    }();
    return offset;
}

inline QTimeZone noonZone()
{
    return QTimeZone(noonOffsetHours() * 3600);
}

// A meter read every minute, half a minute into it, at 6 kW from ten minutes before yesterday's
// midnight of the zone up to a moment: what today's and this month's figures are then.
struct TodayCounter
{
    QTimeZone zone;
    qint64 startMs = 0; // the first reading
    double startKwh = 5000;

    static constexpr double kKw = 6;

    explicit TodayCounter(const QTimeZone &z, qint64 nowMs)
        : zone(z)
    {
        const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, zone).date();
        startMs = QDateTime(today.addDays(-1), QTime(0, 0), zone).toMSecsSinceEpoch() - 10 * kMinuteMs +
                  kMinuteMs / 2;
    }
    QDate today(qint64 nowMs) const { return QDateTime::fromMSecsSinceEpoch(nowMs, zone).date(); }
    qint64 midnightMs(const QDate &day) const
    {
        return QDateTime(day, QTime(0, 0), zone).toMSecsSinceEpoch();
    }

    // The readings from fromMs (a reading's time of this counter) up to toMs.
    QList<StationReading> readings(const QString &station, const QString &point, qint64 fromMs,
                                   qint64 toMs) const
    {
        const double at = startKwh + kKw * double(fromMs - startMs) / double(kHourMs);
        return counterReadings(station, point, fromMs, toMs, kMinuteMs, at, kKw);
    }
    // The last reading at or before ms.
    qint64 readingAtOrBefore(qint64 ms) const { return startMs + (ms - startMs) / kMinuteMs * kMinuteMs; }

    // Today's hours known with readings up to lastMs: each whole hour with a reading after its end.
    int hoursKnown(const QDate &day, qint64 lastMs) const
    {
        return int((lastMs - kMinuteMs / 2 - midnightMs(day)) / kHourMs);
    }
};

} // namespace quorvane::test

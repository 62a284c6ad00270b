#pragma once

// A meter's counter written as the local times of the station's zone, so that a table's row reads
// as the meter's log: "10:30" on the day the test looks at, "24:00" its end, or a whole
// "2027-01-06 00:30" for another day.
#include "EnergyFigures.h"

#include <QDateTime>
#include <QMetaType>
#include <QTimeZone>

#include <cmath>

namespace energytest {

using namespace quorvane;

struct Reading
{
    QString at;
    double kwh = 0;
    // A summary's hour or minute that held the counter steadily up to this reading; a plain reading
    // after a pause of the line is not.
    bool steady = true;
};

inline qint64 localMs(const QTimeZone &zone, const QDate &day, const QString &at)
{
    if (at == QLatin1String("24:00")) {
        return QDateTime(day.addDays(1), QTime(0, 0), zone).toMSecsSinceEpoch();
    }
    const QString time = at.size() <= 8 ? at : at.mid(11);
    const QDate date = at.size() <= 8 ? day : QDate::fromString(at.left(10), "yyyy-MM-dd");
    const QDateTime local(date, QTime::fromString(time, time.size() == 5 ? "HH:mm" : "HH:mm:ss"), zone);
    Q_ASSERT(local.isValid());
    return local.toMSecsSinceEpoch();
}

inline QDateTime localTime(const QTimeZone &zone, const QDate &day, const QString &at)
{
    return QDateTime::fromMSecsSinceEpoch(localMs(zone, day, at), zone);
}

inline QList<CounterSample> counter(const QTimeZone &zone, const QDate &day, const QList<Reading> &readings)
{
    QList<CounterSample> samples;
    for (const Reading &reading : readings) {
        samples.append(CounterSample{localMs(zone, day, reading.at), reading.kwh, reading.steady});
    }
    return samples;
}

// A counter rising by kw from the start to the end, read steadily.
inline QList<CounterSample> steadyCounter(qint64 fromMs, qint64 toMs, double kw, double startKwh = 1000)
{
    return {CounterSample{fromMs, startKwh, true},
            CounterSample{toMs, startKwh + kw * double(toMs - fromMs) / 3'600'000.0, true}};
}

inline SiteEnergy siteIn(const QTimeZone &zone, std::optional<Tariff> tariff = std::nullopt)
{
    SiteEnergy site;
    site.zone = zone;
    site.tariff = std::move(tariff);
    return site;
}

inline bool near(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max(1.0, std::max(std::abs(a), std::abs(b)));
}

} // namespace energytest

Q_DECLARE_METATYPE(energytest::Reading)

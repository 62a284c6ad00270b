#include "EnergyReader.h"

#include "EnergyCounters.h"
#include "LocalHours.h"

namespace quorvane {

namespace {

constexpr qint64 kMostHourDays = 366;
constexpr qint64 kMostDays = 3660;

} // namespace

QStringList energyMeters(const Site &site)
{
    QStringList meters{QStringLiteral("smart_meter"), QStringLiteral("digital_meter")};
    for (const SiteMeter &meter : site.meters) {
        if (std::any_of(meter.points.cbegin(), meter.points.cend(),
                        [](const MeterQuantity &point) { return point.name == QLatin1String("energy"); }))
            meters << meter.name;
    }
    // A Modbus device's point energy counts in the unit of its register map: one in m³ is no meter.
    for (const SiteModbusDevice &device : site.modbus) {
        for (qsizetype i = 0; i < device.points.size() && i < device.parsedPoints.size(); ++i) {
            if (device.points[i].first == QLatin1String("energy") &&
                energyUnitFactor(device.parsedPoints[i].unit))
                meters << device.name;
        }
    }
    return meters;
}

Result<QList<EnergyFigure>> readEnergy(ReadingStore &store, const Site &site, const EnergyQuery &query)
{
    if (!query.from.isValid() || !query.to.isValid() || query.to < query.from)
        return fail(QString("the range from %1 to %2 holds no day")
                        .arg(query.from.toString(Qt::ISODate), query.to.toString(Qt::ISODate)));
    const qint64 days = query.from.daysTo(query.to) + 1;
    const qint64 most = query.step == EnergyStep::Hour ? kMostHourDays : kMostDays;
    if (days > most)
        return fail(QString("the range holds %1 days; at most %2 are read by %3")
                        .arg(days)
                        .arg(most)
                        .arg(energyStepName(query.step)));
    const QStringList known = energyMeters(site);
    const QStringList meters = query.meters.isEmpty() ? known : query.meters;
    for (const QString &meter : meters) {
        if (!known.contains(meter))
            return fail(
                QString("%1 is no meter of the station; the meters are %2").arg(meter, known.join(", ")));
    }
    CounterQuery counters;
    counters.station = query.station;
    counters.fromMs = localDayStartMs(site.energy.zone, query.from);
    counters.toMs = localDayStartMs(site.energy.zone, query.to.addDays(1));
    // Readings that reached table reading behind the store's back (another program's, a restore's,
    // an older version's without the summary) are summarised first; where the summary cannot be
    // brought up to date here (a store opened only to read), every reading is read instead.
    const Result<bool> current = store.catchUpReadingSummary([](qint64, qint64) { return true; });
    counters.source = current.ok() && *current ? CounterSource::Summary : CounterSource::Scan;
    QList<EnergyFigure> figures;
    for (const QString &meter : meters) {
        counters.meter = meter;
        const Result<MeterCounters> read = readCounters(store, site, counters);
        if (!read)
            return read.failure();
        figures += energyFigures(*read, site.energy.meters.value(meter), site.energy, query.from, query.to,
                                 query.step);
    }
    return figures;
}

} // namespace quorvane

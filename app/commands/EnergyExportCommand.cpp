/*
 * Completes and checks an energy request, reads its figures from the store and writes them to a
 * file, turning each failure into a message on stderr and an exit code. The check comes before the
 * store is opened, so a refused request touches no store. Later steps work on the checked copy,
 * not on the request passed in, because the copy alone has the station and the meters filled in.
 */
#include "EnergyExportCommand.h"

#include "ConsoleLine.h"
#include "ExitCodes.h"
#include "ExportCsvCommand.h"

#include <QCoreApplication>
#include <QSysInfo>

#include <cstdio>

namespace quorvane {

namespace {

// The days readEnergy reads at most at an hour's step and at a day's or a month's.
constexpr qint64 kMostHourDays = 366;
constexpr qint64 kMostDays = 3660;

} // namespace

Result<EnergyRequest> checkedEnergyRequest(EnergyRequest request)
{
    EnergyQuery &query = request.query;
    // An empty station falls back in the same order as stationNameOf, site name first and then
    // host name, so the query looks under the name the alarms' start also uses.
    if (query.station.isEmpty())
        query.station = request.site.station.isEmpty() ? QSysInfo::machineHostName() : request.site.station;
    const QStringList meters = energyMeters(request.site);
    if (meters.isEmpty())
        return fail(QString("No meter has an energy point: the configuration names none"));
    if (query.meters.isEmpty())
        query.meters = meters;
    for (const QString &meter : std::as_const(query.meters)) {
        if (!meters.contains(meter))
            return fail(QString("Unknown meter %1: the configuration names no device %1 with an energy "
                                "point (meters: %2)")
                            .arg(meter, meters.join(QLatin1Char(','))));
    }
    // Both end days count: 1 to 31 January is 30 days apart, hence 31. At step Hour, 1 January to
    // 31 December of a leap year gives 366 and passes; one day more is refused, though a day's
    // step would still allow it.
    const qint64 days = query.from.daysTo(query.to) + 1;
    const qint64 most = query.step == EnergyStep::Hour ? kMostHourDays : kMostDays;
    if (days > most)
        return fail(QString("--from %1 --to %2 spans %3 days: at most %4 are read at step %5")
                        .arg(query.from.toString(Qt::ISODate), query.to.toString(Qt::ISODate))
                        .arg(days)
                        .arg(most)
                        .arg(energyStepName(query.step)));
    return request;
}

Result<QList<EnergyFigure>> readEnergyFigures(ReadingStore &store, const EnergyRequest &request)
{
    return readEnergy(store, request.site, request.query);
}

int exportEnergyFile(const EnergyRequest &request, EnergyFileFormat format)
{
    const Result<EnergyRequest> checked = checkedEnergyRequest(request);
    if (!checked) {
        writeLine(stderr, checked.error());
        return kExitBadArguments;
    }
    const std::unique_ptr<MeasurementStore> store = openNamedToRead(checked->database);
    if (!store)
        return kExitFailure;
    const Result<QList<EnergyFigure>> figures = readEnergyFigures(*store, *checked);
    if (!figures) {
        writeLine(stderr, "Cannot read the store: " + figures.error());
        return kExitFailure;
    }
    if (const Status written = exportEnergy(*figures, format, checked->outputFile, store.get()); !written) {
        writeLine(stderr, QString("Cannot write %1: %2").arg(checked->outputFile, written.error()));
        return kExitFailure;
    }
    return 0;
}

int runExportEnergy(int &argc, char **argv, const EnergyRequest &request, EnergyFileFormat format)
{
    // Lives on the stack until the export returns, so the application object exists for all of its
    // work.
    QCoreApplication app(argc, argv);
    return exportEnergyFile(request, format);
}

} // namespace quorvane

#pragma once

// --energy-csv and --energy-xlsx: the energy figures of the site's meters over whole local days,
// headless and in the CSV export's library, so that they link no widget library either. The PDF
// energy report takes its request, its checks and its figures from here.

#include "EnergyExport.h"
#include "EnergyReader.h"
#include "MeasurementStore.h"
#include "Result.h"
#include "SiteModel.h"

#include <QString>

namespace quorvane {

struct EnergyRequest
{
    // Empty: the default store.
    QString database;
    Site site;
    // Its station empty: the site's, or the host name where the site names none; its meters empty:
    // every meter of energyMeters().
    EnergyQuery query;
    QString outputFile;
};

// The request as it is read: the station and the meters filled in, or the reason it cannot be (a
// meter the site does not name with an energy point, a site without one, a range longer than the
// figures are read for) and nothing read.
Result<EnergyRequest> checkedEnergyRequest(EnergyRequest request);

// The figures of a checked request from its store, which is open.
Result<QList<EnergyFigure>> readEnergyFigures(ReadingStore &store, const EnergyRequest &request);

// The export, once the application object exists: a refused request exit 2 with the reason, a
// store that cannot be read or a file that cannot be written 1 with it. The exit code.
int exportEnergyFile(const EnergyRequest &request, EnergyFileFormat format);

// The command: the application object, then the export. The exit code.
int runExportEnergy(int &argc, char **argv, const EnergyRequest &request, EnergyFileFormat format);

} // namespace quorvane

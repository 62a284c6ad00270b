#pragma once

// --export-csv and --export-xlsx with --points: the readings of chosen points from table reading,
// a column each, headless like the CSV export of table data and in its library, so that it links
// no widget library either.

#include "CsvExport.h"
#include "PointExport.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorvane {

struct PointExportRequest
{
    // Empty: the default store.
    QString database;
    QString station;
    QStringList points;
    // The site's points and their units: a point named here is known without looking at the store.
    QList<PointColumn> known;
    QDateTime from; // the first second exported
    QDateTime to;   // the last second exported
    QString outputFile;
    PointFileFormat format = PointFileFormat::Csv;
    ByteOrderMark mark = ByteOrderMark::Without;
};

// The export, once the application object exists. A point that neither the site names nor the
// store holds a reading of at the station is refused by its name with exit code 2, before any
// file is touched. The exit code.
int exportPointsFile(const PointExportRequest &request);

// The command: the application object, then the export. The exit code.
int runExportPoints(int &argc, char **argv, const PointExportRequest &request);

} // namespace quorvane

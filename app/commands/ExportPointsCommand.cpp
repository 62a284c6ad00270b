#include "ExportPointsCommand.h"

#include "ConsoleLine.h"
#include "ExitCodes.h"
#include "ExportCsvCommand.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace quorvane {

namespace {

// The columns of the request: each point with the site's unit, or with none for one the store
// holds readings of but the site does not name (a device taken out of the file since); or the
// first point neither knows.
struct Columns
{
    QList<PointColumn> columns;
    QString unknown;
};

Result<Columns> columnsOf(ReadingStore &store, const PointExportRequest &request)
{
    Columns columns;
    for (const QString &point : request.points) {
        const auto known =
            std::find_if(request.known.begin(), request.known.end(),
                         [&point](const PointColumn &column) { return column.point == point; });
        if (known != request.known.end()) {
            columns.columns.append(*known);
            continue;
        }
        const Result<QList<Reading>> any =
            store.readingsOf(request.station, point, kEarliestReadingMs, kLatestReadingMs + 1, 1);
        if (!any)
            return any.failure();
        if (any->isEmpty()) {
            columns.unknown = point;
            return columns;
        }
        columns.columns.append(PointColumn{point, {}});
    }
    return columns;
}

} // namespace

int exportPointsFile(const PointExportRequest &request)
{
    if (request.points.size() > kMostPointColumns) {
        writeLine(stderr, QString("--points names %1 points: at most %2 are exported together")
                              .arg(request.points.size())
                              .arg(kMostPointColumns));
        return kExitBadArguments;
    }
    const std::unique_ptr<MeasurementStore> opened = openNamedToRead(request.database);
    if (!opened)
        return kExitFailure;
    MeasurementStore &store = *opened;
    const Result<Columns> columns = columnsOf(store, request);
    if (!columns) {
        writeLine(stderr, "Cannot read the store: " + columns.error());
        return kExitFailure;
    }
    if (!columns->unknown.isEmpty()) {
        writeLine(stderr,
                  QString("Unknown point %1: the configuration does not name it and the store holds no "
                          "reading of it at station %2")
                      .arg(columns->unknown, request.station));
        return kExitBadArguments;
    }
    // The --to second is exported whole, as the rows of table data include their last second.
    const PointExport what{request.station, columns->columns, request.from.toMSecsSinceEpoch(),
                           request.to.toMSecsSinceEpoch() + 1000};
    JobProgress progress;
    qint64 rows = 0;
    if (const Status written = exportPoints(store, what, request.format, request.outputFile, progress, &rows,
                                            request.mark, OutputFile::Reader::Wait);
        !written) {
        writeLine(stderr, QString("Cannot write %1: %2").arg(request.outputFile, written.error()));
        return kExitFailure;
    }
    // A file with the header alone looks like a failed export: say that the range had no readings.
    if (rows == 0)
        writeLine(stderr, "0 rows");
    return 0;
}

int runExportPoints(int &argc, char **argv, const PointExportRequest &request)
{
    QCoreApplication app(argc, argv);
    return exportPointsFile(request);
}

} // namespace quorvane

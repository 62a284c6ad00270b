#include "ExportCsvCommand.h"

#include "ConsoleLine.h"
#include "ExitCodes.h"

#include <QCoreApplication>

#include <cstdio>

namespace quorvane {

Result<QString> databaseOrDefault(const QString &database)
{
    if (!database.isEmpty())
        return database;
    return MeasurementStore::defaultFile();
}

Result<std::unique_ptr<MeasurementStore>> openToRead(const QString &database)
{
    auto store = MeasurementStore::create(database, StoreAccess::Reading);
    if (!store)
        return store.failure();
    if (Status opened = (*store)->open(); !opened)
        return opened.failure();
    return store;
}

std::unique_ptr<MeasurementStore> openNamedToRead(const QString &database)
{
    const Result<QString> resolved = databaseOrDefault(database);
    if (!resolved) {
        writeLine(stderr, resolved.error());
        return nullptr;
    }
    auto opened = openToRead(*resolved);
    if (!opened) {
        writeLine(stderr, "Cannot open the store: " + opened.error());
        return nullptr;
    }
    return std::move(opened).value();
}

int writeRangeFile(const QString &database, const QString &outputFile, const RangeFileWriter &write)
{
    const std::unique_ptr<MeasurementStore> store = openNamedToRead(database);
    if (!store)
        return kExitFailure;
    qint64 rows = 0;
    if (const Status written = write(*store, &rows); !written) {
        writeLine(stderr, QString("Cannot write %1: %2").arg(outputFile, written.error()));
        return kExitFailure;
    }
    // A file with the header alone looks like a failed export: say that the range had no rows.
    if (rows == 0)
        writeLine(stderr, "0 rows");
    return 0;
}

int exportCsvFile(const CsvExportRequest &request)
{
    return writeRangeFile(request.database, request.outputFile,
                          [&request](MeasurementStore &store, qint64 *rows) {
                              return exportCsv(
                                  store, request.range, request.outputFile,
                                  [rows](qint64 done) {
                                      *rows = done;
                                      return true;
                                  },
                                  OutputFile::Reader::Wait, request.mark);
                          });
}

int runExportCsv(int &argc, char **argv, const CsvExportRequest &request)
{
    QCoreApplication app(argc, argv);
    return exportCsvFile(request);
}

} // namespace quorvane

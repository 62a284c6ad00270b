#pragma once

// --export-csv, the one reading command that needs no widget, no painter and no screen: it is a
// library of its own over the history's core and the store, so that a headless export links no
// widget library. The PDF report writes its file through the same path.

#include "CsvExport.h"
#include "MeasurementStore.h"
#include "Result.h"

#include <QString>

#include <functional>
#include <memory>

namespace quorvane {

// The store text as given, or the default store once the application object exists (the
// executable's folder is not known before): text.db beside the executable, or in the user's data
// folder for an installed program.
Result<QString> databaseOrDefault(const QString &database);

// A store that is only read: it must be there already, and nothing is added to it.
Result<std::unique_ptr<MeasurementStore>> openToRead(const QString &database);

// The store named by database (empty: the default store) opened to read; none when it cannot be,
// with the reason told on standard error.
std::unique_ptr<MeasurementStore> openNamedToRead(const QString &database);

// Writes a file from the store at database (empty: the default store): write is given the store
// opened to read and the count of rows it wrote, as it tells them at its end. A store that cannot
// be read, a write that fails and a range without rows are told on standard error. The exit code.
using RangeFileWriter = std::function<Status(MeasurementStore &store, qint64 *rows)>;
int writeRangeFile(const QString &database, const QString &outputFile, const RangeFileWriter &write);

struct CsvExportRequest
{
    // Empty: the default store.
    QString database;
    TimeRange range;
    QString outputFile;
    ByteOrderMark mark = ByteOrderMark::Without;
};

// The export, once the application object exists. The exit code.
int exportCsvFile(const CsvExportRequest &request);

// The command: the application object, then the export. The exit code.
int runExportCsv(int &argc, char **argv, const CsvExportRequest &request);

} // namespace quorvane

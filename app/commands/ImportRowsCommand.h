#pragma once

// --import-rows: the rows of the old program's table data, as mdb-export writes them, taken into
// table data of the store. A command of its own over the store alone, no widget library.

#include <QString>

namespace quorvane {

struct ImportRowsRequest
{
    QString input; // a file, or "-" for standard input
    QString database;
};

// The command: the application object, then the import. The exit code: 0 when every row was taken
// or found already there, 1 when a row was refused or the input or the store failed.
int runImportRows(int &argc, char **argv, const ImportRowsRequest &request);

} // namespace quorvane

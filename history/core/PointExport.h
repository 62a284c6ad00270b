#pragma once

#include "CsvExport.h"
#include "JobProgress.h"
#include "MeasurementStore.h"
#include "OutputFile.h"
#include "PointRows.h"
#include "Result.h"

#include <QList>
#include <QString>

class QIODevice;

namespace quorvane {

// A column of an export: the point and its unit as the site has it (may be empty).
struct PointColumn
{
    QString point;
    QString unit;
};

// What an export of points writes: the readings of the columns' points of one station over a range,
// as the rows of PointRowReader.
struct PointExport
{
    QString station;
    QList<PointColumn> columns;
    qint64 fromMs = 0; // included
    qint64 toMs = 0;   // not included

    PointQuery query() const;
};

enum class PointFileFormat
{
    Csv,
    Xlsx
};

// The header of a point's column: "M01.energy (kWh)", or the point alone without a unit.
QString pointHeader(const PointColumn &column);
// The first column's header, the row's time.
QString pointTimeHeader();
// A row's time as the CSV writes it: local time, to the second.
QString pointTimeText(qint64 secondMs);
// A value as the CSV writes it: the shortest text that reads back as the same double.
QString pointValueText(double value);

// The most data rows a sheet holds: Excel's 1,048,576 rows, less the header's. An XLSX export of
// more is refused, whole: its rows would not fit on the one sheet of the export.
constexpr qint64 kMostSheetRows = 1048576 - 1;

// Writes the rows as UTF-8 CSV, RFC 4180 style (CRLF line ends): the header (the time, then
// pointHeader of each column), then one line per row, empty fields where a point has no reading,
// streamed from the store a window at a time. The store must be open. progress (the rows written)
// is called every few thousand rows and at the end; false stops the export with "已取消".
Status exportPointsCsv(ReadingStore &store, const PointExport &what, QIODevice &out,
                       const CsvProgress &progress = {}, ByteOrderMark mark = ByteOrderMark::Without);
// The same into a file (see OutputFile: a regular file replaced whole only when every row was
// written, a device or FIFO written in place).
Status exportPointsCsv(ReadingStore &store, const PointExport &what, const QString &path,
                       const CsvProgress &progress = {}, OutputFile::Reader reader = OutputFile::Reader::Wait,
                       ByteOrderMark mark = ByteOrderMark::Without);

// Writes the rows as an XLSX workbook of one sheet: the header row in bold and frozen, the times
// as Excel date-times (local time, shown "yyyy-mm-dd hh:mm:ss"), the values as numbers, an empty
// cell where a point has no reading. Written to a temporary file in the target's folder and renamed
// over it once whole, so a failure, a cancel or a kill leaves the target as it was; anything but a
// regular file (a device, a FIFO) is refused and never replaced. More rows than a sheet holds
// (kMostSheetRows) fail the export. progress as for the CSV.
Status exportPointsXlsx(ReadingStore &store, const PointExport &what, const QString &path,
                        const CsvProgress &progress = {});

// The export of the points window and of the command line alike: the store open to read, the
// file written as its format says, the progress in rows (total: the summary's estimate, 0 when
// it has none) and a cancel asked through progress. *rows gets the rows written.
Status exportPoints(ReadingStore &store, const PointExport &what, PointFileFormat format, const QString &path,
                    JobProgress &progress, qint64 *rows = nullptr,
                    ByteOrderMark mark = ByteOrderMark::Without,
                    OutputFile::Reader reader = OutputFile::Reader::DontWait);

} // namespace quorvane

#pragma once

#include "MeasurementStore.h"
#include "OutputFile.h"
#include "Result.h"

#include <QString>

#include <functional>

class QIODevice;

namespace quorvane {

// Called every few thousand rows with the rows written so far, and once more at the end with all of
// them; returning false stops the export.
using CsvProgress = std::function<bool(qint64 rows)>;

// Whether the file starts with the UTF-8 byte order mark EF BB BF: Excel takes a CSV opened by a
// double click for the system's ANSI code page (GBK on a Chinese Windows) unless it finds one, and
// shows the Chinese header as mojibake. Other readers (scripts, databases) want the plain bytes.
enum class ByteOrderMark
{
    Without,
    With
};

// How far an export of the rows of a list of days has come: the rows written so far and the days
// of the list done, of all of them.
struct CsvDays
{
    qint64 rows = 0;
    qint64 done = 0;
    qint64 total = 0;
};
// Called every few thousand rows and after each day; returning false stops the export.
using CsvDayProgress = std::function<bool(const CsvDays &)>;

// One CSV field: quoted when it holds a comma, a quote, a line break or a leading or trailing
// space (a temperature is stored as " 25.0"), quotes doubled inside.
QString csvField(const QString &text);

// Writes the rows of the range as UTF-8 CSV, RFC 4180 style (CRLF line ends): a header of the
// column names 日期,时间,智能表电能kwh,数字表电能kwh,温度℃, then one line per row in time order,
// streamed from the store as it reads them. The store must be open. With the byte order mark it
// comes before the header, and the rest of the bytes are the same.
// A progress that stops the export fails it with "已取消".
Status exportCsv(ReadingStore &store, const TimeRange &range, QIODevice &out,
                 const CsvProgress &progress = {}, ByteOrderMark mark = ByteOrderMark::Without);
// The same into a file (see OutputFile: a regular file replaced whole only when every row was
// written, a device or FIFO written in place).
Status exportCsv(ReadingStore &store, const TimeRange &range, const QString &path,
                 const CsvProgress &progress = {}, OutputFile::Reader reader = OutputFile::Reader::Wait,
                 ByteOrderMark mark = ByteOrderMark::Without);

// The rows a grid listed for its query: each day of the range that had rows, with the number of
// rows it had when it was counted.
using DayCounts = QList<QPair<QDate, qint64>>;
// Writes exactly those rows: of each day, its first rows in time order up to its count, so rows
// logged since the query stay out. Nothing is counted again.
Status exportCsv(ReadingStore &store, const TimeRange &range, const DayCounts &days, QIODevice &out,
                 const CsvProgress &progress = {});
Status exportCsv(ReadingStore &store, const TimeRange &range, const DayCounts &days, const QString &path,
                 const CsvProgress &progress = {}, OutputFile::Reader reader = OutputFile::Reader::Wait,
                 ByteOrderMark mark = ByteOrderMark::Without);

// The rows of a grid whose later days may not be counted yet: the days counted so far, each up to
// its count as above, then, unless countedToTheEnd, every row of the range's days after the last
// of them. Nothing is counted first: the progress is the range's days done.
Status exportCsv(ReadingStore &store, const TimeRange &range, const DayCounts &counted, bool countedToTheEnd,
                 const QString &path, const CsvDayProgress &progress,
                 OutputFile::Reader reader = OutputFile::Reader::Wait,
                 ByteOrderMark mark = ByteOrderMark::Without);

} // namespace quorvane

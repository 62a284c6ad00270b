#pragma once

// The rows of the old program's table data as mdb-export (mdbtools) writes them as CSV: a header
// of the table's five column names, then a line a row; texts and date-times in double quotes (a
// quote inside doubled), numbers and empty values bare; the date-times in mdb-export's default
// form, MM/DD/YY HH:MM:SS, or the ISO one of -T '%Y-%m-%d %H:%M:%S'. Access keeps a date and a
// time of day alike as a date-time: 日期 carries midnight and 时间 Access's day zero, 1899-12-30
// (12/30/99). Pure reading over bytes: no store, no file.

#include "MeasurementStore.h"
#include "Result.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <optional>

namespace quorvane {

// The header line's five names, checked by name and order (Access's names, case aside). The
// reason when it is not that header.
Status checkExportedHeader(QByteArrayView line);

// One line (a record, its line end taken off) read into a row, or the reason it is refused.
Result<MeasurementRow> readExportedRow(QByteArrayView line);

// Splits a CSV line at its commas, each field unquoted ("" inside a quoted field is one quote); the
// reason when a quote is left open or stands inside a bare field.
Result<QList<QByteArray>> splitCsvLine(QByteArrayView line);

// Reads records from a device one at a time without ever holding more than kMostLineBytes of one:
// a longer record is refused by its line number and skipped to its end.
class ExportedLines
{
public:
    static constexpr qsizetype kMostLineBytes = 4096;

    explicit ExportedLines(QIODevice *input)
        : m_input(input)
    {}

    struct Line
    {
        qint64 number = 0; // of its first line, from 1
        QByteArray text;   // without its line end (LF or CRLF)
        bool tooLong = false;
    };
    // The next record, none at the end of the input; a failure when the device cannot be read.
    Result<std::optional<Line>> next();

private:
    // More bytes into the buffer; false at the end of the input.
    Result<bool> fill();

    QIODevice *m_input;
    QByteArray m_buffer;
    qsizetype m_at = 0;
    qint64 m_line = 0;
    bool m_ended = false;
};

} // namespace quorvane

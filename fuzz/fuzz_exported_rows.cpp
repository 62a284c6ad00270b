// libFuzzer target: arbitrary bytes as the CSV mdb-export writes of table data. Every record read
// stays within the bound and is numbered after the one before it; every row taken carries a real
// date and time of day and readings that are numbers or empty, and written out again in the ISO
// form of mdb-export -T reads back the same row.
#include "ExportedRows.h"
#include "FuzzCheck.h"

#include <QBuffer>

using namespace quorvane;
using quorvane::fuzz::check;

namespace {

QByteArray quoted(const QString &text)
{
    return '"' + text.toUtf8().replace("\"", "\"\"") + '"';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray input = quorvane::fuzz::bytesOf(data, size);
    QBuffer buffer(&input);
    check(buffer.open(QIODevice::ReadOnly));
    ExportedLines lines(&buffer);
    qint64 last = 0;
    while (true) {
        const Result<std::optional<ExportedLines::Line>> next = lines.next();
        check(next.ok());
        if (!*next)
            break;
        const ExportedLines::Line &line = **next;
        check(line.number > last);
        last = line.number;
        check(line.text.size() <= ExportedLines::kMostLineBytes);
        check(!line.tooLong || line.text.isEmpty());
        (void)checkExportedHeader(line.text);
        const Result<MeasurementRow> row = readExportedRow(line.text);
        if (!row)
            continue;
        check(row->date.isValid() && row->time.isValid());
        const QByteArray again =
            quoted(row->date.toString(u"yyyy-MM-dd") + QStringLiteral(" 00:00:00")) + ',' +
            quoted(QStringLiteral("1899-12-30 ") + row->time.toString(u"HH:mm:ss")) + ',' +
            quoted(row->smartMeterKwh) + ',' + quoted(row->digitalMeterKwh) + ',' + quoted(row->temperatureC);
        const Result<MeasurementRow> reread = readExportedRow(again);
        check(reread.ok());
        check(reread->date == row->date && reread->time == row->time &&
              reread->smartMeterKwh == row->smartMeterKwh &&
              reread->digitalMeterKwh == row->digitalMeterKwh && reread->temperatureC == row->temperatureC);
    }
    return 0;
}

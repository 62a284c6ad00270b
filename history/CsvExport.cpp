#include "CsvExport.h"

#include "HistoryText.h"

#include <QIODevice>

namespace quorvane {

namespace {
constexpr qint64 kProgressEvery = 4096;
constexpr qsizetype kFlushBytes = 1 << 16;

using RowVisit = std::function<bool(const MeasurementRow &)>;
// Streams rows to the visitor until it returns false; a failure on a store error only.
using RowSource = std::function<Status(const RowVisit &visit)>;

RowSource rangeRows(MeasurementStore &store, const TimeRange &range)
{
    return [&store, range](const RowVisit &visit) -> Status { return store.forEachRow(range, visit); };
}

RowSource dayRows(MeasurementStore &store, const TimeRange &range, const DayCounts &days)
{
    return [&store, range, days](const RowVisit &visit) -> Status {
        for (const auto &[day, count] : days) {
            qint64 left = count;
            bool stopped = false;
            if (left <= 0)
                continue;
            const TimeRange oneDay{day, day, range.startTime, range.endTime};
            const Status read = store.forEachRow(oneDay, [&](const MeasurementRow &row) {
                if (!visit(row)) {
                    stopped = true;
                    return false;
                }
                return --left > 0;
            });
            if (!read)
                return read;
            if (stopped)
                return {};
        }
        return {};
    };
}

Status writeCsv(const RowSource &source, QIODevice &out, const CsvProgress &progress);

Status writeCsvFile(const MeasurementStore &store, const RowSource &source, const QString &path,
                    const CsvProgress &progress, OutputFile::Reader reader)
{
    OutputFile file(path, reader);
    keepOffStore(file, store);
    if (Status opened = file.open(); !opened)
        return opened;
    if (Status written = writeCsv(source, *file.device(), progress); !written) {
        file.cancel();
        return written;
    }
    return file.commit();
}
} // namespace

QString csvField(const QString &text)
{
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                       (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

namespace {
Status writeCsv(const RowSource &source, QIODevice &out, const CsvProgress &progress)
{
    QByteArray buffer;
    auto line = [&buffer](const QStringList &fields) {
        QString text;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i > 0)
                text += QLatin1Char(',');
            text += csvField(fields[i]);
        }
        buffer += text.toUtf8();
        buffer += "\r\n";
    };
    auto flush = [&]() -> Status {
        if (out.write(buffer) != buffer.size())
            return fail(HistoryTr::tr("写入失败：%1").arg(out.errorString()));
        buffer.clear();
        return {};
    };

    line(measurementColumns());
    qint64 rows = 0;
    Status written;
    bool stopped = false;
    const Status read = source([&](const MeasurementRow &row) {
        line(measurementTexts(row));
        ++rows;
        if (buffer.size() >= kFlushBytes) {
            written = flush();
            if (!written)
                return false;
        }
        if (progress && rows % kProgressEvery == 0 && !progress(rows)) {
            stopped = true;
            return false;
        }
        return true;
    });
    if (!read)
        return read;
    if (!written)
        return written;
    if (stopped)
        return fail(HistoryTr::tr("已取消"));
    if (written = flush(); !written)
        return written;
    if (progress)
        progress(rows);
    return {};
}

} // namespace

Status exportCsv(MeasurementStore &store, const TimeRange &range, QIODevice &out, const CsvProgress &progress)
{
    return writeCsv(rangeRows(store, range), out, progress);
}

Status exportCsv(MeasurementStore &store, const TimeRange &range, const QString &path,
                 const CsvProgress &progress, OutputFile::Reader reader)
{
    return writeCsvFile(store, rangeRows(store, range), path, progress, reader);
}

Status exportCsv(MeasurementStore &store, const TimeRange &range, const DayCounts &days, QIODevice &out,
                 const CsvProgress &progress)
{
    return writeCsv(dayRows(store, range, days), out, progress);
}

Status exportCsv(MeasurementStore &store, const TimeRange &range, const DayCounts &days, const QString &path,
                 const CsvProgress &progress, OutputFile::Reader reader)
{
    return writeCsvFile(store, dayRows(store, range, days), path, progress, reader);
}

} // namespace quorvane

#include "CsvExport.h"

#include "HistoryText.h"

#include <QIODevice>

namespace quorvane {

namespace {
constexpr qint64 kProgressEvery = 4096;
constexpr qsizetype kFlushBytes = 1 << 16;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

using RowVisit = std::function<bool(const MeasurementRow &)>;
// Streams rows to the visitor until it returns false; false on a store error only.
using RowSource = std::function<bool(const RowVisit &visit, QString *error)>;

RowSource rangeRows(MeasurementStore &store, const TimeRange &range)
{
    return [&store, range](const RowVisit &visit, QString *error) {
        const Status read = store.forEachRow(range, visit);
        if (!read)
            setError(error, read.error());
        return read.ok();
    };
}

RowSource dayRows(MeasurementStore &store, const TimeRange &range, const DayCounts &days)
{
    return [&store, range, days](const RowVisit &visit, QString *error) {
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
            if (!read) {
                setError(error, read.error());
                return false;
            }
            if (stopped)
                return true;
        }
        return true;
    };
}

bool writeCsv(const RowSource &source, QIODevice &out, QString *error, const CsvProgress &progress);

bool writeCsvFile(const MeasurementStore &store, const RowSource &source, const QString &path, QString *error,
                  const CsvProgress &progress, OutputFile::Reader reader)
{
    OutputFile file(path, reader);
    keepOffStore(file, store);
    if (!file.open(error))
        return false;
    if (!writeCsv(source, *file.device(), error, progress)) {
        file.cancel();
        return false;
    }
    return file.commit(error);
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
bool writeCsv(const RowSource &source, QIODevice &out, QString *error, const CsvProgress &progress)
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
    auto flush = [&]() {
        if (out.write(buffer) != buffer.size()) {
            setError(error, QStringLiteral("写入失败：%1").arg(out.errorString()));
            return false;
        }
        buffer.clear();
        return true;
    };

    line(measurementColumns());
    qint64 rows = 0;
    bool writeFailed = false;
    bool stopped = false;
    const bool read = source(
        [&](const MeasurementRow &row) {
            line(measurementTexts(row));
            ++rows;
            if (buffer.size() >= kFlushBytes && !flush()) {
                writeFailed = true;
                return false;
            }
            if (progress && rows % kProgressEvery == 0 && !progress(rows)) {
                stopped = true;
                return false;
            }
            return true;
        },
        error);
    if (!read || writeFailed)
        return false;
    if (stopped) {
        setError(error, QStringLiteral("已取消"));
        return false;
    }
    if (!flush())
        return false;
    if (progress)
        progress(rows);
    return true;
}

} // namespace

bool exportCsv(MeasurementStore &store, const TimeRange &range, QIODevice &out, QString *error,
               const CsvProgress &progress)
{
    return writeCsv(rangeRows(store, range), out, error, progress);
}

bool exportCsv(MeasurementStore &store, const TimeRange &range, const QString &path, QString *error,
               const CsvProgress &progress, OutputFile::Reader reader)
{
    return writeCsvFile(store, rangeRows(store, range), path, error, progress, reader);
}

bool exportCsv(MeasurementStore &store, const TimeRange &range, const DayCounts &days, QIODevice &out,
               QString *error, const CsvProgress &progress)
{
    return writeCsv(dayRows(store, range, days), out, error, progress);
}

bool exportCsv(MeasurementStore &store, const TimeRange &range, const DayCounts &days, const QString &path,
               QString *error, const CsvProgress &progress, OutputFile::Reader reader)
{
    return writeCsvFile(store, dayRows(store, range, days), path, error, progress, reader);
}

} // namespace quorvane

#include "CsvExport.h"

#include "HistoryText.h"

#include <QIODevice>
#include <QSaveFile>

namespace quorvane {

namespace {
constexpr qint64 kProgressEvery = 4096;
constexpr qsizetype kFlushBytes = 1 << 16;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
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

bool exportCsv(MeasurementStore &store, const TimeRange &range, QIODevice &out, QString *error,
               const CsvProgress &progress)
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
    const bool read = store.forEachRow(
        range,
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

bool exportCsv(MeasurementStore &store, const TimeRange &range, const QString &path, QString *error,
               const CsvProgress &progress)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("无法写入文件 %1：%2").arg(path, file.errorString()));
        return false;
    }
    if (!exportCsv(store, range, file, error, progress)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        setError(error, QStringLiteral("无法写入文件 %1：%2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace quorvane

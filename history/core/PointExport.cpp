#include "PointExport.h"

#include "HistoryText.h"

#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QLocale>

#include <xlsxwriter.h>

namespace quorvane {

namespace {

constexpr qint64 kProgressEvery = 4096;
constexpr qsizetype kFlushBytes = 1 << 16;
// The rows read from the store at a time.
constexpr int kRowsRead = 2048;
// The Unix epoch as an Excel date-time: days since 1899-12-30.
constexpr double kExcelUnixEpoch = 25569.0;
constexpr double kDayMs = 86400000.0;
// Past about this many columns, a full sheet's XML no longer fits the 4 GiB of a plain zip entry.
constexpr qsizetype kZip64Columns = 96;

// The local time of the seconds of one minute at a time: a time zone changes its offset at a whole
// minute, so the minute's text and offset serve all its seconds.
class LocalSeconds
{
public:
    // The offset from UTC, in milliseconds, of the minute that holds secondMs.
    qint64 offsetMs(qint64 secondMs)
    {
        update(secondMs);
        return m_offsetMs;
    }
    QString text(qint64 secondMs)
    {
        update(secondMs);
        const qint64 second = (secondMs - m_minuteMs) / 1000;
        return m_minuteText + QLatin1Char(char('0' + second / 10)) + QLatin1Char(char('0' + second % 10));
    }

private:
    void update(qint64 secondMs)
    {
        const qint64 minute = secondMs - ((secondMs % 60000) + 60000) % 60000;
        if (m_valid && minute == m_minuteMs)
            return;
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(minute);
        m_minuteMs = minute;
        m_offsetMs = qint64(local.offsetFromUtc()) * 1000;
        m_minuteText = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:"));
        m_valid = true;
    }

    bool m_valid = false;
    qint64 m_minuteMs = 0;
    qint64 m_offsetMs = 0;
    QString m_minuteText;
};

// Each row of the export handed to write, in order, until the rows end, write fails, or progress
// stops them ("已取消").
Status forEachExportRow(ReadingStore &store, const PointExport &what, const CsvProgress &progress,
                        const std::function<Status(const PointRow &)> &write)
{
    PointRowReader reader(store, what.query());
    qint64 done = 0;
    while (!reader.atEnd()) {
        Result<QList<PointRow>> read = reader.next(kRowsRead);
        if (!read)
            return read.failure();
        for (const PointRow &row : std::as_const(*read)) {
            if (Status written = write(row); !written)
                return written;
            ++done;
            if (progress && done % kProgressEvery == 0 && !progress(done))
                return fail(HistoryTr::tr("已取消"));
        }
    }
    if (progress && !progress(done))
        return fail(HistoryTr::tr("已取消"));
    return {};
}

QString sheetFailure(lxw_error error)
{
    return HistoryTr::tr("无法写入 XLSX：%1").arg(QString::fromUtf8(lxw_strerror(error)));
}

QString tooManyRows()
{
    return HistoryTr::tr("超过一张工作表的 %1 行：XLSX 只写一张工作表，请缩短时间范围或导出 CSV")
        .arg(kMostSheetRows + 1);
}

} // namespace

PointQuery PointExport::query() const
{
    PointQuery query{station, {}, fromMs, toMs};
    for (const PointColumn &column : columns)
        query.points << column.point;
    return query;
}

QString pointHeader(const PointColumn &column)
{
    return column.unit.isEmpty() ? column.point : QStringLiteral("%1 (%2)").arg(column.point, column.unit);
}

QString pointTimeHeader()
{
    return QStringLiteral("时间");
}

QString pointTimeText(qint64 secondMs)
{
    return QDateTime::fromMSecsSinceEpoch(secondMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString pointValueText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

Status exportPointsCsv(ReadingStore &store, const PointExport &what, QIODevice &out,
                       const CsvProgress &progress, ByteOrderMark mark)
{
    QByteArray buffer;
    if (mark == ByteOrderMark::With)
        buffer += "\xEF\xBB\xBF";
    QStringList header{csvField(pointTimeHeader())};
    for (const PointColumn &column : what.columns)
        header << csvField(pointHeader(column));
    buffer += (header.join(QLatin1Char(',')) + QLatin1String("\r\n")).toUtf8();
    const auto flush = [&]() -> Status {
        if (!buffer.isEmpty() && out.write(buffer) != buffer.size())
            return fail(HistoryTr::tr("写入失败：%1").arg(out.errorString()));
        buffer.clear();
        return {};
    };
    LocalSeconds local;
    const Status rows = forEachExportRow(store, what, progress, [&](const PointRow &row) -> Status {
        buffer += local.text(row.secondMs).toUtf8();
        for (const std::optional<double> &value : row.values) {
            buffer += ',';
            if (value)
                buffer += pointValueText(*value).toLatin1();
        }
        buffer += "\r\n";
        return buffer.size() >= kFlushBytes ? flush() : Status();
    });
    if (!rows)
        return rows;
    return flush();
}

Status exportPointsCsv(ReadingStore &store, const PointExport &what, const QString &path,
                       const CsvProgress &progress, OutputFile::Reader reader, ByteOrderMark mark)
{
    OutputFile file(path, reader);
    keepOffStore(file, store);
    if (Status opened = file.open(); !opened)
        return opened;
    if (Status written = exportPointsCsv(store, what, *file.device(), progress, mark); !written) {
        file.cancel();
        return written;
    }
    return file.commit();
}

Status exportPointsXlsx(ReadingStore &store, const PointExport &what, const QString &path,
                        const CsvProgress &progress)
{
    // Refused before a byte is written when the summary already counts more rows than a sheet
    // holds; the sheet's own bound below holds all the same.
    if (const Result<PointRowEstimate> estimate = estimatePointRows(store, what.query());
        estimate && estimate->atLeast > kMostSheetRows)
        return fail(tooManyRows());
    OutputFile file(path);
    keepOffStore(file, store);
    if (Status opened = file.openByName(); !opened)
        return opened;
    const QByteArray temporary = QFile::encodeName(file.temporaryPath());
    // Each row goes to the sheet's own temporary file as it is written, so a sheet of a million
    // rows costs no more memory than one.
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = what.columns.size() > kZip64Columns ? LXW_TRUE : LXW_FALSE;
    lxw_workbook *book = workbook_new_opt(temporary.constData(), &options);
    if (!book) {
        file.cancel();
        return fail(HistoryTr::tr("无法写入文件 %1：%2").arg(path, HistoryTr::tr("无法创建工作簿")));
    }
    // Only closing a book frees it (and its sheet's row file): one given up is closed all the same,
    // and its temporary file removed with the output.
    bool closed = false;
    const auto giveUp = [&](const Status &reason) {
        if (!closed)
            workbook_close(book);
        closed = true;
        file.cancel();
        return reason;
    };
    lxw_worksheet *sheet = workbook_add_worksheet(book, "reading");
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format *dateTime = workbook_add_format(book);
    format_set_num_format(dateTime, "yyyy-mm-dd hh:mm:ss");
    if (!sheet || !bold || !dateTime)
        return giveUp(fail(HistoryTr::tr("无法写入文件 %1：%2").arg(path, HistoryTr::tr("无法创建工作簿"))));
    worksheet_freeze_panes(sheet, 1, 0);
    worksheet_set_column(sheet, 0, 0, 20, nullptr);
    if (!what.columns.isEmpty())
        worksheet_set_column(sheet, 1, lxw_col_t(what.columns.size()), 18, nullptr);

    lxw_error error = worksheet_write_string(sheet, 0, 0, pointTimeHeader().toUtf8().constData(), bold);
    for (qsizetype i = 0; error == LXW_NO_ERROR && i < what.columns.size(); ++i)
        error = worksheet_write_string(sheet, 0, lxw_col_t(i + 1),
                                       pointHeader(what.columns.at(i)).toUtf8().constData(), bold);
    if (error != LXW_NO_ERROR)
        return giveUp(fail(sheetFailure(error)));

    LocalSeconds local;
    lxw_row_t row = 0;
    const Status rows = forEachExportRow(store, what, progress, [&](const PointRow &pointRow) -> Status {
        if (qint64(row) >= kMostSheetRows)
            return fail(tooManyRows());
        ++row;
        const double when =
            kExcelUnixEpoch + double(pointRow.secondMs + local.offsetMs(pointRow.secondMs)) / kDayMs;
        lxw_error cell = worksheet_write_number(sheet, row, 0, when, dateTime);
        for (qsizetype i = 0; cell == LXW_NO_ERROR && i < pointRow.values.size(); ++i) {
            if (pointRow.values.at(i))
                cell = worksheet_write_number(sheet, row, lxw_col_t(i + 1), *pointRow.values.at(i), nullptr);
        }
        return cell == LXW_NO_ERROR ? Status() : Status(fail(sheetFailure(cell)));
    });
    if (!rows)
        return giveUp(rows);
    closed = true;
    if (const lxw_error written = workbook_close(book); written != LXW_NO_ERROR) {
        file.cancel();
        return fail(HistoryTr::tr("无法写入文件 %1：%2").arg(path, QString::fromUtf8(lxw_strerror(written))));
    }
    return file.commit();
}

Status exportPoints(ReadingStore &store, const PointExport &what, PointFileFormat format, const QString &path,
                    JobProgress &progress, qint64 *rows, ByteOrderMark mark, OutputFile::Reader reader)
{
    // The total only sizes the progress: an estimate that cannot be had leaves it unknown.
    if (const Result<PointRowEstimate> estimate = estimatePointRows(store, what.query()))
        progress.total = estimate->atLeast;
    const CsvProgress told = [&progress, rows](qint64 done) {
        progress.done = done;
        if (progress.total < done)
            progress.total = done;
        if (rows)
            *rows = done;
        return !progress.cancelRequested;
    };
    if (format == PointFileFormat::Xlsx)
        return exportPointsXlsx(store, what, path, told);
    return exportPointsCsv(store, what, path, told, reader, mark);
}

} // namespace quorvane

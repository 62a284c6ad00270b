/*
 * Writes energy figures as a table, one row per figure in the order given, to CSV text or to an
 * XLSX workbook. Both formats take their header from energyColumns() and their precision from the
 * same rounding functions, so a value reads the same in either. Both files go through an
 * OutputFile: it is kept off the store, opened, filled and then committed, or cancelled when the
 * filling fails. The CSV is written to the output's device, while the workbook is written by
 * libxlsxwriter to the output's temporary path and has to be closed before the commit.
 */
#include "EnergyExport.h"

#include "CsvExport.h"
#include "HistoryText.h"
#include "PointExport.h"

#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QLocale>

#include <xlsxwriter.h>

#include <cmath>

namespace quorvane {

namespace {

// The day Excel counts its date-times from.
const QDate kExcelEpoch(1899, 12, 30);
constexpr double kDayMs = 86400000.0;

// Sheet columns counted from 0, in the order of energyColumns(): with three periods the cost falls
// in column 6 and the state in column 7. A column added here needs its name there and its field in
// the CSV.
enum Column : lxw_col_t
{
    kMeterColumn,
    kStartColumn,
    kKwhColumn,
    kFirstPeriodColumn, // peak, flat, valley
    kCostColumn = kFirstPeriodColumn + kTariffPeriodCount,
    kStateColumn,
};

// Rounds to 1 / scale, halves away from zero: 1.23456 at a scale of 1000 becomes 1234.56, then
// 1235, then 1.235.
double rounded(double value, double scale)
{
    // Adding 0 turns a -0 (a tiny negative share rounded away) into 0.
    return std::round(value * scale) / scale + 0.0;
}

// An absent value gives an empty field, which keeps it apart from a measured nought, written as
// "0".
QByteArray optionalText(const std::optional<double> &value, double (*round)(double))
{
    return value ? energyNumberText(round(*value)).toLatin1() : QByteArray();
}

// The local wall-clock time of the start as Excel counts it: days since 1899-12-30, the time of
// day as its fraction, so a sheet shows the hour the station's day had.
double excelDateTime(const QDateTime &start)
{
    // 2027-01-15 06:00 is 46402 days after the epoch and a quarter of a day, so 46402.25.
    return double(kExcelEpoch.daysTo(start.date())) + double(start.time().msecsSinceStartOfDay()) / kDayMs;
}

QString sheetFailure(const QString &path, lxw_error error)
{
    return HistoryTr::tr("无法写入文件 %1：%2").arg(path, QString::fromUtf8(lxw_strerror(error)));
}

} // namespace

const QStringList &energyColumns()
{
    static const QStringList columns{QStringLiteral("meter"),    QStringLiteral("start"),
                                     QStringLiteral("kwh"),      QStringLiteral("peak_kwh"),
                                     QStringLiteral("flat_kwh"), QStringLiteral("valley_kwh"),
                                     QStringLiteral("cost"),     QStringLiteral("state")};
    return columns;
}

QString energyStartText(const QDateTime &start)
{
    return start.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

double energyKwhRounded(double kwh)
{
    return rounded(kwh, 1000.0);
}

double energyCostRounded(double cost)
{
    return rounded(cost, 100.0);
}

// QString::number() writes a point as the decimal mark whatever the locale, so a number cannot be
// split by the CSV's commas.
QString energyNumberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

Status writeEnergyCsv(const QList<EnergyFigure> &figures, QIODevice &out)
{
    QByteArray text = energyColumns().join(QLatin1Char(',')).toLatin1() + "\r\n";
    for (const EnergyFigure &figure : figures) {
        // The meter's name may hold any character, hence csvField() and UTF-8. The fields after it
        // are turned to Latin-1, which matches UTF-8 for ASCII alone, so a state's name has to
        // stay ASCII.
        text += csvField(figure.meter).toUtf8();
        text += ',' + energyStartText(figure.start).toLatin1();
        text += ',' + optionalText(figure.kwh, energyKwhRounded);
        for (const std::optional<double> &period : figure.periodKwh)
            text += ',' + optionalText(period, energyKwhRounded);
        text += ',' + optionalText(figure.cost, energyCostRounded);
        text += ',' + energyStateName(figure.state).toLatin1() + "\r\n";
    }
    // The table is built in memory and written in one call, so a short count means that part of it
    // is lacking and counts as a failure.
    if (out.write(text) != text.size())
        return fail(HistoryTr::tr("写入失败：%1").arg(out.errorString()));
    return {};
}

Status exportEnergyCsv(const QList<EnergyFigure> &figures, const QString &path, const ReadingStore *store,
                       OutputFile::Reader reader)
{
    OutputFile file(path, reader);
    if (store)
        keepOffStore(file, *store);
    if (Status opened = file.open(); !opened)
        return opened;
    if (Status written = writeEnergyCsv(figures, *file.device()); !written) {
        file.cancel();
        return written;
    }
    return file.commit();
}

Status exportEnergyXlsx(const QList<EnergyFigure> &figures, const QString &path, const ReadingStore *store)
{
    // Tested before the output is opened, so that too long a list leaves the target alone. The
    // limit counts figures without the header row, hence the 1 added in the message.
    if (qint64(figures.size()) > kMostSheetRows)
        return fail(HistoryTr::tr("超过一张工作表的 %1 行：XLSX 只写一张工作表，请缩短时间范围或导出 CSV")
                        .arg(kMostSheetRows + 1));
    OutputFile file(path);
    if (store)
        keepOffStore(file, *store);
    // Opened by name because the library takes a path and opens the file itself.
    if (Status opened = file.openByName(); !opened)
        return opened;
    const QByteArray temporary = QFile::encodeName(file.temporaryPath());
    lxw_workbook_options options = {};
    // In this mode the library keeps just the current row in memory and flushes it when a later
    // one begins, so the cells have to be written row by row from the top, as the loops below do.
    options.constant_memory = LXW_TRUE;
    lxw_workbook *book = workbook_new_opt(temporary.constData(), &options);
    if (!book) {
        file.cancel();
        return fail(HistoryTr::tr("无法写入文件 %1：%2").arg(path, HistoryTr::tr("无法创建工作簿")));
    }
    lxw_worksheet *sheet = workbook_add_worksheet(book, "energy");
    lxw_format *bold = workbook_add_format(book);
    lxw_format *dateTime = workbook_add_format(book);
    lxw_format *kwh = workbook_add_format(book);
    lxw_format *cost = workbook_add_format(book);
    if (!sheet || !bold || !dateTime || !kwh || !cost) {
        workbook_close(book);
        file.cancel();
        return fail(HistoryTr::tr("无法写入文件 %1：%2").arg(path, HistoryTr::tr("无法创建工作簿")));
    }
    format_set_bold(bold);
    format_set_num_format(dateTime, "yyyy-mm-dd hh:mm");
    format_set_num_format(kwh, "0.000");
    format_set_num_format(cost, "0.00");
    worksheet_freeze_panes(sheet, 1, 0);
    worksheet_set_column(sheet, kMeterColumn, kMeterColumn, 14, nullptr);
    worksheet_set_column(sheet, kStartColumn, kStartColumn, 18, nullptr);
    worksheet_set_column(sheet, kKwhColumn, kStateColumn, 12, nullptr);

    // Holds the first error: once it is set, the later cell writes are skipped, so the message
    // names the original cause.
    lxw_error error = LXW_NO_ERROR;
    const QStringList &columns = energyColumns();
    for (qsizetype i = 0; error == LXW_NO_ERROR && i < columns.size(); ++i)
        error = worksheet_write_string(sheet, 0, lxw_col_t(i), columns.at(i).toUtf8().constData(), bold);
    const auto number = [&](lxw_row_t row, lxw_col_t column, const std::optional<double> &value,
                            double (*round)(double), lxw_format *format) {
        if (error == LXW_NO_ERROR && value)
            error = worksheet_write_number(sheet, row, column, round(*value), format);
    };
    // Row 0 is the header; the row is raised before it is written, so the figures start at row 1.
    lxw_row_t row = 0;
    for (const EnergyFigure &figure : figures) {
        if (error != LXW_NO_ERROR)
            break;
        ++row;
        error = worksheet_write_string(sheet, row, kMeterColumn, figure.meter.toUtf8().constData(), nullptr);
        if (error == LXW_NO_ERROR)
            error = worksheet_write_number(sheet, row, kStartColumn, excelDateTime(figure.start), dateTime);
        number(row, kKwhColumn, figure.kwh, energyKwhRounded, kwh);
        for (int period = 0; period < kTariffPeriodCount; ++period)
            number(row, lxw_col_t(kFirstPeriodColumn + period), figure.periodKwh.at(std::size_t(period)),
                   energyKwhRounded, kwh);
        number(row, kCostColumn, figure.cost, energyCostRounded, cost);
        if (error == LXW_NO_ERROR)
            error = worksheet_write_string(sheet, row, kStateColumn,
                                           energyStateName(figure.state).toUtf8().constData(), nullptr);
    }
    // Only closing a book frees it: one given up is closed all the same, its file removed with the
    // output's temporary file.
    const lxw_error closed = workbook_close(book);
    // Closing is what assembles the workbook, so it can fail although the cells were all accepted.
    // An earlier cell error is the one reported.
    if (error != LXW_NO_ERROR || closed != LXW_NO_ERROR) {
        file.cancel();
        return fail(sheetFailure(path, error != LXW_NO_ERROR ? error : closed));
    }
    return file.commit();
}

// The reader matters to the CSV alone, as a workbook goes to a regular file.
Status exportEnergy(const QList<EnergyFigure> &figures, EnergyFileFormat format, const QString &path,
                    const ReadingStore *store, OutputFile::Reader reader)
{
    if (format == EnergyFileFormat::Xlsx)
        return exportEnergyXlsx(figures, path, store);
    return exportEnergyCsv(figures, path, store, reader);
}

} // namespace quorvane

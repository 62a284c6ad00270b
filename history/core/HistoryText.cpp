#include "HistoryText.h"

namespace quorvane {

QString noConnection()
{
    return HistoryTr::tr("没有数据库连接");
}

Status openConnection(MeasurementStore *store)
{
    return store ? store->open() : Status(fail(noConnection()));
}

QStringList measurementHeadings()
{
    return {HistoryTr::tr("日期"), HistoryTr::tr("时间"), HistoryTr::tr("智能表电能kwh"),
            HistoryTr::tr("数字表电能kwh"), HistoryTr::tr("温度℃")};
}

const QStringList &measurementColumns()
{
    static const QStringList columns{QStringLiteral("日期"), QStringLiteral("时间"),
                                     QStringLiteral("智能表电能kwh"), QStringLiteral("数字表电能kwh"),
                                     QStringLiteral("温度℃")};
    return columns;
}

QStringList measurementTexts(const MeasurementRow &row)
{
    return {row.date.toString(QStringLiteral("yyyy-MM-dd")), row.time.toString(QStringLiteral("HH:mm:ss")),
            row.smartMeterKwh, row.digitalMeterKwh, row.temperatureC};
}

} // namespace quorvane

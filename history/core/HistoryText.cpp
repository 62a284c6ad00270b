#include "HistoryText.h"

namespace quorvane {

QString noConnection(const QString &why)
{
    return why.isEmpty() ? HistoryTr::tr("没有数据库连接") : HistoryTr::tr("没有数据库连接：%1").arg(why);
}

Result<std::unique_ptr<MeasurementStore>> openConnection(MadeStore made)
{
    if (!made)
        return fail(noConnection(made.error()));
    std::unique_ptr<MeasurementStore> store = std::move(made).value();
    if (!store)
        return fail(noConnection());
    if (Status opened = store->open(); !opened)
        return opened.failure();
    return store;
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

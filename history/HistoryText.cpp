#include "HistoryText.h"

namespace quorvane {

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

QFont songtiFont(double pointSize, int weight)
{
    // A substitution rather than a list of families on every font: the report serialises its font
    // with each text it prints into the preview, and one family name keeps that small.
    static const bool substituted = [] {
        QFont::insertSubstitutions(QStringLiteral("宋体"),
                                   {QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                                    QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL SungtiL GB"),
                                    QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Noto Sans CJK SC"),
                                    QStringLiteral("WenQuanYi Zen Hei")});
        return true;
    }();
    Q_UNUSED(substituted);
    QFont font(QStringLiteral("宋体"));
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace quorvane

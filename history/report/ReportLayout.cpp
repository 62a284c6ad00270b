#include "ReportLayout.h"

#include "HistoryText.h"
#include "SongFont.h"

namespace quorvane {

namespace {

ReportControl label(const QString &name, const QString &caption, int left, int top, int width, int height,
                    const QFont &font)
{
    ReportControl c;
    c.name = name;
    c.kind = ReportControl::Kind::Label;
    c.caption = caption;
    c.rect = QRect(left, top, width, height);
    c.font = font;
    return c;
}

ReportControl textBox(const QString &name, int left, int width)
{
    ReportControl c;
    c.name = name;
    c.kind = ReportControl::Kind::TextBox;
    c.rect = QRect(left, 0, width, 240);
    return c;
}

} // namespace

BandedReport::RowStream reportRows(ReadingStore &store, const TimeRange &range)
{
    return [&store, range](const BandedReport::RowVisitor &visit) -> Status {
        ReportTexts texts;
        return store.forEachRow(range, [&](const MeasurementRow &row) { return visit(texts.of(row)); });
    };
}

BandedReport dataReport1Layout()
{
    using Role = ReportSection::Role;
    BandedReport r;
    r.name = QStringLiteral("DataReport1");
    r.width = 8895;
    r.leftMargin = r.rightMargin = r.topMargin = r.bottomMargin = 1440;
    r.font = songPrintFont(9);

    const QFont heading = songPrintFont(9, QFont::Bold);
    ReportSection header{QStringLiteral("Section4"), Role::ReportHeader, 810, {}};
    ReportControl title = label(QStringLiteral("Label1"), HistoryTr::tr("数据报表"), 3402, 0, 1695, 570,
                                songPrintFont(14.25, QFont::Bold));
    title.alignment = Qt::AlignHCenter; // the title's stored alignment setting (2) centres it in its box
    header.controls = {
        title,
        label(QStringLiteral("Label2"), HistoryTr::tr(" 日期"), 0, 567, 1134, 240, heading),
        label(QStringLiteral("Label3"), HistoryTr::tr(" 时间"), 1134, 567, 555, 240, heading),
        label(QStringLiteral("Label4"), HistoryTr::tr("智能表电能Kwh"), 2268, 567, 1701, 240, heading),
        label(QStringLiteral("Label5"), HistoryTr::tr("数字表电能Kwh"), 4535, 567, 2268, 240, heading),
        label(QStringLiteral("Label6"), HistoryTr::tr("ModBus-RTU温度℃"), 6803, 567, 1695, 240, heading)};
    ReportSection detail{QStringLiteral("Section1"), Role::Detail, 300, {}};
    detail.controls = {
        textBox(QStringLiteral("Text1"), 0, 1134), textBox(QStringLiteral("Text2"), 1134, 1134),
        textBox(QStringLiteral("Text3"), 2835, 570), textBox(QStringLiteral("Text4"), 5102, 570),
        textBox(QStringLiteral("Text5"), 7370, 555)};
    r.sections = {header,
                  {QStringLiteral("Section2"), Role::PageHeader, 0, {}},
                  detail,
                  {QStringLiteral("Section3"), Role::PageFooter, 360, {}},
                  {QStringLiteral("Section5"), Role::ReportFooter, 360, {}}};
    return r;
}

Status bindDataReport1(BandedReport &report)
{
    const QStringList &columns = measurementColumns();
    for (int i = 0; i < columns.size(); ++i) {
        ReportSection *section = report.section(QStringLiteral("Section1"));
        const QString name = QStringLiteral("Text%1").arg(i + 1);
        ReportControl *box = section ? section->control(name) : nullptr;
        if (!box)
            return fail(section ? HistoryTr::tr("报表中没有控件 %1").arg(name)
                                : HistoryTr::tr("报表中没有节 Section1"));
        box->dataField = columns[i];
    }
    return {};
}

} // namespace quorvane

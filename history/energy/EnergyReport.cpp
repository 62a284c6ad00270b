/*
 * Reads the figures of an energy report, lays them out as a chart and tables over pages, and
 * paints those pages. readEnergyReport() fills the content, the EnergyReport constructor adds a
 * total per meter, flowOf() lists the report's lines from top to bottom and paginate() deals them
 * out to pages. pageCount() and paintPage() both run paginate() on the same content, so their page
 * numbers agree as long as they get the same layout. The layout stays in millimetres until
 * PagePainter turns it into device pixels. ReportPainter paints the lines, and render() goes
 * through the pages of a device.
 */
#include "EnergyReport.h"

#include "EnergyExport.h"
#include "SongFont.h"

#include <QFontMetricsF>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// Every length of the layout is in millimetres of the paper, so the pages fall the same on a PDF
// writer, a printer and a preview whatever their resolution.
constexpr double kMarginMm = 15;
// paintPage() draws the header down to 23 mm, which leaves 2 mm between its rule and the first
// line of the body.
constexpr double kHeaderMm = 25; // the page header band: title, station and period, meters
constexpr double kFooterMm = 10; // the page number
constexpr double kChartMm = 85;
constexpr double kHeadingMm = 8;
constexpr double kTableHeadMm = 6.5;
constexpr double kRowMm = 5.5;
constexpr double kGapMm = 5;
constexpr double kCellPaddingMm = 1.5;
// The columns of the tables, as shares of the page's width: the day (hour, meter), kWh, the three
// periods' kWh, the cost, the state.
constexpr std::array<double, 7> kColumnShares = {0.19, 0.15, 0.13, 0.13, 0.13, 0.14, 0.13};
// Places in kColumnShares and in the text lists given to cells(), so the three have to change
// together. The shares add up to 1, which makes the tables fill the width: 180 mm gives a first
// column of 34.2 mm.
constexpr int kTextColumn = 0;
constexpr int kFirstPeriodColumn = 2; // after the day and its kWh
constexpr int kCostColumn = kFirstPeriodColumn + kTariffPeriodCount;
constexpr int kStateColumn = kCostColumn + 1;

// Indexed by TariffPeriod, as are the stacks of the chart.
const QColor kPeriodColours[kTariffPeriodCount] = {QColor(0xd9, 0x53, 0x4f), QColor(0xf0, 0xad, 0x4e),
                                                   QColor(0x5c, 0xb8, 0x5c)};
const QColor kConsumptionColour(0x4a, 0x7e, 0xbb);
const QColor kHeadShade(0xe4, 0xe4, 0xe4);
const QColor kMarkedShade(0xf3, 0xf3, 0xf3);

enum class LineKind
{
    Chart,
    Heading,
    TableHead,
    Row,
    Total,
    Gap,
};

// A line of the report's flow. Tables: the totals per meter (meter -1, a row per meter) and each
// meter's (a row per figure).
struct Line
{
    LineKind kind = LineKind::Gap;
    // In millimetres. paginate() adds it up, so it has to match the height the line is painted
    // with.
    double height = 0;
    int meter = -1; // the table's meter, by its place in the content's meters; -1: the totals
    int row = -1;   // Row: the meter's row (totals table) or the figure's index
    // Set by paginate() on a heading repeated at the top of a page, so that the reader sees the
    // table began earlier.
    bool continued = false;
};

struct PlacedLine
{
    Line line;
    double top = 0; // mm under the page header
};

using Page = QList<PlacedLine>;

// An absent consumption shows as a dash, to be told apart from a measured 0.000.
QString kwhText(const std::optional<double> &kwh)
{
    return kwh ? QString::number(energyKwhRounded(*kwh), 'f', 3) : QStringLiteral("—");
}

// An absent cost leaves the cell blank instead of showing a dash, so a site without prices gets an
// empty column.
QString costText(const std::optional<double> &cost)
{
    return cost ? QString::number(energyCostRounded(*cost), 'f', 2) : QString();
}

// Relies on EnergyState being declared from best to worst; reordering its values would change
// which state a total shows.
EnergyState worse(EnergyState a, EnergyState b)
{
    return std::max(a, b);
}

// The sum stays empty until a first value arrives, so a total of nothing but absent values is
// itself absent and not nought. An absent value after that leaves the sum as it is.
void addTo(std::optional<double> &sum, const std::optional<double> &value)
{
    if (value)
        sum = sum.value_or(0) + *value;
}

// A step of the chart's value axis: 1, 2, 2.5 or 5 times a power of ten, about a fifth of top.
double axisStep(double top)
{
    // The top must be above 0, as the logarithm has no finite value at 0. A top of 12 gives raw
    // 2.4 and magnitude 1, so 2.5 is the first step large enough. A top of 37 gives raw 7.4, above
    // all four factors, so the step is 10. A step is never below raw, so about five steps at most
    // reach the top.
    const double raw = top / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 2.5, 5.0}) {
        if (factor * magnitude >= raw)
            return factor * magnitude;
    }
    return 10 * magnitude;
}

class PagePainter
{
public:
    // Keeps a reference to the painter, which must outlive this object. An inch is 25.4 mm, so 600
    // dots per inch make about 23.6 pixels per mm.
    PagePainter(QPainter &painter, double dotsPerInch, double widthMm)
        : m_painter(painter)
        , m_dots(dotsPerInch / 25.4)
        , m_width(widthMm)
    {}
    double px(double mm) const { return mm * m_dots; }
    QRectF rect(double x, double y, double width, double height) const
    {
        return QRectF(px(x), px(y), px(width), px(height));
    }
    double width() const { return m_width; }
    QPainter &painter() { return m_painter; }

    // Cuts a text too long for its box with an ellipsis, so that it cannot run into the next cell.
    // The font stays set on the painter afterwards; callers that mind wrap the call in save() and
    // restore().
    void text(const QRectF &box, const QString &text, double points, Qt::Alignment alignment,
              bool bold = false)
    {
        const QFont font = songPrintFont(points, bold ? QFont::Bold : QFont::Normal);
        m_painter.setFont(font);
        // Measured against the painter's own device, as the same font has other pixel widths at
        // another resolution.
        const QString shown =
            QFontMetricsF(font, m_painter.device()).elidedText(text, Qt::ElideRight, box.width());
        m_painter.drawText(box, int(alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    }

    // The left edge and width of a table's column, in mm.
    double columnLeft(int column) const
    {
        // Sums the shares to the left: at a width of 180 mm column 2 starts at (0.19 + 0.15) * 180
        // = 61.2 mm.
        double left = 0;
        for (int i = 0; i < column; ++i)
            left += kColumnShares.at(std::size_t(i)) * m_width;
        return left;
    }
    double columnWidth(int column) const { return kColumnShares.at(std::size_t(column)) * m_width; }

    // Paints one table row, a cell per text. An invalid shade means no background, and a
    // boldColumn of -1 matches no column. More texts than kColumnShares has entries would make its
    // at() throw.
    void cells(double top, double height, const QStringList &texts, bool bold, const QColor &shade,
               int boldColumn = -1)
    {
        m_painter.save();
        m_painter.setPen(QPen(Qt::black, px(0.2)));
        // Filled before the borders are drawn, as the fill would otherwise cover the half of each
        // line that lies inside the row.
        if (shade.isValid())
            m_painter.fillRect(rect(0, top, m_width, height), shade);
        for (int column = 0; column < texts.size(); ++column) {
            const QRectF cell = rect(columnLeft(column), top, columnWidth(column), height);
            m_painter.drawRect(cell);
            const QRectF inner = cell.adjusted(px(kCellPaddingMm), 0, -px(kCellPaddingMm), 0);
            // Figures go to the right so that their decimals line up, the first column and the
            // state to the left.
            const Qt::Alignment alignment =
                column == kTextColumn || column == kStateColumn ? Qt::AlignLeft : Qt::AlignRight;
            text(inner, texts.at(column), 8.5, alignment, bold || column == boldColumn);
        }
        m_painter.restore();
    }

private:
    QPainter &m_painter;
    double m_dots; // device pixels per mm
    double m_width;
};

} // namespace

// The chart's legend uses these words as well as the report, so a change shows in both. With no
// default case a compiler can warn about a state added later; a value outside the enum gives an
// empty text.
QString energyStateText(EnergyState state)
{
    switch (state) {
    case EnergyState::Complete:
        return EnergyTr::tr("完整");
    case EnergyState::Estimated:
        return EnergyTr::tr("估算");
    case EnergyState::Glitch:
        return EnergyTr::tr("异常");
    case EnergyState::Missing:
        return EnergyTr::tr("缺失");
    }
    return {};
}

// Names the periods in the chart's legend, the report's legend and the table heads alike.
QString tariffPeriodText(TariffPeriod period)
{
    switch (period) {
    case TariffPeriod::Peak:
        return EnergyTr::tr("峰");
    case TariffPeriod::Flat:
        return EnergyTr::tr("平");
    case TariffPeriod::Valley:
        return EnergyTr::tr("谷");
    }
    return {};
}

// Both ends of the query belong to it. The last day is found by going to the first of the next
// month and one day back, which gets leap years right: a day in February 2028 gives 2028-02-01 to
// 2028-02-29.
EnergyQuery monthReportQuery(const QString &station, const QStringList &meters, const QDate &anyDayOfMonth)
{
    const QDate first(anyDayOfMonth.year(), anyDayOfMonth.month(), 1);
    return EnergyQuery{station, meters, first, first.addMonths(1).addDays(-1), EnergyStep::Day};
}

EnergyQuery dayReportQuery(const QString &station, const QStringList &meters, const QDate &day)
{
    return EnergyQuery{station, meters, day, day, EnergyStep::Hour};
}

// An empty list of meters stands for all that energyMeters() names for the site. The list is
// settled before reading and the same one is kept in the content, because the report finds a
// meter's figures and totals by its place in that list. A failed read is handed on and no content
// is made.
Result<EnergyReportContent> readEnergyReport(ReadingStore &store, const Site &site, const EnergyQuery &query)
{
    EnergyQuery asked = query;
    if (asked.meters.isEmpty())
        asked.meters = energyMeters(site);
    Result<QList<EnergyFigure>> figures = readEnergy(store, site, asked);
    if (!figures)
        return figures.failure();
    EnergyReportContent content;
    content.station = asked.station;
    content.meters = asked.meters;
    content.from = asked.from;
    content.to = asked.to;
    content.step = asked.step;
    content.figures = std::move(figures).value();
    content.tariff = site.energy.tariff.has_value();
    if (site.energy.tariff)
        content.currency = site.energy.tariff->currency;
    return content;
}

namespace {

// The figures' indexes of each meter of the content, in its order.
QList<QList<int>> rowsOfMeters(const EnergyReportContent &content)
{
    // Sized by the meters at once, so a meter without figures has an empty list and the index of a
    // meter is valid throughout. A figure of a meter the content does not list is left out.
    QList<QList<int>> rows(content.meters.size());
    for (int i = 0; i < content.figures.size(); ++i) {
        const qsizetype meter = content.meters.indexOf(content.figures.at(i).meter);
        if (meter >= 0)
            rows[meter].append(i);
    }
    return rows;
}

// The order of the report: the chart, the table of totals with a row per meter, then a table per
// meter. Two meters with 31 figures each make 77 lines: 7 for the chart, its gap and the totals,
// and 35 for each meter.
QList<Line> flowOf(const EnergyReportContent &content)
{
    const QList<QList<int>> rows = rowsOfMeters(content);
    QList<Line> lines{Line{LineKind::Chart, kChartMm}, Line{LineKind::Gap, kGapMm}};
    lines << Line{LineKind::Heading, kHeadingMm} << Line{LineKind::TableHead, kTableHeadMm};
    for (int meter = 0; meter < content.meters.size(); ++meter)
        lines << Line{LineKind::Row, kRowMm, -1, meter};
    // With a single meter the sum would repeat the one row above it.
    if (content.meters.size() > 1)
        lines << Line{LineKind::Total, kRowMm};
    for (int meter = 0; meter < content.meters.size(); ++meter) {
        lines << Line{LineKind::Gap, kGapMm} << Line{LineKind::Heading, kHeadingMm, meter}
              << Line{LineKind::TableHead, kTableHeadMm, meter};
        for (const int figure : rows.at(meter))
            lines << Line{LineKind::Row, kRowMm, meter, figure};
        lines << Line{LineKind::Total, kRowMm, meter};
    }
    return lines;
}

// The pages of the flow on a body of that height (between the page header and the page number):
// a table's heading kept with its head and first row, a table that runs on to the next page
// headed again there.
QList<Page> paginate(const EnergyReportContent &content, double bodyMm)
{
    // A4 with 15 mm margins leaves a body of 232 mm. For one meter the lines up to its table head
    // take 129.5 mm, so 18 rows of 5.5 mm follow, ending at 228.5 mm; a 19th would reach 234 mm
    // and starts the next page.
    const QList<Line> lines = flowOf(content);
    QList<Page> pages(1);
    double top = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line &line = lines.at(i);
        double needed = line.height;
        // Asks for 20 mm though the heading itself takes 8, so that the table head and a first row
        // are sure to fit after it on the same page.
        if (line.kind == LineKind::Heading)
            needed = kHeadingMm + kTableHeadMm + kRowMm;
        // A gap separates blocks and has nothing to separate at the top of a page.
        if (line.kind == LineKind::Gap && top == 0)
            continue;
        // The test for top > 0 places a line on a fresh page even when it is taller than the body;
        // without it such a line would leave an empty page before it.
        if (top > 0 && top + needed > bodyMm) {
            pages.append(Page());
            top = 0;
            if (line.kind == LineKind::Gap)
                continue;
            // Reached by a row or total in the middle of a table. The heading and head put in here
            // use up height on the new page, so top has to move past them before the line itself
            // is placed.
            if (line.kind == LineKind::Row || line.kind == LineKind::Total) {
                Line heading{LineKind::Heading, kHeadingMm, line.meter};
                heading.continued = true;
                pages.last() << PlacedLine{heading, top};
                top += kHeadingMm;
                pages.last() << PlacedLine{Line{LineKind::TableHead, kTableHeadMm, line.meter}, top};
                top += kTableHeadMm;
            }
        }
        pages.last() << PlacedLine{line, top};
        top += line.height;
    }
    return pages;
}

double bodyOf(const QPageLayout &layout)
{
    // The paint rectangle is already without the margins: 267 mm for A4, less 25 and 10 for the
    // header and the page number.
    return layout.paintRect(QPageLayout::Millimeter).height() - kHeaderMm - kFooterMm;
}

} // namespace

// Makes one total per meter in the order of the content's meters, so the place of a meter indexes
// m_totals too; the totals table and the last row of a meter's table both rely on it. The meter's
// name is set here because a meter without figures passes an empty list, which carries no name.
EnergyReport::EnergyReport(EnergyReportContent content)
    : m_content(std::move(content))
{
    const QList<QList<int>> rows = rowsOfMeters(m_content);
    for (int meter = 0; meter < m_content.meters.size(); ++meter) {
        QList<EnergyFigure> figures;
        for (const int figure : rows.at(meter))
            figures << m_content.figures.at(figure);
        EnergyTotal total = energyTotal(figures);
        total.meter = m_content.meters.at(meter);
        m_totals << total;
    }
}

QString EnergyReport::title()
{
    return EnergyTr::tr("能耗报表");
}

// An hourly report covers one day, so its start is enough. Whole calendar months are shortened:
// 2027-02-01 to 2027-02-28 reads "2027-02", while 2027-02-01 to 2027-02-10 is written with both
// dates.
QString EnergyReport::periodText() const
{
    if (m_content.step == EnergyStep::Hour)
        return m_content.from.toString(QStringLiteral("yyyy-MM-dd"));
    if (m_content.from.day() == 1 && m_content.to == m_content.from.addMonths(1).addDays(-1))
        return m_content.from.toString(QStringLiteral("yyyy-MM"));
    return QStringLiteral("%1 – %2").arg(m_content.from.toString(QStringLiteral("yyyy-MM-dd")),
                                         m_content.to.toString(QStringLiteral("yyyy-MM-dd")));
}

QPageLayout EnergyReport::pageLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
}

// Call it before render(), which reads the layout back from the device and splits the pages by it.
void EnergyReport::applyPageLayout(QPagedPaintDevice &device)
{
    device.setPageLayout(pageLayout());
}

// Goes through the whole pagination for the count. It is at least 1, as the flow starts with the
// chart even when there are no figures.
int EnergyReport::pageCount(const QPageLayout &layout) const
{
    return int(paginate(m_content, bodyOf(layout)).size());
}

// Needs a painter already active on the device. The device begins on its first page, so newPage()
// is called between pages and not after the last, which would add an empty sheet. Returns the
// number of pages.
int EnergyReport::render(QPainter &painter, QPagedPaintDevice &device) const
{
    const QPageLayout layout = device.pageLayout();
    const int pages = pageCount(layout);
    for (int page = 1; page <= pages; ++page) {
        if (page > 1)
            device.newPage();
        paintPage(painter, page, layout, device.logicalDpiY());
    }
    return pages;
}

namespace {

// What paints the lines of a page: the content, its totals and the painter.
class ReportPainter
{
public:
    // Keeps references, so the report, the totals and the page painter must outlive this object.
    ReportPainter(const EnergyReport &report, const QList<EnergyTotal> &totals, PagePainter &page)
        : m_content(report.content())
        , m_totals(totals)
        , m_page(page)
    {}

    // A line's top counts from under the page header, so the header's height is added here and
    // nowhere else.
    void paint(const PlacedLine &placed)
    {
        const double top = kHeaderMm + placed.top;
        const Line &line = placed.line;
        switch (line.kind) {
        case LineKind::Chart:
            chart(top);
            break;
        case LineKind::Heading:
            heading(top, line);
            break;
        case LineKind::TableHead:
            m_page.cells(top, kTableHeadMm, columnTitles(line.meter), true, kHeadShade);
            break;
        case LineKind::Row:
            row(top, line);
            break;
        case LineKind::Total:
            total(top, line.meter);
            break;
        case LineKind::Gap:
            break;
        }
    }

private:
    QStringList columnTitles(int meter) const
    {
        const bool day = m_content.step == EnergyStep::Hour;
        QStringList titles{meter < 0 ? EnergyTr::tr("表计")
                           : day     ? EnergyTr::tr("时间")
                                     : EnergyTr::tr("日期"),
                           EnergyTr::tr("电量（kWh）")};
        for (int period = 0; period < kTariffPeriodCount; ++period)
            titles << EnergyTr::tr("%1（kWh）").arg(tariffPeriodText(TariffPeriod(period)));
        titles << (m_content.currency.isEmpty() ? EnergyTr::tr("费用")
                                                : EnergyTr::tr("费用（%1）").arg(m_content.currency));
        titles << EnergyTr::tr("状态");
        return titles;
    }

    // Builds the texts of a row in the order of columnTitles(), for figures and totals alike.
    // Without a tariff the period cells stay blank; with one, an absent period shows a dash.
    QStringList values(const QString &first, const std::optional<double> &kwh,
                       const std::array<std::optional<double>, kTariffPeriodCount> &periods,
                       const std::optional<double> &cost, EnergyState state) const
    {
        QStringList texts{first, kwhText(kwh)};
        for (const std::optional<double> &period : periods)
            texts << (m_content.tariff ? kwhText(period) : QString());
        texts << costText(cost) << energyStateText(state);
        return texts;
    }

    QString rowText(const EnergyFigure &figure) const
    {
        if (m_content.step == EnergyStep::Hour)
            return QStringLiteral("%1–%2").arg(figure.start.toString(QStringLiteral("HH:mm")),
                                               figure.end.toString(QStringLiteral("HH:mm")));
        return figure.start.toString(QStringLiteral("yyyy-MM-dd"));
    }

    void heading(double top, const Line &line)
    {
        QString text = line.meter < 0 ? EnergyTr::tr("各表计合计")
                                      : EnergyTr::tr("表计 %1").arg(m_content.meters.at(line.meter));
        if (line.continued)
            text = EnergyTr::tr("%1（续）").arg(text);
        m_page.text(m_page.rect(0, top, m_page.width(), kHeadingMm), text, 10, Qt::AlignLeft, true);
    }

    // The line's row means two things: in the totals table (meter -1) it is a place in m_totals,
    // in a meter's table an index into all the figures of the content.
    void row(double top, const Line &line)
    {
        if (line.meter < 0) {
            const EnergyTotal &sum = m_totals.at(line.row);
            marked(top, values(sum.meter, sum.kwh, sum.periodKwh, sum.cost, sum.state), sum.state);
            return;
        }
        const EnergyFigure &figure = m_content.figures.at(line.row);
        marked(top, values(rowText(figure), figure.kwh, figure.periodKwh, figure.cost, figure.state),
               figure.state);
    }

    // A row not complete shaded, its state in bold.
    void marked(double top, const QStringList &texts, EnergyState state)
    {
        const bool plain = state == EnergyState::Complete;
        m_page.cells(top, kRowMm, texts, false, plain ? QColor() : kMarkedShade, plain ? -1 : kStateColumn);
    }

    // A meter's own total comes ready from the constructor; the one under the totals table is
    // added up here. Meters of 10.5 kWh and of none give 10.5, and the worse of the two states
    // tells that something is lacking.
    void total(double top, int meter)
    {
        EnergyTotal sum;
        if (meter >= 0) {
            sum = m_totals.at(meter);
        } else {
            // Starts from the best state, so that worse() can take over whatever the meters bring.
            sum.state = EnergyState::Complete;
            for (const EnergyTotal &each : m_totals) {
                addTo(sum.kwh, each.kwh);
                for (int period = 0; period < kTariffPeriodCount; ++period)
                    addTo(sum.periodKwh[std::size_t(period)], each.periodKwh.at(std::size_t(period)));
                addTo(sum.cost, each.cost);
                sum.state = worse(sum.state, each.state);
            }
        }
        m_page.cells(top, kRowMm, values(EnergyTr::tr("合计"), sum.kwh, sum.periodKwh, sum.cost, sum.state),
                     true, kHeadShade);
    }

    // Draws the chart from the back to the front: caption and legend, grid with its labels, bars,
    // and the axes last so that they lie over the bars. The whole has to stay within kChartMm,
    // which is the height paginate() set aside.
    void chart(double top)
    {
        QPainter &painter = m_page.painter();
        const double width = m_page.width();
        const QString caption = m_content.step == EnergyStep::Hour ? EnergyTr::tr("逐时用电量（kWh）")
                                                                   : EnergyTr::tr("日用电量（kWh）");
        m_page.text(m_page.rect(0, top, width / 2, 7), caption, 10, Qt::AlignLeft, true);

        // The legend, from the right.
        QList<QPair<QString, QColor>> legend;
        if (m_content.tariff) {
            for (int period = 0; period < kTariffPeriodCount; ++period)
                legend << qMakePair(tariffPeriodText(TariffPeriod(period)), kPeriodColours[period]);
        } else {
            legend << qMakePair(EnergyTr::tr("用电量"), kConsumptionColour);
        }
        // Walks the legend backwards from the right edge, so it still reads in period order from
        // the left: at 180 mm the three items start at 132, 148 and 164 mm.
        double right = width;
        for (auto it = legend.crbegin(); it != legend.crend(); ++it) {
            const double itemWidth = 16;
            right -= itemWidth;
            painter.fillRect(m_page.rect(right, top + 2, 3.5, 3.5), it->second);
            m_page.text(m_page.rect(right + 4.5, top, itemWidth - 4.5, 7), it->first, 8.5, Qt::AlignLeft);
        }

        // Each period's consumption of every meter, stacked by tariff period.
        const QList<QList<int>> rows = rowsOfMeters(m_content);
        // A slot is a place in a meter's own list, and the figures of one slot are added across
        // meters. That needs the meters to have the same periods in the same order. The longest
        // list sets the number of slots.
        qsizetype slotCount = 0;
        for (const QList<int> &meterRows : rows)
            slotCount = std::max(slotCount, meterRows.size());
        QList<std::array<double, kTariffPeriodCount>> stacks(slotCount, {0, 0, 0});
        QList<bool> known(slotCount, false);
        QList<QDateTime> starts(slotCount);
        for (const QList<int> &meterRows : rows) {
            for (qsizetype slot = 0; slot < meterRows.size(); ++slot) {
                const EnergyFigure &figure = m_content.figures.at(meterRows.at(slot));
                // Taken before the check for a value, so a slot with no consumption still gets its
                // label on the time axis.
                starts[slot] = figure.start;
                if (!figure.kwh)
                    continue;
                known[slot] = true;
                // A figure is split when it has a value for all periods. Otherwise its whole
                // consumption goes to Flat, so the bar keeps its full height; without a tariff
                // that one part is painted in the plain consumption colour.
                const bool split =
                    m_content.tariff && std::all_of(figure.periodKwh.begin(), figure.periodKwh.end(),
                                                    [](const auto &kwh) { return kwh.has_value(); });
                if (!split) {
                    stacks[slot][std::size_t(TariffPeriod::Flat)] += *figure.kwh;
                    continue;
                }
                for (int period = 0; period < kTariffPeriodCount; ++period)
                    stacks[slot][std::size_t(period)] += *figure.periodKwh.at(std::size_t(period));
            }
        }
        double most = 0;
        for (const auto &stack : std::as_const(stacks))
            most = std::max(most, stack[0] + stack[1] + stack[2]);
        // Without any consumption a top of 1 stands in, as axisStep() cannot work from 0; the axis
        // then runs from 0 to 0.2.
        const double step = axisStep(most > 0 ? most : 1);
        // Rounds up to a whole step: 12 kWh with a step of 2.5 is 4.8 steps, so the axis ends at
        // 12.5. The 1e-9 stops a quotient a hair above a whole number from adding a step, and the
        // least of one step keeps the divisor below from being 0.
        const double axisTop = std::max(1.0, std::ceil(most / step - 1e-9)) * step;

        const double plotLeft = 16;
        const double plotTop = top + 10;
        // Leaves 67 mm: 10 mm above go to the caption and the legend, 8 mm below to the labels of
        // the slots.
        const double plotHeight = kChartMm - 10 - 8;
        const double plotWidth = width - plotLeft;
        const double plotBottom = plotTop + plotHeight;
        painter.save();
        painter.setPen(QPen(QColor(0xbb, 0xbb, 0xbb), m_page.px(0.15)));
        // The ticks are added up in floating point, so the last may land a little past axisTop;
        // half a step of slack keeps it without letting in one more.
        for (double tick = 0; tick <= axisTop + step / 2; tick += step) {
            const double y = plotBottom - tick / axisTop * plotHeight;
            painter.drawLine(QPointF(m_page.px(plotLeft), m_page.px(y)),
                             QPointF(m_page.px(width), m_page.px(y)));
            // Brings the added-up tick back to a multiple of the step before it is printed, which
            // drops the error of the additions.
            m_page.text(m_page.rect(0, y - 2.5, plotLeft - 1.5, 5),
                        QString::number(std::round(tick / step) * step, 'g', 6), 7, Qt::AlignRight);
        }
        painter.restore();
        // Leaves before the slot width is divided by the number of slots. A report without figures
        // keeps the grid but gets no bars or axis lines.
        if (slotCount == 0)
            return;
        const double slotWidth = plotWidth / double(slotCount);
        // At 180 mm the plot is 164 mm wide: 31 days get 5.3 mm each and all are labelled, 60 days
        // get 2.7 mm and every second one is.
        const int labelEvery = slotWidth >= 4.5 ? 1 : 2;
        for (qsizetype slot = 0; slot < slotCount; ++slot) {
            const double left = plotLeft + slotWidth * double(slot);
            if (known.at(slot)) {
                // The height already stacked, in kWh. A part reaches from base to base + kwh: with
                // an axis up to 12.5, the first 5 kWh take 5 / 12.5 * 67 = 26.8 mm.
                double base = 0;
                // Valley at the foot, peak on top.
                for (int period = kTariffPeriodCount - 1; period >= 0; --period) {
                    const double kwh = stacks.at(slot)[std::size_t(period)];
                    // Skips an empty part, and a negative one too, which would give a rectangle of
                    // negative height.
                    if (kwh <= 0)
                        continue;
                    const double y0 = plotBottom - base / axisTop * plotHeight;
                    const double y1 = plotBottom - (base + kwh) / axisTop * plotHeight;
                    const QColor colour = m_content.tariff ? kPeriodColours[period] : kConsumptionColour;
                    painter.fillRect(m_page.rect(left + slotWidth * 0.15, y1, slotWidth * 0.7, y0 - y1),
                                     colour);
                    base += kwh;
                }
            }
            if (slot % labelEvery == 0 && starts.at(slot).isValid()) {
                const int label = m_content.step == EnergyStep::Hour ? starts.at(slot).time().hour()
                                                                     : starts.at(slot).date().day();
                // The box is 2 mm wider than the slot on both sides, so that two digits are not
                // cut short in a narrow slot.
                m_page.text(m_page.rect(left - 2, plotBottom + 1, slotWidth + 4, 5), QString::number(label),
                            7, Qt::AlignHCenter);
            }
        }
        painter.save();
        painter.setPen(QPen(Qt::black, m_page.px(0.25)));
        painter.drawLine(QPointF(m_page.px(plotLeft), m_page.px(plotBottom)),
                         QPointF(m_page.px(width), m_page.px(plotBottom)));
        painter.drawLine(QPointF(m_page.px(plotLeft), m_page.px(plotTop)),
                         QPointF(m_page.px(plotLeft), m_page.px(plotBottom)));
        painter.restore();
    }

    const EnergyReportContent &m_content;
    const QList<EnergyTotal> &m_totals;
    PagePainter &m_page;
};

} // namespace

// Paints one page, counted from 1; a number outside the report paints nothing. Positions are
// measured from the painter's origin, which the caller must have at the top left of the paintable
// area, inside the margins. The painter's pen and font are restored at the end.
void EnergyReport::paintPage(QPainter &painter, int page, const QPageLayout &layout, double dotsPerInch) const
{
    const QList<Page> pages = paginate(m_content, bodyOf(layout));
    if (page < 1 || page > pages.size())
        return;
    // The area within the margins, so its width is that of the tables and its height ends with the
    // page number.
    const QRectF paper = layout.paintRect(QPageLayout::Millimeter);
    PagePainter out(painter, dotsPerInch, paper.width());
    painter.save();
    painter.setPen(Qt::black);
    const double width = paper.width();
    // The page header: the title, the station and the period, the meters.
    out.text(out.rect(0, 0, width, 9), title(), 14, Qt::AlignHCenter, true);
    out.text(out.rect(0, 10, width * 0.6, 6), EnergyTr::tr("站点：%1").arg(m_content.station), 9,
             Qt::AlignLeft);
    out.text(out.rect(width * 0.6, 10, width * 0.4, 6), EnergyTr::tr("期间：%1").arg(periodText()), 9,
             Qt::AlignRight);
    out.text(out.rect(0, 16, width, 6),
             EnergyTr::tr("表计：%1").arg(m_content.meters.join(QStringLiteral(", "))), 9, Qt::AlignLeft);
    painter.setPen(QPen(Qt::black, out.px(0.3)));
    painter.drawLine(QPointF(0, out.px(23)), QPointF(out.px(width), out.px(23)));
    painter.setPen(Qt::black);

    ReportPainter lines(*this, m_totals, out);
    for (const PlacedLine &placed : pages.at(page - 1))
        lines.paint(placed);

    // On A4 this is the band from 260 to 266 mm of the 267 mm, below the end of the body at 257
    // mm.
    out.text(out.rect(0, paper.height() - kFooterMm + 3, width, 6),
             EnergyTr::tr("第 %1 页 共 %2 页").arg(page).arg(pages.size()), 9, Qt::AlignHCenter);
    painter.restore();
}

} // namespace quorvane

#include "BandedReport.h"
#include "HistoryText.h"

#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>

namespace quorvane {

namespace {

constexpr double kTwipsPerInch = 1440.0;
constexpr double kPointsPerTwip = 1.0 / 20.0;

// Maps twips from the page's top left margin corner onto device pixels. Fonts keep their point
// sizes because the painter is never scaled.
class TwipsMapper
{
public:
    explicit TwipsMapper(const QPaintDevice &device)
        : m_sx(device.logicalDpiX() / kTwipsPerInch)
        , m_sy(device.logicalDpiY() / kTwipsPerInch)
    {}
    QRectF map(const QRect &twips) const
    {
        return QRectF(twips.x() * m_sx, twips.y() * m_sy, twips.width() * m_sx, twips.height() * m_sy);
    }

private:
    double m_sx, m_sy;
};

} // namespace

ReportControl *ReportSection::control(const QString &controlName)
{
    for (auto &c : controls) {
        if (c.name == controlName)
            return &c;
    }
    return nullptr;
}

qint64 ReportPagination::pages(qint64 rows) const
{
    qint64 pages = 1;
    qint64 lastPageEnd = firstPageTop + std::min<qint64>(rows, firstPageLines) * detailHeight;
    if (rows > firstPageLines && laterPageLines > 0) {
        const qint64 rest = rows - firstPageLines;
        const qint64 later = (rest + laterPageLines - 1) / laterPageLines;
        pages += later;
        lastPageEnd = laterPageTop + (rest - (later - 1) * laterPageLines) * detailHeight;
    }
    if (lastPageEnd + reportFooterHeight > bottom)
        ++pages;
    return pages;
}

ReportSection *BandedReport::section(const QString &sectionName)
{
    for (auto &s : sections) {
        if (s.name == sectionName)
            return &s;
    }
    return nullptr;
}

const ReportSection *BandedReport::section(ReportSection::Role role) const
{
    for (const auto &s : sections) {
        if (s.role == role)
            return &s;
    }
    return nullptr;
}

QPageLayout BandedReport::pageLayout(QPageSize::PageSizeId pageSize) const
{
    const QMarginsF margins(leftMargin * kPointsPerTwip, topMargin * kPointsPerTwip,
                            rightMargin * kPointsPerTwip, bottomMargin * kPointsPerTwip);
    return QPageLayout(QPageSize(pageSize), QPageLayout::Portrait, margins, QPageLayout::Point);
}

void BandedReport::applyPageLayout(QPagedPaintDevice &device, QPageSize::PageSizeId pageSize) const
{
    device.setPageLayout(pageLayout(pageSize));
}

int BandedReport::bodyHeightOf(const QPageLayout &layout)
{
    return int(std::floor(layout.paintRect(QPageLayout::Inch).height() * kTwipsPerInch));
}

ReportPagination BandedReport::pagination(QPageSize::PageSizeId pageSize) const
{
    return pagination(bodyHeightOf(pageLayout(pageSize)));
}

namespace {
int heightOf(const ReportSection *s)
{
    return s ? s->height : 0;
}
} // namespace

ReportPagination BandedReport::pagination(int bodyHeight) const
{
    using Role = ReportSection::Role;
    ReportPagination p;
    p.bodyHeight = bodyHeight;
    p.detailHeight = heightOf(section(Role::Detail));
    p.laterPageTop = heightOf(section(Role::PageHeader));
    p.firstPageTop = heightOf(section(Role::ReportHeader)) + p.laterPageTop;
    p.bottom = bodyHeight - heightOf(section(Role::PageFooter));
    p.reportFooterHeight = heightOf(section(Role::ReportFooter));
    if (p.detailHeight <= 0)
        return p;
    p.firstPageLines = std::max(0, (p.bottom - p.firstPageTop) / p.detailHeight);
    p.laterPageLines = std::max(0, (p.bottom - p.laterPageTop) / p.detailHeight);
    return p;
}

namespace {

// Lays a report's sections down its pages as the rows arrive: the report header and the first
// page header, one detail line per row with a page break wherever the next line would reach into
// the page footer, then the report footer (on a page of its own when the last one has no room)
// and the last page footer. Only the pages from first to last are laid out, the rows arriving from
// the first of them on: the page before a later first page is left as it ended.
class PagePainter
{
public:
    PagePainter(const BandedReport &report, QPainter &painter, QPaintDevice &device, int bodyHeight,
                std::function<void()> newPage, QList<int> boundColumn, const BandedReport::Progress &progress,
                const BandedReport::TextSink &sink, qint64 first, qint64 last)
        : m_report(report)
        , m_painter(painter)
        , m_device(device)
        , m_newPage(std::move(newPage))
        , m_mapper(device)
        , m_boundColumn(std::move(boundColumn))
        , m_progress(progress)
        , m_sink(sink)
        , m_detail(report.section(ReportSection::Role::Detail))
        , m_pageHeader(report.section(ReportSection::Role::PageHeader))
        , m_pageFooter(report.section(ReportSection::Role::PageFooter))
        , m_bottom(bodyHeight - heightOf(m_pageFooter))
        , m_first(first)
        , m_last(last)
        , m_page(first - 1)
    {}

    // The first page, with the report header (on the report's first page) and the page header.
    void begin()
    {
        m_painter.setPen(Qt::black);
        startPage();
        if (m_first == 1)
            paintSection(m_report.section(ReportSection::Role::ReportHeader), nullptr);
        paintSection(m_pageHeader, nullptr);
    }

    // The detail line of one row, on a new page when this one is full. False stops the rows:
    // the line fits on no page (error()), or progress cancelled the output at a page break.
    bool detailLine(const QStringList &values)
    {
        const int detailHeight = heightOf(m_detail);
        if (detailHeight <= 0 || m_y + detailHeight > m_bottom) {
            if (detailHeight <= 0 || heightOf(m_pageHeader) + detailHeight > m_bottom) {
                m_error = HistoryTr::tr("报表的明细节放不进一页");
                m_stopped = true;
                return false;
            }
            endPage();
            if (m_page >= m_last) {
                m_stopped = true; // the last page asked for is full
                return false;
            }
            if (m_progress && !m_progress(m_rows, m_page)) {
                m_stopped = true;
                m_cancelled = true;
                return false;
            }
            startPage();
            paintSection(m_pageHeader, nullptr);
        }
        paintSection(m_detail, &values);
        ++m_rows;
        return true;
    }

    // After the last row: the report footer and the last page footer. A cancelled output has
    // ended its last page already; one stopped for a line too high ends it here.
    void finish()
    {
        if (m_stopped) {
            if (!m_cancelled && !m_error.isEmpty())
                endPage();
            return;
        }
        const ReportSection *footer = m_report.section(ReportSection::Role::ReportFooter);
        if (m_y + heightOf(footer) > m_bottom) {
            endPage();
            if (m_page >= m_last)
                return;
            startPage();
            paintSection(m_pageHeader, nullptr);
        }
        paintSection(footer, nullptr);
        endPage();
    }

    qint64 rows() const { return m_rows; }
    qint64 pages() const { return m_page - m_first + 1; }
    bool cancelled() const { return m_cancelled; }
    const QString &error() const { return m_error; }

private:
    void startPage()
    {
        if (m_page >= m_first && m_newPage)
            m_newPage();
        ++m_page;
        m_y = 0;
    }

    void endPage()
    {
        m_y = m_bottom;
        paintSection(m_pageFooter, nullptr);
    }

    // The section's controls at the current height, its text boxes showing values (blank
    // without), and the height moved past the section.
    void paintSection(const ReportSection *s, const QStringList *values)
    {
        if (!s)
            return;
        for (int i = 0; i < s->controls.size(); ++i) {
            const ReportControl &c = s->controls[i];
            const QString text = c.kind == ReportControl::Kind::Label ? c.caption
                                 : values                             ? values->value(m_boundColumn[i])
                                                                      : QString();
            const QRect box = c.rect.translated(0, m_y);
            if (m_sink)
                m_sink(m_page, *s, c, text, box);
            if (!text.isEmpty())
                paintText(c, text, box);
        }
        m_y += s->height;
    }

    void paintText(const ReportControl &c, const QString &text, const QRect &box)
    {
        const Prepared &p = prepared(c);
        if (m_currentFont != &p.font) {
            m_painter.setFont(p.font);
            m_currentFont = &p.font;
        }
        // The text starts at the box's top and left (or is centred in it); a reading wider
        // than its box prints on past it rather than losing digits.
        const QRectF area = m_mapper.map(box);
        double x = area.left();
        if (c.alignment & (Qt::AlignHCenter | Qt::AlignRight)) {
            const double width = QFontMetricsF(p.font, &m_device).horizontalAdvance(text);
            x += c.alignment & Qt::AlignRight ? area.width() - width : (area.width() - width) / 2;
        }
        m_painter.drawText(QPointF(x, area.top() + p.ascent), text);
    }

    // Fonts and baselines are worked out once per control: a day's report paints 432,000 boxes,
    // and laying each one out in a rectangle would cost more than the rest of the page.
    struct Prepared
    {
        QFont font;
        double ascent = 0;
    };
    const Prepared &prepared(const ReportControl &c)
    {
        auto found = m_prepared.find(&c);
        if (found == m_prepared.end()) {
            Prepared p{c.font.value_or(m_report.font), 0};
            p.ascent = QFontMetricsF(p.font, &m_device).ascent();
            found = m_prepared.emplace(&c, p).first;
        }
        return found->second;
    }

    const BandedReport &m_report;
    QPainter &m_painter;
    QPaintDevice &m_device;
    const std::function<void()> m_newPage;
    const TwipsMapper m_mapper;
    const QList<int> m_boundColumn; // per detail control, its column; -1 for a label
    const BandedReport::Progress &m_progress;
    const BandedReport::TextSink &m_sink;
    const ReportSection *m_detail;
    const ReportSection *m_pageHeader;
    const ReportSection *m_pageFooter;
    const int m_bottom; // where the page footer starts
    const qint64 m_first, m_last;

    std::unordered_map<const ReportControl *, Prepared> m_prepared;
    const QFont *m_currentFont = nullptr;
    qint64 m_page;
    int m_y = 0;
    qint64 m_rows = 0;
    bool m_stopped = false;
    bool m_cancelled = false;
    QString m_error;
};

} // namespace

Result<QList<int>> BandedReport::boundColumns(const QStringList &columns) const
{
    // The bindings are resolved once: a detail line then costs only its painting.
    QList<int> boundColumn;
    if (const ReportSection *detail = section(ReportSection::Role::Detail)) {
        for (const auto &c : detail->controls) {
            int index = -1;
            if (c.kind == ReportControl::Kind::TextBox) {
                index = columns.indexOf(c.dataField);
                if (index < 0)
                    return fail(
                        HistoryTr::tr("报表控件 %1 绑定的字段“%2”不在数据源中").arg(c.name, c.dataField));
            }
            boundColumn.append(index);
        }
    }
    return boundColumn;
}

BandedReport::Run BandedReport::render(QPainter &painter, QPagedPaintDevice &device,
                                       const QStringList &columns, const RowStream &rows,
                                       const Progress &progress, const TextSink &sink) const
{
    return renderPages(
        painter, device, bodyHeightOf(device.pageLayout()), [&device] { device.newPage(); }, columns, rows, 1,
        std::numeric_limits<qint64>::max(), progress, sink);
}

BandedReport::Run BandedReport::renderPage(QPainter &painter, QPaintDevice &device, int bodyHeight,
                                           const QStringList &columns, qint64 page,
                                           const RowStream &rowsFromPageStart, const TextSink &sink) const
{
    return renderPages(painter, device, bodyHeight, {}, columns, rowsFromPageStart, page, page, {}, sink);
}

BandedReport::Run BandedReport::renderPages(QPainter &painter, QPaintDevice &device, int bodyHeight,
                                            const std::function<void()> &newPage, const QStringList &columns,
                                            const RowStream &rows, qint64 first, qint64 last,
                                            const Progress &progress, const TextSink &sink) const
{
    Run run;
    Result<QList<int>> boundColumn = boundColumns(columns);
    if (!boundColumn) {
        run.end = boundColumn.failure();
        return run;
    }

    PagePainter pages(*this, painter, device, bodyHeight, newPage, std::move(boundColumn).value(), progress,
                      sink, first, last);
    pages.begin();
    const Status read = rows(std::bind_front(&PagePainter::detailLine, &pages));
    run.rows = pages.rows();
    if (!read) {
        run.end = read.failure();
        run.pages = pages.pages();
        return run;
    }
    pages.finish();
    run.pages = pages.pages();
    if (!pages.error().isEmpty())
        run.end = fail(pages.error());
    else if (pages.cancelled())
        run.end = End::Cancelled;
    if (progress && !pages.cancelled())
        progress(run.rows, run.pages);
    return run;
}

} // namespace quorvane

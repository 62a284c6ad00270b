#include "BandedReport.h"

#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cmath>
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

BandedReport::Result BandedReport::render(QPainter &painter, QPagedPaintDevice &device,
                                          const QStringList &columns, const RowStream &rows,
                                          const Progress &progress, const TextSink &sink) const
{
    using Role = ReportSection::Role;
    Result result;

    const ReportSection *detail = section(Role::Detail);
    // The bindings are resolved once: a detail line then costs only its painting.
    QList<int> boundColumn;
    if (detail) {
        for (const auto &c : detail->controls) {
            int index = -1;
            if (c.kind == ReportControl::Kind::TextBox) {
                index = columns.indexOf(c.dataField);
                if (index < 0) {
                    result.error =
                        QStringLiteral("报表控件 %1 绑定的字段“%2”不在数据源中").arg(c.name, c.dataField);
                    return result;
                }
            }
            boundColumn.append(index);
        }
    }

    const ReportPagination layout = pagination(bodyHeightOf(device.pageLayout()));
    const TwipsMapper mapper(device);
    const int pageHeaderHeight = heightOf(section(Role::PageHeader));
    const int pageFooterHeight = heightOf(section(Role::PageFooter));
    const int bottom = layout.bodyHeight - pageFooterHeight;
    qint64 page = 0;
    int y = 0;

    // Fonts and baselines are worked out once per control: a day's report paints 432,000 boxes,
    // and laying each one out in a rectangle would cost more than the rest of the page.
    struct Prepared
    {
        QFont font;
        double ascent = 0;
    };
    std::unordered_map<const ReportControl *, Prepared> prepared;
    const QFont *currentFont = nullptr;
    auto paintSection = [&](const ReportSection *s, const QStringList *values) {
        if (!s)
            return;
        for (int i = 0; i < s->controls.size(); ++i) {
            const ReportControl &c = s->controls[i];
            const QString text = c.kind == ReportControl::Kind::Label ? c.caption
                                 : values                             ? values->value(boundColumn[i])
                                                                      : QString();
            const QRect box = c.rect.translated(0, y);
            if (sink)
                sink(page, *s, c, text, box);
            if (text.isEmpty())
                continue;
            auto found = prepared.find(&c);
            if (found == prepared.end()) {
                Prepared p{c.font.value_or(font), 0};
                p.ascent = QFontMetricsF(p.font, &device).ascent();
                found = prepared.emplace(&c, p).first;
            }
            const Prepared &p = found->second;
            if (currentFont != &p.font) {
                painter.setFont(p.font);
                currentFont = &p.font;
            }
            // The text starts at the box's top and left (or is centred in it); a reading wider
            // than its box prints on past it rather than losing digits.
            const QRectF area = mapper.map(box);
            double x = area.left();
            if (c.alignment & (Qt::AlignHCenter | Qt::AlignRight)) {
                const double width = QFontMetricsF(p.font, &device).horizontalAdvance(text);
                x += c.alignment & Qt::AlignRight ? area.width() - width : (area.width() - width) / 2;
            }
            painter.drawText(QPointF(x, area.top() + p.ascent), text);
        }
        y += s->height;
    };
    auto startPage = [&] {
        if (page > 0)
            device.newPage();
        ++page;
        y = 0;
    };
    auto endPage = [&] {
        y = bottom;
        paintSection(section(Role::PageFooter), nullptr);
    };

    painter.setPen(Qt::black);
    startPage();
    paintSection(section(Role::ReportHeader), nullptr);
    paintSection(section(Role::PageHeader), nullptr);

    bool stopped = false;
    const int detailHeight = heightOf(detail);
    auto visit = [&](const QStringList &values) {
        if (detailHeight <= 0 || y + detailHeight > bottom) {
            if (detailHeight <= 0 || pageHeaderHeight + detailHeight > bottom) {
                result.error = QStringLiteral("报表的明细节放不进一页");
                stopped = true;
                return false;
            }
            endPage();
            if (progress && !progress(result.rows, page)) {
                stopped = true;
                result.cancelled = true;
                return false;
            }
            startPage();
            paintSection(section(Role::PageHeader), nullptr);
        }
        paintSection(detail, &values);
        ++result.rows;
        return true;
    };
    QString readError;
    const bool read = rows(visit, &readError);
    if (!read) {
        result.error = readError;
        result.pages = page;
        return result;
    }
    if (!stopped) {
        const ReportSection *footer = section(Role::ReportFooter);
        if (y + heightOf(footer) > bottom) {
            endPage();
            startPage();
            paintSection(section(Role::PageHeader), nullptr);
        }
        paintSection(footer, nullptr);
        endPage();
    } else if (!result.cancelled) {
        endPage(); // a cancelled output has ended its last page already
    }
    result.pages = page;
    result.ok = result.error.isEmpty();
    if (progress && !result.cancelled)
        progress(result.rows, page);
    return result;
}

} // namespace quorvane

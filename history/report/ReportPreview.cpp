#include "ReportPreview.h"

#include "HistoryLog.h"
#include "HistoryText.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace quorvane {

namespace {
constexpr int kPaperGap = 12; // pixels of the view's background around the page
constexpr double kPointsPerInch = 72.0;
} // namespace

ReportPageView::ReportPageView(const BandedReport &report, const QStringList &columns,
                               const QPageLayout &layout, qint64 pages, ReportRowSource rows, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_report(report)
    , m_columns(columns)
    , m_layout(layout)
    , m_pagination(report.pagination(BandedReport::bodyHeightOf(layout)))
    , m_pages(std::max<qint64>(pages, 1))
    , m_source(std::move(rows))
{
    setObjectName(QStringLiteral("reportPage"));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    readPage();
}

QSizeF ReportPageView::paperSize() const
{
    const QSizeF points = m_layout.fullRect(QPageLayout::Point).size();
    return {points.width() * viewport()->logicalDpiX() / kPointsPerInch,
            points.height() * viewport()->logicalDpiY() / kPointsPerInch};
}

QRect ReportPageView::pageRect() const
{
    const QSizeF paper = paperSize() * m_zoom;
    const int width = int(std::lround(paper.width())), height = int(std::lround(paper.height()));
    const int left = std::max(kPaperGap, (viewport()->width() - width) / 2);
    return {left, kPaperGap, width, height};
}

void ReportPageView::setPage(qint64 page)
{
    page = std::clamp<qint64>(page, 1, m_pages);
    if (page == m_page)
        return;
    m_page = page;
    readPage();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    emit pageChanged(m_page);
}

void ReportPageView::setZoom(double zoom)
{
    m_fit = Fit::None;
    zoom = std::clamp(zoom, kMinimumZoom, kMaximumZoom);
    if (zoom == m_zoom)
        return;
    m_zoom = zoom;
    updateScrollBars();
    viewport()->update();
    emit zoomChanged(m_zoom);
}

void ReportPageView::setFit(Fit fit)
{
    m_fit = fit;
    applyFit();
}

void ReportPageView::applyFit()
{
    const QSizeF paper = paperSize();
    if (m_fit == Fit::None || paper.isEmpty())
        return;
    const double byWidth = (viewport()->width() - 2 * kPaperGap) / paper.width();
    const double byHeight = (viewport()->height() - 2 * kPaperGap) / paper.height();
    const double zoom =
        std::clamp(m_fit == Fit::Width ? byWidth : std::min(byWidth, byHeight), kMinimumZoom, kMaximumZoom);
    const bool changed = zoom != m_zoom;
    m_zoom = zoom;
    updateScrollBars();
    viewport()->update();
    if (changed)
        emit zoomChanged(m_zoom);
}

void ReportPageView::readPage()
{
    // The first page holds the lines under the report header, every later one the same number.
    const qint64 first =
        m_page == 1 ? 0 : m_pagination.firstPageLines + (m_page - 2) * m_pagination.laterPageLines;
    const qint64 lines = m_page == 1 ? m_pagination.firstPageLines : m_pagination.laterPageLines;
    // One row more than the page holds: the page ends where the next one starts.
    const Result<QList<QStringList>> rows = m_source ? m_source(first, lines + 1) : QList<QStringList>();
    m_pageShown = rows ? Status() : Status(rows.failure());
    if (!rows)
        qCWarning(lcHistory) << "reading the rows of report page" << m_page << "failed:" << rows.error();
    m_rows = rows.valueOr(QList<QStringList>());
}

void ReportPageView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    const QRect page = pageRect().translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    painter.fillRect(page.translated(3, 3), palette().shadow());
    painter.fillRect(page, Qt::white);
    painter.setClipRect(page);

    // The page is painted as on paper, from its top left margin corner, scaled to the zoom.
    const QMarginsF margins = m_layout.margins(QPageLayout::Point);
    painter.translate(page.left() + margins.left() * viewport()->logicalDpiX() / kPointsPerInch * m_zoom,
                      page.top() + margins.top() * viewport()->logicalDpiY() / kPointsPerInch * m_zoom);
    painter.scale(m_zoom, m_zoom);
    const BandedReport::RowStream rows = [this](const BandedReport::RowVisitor &visit) -> Status {
        for (const QStringList &row : std::as_const(m_rows)) {
            if (!visit(row))
                break;
        }
        return {};
    };
    const BandedReport::Run painted = m_report.renderPage(
        painter, *viewport(), BandedReport::bodyHeightOf(m_layout), m_columns, m_page, rows);
    if (!painted.end)
        m_pageShown = painted.end.failure();
}

void ReportPageView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_fit != Fit::None)
        applyFit();
    else
        updateScrollBars();
}

void ReportPageView::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_PageDown:
        setPage(m_page + 1);
        return;
    case Qt::Key_PageUp:
        setPage(m_page - 1);
        return;
    case Qt::Key_Home:
        setPage(1);
        return;
    case Qt::Key_End:
        setPage(m_pages);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void ReportPageView::scrollContentsBy(int, int)
{
    viewport()->update();
}

void ReportPageView::updateScrollBars()
{
    const QRect page = pageRect();
    const QSize content(page.right() + 1 + kPaperGap, page.bottom() + 1 + kPaperGap);
    const QSize shown = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - shown.width()));
    horizontalScrollBar()->setPageStep(shown.width());
    verticalScrollBar()->setRange(0, std::max(0, content.height() - shown.height()));
    verticalScrollBar()->setPageStep(shown.height());
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
}

ReportPreview::ReportPreview(const BandedReport &report, const QStringList &columns,
                             QPageSize::PageSizeId pageSize, qint64 pages, ReportRowSource rows,
                             QWidget *parent)
    : QDialog(parent)
    , m_printer(new QPrinter(QPrinter::HighResolution))
{
    setAttribute(Qt::WA_DeleteOnClose);
    report.applyPageLayout(*m_printer, pageSize);
    m_view = new ReportPageView(report, columns, report.pageLayout(pageSize), pages, std::move(rows), this);

    auto *tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("previewTools"));
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    const auto action = [this, tools](const char *name, const QString &text, const QKeySequence &keys,
                                      auto &&slot) {
        QAction *a = tools->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!keys.isEmpty())
            a->setShortcut(keys);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    m_first = action("firstPage", HistoryTr::tr("首页"), {}, [this] { showPage(1); });
    m_previous =
        action("previousPage", HistoryTr::tr("上一页"), {}, [this] { showPage(m_view->currentPage() - 1); });

    m_pageNumber = new QSpinBox(tools);
    m_pageNumber->setObjectName(QStringLiteral("pageNumber"));
    m_pageNumber->setRange(1, int(std::min<qint64>(m_view->pageCount(), INT_MAX)));
    m_pageNumber->setKeyboardTracking(false);
    m_pageNumber->setAccelerated(true);
    m_pageNumber->setMinimumWidth(m_pageNumber->fontMetrics().horizontalAdvance(
                                      QString::number(m_pageNumber->maximum()) + QStringLiteral("00")) +
                                  24);
    tools->addWidget(m_pageNumber);
    connect(m_pageNumber, &QSpinBox::valueChanged, this, [this](int page) { showPage(page); });
    m_pageLabel = new QLabel(tools);
    m_pageLabel->setObjectName(QStringLiteral("pageLabel"));
    m_pageLabel->setContentsMargins(6, 0, 6, 0);
    tools->addWidget(m_pageLabel);

    m_next = action("nextPage", HistoryTr::tr("下一页"), {}, [this] { showPage(m_view->currentPage() + 1); });
    m_last = action("lastPage", HistoryTr::tr("末页"), {}, [this] { showPage(m_view->pageCount()); });
    tools->addSeparator();
    action("zoomOut", HistoryTr::tr("缩小"), QKeySequence::ZoomOut, [this] { m_view->zoomOut(); });
    m_zoomLabel = new QLabel(tools);
    m_zoomLabel->setObjectName(QStringLiteral("zoomLabel"));
    m_zoomLabel->setContentsMargins(6, 0, 6, 0);
    tools->addWidget(m_zoomLabel);
    action("zoomIn", HistoryTr::tr("放大"), QKeySequence::ZoomIn, [this] { m_view->zoomIn(); });
    action("fitWidth", HistoryTr::tr("适合宽度"), {}, [this] { m_view->setFit(ReportPageView::Fit::Width); });
    action("fitPage", HistoryTr::tr("整页"), {}, [this] { m_view->setFit(ReportPageView::Fit::Page); });
    tools->addSeparator();
    action("printReport", HistoryTr::tr("打印…"), QKeySequence::Print, [this] { emit printRequested(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tools);
    layout->addWidget(m_view, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLine"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setContentsMargins(6, 3, 6, 3);
    m_status->hide();
    layout->addWidget(m_status);

    connect(m_view, &ReportPageView::pageChanged, this, &ReportPreview::updateTools);
    connect(m_view, &ReportPageView::zoomChanged, this, &ReportPreview::updateTools);
    updateTools();
    m_view->setFocus();
}

ReportPreview::~ReportPreview()
{
    delete m_printer;
}

void ReportPreview::setStatusText(const QString &text)
{
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
}

QString ReportPreview::pageText() const
{
    return m_pageLabel->text();
}

void ReportPreview::showPage(qint64 page)
{
    m_view->setPage(page);
    updateTools();
}

void ReportPreview::updateTools()
{
    const qint64 page = m_view->currentPage(), pages = m_view->pageCount();
    m_pageLabel->setText(HistoryTr::tr("第 %1 页 / 共 %2 页").arg(page).arg(pages));
    m_zoomLabel->setText(QStringLiteral("%1%").arg(std::lround(m_view->zoom() * 100)));
    const QSignalBlocker quiet(m_pageNumber);
    m_pageNumber->setValue(int(std::min<qint64>(page, INT_MAX)));
    m_first->setEnabled(page > 1);
    m_previous->setEnabled(page > 1);
    m_next->setEnabled(page < pages);
    m_last->setEnabled(page < pages);
}

} // namespace quorvane

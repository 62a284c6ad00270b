#pragma once

#include "BandedReport.h"
#include "Result.h"

#include <QAbstractScrollArea>
#include <QDialog>
#include <QList>
#include <QPageLayout>
#include <QStringList>

#include <functional>

class QAction;
class QLabel;
class QPrinter;
class QSpinBox;

namespace quorvane {

// Where a preview takes the rows of a page from: up to count rows starting at the row-th of the
// report (from 0), as the texts of the columns.
using ReportRowSource = std::function<Result<QList<QStringList>>(qint64 row, qint64 count)>;

// One page of a banded report at a time, laid out when it is shown: the rows of that page alone
// are read (and kept until another page is shown), so a report of any length opens at once and
// takes no more memory than one page. Scrolls when the page is larger than the view.
class ReportPageView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class Fit
    {
        None,
        Width,
        Page,
    };

    static constexpr double kMinimumZoom = 0.1;
    static constexpr double kMaximumZoom = 5.0;
    static constexpr double kZoomStep = 1.25;

    // The report's text boxes name columns of columns; the rows come in that order.
    ReportPageView(const BandedReport &report, const QStringList &columns, const QPageLayout &layout,
                   qint64 pages, ReportRowSource rows, QWidget *parent = nullptr);

    qint64 pageCount() const { return m_pages; }
    qint64 currentPage() const { return m_page; }
    // The page's size on the screen against its size on paper (1: as large as printed).
    double zoom() const { return m_zoom; }
    Fit fit() const { return m_fit; }
    // The page drawn, in the view's pixels (without the scrolling).
    QRect pageRect() const;
    // The rows the page shown holds, as read for it (the row that starts the next page is read too
    // and not shown).
    const QList<QStringList> &pageRows() const { return m_rows; }
    // How the page shown was read and painted: the reason when either failed.
    const Status &pageShown() const { return m_pageShown; }

    void setPage(qint64 page);
    void setZoom(double zoom);
    void setFit(Fit fit);
    void zoomIn() { setZoom(m_zoom * kZoomStep); }
    void zoomOut() { setZoom(m_zoom / kZoomStep); }

signals:
    void pageChanged(qint64 page);
    void zoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSizeF paperSize() const; // in the view's pixels at zoom 1
    void readPage();
    void applyFit();
    void updateScrollBars();

    const BandedReport &m_report;
    const QStringList m_columns;
    const QPageLayout m_layout;
    const ReportPagination m_pagination;
    const qint64 m_pages;
    const ReportRowSource m_source;
    qint64 m_page = 1;
    double m_zoom = 1.0;
    Fit m_fit = Fit::Width;
    QList<QStringList> m_rows;
    Status m_pageShown;
};

// The print preview window of a report: its pages one at a time (ReportPageView, "reportPage"), a
// tool bar to go through them, enter a page's number and zoom, and the print button, which asks
// whoever shows the window to print the whole report (printRequested). Deleted when closed.
class ReportPreview : public QDialog
{
    Q_OBJECT
public:
    ReportPreview(const BandedReport &report, const QStringList &columns, QPageSize::PageSizeId pageSize,
                  qint64 pages, ReportRowSource rows, QWidget *parent = nullptr);
    ~ReportPreview() override;

    ReportPageView *pages() const { return m_view; }
    // The printer the print button prints on: the report's paper and margins, high resolution.
    QPrinter *printer() const { return m_printer; }
    // The label that tells the page shown and the number of pages.
    QString pageText() const;
    // A line under the page about the report as a whole (a range without rows); hidden when empty.
    void setStatusText(const QString &text);

signals:
    void printRequested();

private:
    void showPage(qint64 page);
    void updateTools();

    QPrinter *m_printer;
    ReportPageView *m_view;
    QSpinBox *m_pageNumber;
    QLabel *m_pageLabel;
    QLabel *m_zoomLabel;
    QLabel *m_status;
    QAction *m_first, *m_previous, *m_next, *m_last;
};

} // namespace quorvane

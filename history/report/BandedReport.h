#pragma once

#include "Result.h"

#include <QFont>
#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;

namespace quorvane {

// A banded page layout: sections stacked from top to bottom, each holding labels (fixed text) and
// text boxes bound by name to a column of the rows. Every length is in twips (1/1440 inch),
// relative to the section; the page is painted from its top left margin corner.
struct ReportControl
{
    enum class Kind
    {
        Label,
        TextBox
    };

    QString name;
    Kind kind = Kind::Label;
    QRect rect;                // twips, relative to the section
    QString caption;           // labels
    QString dataField;         // text boxes: the column whose value the box shows
    std::optional<QFont> font; // none: the report font
    Qt::Alignment alignment = Qt::AlignLeft;
};

struct ReportSection
{
    enum class Role
    {
        ReportHeader,
        PageHeader,
        Detail,
        PageFooter,
        ReportFooter
    };

    QString name;
    Role role = Role::Detail;
    int height = 0; // twips
    QList<ReportControl> controls;

    ReportControl *control(const QString &controlName);
};

// How the pages of a given number of rows fall, from the section heights alone.
struct ReportPagination
{
    int bodyHeight = 0;     // twips between the top and bottom margins
    int firstPageLines = 0; // detail lines under the report header
    int laterPageLines = 0; // detail lines on every later page
    int firstPageTop = 0;   // where the first detail line starts on the first page
    int laterPageTop = 0;   // and on later pages
    int bottom = 0;         // where the page footer starts
    int detailHeight = 0;
    int reportFooterHeight = 0; // goes on a page of its own when the last page has no room left
    qint64 pages(qint64 rows) const;
};

class BandedReport
{
public:
    // Rows arrive as the texts of the columns, in the order of the column names given to render().
    using RowVisitor = std::function<bool(const QStringList &values)>;
    // Streams every row to the visitor (stopping when it returns false); a failure on a read error.
    using RowStream = std::function<Status(const RowVisitor &visit)>;
    // Called after each page is laid out; returning false stops the output there.
    using Progress = std::function<bool(qint64 rows, qint64 pages)>;
    // Told of every text as it is painted, with its page (from 1), section, control and the
    // box in twips relative to the page's top left margin corner.
    using TextSink = std::function<void(qint64 page, const ReportSection &section,
                                        const ReportControl &control, const QString &text, const QRect &box)>;

    // How the pages ended when nothing failed: all laid down, or stopped where the progress asked.
    enum class End
    {
        Complete,
        Cancelled
    };
    // A run of the report: how it ended, or the reason it failed, beside the rows and pages it
    // laid down either way (a read that breaks off still leaves the pages before it).
    struct Run
    {
        Result<End> end = End::Complete;
        qint64 rows = 0;
        qint64 pages = 0;

        bool cancelled() const { return end && *end == End::Cancelled; }
    };

    QString name;
    int width = 0; // twips
    int leftMargin = 0, rightMargin = 0, topMargin = 0, bottomMargin = 0;
    QFont font;
    QList<ReportSection> sections;

    ReportSection *section(const QString &sectionName);
    const ReportSection *section(ReportSection::Role role) const;

    // The layout's margins on the given paper, upright.
    QPageLayout pageLayout(QPageSize::PageSizeId pageSize) const;
    void applyPageLayout(QPagedPaintDevice &device, QPageSize::PageSizeId pageSize) const;
    ReportPagination pagination(int bodyHeight) const;
    ReportPagination pagination(QPageSize::PageSizeId pageSize) const;
    // The height between the top and bottom margins of a page, in twips.
    static int bodyHeightOf(const QPageLayout &layout);

    // Paints every page onto the device, whose painter is active; a new page is started on the
    // device for each page after the first. Every bound text box must name one of the columns.
    Run render(QPainter &painter, QPagedPaintDevice &device, const QStringList &columns,
               const RowStream &rows, const Progress &progress = {}, const TextSink &sink = {}) const;
    // Paints one page (from 1) of the report onto a device of any kind, whose painter is active and
    // set at the page's top left margin corner; bodyHeight is the page's height between its
    // margins in twips. The rows arrive from the first row of that page on, and are stopped once
    // the page is full. Run::rows: the lines of the page.
    Run renderPage(QPainter &painter, QPaintDevice &device, int bodyHeight, const QStringList &columns,
                   qint64 page, const RowStream &rowsFromPageStart, const TextSink &sink = {}) const;

private:
    // Per detail control, the column it shows; -1 for a label.
    Result<QList<int>> boundColumns(const QStringList &columns) const;
    Run renderPages(QPainter &painter, QPaintDevice &device, int bodyHeight,
                    const std::function<void()> &newPage, const QStringList &columns, const RowStream &rows,
                    qint64 first, qint64 last, const Progress &progress, const TextSink &sink) const;
};

} // namespace quorvane

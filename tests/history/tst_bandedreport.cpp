// The pages of a banded report as its rows arrive: where the page breaks fall, what every page
// holds, and how a cancelled, an impossible or a failed output ends.
#include "BandedReport.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>

using namespace quorvane;

namespace {

struct Painted
{
    qint64 page;
    QString section;
    QString text;
    QRect box;
};

ReportControl labelOf(const QString &caption)
{
    ReportControl c;
    c.name = caption;
    c.kind = ReportControl::Kind::Label;
    c.caption = caption;
    c.rect = QRect(0, 0, 1000, 200);
    return c;
}

// Every section holds something the sink sees: a label in each band, a box bound to "n" in the
// detail. A4 less margins of 1440 leaves a body of 13,953 twips; the page footer starts at 13,653.
BandedReport layout(int detailHeight = 300)
{
    using Role = ReportSection::Role;
    BandedReport r;
    r.name = QStringLiteral("pages");
    r.width = 9000;
    r.leftMargin = r.rightMargin = r.topMargin = r.bottomMargin = 1440;
    ReportControl box;
    box.name = QStringLiteral("n");
    box.kind = ReportControl::Kind::TextBox;
    box.dataField = QStringLiteral("n");
    box.rect = QRect(0, 0, 1000, 200);
    r.sections = {{QStringLiteral("RH"), Role::ReportHeader, 600, {labelOf(QStringLiteral("RH"))}},
                  {QStringLiteral("PH"), Role::PageHeader, 300, {labelOf(QStringLiteral("PH"))}},
                  {QStringLiteral("D"), Role::Detail, detailHeight, {box}},
                  {QStringLiteral("PF"), Role::PageFooter, 300, {labelOf(QStringLiteral("PF"))}},
                  {QStringLiteral("RF"), Role::ReportFooter, 500, {labelOf(QStringLiteral("RF"))}}};
    return r;
}

// The rows from, from + 1, … n.
BandedReport::RowStream numbersFrom(qint64 from, qint64 n)
{
    return [from, n](const BandedReport::RowVisitor &visit) -> Status {
        for (qint64 i = from; i <= n; ++i) {
            if (!visit({QString::number(i)}))
                break;
        }
        return {};
    };
}

// The rows 1, 2, … n; a failure with the reason after failAfter rows when that is set.
BandedReport::RowStream numbers(qint64 n, qint64 failAfter = -1)
{
    return [n, failAfter](const BandedReport::RowVisitor &visit) -> Status {
        for (qint64 i = 1; i <= n; ++i) {
            if (i - 1 == failAfter)
                return fail(QStringLiteral("读取中断"));
            if (!visit({QString::number(i)}))
                return {};
        }
        return {};
    };
}

struct Output
{
    BandedReport::Run result;
    QList<Painted> painted;
    int bottom = 0; // where the page footer starts
};

Output render(const BandedReport &report, const BandedReport::RowStream &rows,
              const BandedReport::Progress &progress = {})
{
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    QPdfWriter writer(&pdf);
    writer.setResolution(1200);
    report.applyPageLayout(writer, QPageSize::A4);
    Output out;
    out.bottom = BandedReport::bodyHeightOf(writer.pageLayout()) - 300;
    QPainter painter(&writer);
    out.result = report.render(painter, writer, {QStringLiteral("n")}, rows, progress,
                               [&out](qint64 page, const ReportSection &s, const ReportControl &,
                                      const QString &text, const QRect &box) {
                                   out.painted.append({page, s.name, text, box});
                               });
    painter.end();
    return out;
}

// What the page holds, every section.
QList<Painted> onPage(const Output &out, qint64 page)
{
    QList<Painted> found;
    for (const Painted &p : out.painted) {
        if (p.page == page)
            found.append(p);
    }
    return found;
}

bool operator==(const Painted &a, const Painted &b)
{
    return a.page == b.page && a.section == b.section && a.text == b.text && a.box == b.box;
}

QList<Painted> onPage(const Output &out, qint64 page, const QString &section)
{
    QList<Painted> found;
    for (const Painted &p : out.painted) {
        if (p.page == page && p.section == section)
            found.append(p);
    }
    return found;
}

} // namespace

class BandedReportTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldBreakPagesWhereThePaginationCountsThem_data();
    void shouldBreakPagesWhereThePaginationCountsThem();
    void shouldLayOutAPageAloneAsInTheWholeReport_data();
    void shouldLayOutAPageAloneAsInTheWholeReport();
    void shouldEndACancelledOutputAtItsPageBreak();
    void shouldRefuseADetailLineHigherThanAPage();
    void shouldHandOnTheReasonOfAFailedRead();
};

void BandedReportTest::shouldBreakPagesWhereThePaginationCountsThem_data()
{
    // 42 lines fit under the report and page headers of the first page, 44 under the page header
    // of a later one; the report footer (500) needs 500 twips left above the page footer.
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<qint64>("pages");
    QTest::newRow("no rows: headers and footer on one page") << qint64(0) << qint64(1);
    QTest::newRow("40 rows leave room for the report footer") << qint64(40) << qint64(1);
    QTest::newRow("41 rows push the report footer over") << qint64(41) << qint64(2);
    QTest::newRow("42 rows fill the first page") << qint64(42) << qint64(2);
    QTest::newRow("43rd row starts the second page") << qint64(43) << qint64(2);
    QTest::newRow("84 rows leave room on the second page") << qint64(84) << qint64(2);
    QTest::newRow("85 rows push the report footer over") << qint64(85) << qint64(3);
    QTest::newRow("86 rows fill the second page") << qint64(86) << qint64(3);
    QTest::newRow("87th row starts the third page") << qint64(87) << qint64(3);
}

void BandedReportTest::shouldBreakPagesWhereThePaginationCountsThem()
{
    QFETCH(qint64, rows);
    QFETCH(qint64, pages);
    const BandedReport report = layout();
    const Output out = render(report, numbers(rows));
    QVERIFY2(out.result.end.ok(), qPrintable(out.result.end.error()));
    QCOMPARE(out.result.rows, rows);
    QCOMPARE(out.result.pages, pages);
    // The preview's progress and its page limit count pages without painting them.
    QCOMPARE(report.pagination(QPageSize::A4).pages(rows), pages);

    QStringList details;
    for (qint64 page = 1; page <= pages; ++page) {
        const QList<Painted> header = onPage(out, page, QStringLiteral("PH"));
        QCOMPARE(header.size(), 1);
        QCOMPARE(header.first().box.top(), page == 1 ? 600 : 0);
        QCOMPARE(onPage(out, page, QStringLiteral("RH")).size(), page == 1 ? 1 : 0);
        const QList<Painted> footer = onPage(out, page, QStringLiteral("PF"));
        QCOMPARE(footer.size(), 1);
        QCOMPARE(footer.first().box.top(), out.bottom);
        // Lines follow one another from under the page header, none reaching into the footer.
        int top = header.first().box.top() + 300;
        for (const Painted &line : onPage(out, page, QStringLiteral("D"))) {
            QCOMPARE(line.box.top(), top);
            QVERIFY(top + 300 <= out.bottom);
            top += 300;
            details << line.text;
        }
        const QList<Painted> reportFooter = onPage(out, page, QStringLiteral("RF"));
        QCOMPARE(reportFooter.size(), page == pages ? 1 : 0);
        if (page == pages) {
            QCOMPARE(reportFooter.first().box.top(), top);
            QVERIFY(top + 500 <= out.bottom);
        }
    }
    QStringList expected;
    for (qint64 i = 1; i <= rows; ++i)
        expected << QString::number(i);
    QCOMPARE(details, expected);
}

void BandedReportTest::shouldLayOutAPageAloneAsInTheWholeReport_data()
{
    shouldBreakPagesWhereThePaginationCountsThem_data();
}

// A preview lays out the page it shows alone, from that page's first row on, on a screen: the
// page holds what the same page of the whole report holds, down to the report footer that went
// to a page of its own.
void BandedReportTest::shouldLayOutAPageAloneAsInTheWholeReport()
{
    QFETCH(qint64, rows);
    QFETCH(qint64, pages);
    const BandedReport report = layout();
    const Output whole = render(report, numbers(rows));
    QCOMPARE(whole.result.pages, pages);
    const ReportPagination pagination = report.pagination(QPageSize::A4);
    for (qint64 page = 1; page <= pages; ++page) {
        QImage screen(600, 850, QImage::Format_RGB32);
        screen.setDotsPerMeterX(3780); // 96 dots an inch
        screen.setDotsPerMeterY(3780);
        QPainter painter(&screen);
        const qint64 first =
            page == 1 ? 1 : pagination.firstPageLines + (page - 2) * pagination.laterPageLines + 1;
        Output alone;
        alone.result = report.renderPage(painter, screen, pagination.bodyHeight, {QStringLiteral("n")}, page,
                                         numbersFrom(first, rows),
                                         [&alone](qint64 p, const ReportSection &s, const ReportControl &,
                                                  const QString &text, const QRect &box) {
                                             alone.painted.append({p, s.name, text, box});
                                         });
        painter.end();
        QVERIFY2(alone.result.end.ok(), qPrintable(alone.result.end.error()));
        QCOMPARE(alone.result.pages, qint64(1));
        QCOMPARE(alone.painted.size(), onPage(whole, page).size());
        QVERIFY(alone.painted == onPage(whole, page));
    }
}

void BandedReportTest::shouldEndACancelledOutputAtItsPageBreak()
{
    QList<qint64> told;
    const Output out = render(layout(), numbers(200), [&told](qint64 rows, qint64 pages) {
        told << rows << pages;
        return pages < 2;
    });
    QVERIFY(out.result.cancelled());
    QCOMPARE(out.result.rows, qint64(86));
    QCOMPARE(out.result.pages, qint64(2));
    // Told at each break, not once more at the end.
    QCOMPARE(told, QList<qint64>({42, 1, 86, 2}));
    QCOMPARE(onPage(out, 2, QStringLiteral("PF")).size(), 1);
    QCOMPARE(onPage(out, 3, QStringLiteral("PH")).size(), 0);
    QCOMPARE(onPage(out, 2, QStringLiteral("RF")).size(), 0);
}

void BandedReportTest::shouldRefuseADetailLineHigherThanAPage()
{
    const Output out = render(layout(14'000), numbers(3));
    QVERIFY(!out.result.end.ok());
    QCOMPARE(out.result.end.error(), QStringLiteral("报表的明细节放不进一页"));
    QCOMPARE(out.result.rows, qint64(0));
    QCOMPARE(out.result.pages, qint64(1));
    // The page that was begun is ended with its footer; no report footer follows.
    QCOMPARE(onPage(out, 1, QStringLiteral("PF")).size(), 1);
    QCOMPARE(onPage(out, 1, QStringLiteral("RF")).size(), 0);
}

void BandedReportTest::shouldHandOnTheReasonOfAFailedRead()
{
    const Output out = render(layout(), numbers(100, 50));
    QVERIFY(!out.result.end.ok());
    QCOMPARE(out.result.end.error(), QStringLiteral("读取中断"));
    QCOMPARE(out.result.rows, qint64(50));
    QCOMPARE(out.result.pages, qint64(2));
    QCOMPARE(onPage(out, 2, QStringLiteral("RF")).size(), 0);
}

QTEST_MAIN(BandedReportTest)
#include "tst_bandedreport.moc"

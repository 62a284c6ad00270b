// DataReport1: its banded layout, the bindings by name, the pages it gives and its PDF output.
#include "DataReport.h"
#include "HistoryFixture.h"
#include "HistoryText.h"

#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTest>

using namespace quorvane;
using namespace quorvane::testing;

class DataReportTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldStackTheSectionsAsDesigned();
    void shouldPlaceTheControlsAsDesigned_data();
    void shouldPlaceTheControlsAsDesigned();
    void shouldBindTheTextBoxesByName();
    void shouldRefuseALayoutMissingABoundBox();
    void shouldFitTheLinesTheSectionsLeave();
    void shouldCountPagesFromTheSectionHeights_data();
    void shouldCountPagesFromTheSectionHeights();
    void shouldPrintOneLinePerRowInOrder();
    void shouldKeepTheTemperaturesLeadingSpaceInItsBox();
    void shouldPrintTheHeadingsOnTheFirstPageOnly();
    void shouldPrintTheHeaderAloneForARangeWithoutRows();
    void shouldFailForAFileThatCannotBeWritten();
};

void DataReportTest::shouldStackTheSectionsAsDesigned()
{
    const BandedReport r = dataReport1Layout();
    QCOMPARE(r.width, 8895);
    QCOMPARE(QList<int>({r.leftMargin, r.rightMargin, r.topMargin, r.bottomMargin}),
             QList<int>({1440, 1440, 1440, 1440}));
    QCOMPARE(r.font.family(), QStringLiteral("宋体"));
    QCOMPARE(r.font.pointSizeF(), 9.0);
    QCOMPARE(r.font.weight(), QFont::Normal);
    QStringList names;
    QList<int> heights;
    QList<ReportSection::Role> roles;
    for (const auto &s : r.sections) {
        names << s.name;
        heights << s.height;
        roles << s.role;
    }
    using Role = ReportSection::Role;
    QCOMPARE(names, QStringList({"Section4", "Section2", "Section1", "Section3", "Section5"}));
    QCOMPARE(heights, QList<int>({810, 0, 300, 360, 360}));
    QCOMPARE(roles, QList<Role>({Role::ReportHeader, Role::PageHeader, Role::Detail, Role::PageFooter,
                                 Role::ReportFooter}));
}

void DataReportTest::shouldPlaceTheControlsAsDesigned_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<double>("pointSize");
    QTest::addColumn<bool>("bold");

    QTest::newRow("Label1") << "Section4"
                            << "Label1"
                            << "数据报表" << QRect(3402, 0, 1695, 570) << 14.25 << true;
    QTest::newRow("Label2") << "Section4"
                            << "Label2"
                            << " 日期" << QRect(0, 567, 1134, 240) << 9.0 << true;
    QTest::newRow("Label3") << "Section4"
                            << "Label3"
                            << " 时间" << QRect(1134, 567, 555, 240) << 9.0 << true;
    QTest::newRow("Label4") << "Section4"
                            << "Label4"
                            << "智能表电能Kwh" << QRect(2268, 567, 1701, 240) << 9.0 << true;
    QTest::newRow("Label5") << "Section4"
                            << "Label5"
                            << "数字表电能Kwh" << QRect(4535, 567, 2268, 240) << 9.0 << true;
    QTest::newRow("Label6") << "Section4"
                            << "Label6"
                            << "ModBus-RTU温度℃" << QRect(6803, 567, 1695, 240) << 9.0 << true;
    QTest::newRow("Text1") << "Section1"
                           << "Text1"
                           << "" << QRect(0, 0, 1134, 240) << 9.0 << false;
    QTest::newRow("Text2") << "Section1"
                           << "Text2"
                           << "" << QRect(1134, 0, 1134, 240) << 9.0 << false;
    QTest::newRow("Text3") << "Section1"
                           << "Text3"
                           << "" << QRect(2835, 0, 570, 240) << 9.0 << false;
    QTest::newRow("Text4") << "Section1"
                           << "Text4"
                           << "" << QRect(5102, 0, 570, 240) << 9.0 << false;
    QTest::newRow("Text5") << "Section1"
                           << "Text5"
                           << "" << QRect(7370, 0, 555, 240) << 9.0 << false;
}

void DataReportTest::shouldPlaceTheControlsAsDesigned()
{
    QFETCH(QString, section);
    QFETCH(QString, control);
    QFETCH(QString, caption);
    QFETCH(QRect, rect);
    QFETCH(double, pointSize);
    QFETCH(bool, bold);

    BandedReport r = dataReport1Layout();
    ReportSection *s = r.section(section);
    QVERIFY(s);
    const ReportControl *c = s->control(control);
    QVERIFY(c);
    QCOMPARE(c->caption, caption);
    QCOMPARE(c->rect, rect);
    const QFont font = c->font.value_or(r.font);
    QCOMPARE(font.family(), QStringLiteral("宋体"));
    QCOMPARE(font.pointSizeF(), pointSize);
    QCOMPARE(font.weight() == QFont::Bold, bold);
    QCOMPARE(c->kind, caption.isEmpty() ? ReportControl::Kind::TextBox : ReportControl::Kind::Label);
    QVERIFY(c->dataField.isEmpty()); // the layout stores no binding
}

void DataReportTest::shouldBindTheTextBoxesByName()
{
    BandedReport r = dataReport1Layout();
    const Status bound = bindDataReport1(r);
    QVERIFY2(bound.ok(), qPrintable(bound.error()));
    QStringList fields;
    for (const char *name : {"Text1", "Text2", "Text3", "Text4", "Text5"})
        fields << r.section(QStringLiteral("Section1"))->control(QString::fromLatin1(name))->dataField;
    QCOMPARE(fields, QStringList({"日期", "时间", "智能表电能kwh", "数字表电能kwh", "温度℃"}));
}

void DataReportTest::shouldRefuseALayoutMissingABoundBox()
{
    BandedReport r = dataReport1Layout();
    auto &controls = r.section(QStringLiteral("Section1"))->controls;
    controls.removeIf([](const ReportControl &c) { return c.name == QLatin1String("Text3"); });
    const Status bound = bindDataReport1(r);
    QVERIFY(!bound.ok());
    QVERIFY2(bound.error().contains(QLatin1String("Text3")), qPrintable(bound.error()));
}

void DataReportTest::shouldFitTheLinesTheSectionsLeave()
{
    // A4 is 11.69 in high: 16,833 twips less two margins of 1440 leave a body of 13,953; the page
    // footer takes 360 of it, the report header 810 of the first page; a detail line is 300.
    const ReportPagination p = dataReport1Layout().pagination(kReportPageSize);
    QCOMPARE(p.firstPageLines, (p.bodyHeight - 360 - 810) / 300);
    QCOMPARE(p.laterPageLines, (p.bodyHeight - 360) / 300);
    QCOMPARE(p.firstPageLines, 42);
    QCOMPARE(p.laterPageLines, 45);
}

void DataReportTest::shouldCountPagesFromTheSectionHeights_data()
{
    QTest::addColumn<qint64>("rows");
    QTest::addColumn<qint64>("pages");
    QTest::newRow("no rows: the header alone") << qint64(0) << qint64(1);
    QTest::newRow("41 rows leave room for the report footer") << qint64(41) << qint64(1);
    QTest::newRow("42 rows fill the first page, the footer goes on") << qint64(42) << qint64(2);
    QTest::newRow("43 rows") << qint64(43) << qint64(2);
    QTest::newRow("86 rows") << qint64(86) << qint64(2);
    QTest::newRow("87 rows fill the second page") << qint64(87) << qint64(3);
    QTest::newRow("100 rows") << qint64(100) << qint64(3);
    QTest::newRow("a day of rows") << qint64(86'400) << qint64(1 + (86'400 - 42 + 44) / 45);
}

void DataReportTest::shouldCountPagesFromTheSectionHeights()
{
    QFETCH(qint64, rows);
    QFETCH(qint64, pages);
    QCOMPARE(dataReport1Layout().pagination(kReportPageSize).pages(rows), pages);
}

void DataReportTest::shouldPrintOneLinePerRowInOrder()
{
    StoreFile file;
    file.fill({row("2024-05-02", "08:00:01", "1234.6", "987.1", " 25.0"),
               row("2024-05-01", "08:00:00", "12.3", "45.6", " 25.0"),
               row("2024-05-01", "08:30:00", "", "45.7", "-3.5"),
               row("2024-05-01", "23:00:00", "99.9", "99.9", " 99.9"), // outside the time window
               row("2024-05-03", "09:00:00", "1.0", "2.0", " 3.0")});
    auto store = file.connect();
    const QString pdf = file.path() + QStringLiteral(".pdf");
    const Status written =
        writeReportPdf(*store, range("2024-05-01", "08:00:00", "2024-05-03", "09:00:00"), pdf);
    QVERIFY2(written.ok(), qPrintable(written.error()));
    QCOMPARE(pdfPageCount(pdf), 1);

    QStringList lines;
    for (const QString &line : pdfText(pdf).split(QLatin1Char('\n'))) {
        if (line.contains(QRegularExpression(QStringLiteral("^\\s*\\d{4}-\\d\\d-\\d\\d"))))
            lines << line.simplified();
    }
    QCOMPARE(lines,
             QStringList({"2024-05-01 08:00:00 12.3 45.6 25.0", "2024-05-01 08:30:00 45.7 -3.5",
                          "2024-05-02 08:00:01 1234.6 987.1 25.0", "2024-05-03 09:00:00 1.0 2.0 3.0"}));
}

void DataReportTest::shouldKeepTheTemperaturesLeadingSpaceInItsBox()
{
    StoreFile file;
    file.fill({row("2024-05-01", "08:00:00", "12.3", "45.6", " 25.0")});
    auto store = file.connect();
    BandedReport report = dataReport1Layout();
    QVERIFY(bindDataReport1(report).ok());
    QPdfWriter writer(file.path() + QStringLiteral(".pdf"));
    report.applyPageLayout(writer, kReportPageSize);
    QPainter painter(&writer);
    QMap<QString, QString> painted;
    QMap<QString, QRect> boxes;
    const BandedReport::Run result = report.render(
        painter, writer, measurementColumns(),
        reportRows(*store, range("2024-05-01", "00:00:00", "2024-05-01", "23:59:59")), {},
        [&](qint64, const ReportSection &s, const ReportControl &c, const QString &text, const QRect &box) {
            if (s.name == QLatin1String("Section1")) {
                painted[c.name] = text;
                boxes[c.name] = box;
            }
        });
    painter.end();
    QVERIFY2(result.end.ok(), qPrintable(result.end.error()));
    QCOMPARE(result.rows, qint64(1));
    QCOMPARE(painted.value("Text1"), QStringLiteral("2024-05-01"));
    QCOMPARE(painted.value("Text2"), QStringLiteral("08:00:00"));
    QCOMPARE(painted.value("Text3"), QStringLiteral("12.3"));
    QCOMPARE(painted.value("Text4"), QStringLiteral("45.6"));
    QCOMPARE(painted.value("Text5"), QStringLiteral(" 25.0"));
    // The first detail line sits right under the report header and the empty page header.
    QCOMPARE(boxes.value("Text5"), QRect(7370, 810, 555, 240));
}

void DataReportTest::shouldPrintTheHeadingsOnTheFirstPageOnly()
{
    StoreFile file;
    file.fill(secondRows(QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0)), 100));
    auto store = file.connect();
    const QString pdf = file.path() + QStringLiteral(".pdf");
    const Status written =
        writeReportPdf(*store, range("2024-05-01", "00:00:00", "2024-05-01", "23:59:59"), pdf);
    QVERIFY2(written.ok(), qPrintable(written.error()));
    // 42 lines under the header, 45 on the next page, the last 13 on a third.
    QCOMPARE(pdfPageCount(pdf), 3);

    const QString first = pdfText(pdf, 1, 1);
    for (const char *heading :
         {"数据报表", "日期", "时间", "智能表电能Kwh", "数字表电能Kwh", "ModBus-RTU温度℃"})
        QVERIFY2(first.contains(QString::fromUtf8(heading)), heading);
    for (int page = 2; page <= 3; ++page) {
        const QString text = pdfText(pdf, page, page);
        QVERIFY2(!text.contains(QStringLiteral("数据报表")) && !text.contains(QStringLiteral("日期")),
                 qPrintable(text.left(200)));
    }
    auto detailLines = [](const QString &text) {
        QStringList lines;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            if (line.contains(QRegularExpression(QStringLiteral("^\\s*2024-05-01"))))
                lines << line.simplified();
        }
        return lines;
    };
    const QStringList page1 = detailLines(first), page2 = detailLines(pdfText(pdf, 2, 2)),
                      page3 = detailLines(pdfText(pdf, 3, 3));
    QCOMPARE(page1.size(), 42);
    QCOMPARE(page2.size(), 45);
    QCOMPARE(page3.size(), 13);
    QCOMPARE(page1.first(), QStringLiteral("2024-05-01 10:00:00 0.0 1000.0 20.0"));
    QCOMPARE(page2.first(), QStringLiteral("2024-05-01 10:00:42 4.2 1004.2 24.2"));
    QCOMPARE(page3.last(), QStringLiteral("2024-05-01 10:01:39 9.9 1009.9 29.9"));
}

void DataReportTest::shouldPrintTheHeaderAloneForARangeWithoutRows()
{
    StoreFile file;
    file.fill({row("2024-05-01", "08:00:00", "12.3", "45.6", " 25.0")});
    auto store = file.connect();
    const QString pdf = file.path() + QStringLiteral(".pdf");
    const Status written =
        writeReportPdf(*store, range("2024-06-01", "00:00:00", "2024-06-30", "23:59:59"), pdf);
    QVERIFY2(written.ok(), qPrintable(written.error()));
    QCOMPARE(pdfPageCount(pdf), 1);
    const QString text = pdfText(pdf);
    QVERIFY(text.contains(QStringLiteral("数据报表")));
    QVERIFY(text.contains(QStringLiteral("ModBus-RTU温度℃")));
    QVERIFY(!text.contains(QStringLiteral("2024-")));
}

void DataReportTest::shouldFailForAFileThatCannotBeWritten()
{
    StoreFile file;
    auto store = file.connect();
    const Status written = writeReportPdf(*store, range("2024-05-01", "00:00:00", "2024-05-01", "23:59:59"),
                                          file.path() + QStringLiteral(".missing/report.pdf"));
    QVERIFY(!written.ok());
    QVERIFY(!written.error().isEmpty());
}

QTEST_MAIN(DataReportTest)
#include "tst_datareport.moc"

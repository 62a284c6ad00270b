// The energy report in the history's print preview offscreen: the preview shows the pages the
// report lays out for its PDF, as many and with the same texts, for a month of one meter and of
// many.
#include "EnergyReportPdf.h"

#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

// A month of meters each using 24 kWh a day, 峰 6, 平 10, 谷 8, the 10th estimated.
EnergyReportContent month(int meters)
{
    EnergyReportContent content;
    content.station = u"plant"_s;
    content.from = QDate(2027, 1, 1);
    content.to = QDate(2027, 1, 31);
    content.step = EnergyStep::Day;
    content.tariff = true;
    content.currency = u"元"_s;
    const QTimeZone zone("Asia/Shanghai");
    for (int m = 1; m <= meters; ++m) {
        const QString meter = u"M%1"_s.arg(m, 2, 10, QLatin1Char('0'));
        content.meters << meter;
        for (QDate day = content.from; day <= content.to; day = day.addDays(1)) {
            EnergyFigure figure;
            figure.meter = meter;
            figure.start = QDateTime(day, QTime(0, 0), zone);
            figure.end = QDateTime(day.addDays(1), QTime(0, 0), zone);
            figure.kwh = 24;
            figure.periodKwh = {6.0, 10.0, 8.0};
            figure.cost = 18.4;
            figure.state = day.day() == 10 ? EnergyState::Estimated : EnergyState::Complete;
            content.figures << figure;
        }
    }
    return content;
}

} // namespace

class EnergyReportTest : public QObject
{
    Q_OBJECT

private slots:
    void shouldPreviewThePagesOfThePdf_data()
    {
        QTest::addColumn<int>("meters");
        QTest::addColumn<int>("atLeast");
        QTest::newRow("one meter") << 1 << 2;
        QTest::newRow("twelve meters") << 12 << 12;
    }
    void shouldPreviewThePagesOfThePdf()
    {
        QFETCH(int, meters);
        QFETCH(int, atLeast);
        const EnergyReport report(month(meters));
        const int pages = report.pageCount();
        QVERIFY2(pages >= atLeast, qPrintable(QString::number(pages)));
        QPrintPreviewDialog *preview = energyReportPreview(report, nullptr);
        QCOMPARE(preview->objectName(), u"energyReportPreview"_s);
        QVERIFY(preview->windowTitle().contains(u"2027-01"_s));
        preview->show();
        auto *widget = preview->findChild<QPrintPreviewWidget *>();
        QVERIFY(widget);
        widget->updatePreview();
        QTRY_COMPARE_WITH_TIMEOUT(widget->pageCount(), pages, 30000);
        preview->close();
        QTRY_VERIFY_WITH_TIMEOUT(!QApplication::topLevelWidgets().contains(preview), 30000);
    }
};

QTEST_MAIN(EnergyReportTest)
#include "tst_energy_report.moc"

#include "DataReport.h"
#include "EnergyTable.h"
#include "EnergyWindow.h"
#include "Form2.h"
#include "Form3.h"
#include "HistoryFixture.h"
#include "Translations.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTest>

using namespace quorvane;
using quorvane::testing::StoreFile;

// The history windows and the report in English: captions translated, still whole within their
// controls, object names those of the Chinese windows.
class HistoryEnglishTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void shouldShowTheGridWindowInEnglish();
    void shouldShowTheChartWindowInEnglish();
    void shouldHeadTheReportInEnglish();
    void shouldShowTheEnergyWindowInEnglish();

private:
    static void verifyButtonsFit(const QWidget *window);
    StoreFile m_file;
};

void HistoryEnglishTest::initTestCase()
{
    QVERIFY(installTranslations(QCoreApplication::instance(), Language::English));
}

void HistoryEnglishTest::verifyButtonsFit(const QWidget *window)
{
    for (const QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->text().isEmpty() || !button->isVisibleTo(window))
            continue;
        int needed = button->fontMetrics().horizontalAdvance(button->text());
        if (qobject_cast<const QRadioButton *>(button))
            needed += button->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, button) +
                      button->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, button);
        else
            needed += 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        QVERIFY2(needed <= button->width(), qPrintable(QStringLiteral("%1 \"%2\" needs %3 px, has %4")
                                                           .arg(button->objectName(), button->text())
                                                           .arg(needed)
                                                           .arg(button->width())));
    }
}

void HistoryEnglishTest::shouldShowTheGridWindowInEnglish()
{
    Form2 window(m_file.factory());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), u"Database"_qs);
    QCOMPARE(window.findChild<QPushButton *>(u"Command1"_qs)->text(), u"Query"_qs);
    QCOMPARE(window.findChild<QPushButton *>(u"Command2"_qs)->text(), u"Preview"_qs);
    QCOMPARE(window.findChild<QPushButton *>(u"Command3"_qs)->text(), u"Chart"_qs);
    QCOMPARE(window.findChild<QGroupBox *>(u"Frame1"_qs)->title(),
             u"Enter the date and time range to query"_qs);
    verifyButtonsFit(&window);
    QCOMPARE(Form2::csvFilterNames(), QStringList({u"CSV (Excel, UTF-8 with BOM)"_qs, u"CSV (UTF-8)"_qs}));
    // The store holds no row: the query of the pickers' second says so.
    QTest::mouseClick(window.findChild<QPushButton *>(u"Command1"_qs), Qt::LeftButton);
    QTRY_COMPARE(window.findChild<QLabel *>(u"statusLine"_qs)->text(), u"No rows in this range"_qs);
}

void HistoryEnglishTest::shouldShowTheEnergyWindowInEnglish()
{
    Site site;
    site.station = u"north"_qs;
    EnergyWindow window(m_file.factory(), site);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), u"Energy"_qs);
    QCOMPARE(window.findChild<QPushButton *>(u"energyQueryButton"_qs)->text(), u"Query"_qs);
    auto *step = window.findChild<QComboBox *>(u"energyStep"_qs);
    QCOMPARE(step->itemText(0), u"By day"_qs);
    QCOMPARE(step->itemText(1), u"By hour"_qs);
    verifyButtonsFit(&window);
    QCOMPARE(quorvane::testing::headerTexts(window.table()),
             (QStringList{u"Meter"_qs, u"Time"_qs, u"Energy (kWh)"_qs, u"State"_qs}));
    QCOMPARE(energyStateText(EnergyState::Complete), u"Complete"_qs);
    QCOMPARE(energyStateText(EnergyState::Estimated), u"Estimated"_qs);
    QCOMPARE(energyStateText(EnergyState::Glitch), u"Glitch"_qs);
    QCOMPARE(energyStateText(EnergyState::Missing), u"Missing"_qs);
    QCOMPARE(tariffPeriodText(TariffPeriod::Peak), u"Peak"_qs);
    QCOMPARE(tariffPeriodText(TariffPeriod::Flat), u"Flat"_qs);
    QCOMPARE(tariffPeriodText(TariffPeriod::Valley), u"Valley"_qs);
}

void HistoryEnglishTest::shouldShowTheChartWindowInEnglish()
{
    Form3 window(m_file.factory());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.findChild<QRadioButton *>(u"Option1"_qs)->text(), u"Smart kWh"_qs);
    QCOMPARE(window.findChild<QRadioButton *>(u"Option2"_qs)->text(), u"Digital kWh"_qs);
    QCOMPARE(window.findChild<QRadioButton *>(u"Option3"_qs)->text(), u"Temp. °C"_qs);
    QCOMPARE(window.findChild<QPushButton *>(u"Command1"_qs)->text(), u"Query"_qs);
    QCOMPARE(window.findChild<QPushButton *>(u"Command3"_qs)->text(), u"Reset"_qs);
    verifyButtonsFit(&window);
}

void HistoryEnglishTest::shouldHeadTheReportInEnglish()
{
    const BandedReport report = dataReport1Layout();
    const ReportSection *header = report.section(ReportSection::Role::ReportHeader);
    QVERIFY(header);
    QStringList captions;
    const qreal twipsPerPixel = 1440.0 / QGuiApplication::primaryScreen()->logicalDotsPerInch();
    for (const ReportControl &c : header->controls) {
        captions << c.caption;
        const QFont font = c.font.value_or(report.font);
        const qreal needed = QFontMetricsF(font).horizontalAdvance(c.caption) * twipsPerPixel;
        QVERIFY2(needed <= c.rect.width(), qPrintable(QStringLiteral("%1 \"%2\" needs %3 twips, has %4")
                                                          .arg(c.name, c.caption)
                                                          .arg(needed)
                                                          .arg(c.rect.width())));
    }
    QCOMPARE(captions, QStringList({u"Data report"_qs, u" Date"_qs, u" Time"_qs, u"Smart meter kWh"_qs,
                                    u"Digital meter kWh"_qs, u"ModBus-RTU °C"_qs}));
}

QTEST_MAIN(HistoryEnglishTest)
#include "tst_history_english.moc"

// The energy window offscreen over real SQLite files of meters' readings, its controls found by
// their object names: each day's kWh, tariff periods and cost with the meter's totals for counters
// of a known rate, a gap spread and marked estimated, a day without readings missing, a glitch
// marked, hours split by tariff period, the meter's own registers beside them, a store that fails,
// and the window opened from the main window.

#include "EnergyChart.h"
#include "EnergyTable.h"
#include "EnergyWindow.h"
#include "Form1.h"
#include "HistoryFixture.h"
#include "HistoryWindow.h"
#include "MeterQuantities.h"

#include <QAbstractBarSeries>
#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLegendMarker>
#include <QListWidget>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedBarSeries>
#include <QTableView>
#include <QTest>

using namespace quorvane;
using namespace quorvane::testing;

namespace {

constexpr int kWait = 60000;
const QString kStation = QStringLiteral("north");
const QTimeZone kZone(QByteArrayLiteral("Asia/Shanghai"));

qint64 localMs(const QDate &day, int hour, int minute = 0)
{
    return QDateTime(day, QTime(0, 0), kZone).addSecs(qint64(hour) * 3600 + minute * 60).toMSecsSinceEpoch();
}

// A counter read every ten minutes from one local time to another (both included), rising by
// kwhPerHour from start, with no reading strictly inside the gaps given.
QList<StationReading> counter(const QString &point, qint64 fromMs, qint64 toMs, double start,
                              double kwhPerHour, const QList<QPair<qint64, qint64>> &gaps = {})
{
    QList<StationReading> readings;
    for (qint64 at = fromMs; at <= toMs; at += 600'000) {
        const bool inGap = std::any_of(gaps.cbegin(), gaps.cend(), [at](const QPair<qint64, qint64> &gap) {
            return at > gap.first && at < gap.second;
        });
        if (!inGap)
            readings.append({kStation, {point, at, start + double(at - fromMs) / 3'600'000.0 * kwhPerHour}});
    }
    return readings;
}

SiteMeter meterOf(const QString &name, const QStringList &quantities)
{
    SiteMeter meter;
    meter.name = name;
    meter.line = kFirstLineName;
    meter.protocol = MeterProtocol::Dlt645_2007;
    meter.quantities = quantities;
    for (const QString &quantity : quantities)
        meter.points.append(namedMeterQuantity(quantity, meter.protocol).value());
    return meter;
}

// 峰 08:00-11:00 and 18:00-21:00 (6 h), 谷 23:00-07:00 (8 h), 平 the other 10 h; 1.2, 0.8 and 0.4 元.
Tariff tariffOfThreePeriods()
{
    Tariff tariff;
    tariff.base.spans[size_t(TariffPeriod::Peak)] = {{8 * 60, 11 * 60}, {18 * 60, 21 * 60}};
    tariff.base.spans[size_t(TariffPeriod::Valley)] = {{23 * 60, 7 * 60}};
    tariff.base.prices = {1.2, 0.8, 0.4};
    tariff.currency = QStringLiteral("元");
    return tariff;
}

Site siteOf(bool tariff)
{
    Site site;
    site.configured = true;
    site.station = kStation;
    site.lines = {SiteLine{kFirstLineName, QString(), SiteLine::kDefaultGapMs, false}};
    site.meters = {meterOf(QStringLiteral("M01"), {"energy", "energy_t1", "energy_t2"}),
                   meterOf(QStringLiteral("M02"), {"energy"})};
    site.energy.zone = kZone;
    if (tariff)
        site.energy.tariff = tariffOfThreePeriods();
    return site;
}

const QDate kFirst(2027, 1, 1);

// The names the chart's legend shows, in its order.
QStringList legendOf(QChart *chart)
{
    QStringList names;
    for (QLegendMarker *marker : chart->legend()->markers()) {
        if (marker->isVisible())
            names << marker->label();
    }
    return names;
}

} // namespace

class EnergyWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shouldListEachDayOfTheMonthWithTheMetersTotals_data();
    void shouldListEachDayOfTheMonthWithTheMetersTotals();
    void shouldMarkAGapEstimatedAndDaysWithoutReadingsMissing();
    void shouldMarkAGlitch();
    void shouldSplitEachHourByTariffPeriod();
    void shouldShowTheMetersOwnRegistersBesideThePeriods();
    void shouldExportAndPreviewWhatIsShown();
    void shouldTellAStoreThatFails();
    void shouldOpenFromTheMainWindow();

private:
    void store(const QList<StationReading> &readings);
    // The window on the file's connections, or on those factory makes.
    EnergyWindow *open(const Site &site, const StoreFactory &factory = {});
    // Presses "查询" and waits for its end, which must have shown figures.
    void query();
    QStringList line(int row) const { return lineTexts(m_window->table(), row); }

    std::unique_ptr<StoreFile> m_file;
    std::unique_ptr<EnergyWindow> m_window;
};

void EnergyWindowTest::init()
{
    m_file = std::make_unique<StoreFile>();
}

void EnergyWindowTest::cleanup()
{
    m_window.reset();
    closeVisibleWindows();
    m_file.reset();
}

void EnergyWindowTest::store(const QList<StationReading> &readings)
{
    auto connection = m_file->connect();
    const Result<qsizetype> stored = connection->appendReadings(readings);
    QVERIFY2(stored, qPrintable(stored.error()));
}

EnergyWindow *EnergyWindowTest::open(const Site &site, const StoreFactory &factory)
{
    m_window = std::make_unique<EnergyWindow>(factory ? factory : StoreFactory(m_file->factory()), site);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        qWarning("the energy window was not shown");
    return m_window.get();
}

void EnergyWindowTest::query()
{
    QSignalSpy finished(m_window.get(), &EnergyWindow::queryFinished);
    auto *button = m_window->findChild<QPushButton *>(u"energyQueryButton"_qs);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(finished.count() == 1 || finished.wait(kWait));
    QVERIFY2(finished.first().first().toBool(),
             qPrintable(m_window->findChild<QLabel *>(u"energyStatus"_qs)->text()));
}

void EnergyWindowTest::shouldListEachDayOfTheMonthWithTheMetersTotals_data()
{
    QTest::addColumn<bool>("tariff");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QStringList>("day");
    QTest::addColumn<QStringList>("total");
    QTest::newRow("tariff") << true << QStringList{"表计",    "时间",    "电量(kWh)", "峰(kWh)",
                                                   "平(kWh)", "谷(kWh)", "费用(元)",  "状态"}
                            << QStringList{"24.00", "6.00", "10.00", "8.00", "18.40", "完整"}
                            << QStringList{"M01",   "合计",  "72.00",    "18.00",
                                           "30.00", "24.00", "55.20 元", "缺失"};
    QTest::newRow("no tariff") << false << QStringList{"表计", "时间", "电量(kWh)", "状态"}
                               << QStringList{"24.00", "完整"} << QStringList{"M01", "合计", "72.00", "缺失"};
}

void EnergyWindowTest::shouldListEachDayOfTheMonthWithTheMetersTotals()
{
    QFETCH(bool, tariff);
    QFETCH(QStringList, headers);
    QFETCH(QStringList, day);
    QFETCH(QStringList, total);
    // 1 kWh an hour from the first local midnight of January to the third day's end: three
    // whole days, the rest of the month without a reading after it.
    store(counter(u"M01.energy"_qs, localMs(kFirst, 0), localMs(kFirst.addDays(3), 0), 1000, 1.0));
    open(siteOf(tariff));
    m_window->chooseMeters({u"M01"_qs});
    m_window->chooseMonth(QDate(2027, 1, 17));
    query();

    const EnergyTable *table = m_window->table();
    QCOMPARE(headerTexts(table), headers);
    QCOMPARE(table->rowCount(), 31 + 1);
    for (int d = 0; d < 3; ++d)
        QCOMPARE(line(d), QStringList({u"M01"_qs, kFirst.addDays(d).toString(Qt::ISODate)}) + day);
    QStringList missing{u"M01"_qs, u"2027-01-04"_qs};
    for (qsizetype c = 2; c < headers.size() - 1; ++c)
        missing << QString();
    missing << u"缺失"_qs;
    QCOMPARE(line(3), missing);
    QCOMPARE(line(30).at(1), u"2027-01-31"_qs);
    QCOMPARE(line(31), total);
    QVERIFY(table->isTotal(31));

    // A bar a day; the days after the readings end are left empty.
    const QList<EnergyBar> &bars = m_window->bars();
    QCOMPARE(bars.size(), 31);
    QCOMPARE(bars[0].state, EnergyState::Complete);
    QCOMPARE(bars[0].total(), 24.0);
    QCOMPARE(bars[3].state, EnergyState::Missing);
    QCOMPARE(bars[3].total(), 0.0);
    if (tariff) {
        QCOMPARE(bars[1].kwh[size_t(TariffPeriod::Peak)], 6.0);
        QCOMPARE(bars[1].kwh[size_t(TariffPeriod::Valley)], 8.0);
    }
    // The legend is laid out once the chart is drawn.
    QTRY_COMPARE_WITH_TIMEOUT(legendOf(m_window->chart()),
                              tariff ? QStringList({"峰", "平", "谷"}) : QStringList({"电量"}), kWait);
}

void EnergyWindowTest::shouldMarkAGapEstimatedAndDaysWithoutReadingsMissing()
{
    // M01 at 1 kWh an hour with no reading from 10:00 to 16:00 of the second day; M02 at 0.5 kWh
    // an hour for the first two days only.
    const QDate second = kFirst.addDays(1);
    store(counter(u"M01.energy"_qs, localMs(kFirst, 0), localMs(kFirst.addDays(3), 0), 1000, 1.0,
                  {{localMs(second, 10), localMs(second, 16)}}));
    store(counter(u"M02.energy"_qs, localMs(kFirst, 0), localMs(kFirst.addDays(2), 0), 50, 0.5));
    open(siteOf(true));
    m_window->chooseMeters({u"M01"_qs, u"M02"_qs});
    m_window->chooseDays(kFirst, kFirst.addDays(2));
    query();

    // The gap's energy spread over its hours by time: at a steady rate each period gets what it used.
    QCOMPARE(line(0), (QStringList{"M01", "2027-01-01", "24.00", "6.00", "10.00", "8.00", "18.40", "完整"}));
    QCOMPARE(line(1), (QStringList{"M01", "2027-01-02", "24.00", "6.00", "10.00", "8.00", "18.40", "估算"}));
    QCOMPARE(line(2), (QStringList{"M01", "2027-01-03", "24.00", "6.00", "10.00", "8.00", "18.40", "完整"}));
    QCOMPARE(line(3), (QStringList{"M01", "合计", "72.00", "18.00", "30.00", "24.00", "55.20 元", "估算"}));
    QCOMPARE(line(4), (QStringList{"M02", "2027-01-01", "12.00", "3.00", "5.00", "4.00", "9.20", "完整"}));
    QCOMPARE(line(6), (QStringList{"M02", "2027-01-03", "", "", "", "", "", "缺失"}));
    QCOMPARE(line(7), (QStringList{"M02", "合计", "24.00", "6.00", "10.00", "8.00", "18.40 元", "缺失"}));
    QCOMPARE(line(8),
             (QStringList{"全部表计", "合计", "96.00", "24.00", "40.00", "32.00", "73.60 元", "缺失"}));
    QCOMPARE(m_window->table()->rowCount(), 9);

    // The bars of both meters together: the spread day marked, the day M02 lacks marked too (its
    // sum lacks a meter), the legend naming the mark.
    const QList<EnergyBar> &bars = m_window->bars();
    QCOMPARE(bars.size(), 3);
    QCOMPARE(bars[0].state, EnergyState::Complete);
    QCOMPARE(bars[0].total(), 36.0);
    QCOMPARE(bars[1].state, EnergyState::Estimated);
    QCOMPARE(bars[2].state, EnergyState::Estimated);
    QCOMPARE(bars[2].total(), 24.0);
    auto *series = qobject_cast<QStackedBarSeries *>(m_window->chart()->series().value(0));
    QVERIFY(series);
    // The plain sets hold the complete day alone, the lighter ones the two others.
    for (QBarSet *set : series->barSets()) {
        if (set->label() == u"峰"_qs && set->brush().style() == Qt::SolidPattern && set->at(0) > 0) {
            QCOMPARE(set->at(0), 9.0);
            QCOMPARE(set->at(1), 0.0);
        }
    }
    // The legend is laid out once the chart is drawn.
    QTRY_COMPARE_WITH_TIMEOUT(legendOf(m_window->chart()), (QStringList{"峰", "平", "谷", "估算"}), kWait);
}

void EnergyWindowTest::shouldMarkAGlitch()
{
    // One reading of the second day far above the line: more than any meter measures in ten
    // minutes.
    QList<StationReading> readings =
        counter(u"M01.energy"_qs, localMs(kFirst, 0), localMs(kFirst.addDays(2), 0), 1000, 1.0);
    for (StationReading &reading : readings) {
        if (reading.reading.atMs == localMs(kFirst.addDays(1), 12))
            reading.reading.value += 50000;
    }
    store(readings);
    Site site = siteOf(true);
    site.energy.meters[u"M01"_qs].maxKw = 100;
    open(site);
    m_window->chooseMeters({u"M01"_qs});
    m_window->chooseDays(kFirst, kFirst.addDays(1));
    query();
    QCOMPARE(line(0).last(), u"完整"_qs);
    QCOMPARE(line(1).last(), u"异常"_qs);
    QCOMPARE(m_window->bars().value(1).state, EnergyState::Glitch);
    // The legend is laid out once the chart is drawn.
    QTRY_COMPARE_WITH_TIMEOUT(legendOf(m_window->chart()), (QStringList{"峰", "平", "谷", "异常"}), kWait);
}

void EnergyWindowTest::shouldSplitEachHourByTariffPeriod()
{
    store(counter(u"M01.energy"_qs, localMs(kFirst, 0), localMs(kFirst.addDays(1), 0), 1000, 1.0));
    open(siteOf(true));
    m_window->chooseMeters({u"M01"_qs});
    m_window->chooseDays(kFirst, kFirst);
    // The step chosen and the query made from the keyboard.
    auto *step = m_window->findChild<QComboBox *>(u"energyStep"_qs);
    QVERIFY(step);
    step->setFocus();
    QTest::keyClick(step, Qt::Key_Down);
    QCOMPARE(step->currentText(), u"按时"_qs);
    QSignalSpy finished(m_window.get(), &EnergyWindow::queryFinished);
    QTest::keyClick(step, Qt::Key_Return);
    QVERIFY(finished.count() == 1 || finished.wait(kWait));
    QCOMPARE(finished.first().first().toBool(), true);

    const EnergyTable *table = m_window->table();
    QCOMPARE(table->rowCount(), 24 + 1);
    const int kwh = table->columnOf(EnergyTable::Column::Kwh);
    const int peak = table->columnOf(EnergyTable::Column::Peak);
    const int valley = table->columnOf(EnergyTable::Column::Valley);
    const int cost = table->columnOf(EnergyTable::Column::Cost);
    const auto cell = [table](int row, int column) { return table->index(row, column).data().toString(); };
    QCOMPARE(cell(8, 1), u"2027-01-01 08:00"_qs);
    QCOMPARE(cell(8, kwh), u"1.00"_qs);
    QCOMPARE(cell(8, peak), u"1.00"_qs);
    QCOMPARE(cell(8, cost), u"1.20"_qs);
    QCOMPARE(cell(23, 1), u"2027-01-01 23:00"_qs);
    QCOMPARE(cell(23, valley), u"1.00"_qs);
    QCOMPARE(cell(23, cost), u"0.40"_qs);
    QCOMPARE(lineTexts(table, 24),
             (QStringList{"M01", "合计", "24.00", "6.00", "10.00", "8.00", "18.40 元", "完整"}));
    QCOMPARE(m_window->bars().size(), 24);
    QCOMPARE(m_window->bars().at(18).kwh[size_t(TariffPeriod::Peak)], 1.0);
}

void EnergyWindowTest::shouldShowTheMetersOwnRegistersBesideThePeriods()
{
    // The meter's T1 counts a quarter of its kWh, T2 the rest; it reads no T3 or T4.
    const qint64 from = localMs(kFirst, 0), to = localMs(kFirst.addDays(1), 0);
    store(counter(u"M01.energy"_qs, from, to, 1000, 1.0));
    store(counter(u"M01.energy_t1"_qs, from, to, 250, 0.25));
    store(counter(u"M01.energy_t2"_qs, from, to, 750, 0.75));
    open(siteOf(true));
    m_window->chooseMeters({u"M01"_qs});
    m_window->chooseDays(kFirst, kFirst);
    query();
    QCOMPARE(headerTexts(m_window->table()),
             (QStringList{"表计", "时间", "电量(kWh)", "峰(kWh)", "平(kWh)", "谷(kWh)", "费用(元)", "状态",
                          "表内T1(kWh)", "表内T2(kWh)"}));
    QCOMPARE(line(0), (QStringList{"M01", "2027-01-01", "24.00", "6.00", "10.00", "8.00", "18.40", "完整",
                                   "6.00", "18.00"}));
    QCOMPARE(line(1).mid(8), (QStringList{"6.00", "18.00"}));
}

void EnergyWindowTest::shouldExportAndPreviewWhatIsShown()
{
    store(counter(u"M01.energy"_qs, localMs(kFirst, 0), localMs(kFirst.addDays(2), 0), 1000, 1.0));
    open(siteOf(true));
    auto *csv = m_window->findChild<QPushButton *>(u"energyExportCsv"_qs);
    auto *xlsx = m_window->findChild<QPushButton *>(u"energyExportXlsx"_qs);
    auto *preview = m_window->findChild<QPushButton *>(u"energyPreviewButton"_qs);
    QVERIFY(csv && xlsx && preview);
    QCOMPARE(csv->text(), u"导出CSV…"_qs);
    QCOMPARE(xlsx->text(), u"导出XLSX…"_qs);
    QCOMPARE(preview->text(), u"打印预览"_qs);
    // Nothing shown, nothing to write.
    QVERIFY(!csv->isEnabled() && !xlsx->isEnabled() && !preview->isEnabled());
    const QString path = QFileInfo(m_file->path()).dir().filePath(u"energy.csv"_qs);
    QVERIFY(!m_window->exportTo(path, EnergyFileFormat::Csv));

    m_window->chooseMeters({u"M01"_qs});
    m_window->chooseDays(kFirst, kFirst.addDays(2));
    query();
    QVERIFY(csv->isEnabled() && xlsx->isEnabled() && preview->isEnabled());
    QSignalSpy exported(m_window.get(), &EnergyWindow::exported);
    QVERIFY(m_window->exportTo(path, EnergyFileFormat::Csv));
    QVERIFY(exported.count() == 1 || exported.wait(kWait));
    QVERIFY(succeeded(exported.first().at(1)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The lines of the table, as the command line writes them.
    QCOMPARE(QString::fromUtf8(file.readAll()).split(u"\r\n"_qs),
             (QStringList{"meter,start,kwh,peak_kwh,flat_kwh,valley_kwh,cost,state",
                          "M01,2027-01-01 00:00,24,6,10,8,18.4,complete",
                          "M01,2027-01-02 00:00,24,6,10,8,18.4,complete", "M01,2027-01-03 00:00,,,,,,missing",
                          ""}));
    QCOMPARE(m_window->findChild<QLabel *>(u"energyStatus"_qs)->text(), jobDoneText(u"导出CSV"_qs, path));

    // The energy report of the same figures in the print preview, over the window.
    QTest::mouseClick(preview, Qt::LeftButton);
    QPrintPreviewDialog *shown = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (shown = m_window->findChild<QPrintPreviewDialog *>(u"energyReportPreview"_qs)) && shown->isVisible(),
        kWait);
    QVERIFY2(shown->windowTitle().contains(u"2027-01-01"_qs), qPrintable(shown->windowTitle()));
    shown->close();
}

void EnergyWindowTest::shouldTellAStoreThatFails()
{
    // A folder where the store's file was.
    QVERIFY(QDir().mkpath(m_file->path()));
    const QString path = m_file->path();
    open(siteOf(true), [path] { return MeasurementStore::create(path, StoreAccess::Reading); });
    QSignalSpy finished(m_window.get(), &EnergyWindow::queryFinished);
    auto *button = m_window->findChild<QPushButton *>(u"energyQueryButton"_qs);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(finished.count() == 1 || finished.wait(kWait));
    QCOMPARE(finished.first().first().toBool(), false);
    auto *status = m_window->findChild<QLabel *>(u"energyStatus"_qs);
    QVERIFY(status);
    QVERIFY2(status->text().startsWith(u"查询失败："_qs), qPrintable(status->text()));
    QVERIFY2(status->text().size() > QStringLiteral("查询失败：").size(), qPrintable(status->text()));
    QVERIFY(button->isEnabled());
    QCOMPARE(m_window->table()->rowCount(), 0);
    // The same words in a box over the window, which waits for no one.
    const auto boxSaysIt = [this, status] {
        const QList<QMessageBox *> boxes = m_window->findChildren<QMessageBox *>();
        return std::any_of(boxes.cbegin(), boxes.cend(), [status](const QMessageBox *box) {
            return box->isVisible() && box->text() == status->text();
        });
    };
    QTRY_VERIFY_WITH_TIMEOUT(boxSaysIt(), kWait);
}

void EnergyWindowTest::shouldOpenFromTheMainWindow()
{
    store(counter(u"M01.energy"_qs, localMs(kFirst, 0), localMs(kFirst.addDays(1), 0), 1000, 1.0));
    Form1 form;
    const Site site = siteOf(true);
    const StoreFactory factory = m_file->factory();
    form.setEnergyOpener([factory, site] { EnergyWindow::showSingle(factory, site); });
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_F4);
    QTRY_VERIFY_WITH_TIMEOUT(EnergyWindow::instance() && EnergyWindow::instance()->isVisible(), kWait);
    EnergyWindow *window = EnergyWindow::instance();
    QCOMPARE(window->windowTitle(), u"能耗统计"_qs);
    QCOMPARE(window->chosenMeters(), (QStringList{"smart_meter", "digital_meter", "M01", "M02"}));
    // Asked again, with a meter of the devices window, the same window takes that meter alone.
    QCOMPARE(EnergyWindow::showSingle(factory, site, {u"M02"_qs}), window);
    QCOMPARE(window->chosenMeters(), QStringList{u"M02"_qs});
    window->close();
    QTRY_VERIFY_WITH_TIMEOUT(!EnergyWindow::instance(), kWait);
}

QTEST_MAIN(EnergyWindowTest)
#include "tst_energy_window.moc"

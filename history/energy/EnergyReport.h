#pragma once

#include "EnergyFigures.h"
#include "EnergyReader.h"
#include "MeasurementStore.h"
#include "Result.h"

#include <QCoreApplication>
#include <QDate>
#include <QList>
#include <QPageLayout>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;
class QPainter;

namespace quorvane {

// The translation context of the energy report's texts.
struct EnergyTr
{
    Q_DECLARE_TR_FUNCTIONS(Energy)
};

// "完整", "估算", "异常", "缺失": a state as the report and the windows show it.
QString energyStateText(EnergyState state);
// "峰", "平", "谷".
QString tariffPeriodText(TariffPeriod period);

// What an energy report shows, read once: a month at a day's step or a day at an hour's.
struct EnergyReportContent
{
    QString station;
    QStringList meters; // in the report's order
    QDate from;         // the month's first day, or the day
    QDate to;           // the month's last day, or the day
    EnergyStep step = EnergyStep::Day;
    QList<EnergyFigure> figures; // every meter's, the meters in order, each in time order
    bool tariff = false;         // the site has a [tariff]: the periods' columns and bars are shown
    QString currency;            // the tariff's currency text, may be empty
};

// The query of a month's report (a row a day) or a day's (a row an hour) of the station's meters.
EnergyQuery monthReportQuery(const QString &station, const QStringList &meters, const QDate &anyDayOfMonth);
EnergyQuery dayReportQuery(const QString &station, const QStringList &meters, const QDate &day);

// The content of the query's report from the store (open, used by no one else meanwhile): the
// figures through readEnergy, the tariff's presence and currency from the site. The query's meters
// empty: every meter of energyMeters().
Result<EnergyReportContent> readEnergyReport(ReadingStore &store, const Site &site, const EnergyQuery &query);

// The printable energy report: on every page a header (the title, the station, the meters, the
// period) and "第 N 页 共 M 页" under it; on the first the bar chart of the consumption of each day
// (or hour) stacked by tariff period, then the totals per meter (kWh, per period, cost, state),
// then per meter its table of days (or hours) with its total, a row not complete marked. Laid out
// once for any paged device: the PDF and the print preview paint the same pages.
class EnergyReport
{
public:
    explicit EnergyReport(EnergyReportContent content);

    const EnergyReportContent &content() const { return m_content; }
    // "能耗报表"; the PDF's title and the preview's caption.
    static QString title();
    // "2027-01" for a month, "2027-01-15" for a day.
    QString periodText() const;

    // The paper the report is laid out on: A4 upright, 15 mm margins.
    static QPageLayout pageLayout();
    // Sets pageLayout() on a device before its painter begins (a printer, a PDF writer).
    static void applyPageLayout(QPagedPaintDevice &device);
    // The pages of the report on paper of that layout.
    int pageCount(const QPageLayout &layout = pageLayout()) const;

    // Paints every page on the device, whose painter is active, from its layout's paint rectangle,
    // starting a new page on the device for each after the first. The pages painted.
    int render(QPainter &painter, QPagedPaintDevice &device) const;
    // Paints one page (from 1) of the report laid out on layout; the painter is set at the paint
    // rectangle's top left corner and dotsPerInch is its device's resolution.
    void paintPage(QPainter &painter, int page, const QPageLayout &layout, double dotsPerInch) const;

private:
    EnergyReportContent m_content;
    QList<EnergyTotal> m_totals; // per meter, in its order
};

} // namespace quorvane

/*
 * Sums the meters' energy figures into one bar per start time and draws the bars on a QChart as
 * stacked sets with a legend and two axes. The list that energyBars() makes is what
 * drawEnergyChart() takes; a bar's state picks its mark, and the mark picks both the brush and the
 * sets that hold the bar's values. The order in which the sets are appended is also the order of
 * the legend's markers, which are shown or hidden by index. The series must be in the chart before
 * its markers are asked for and before the axes are attached.
 */
#include "EnergyChart.h"

#include "ChartReducer.h"
#include "ChartView.h"
#include "EnergyTable.h"
#include "HistoryText.h"
#include "SongFont.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QMap>
#include <QStackedBarSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace quorvane {

namespace {

// 峰, 平, 谷: warm to cool, told apart in print too.
const std::array<QColor, kTariffPeriodCount> kPeriodColours{
    QColor(0xd6, 0x27, 0x28), QColor(0x1f, 0x77, 0xb4), QColor(0x2c, 0xa0, 0x2c)};
const QColor kMarkColour(0x7f, 0x7f, 0x7f);

// Used as an index into the sets, the used flags and the mark names, so their orders must agree.
// Whole stays first, as the loop that makes the legend's keys starts at Spread.
enum Mark
{
    Whole,
    Spread,
    Refused,
    kMarkCount,
};

Mark markOf(EnergyState state)
{
    switch (state) {
    case EnergyState::Estimated:
        return Spread;
    case EnergyState::Glitch:
        return Refused;
    case EnergyState::Complete:
    case EnergyState::Missing:
        break;
    }
    return Whole;
}

QBrush brushOf(const QColor &colour, Mark mark)
{
    switch (mark) {
    case Spread:
        return QBrush(colour.lighter(165));
    case Refused:
        return QBrush(colour, Qt::DiagCrossPattern);
    case Whole:
    case kMarkCount:
        break;
    }
    return QBrush(colour);
}

// A label under every how many bars, so that the labels do not run into each other.
struct AxisGroup
{
    QString label;
    int lastBar = 0;
};

// Merges neighbouring bars of the same label text into units, which needs the bars in time order,
// then puts enough units under one label to keep within the limit. 40 days over two months give 40
// units and a limit of 16, so (40 + 15) / 16 = 3 units share a label and 14 labels remain, the
// last for one day alone.
QList<AxisGroup> axisGroups(const QList<EnergyBar> &bars, EnergyStep step)
{
    QList<AxisGroup> units; // a local day (or month), its label and its last bar
    const auto unitText = [step, &bars](const QDateTime &start) {
        if (step == EnergyStep::Month)
            return start.toString(QStringLiteral("yyyy-MM"));
        const bool oneMonth = bars.first().start.date().month() == bars.last().start.date().month() &&
                              bars.first().start.date().year() == bars.last().start.date().year();
        return start.toString(oneMonth ? QStringLiteral("dd") : QStringLiteral("MM-dd"));
    };
    for (int b = 0; b < bars.size(); ++b) {
        const QString text = unitText(bars[b].start);
        if (!units.isEmpty() && units.last().label == text)
            units.last().lastBar = b;
        else
            units.append({text, b});
    }
    const int most = units.isEmpty() || units.first().label.size() <= 2 ? 31 : 16;
    const int every = std::max<int>(1, int((units.size() + most - 1) / most));
    QList<AxisGroup> groups;
    for (qsizetype u = 0; u < units.size(); u += every)
        groups.append({units[u].label, units[std::min(u + every, units.size()) - 1].lastBar});
    return groups;
}

} // namespace

// Groups by start in a QMap, whose key order puts the bars in time order whatever the order of the
// figures.
QList<EnergyBar> energyBars(const QList<EnergyFigure> &figures, bool tariff)
{
    struct Sum
    {
        EnergyBar bar;
        int meters = 0;
        int valued = 0;
        EnergyState worst = EnergyState::Complete;
    };
    QMap<QDateTime, Sum> sums;
    QStringList meters;
    for (const EnergyFigure &figure : figures) {
        if (!meters.contains(figure.meter))
            meters << figure.meter;
        // Made before the check for a value, so that a period without a single value still gets
        // its bar, as a gap.
        Sum &sum = sums[figure.start];
        sum.bar.start = figure.start;
        ++sum.meters;
        if (!figure.kwh)
            continue;
        ++sum.valued;
        sum.worst = std::max(sum.worst, figure.state);
        if (tariff) {
            for (int p = 0; p < kTariffPeriodCount; ++p)
                sum.bar.kwh[size_t(p)] += figure.periodKwh[size_t(p)].value_or(0.0);
        } else {
            sum.bar.kwh[0] += *figure.kwh;
        }
    }
    QList<EnergyBar> bars;
    bars.reserve(sums.size());
    for (Sum &sum : sums) {
        // Compared with the meters of the whole list, so a meter with no entry at this start
        // counts as lacking too: with 3 meters and 2 values, both Complete, the bar becomes
        // Estimated, while a Glitch among them stays Glitch.
        if (sum.valued == 0)
            sum.bar.state = EnergyState::Missing;
        else if (sum.valued < meters.size())
            sum.bar.state = std::max(sum.worst, EnergyState::Estimated);
        else
            sum.bar.state = sum.worst;
        bars.append(sum.bar);
    }
    return bars;
}

// Gives null for no bars, with the chart already cleared. The chart owns the series and the axes
// once they are added, so the caller must not delete the series.
QStackedBarSeries *drawEnergyChart(QChart *chart, const QList<EnergyBar> &bars, EnergyStep step, bool tariff)
{
    clearChart(chart);
    if (bars.isEmpty())
        return nullptr;

    auto *series = new QStackedBarSeries;
    series->setBarWidth(0.8);
    const int periods = tariff ? kTariffPeriodCount : 1;
    // A set per period and mark, a bar's value in the set of its mark and nought in the others.
    std::array<std::array<QBarSet *, kTariffPeriodCount>, kMarkCount> sets{};
    std::array<bool, kMarkCount> used{};
    for (int m = 0; m < kMarkCount; ++m) {
        for (int p = 0; p < periods; ++p) {
            const QString name = tariff ? tariffPeriodText(TariffPeriod(p)) : HistoryTr::tr("电量");
            auto *set = new QBarSet(name);
            set->setBrush(brushOf(kPeriodColours[size_t(tariff ? p : 1)], Mark(m)));
            set->setPen(Qt::NoPen);
            sets[size_t(m)][size_t(p)] = set;
        }
    }
    double highest = 0;
    for (const EnergyBar &bar : bars) {
        const Mark mark = markOf(bar.state);
        used[size_t(mark)] = used[size_t(mark)] || bar.state != EnergyState::Missing;
        for (int m = 0; m < kMarkCount; ++m) {
            for (int p = 0; p < periods; ++p)
                sets[size_t(m)][size_t(p)]->append(m == mark ? bar.kwh[size_t(p)] : 0.0);
        }
        highest = std::max(highest, bar.total());
    }
    // With a tariff, indexes 0 to 2 are the plain sets, 3 to 8 the marked ones and 9 onwards the
    // keys; without one they are 0, then 1 and 2, then 3 onwards.
    for (int m = 0; m < kMarkCount; ++m) {
        for (int p = 0; p < periods; ++p)
            series->append(sets[size_t(m)][size_t(p)]);
    }
    // The legend names each period once, by its plain colour, and each mark shown once, in grey.
    const std::array<QString, kMarkCount> markNames{QString(), energyStateText(EnergyState::Estimated),
                                                    energyStateText(EnergyState::Glitch)};
    for (int m = Spread; m < kMarkCount; ++m) {
        if (!used[size_t(m)])
            continue;
        auto *key = new QBarSet(markNames[size_t(m)]);
        key->setBrush(brushOf(kMarkColour, Mark(m)));
        key->setPen(QPen(kMarkColour));
        for (qsizetype b = 0; b < bars.size(); ++b)
            key->append(0.0);
        series->append(key);
    }
    chart->addSeries(series);
    const QList<QLegendMarker *> markers = chart->legend()->markers(series);
    for (qsizetype i = 0; i < markers.size(); ++i) {
        // In the order appended: the plain sets, the marked ones, the keys of the marks.
        const bool plain = i < periods;
        const bool key = i >= qsizetype(kMarkCount) * periods;
        markers[i]->setVisible(plain || key);
    }

    auto *x = new QCategoryAxis;
    x->setObjectName(QStringLiteral("energyTimeAxis"));
    x->setLabelsFont(songFont(9));
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    // Bar b is centred on b, so a category ends half a step past its last bar: 24 hourly bars of
    // one day make one category from -0.5 to 23.5.
    x->setStartValue(-0.5);
    for (const AxisGroup &group : axisGroups(bars, step))
        x->append(group.label, group.lastBar + 0.5);
    x->setRange(-0.5, double(bars.size()) - 0.5);
    x->setGridLineVisible(false);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);

    auto *y = new QValueAxis;
    y->setObjectName(QStringLiteral("energyKwhAxis"));
    y->setLabelsFont(songFont(9));
    y->setTitleText(QStringLiteral("kWh"));
    y->setTitleFont(songFont(9));
    // From nought, a little above the highest bar, to a round tick.
    const ValueAxisRange fitted = valueAxisTicks(0.0, std::max(highest * 1.05, 0.1));
    // A highest bar of 10 is raised to 10.5; with ticks of 2 that is 5.25 intervals, rounded up to
    // 6, so the axis ends at 12. The floor of 0.1 keeps the range from collapsing when the bars
    // are all nought.
    y->setRange(0.0, std::ceil(std::max(highest * 1.05, 0.1) / fitted.tickInterval) * fitted.tickInterval);
    y->setTickType(QValueAxis::TicksDynamic);
    y->setTickAnchor(0.0);
    y->setTickInterval(fitted.tickInterval);
    // Whole kWh where the ticks are whole.
    y->setLabelFormat(QStringLiteral("%.%1f").arg(fitted.tickInterval >= 1.0 ? 0 : fitted.decimals));
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    return series;
}

} // namespace quorvane

#pragma once

#include "EnergyFigures.h"

#include <QDateTime>
#include <QList>

#include <array>

class QChart;
class QStackedBarSeries;

namespace quorvane {

// A bar of the energy chart: the consumption of the chosen meters together over one period, split
// by the tariff's periods (all of it in the first without a tariff), and how far it can be trusted.
struct EnergyBar
{
    QDateTime start;
    std::array<double, kTariffPeriodCount> kwh{};
    // The worst state of the meters' figures; a bar some meter has no figure for lacks that
    // meter's part and is shown estimated; a bar no meter has a figure for is missing (a gap).
    EnergyState state = EnergyState::Missing;

    double total() const { return kwh[0] + kwh[1] + kwh[2]; }
};

// The bars of some meters' figures (readEnergy()'s, each meter's periods in time order), one per
// period in time order.
QList<EnergyBar> energyBars(const QList<EnergyFigure> &figures, bool tariff);

// Draws the bars into chart, stacked by tariff period (or one bar a period without a tariff):
// estimated bars in a lighter shade of their period's colour, glitch bars hatched, a missing
// period left empty; the legend names the periods and, where shown, the two marks. The series
// drawn, whose sets' values are indexed by bar.
QStackedBarSeries *drawEnergyChart(QChart *chart, const QList<EnergyBar> &bars, EnergyStep step, bool tariff);

} // namespace quorvane

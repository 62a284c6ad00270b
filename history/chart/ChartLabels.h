#pragma once

#include "MeasurementStore.h"

#include <QFontMetricsF>

namespace quorvane {

// How many labels of the range (chartRowLabel) fit side by side under a plot axisWidth wide, at
// most `most`: the axis gives every label, and the space before the first, an equal share of its
// width, less a padding each side, and cuts a longer label short. A width not known yet (a chart
// not laid out) gives `most`.
int chartLabelsFitting(const TimeRange &range, const QFontMetricsF &metrics, qreal axisWidth, int most);

} // namespace quorvane

#include "ChartLabels.h"

#include "ChartQuery.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quorvane {

int chartLabelsFitting(const TimeRange &range, const QFontMetricsF &metrics, qreal axisWidth, int most)
{
    // The padding the chart puts on each side of an axis label, and a pixel of rounding.
    constexpr qreal kLabelPadding = 4.0;
    constexpr qreal kRounding = 2.0;
    if (axisWidth <= 0)
        return std::max(most, 1); // not laid out yet
    // Digits as wide as the font's widest, so that any row's label fits where this one does.
    QChar widestDigit = u'0';
    for (QChar d = u'0'; d <= u'9'; d = QChar(d.unicode() + 1)) {
        if (metrics.horizontalAdvance(d) > metrics.horizontalAdvance(widestDigit))
            widestDigit = d;
    }
    qreal widest = 0;
    for (QString line : chartRowLabel(range, range.endDate, QTime(23, 59, 59)).split(u"<br>"_s)) {
        for (QChar &c : line) {
            if (c.isDigit())
                c = widestDigit;
        }
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    const int shares = int(axisWidth / (widest + 2 * kLabelPadding + kRounding));
    return std::clamp(shares - 1, 1, std::max(most, 1));
}

} // namespace quorvane

#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace quorvane {

// Where a window of `size` goes beside the window `outer`: to its right where the screen's
// `available` area has room, else to its left, below or above it; on the screen in any case.
QPoint placeBeside(const QRect &outer, const QSize &size, const QRect &available);

} // namespace quorvane

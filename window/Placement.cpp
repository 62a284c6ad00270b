#include "Placement.h"

#include <QList>

namespace quorvane {

QPoint placeBeside(const QRect &outer, const QSize &size, const QRect &available)
{
    constexpr int kGap = 8;
    const QList<QPoint> places = {
        QPoint(outer.right() + 1 + kGap, outer.top()),
        QPoint(outer.left() - kGap - size.width(), outer.top()),
        QPoint(outer.left(), outer.bottom() + 1 + kGap),
        QPoint(outer.left(), outer.top() - kGap - size.height()),
    };
    QPoint place = places.first();
    for (const QPoint &p : places) {
        if (available.contains(QRect(p, size))) {
            place = p;
            break;
        }
    }
    place.setX(
        qBound(available.left(), place.x(), qMax(available.left(), available.right() + 1 - size.width())));
    place.setY(
        qBound(available.top(), place.y(), qMax(available.top(), available.bottom() + 1 - size.height())));
    return place;
}

} // namespace quorvane

#include "ChartView.h"

#include <QAbstractAxis>
#include <QCategoryAxis>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QValueAxis>
#include <QWheelEvent>

#include <cmath>
#include <optional>

namespace quorvane {

namespace {

// One notch of the wheel zooms by a quarter; an arrow key pans by a tenth of the plot.
constexpr double kNotchFactor = 1.25;
constexpr double kKeyPanShare = 0.1;

// A value axis (a category axis is one too), or a time axis as its Unix milliseconds.
std::optional<QPair<double, double>> rangeOf(QAbstractAxis *axis)
{
    if (auto *value = qobject_cast<QValueAxis *>(axis))
        return QPair<double, double>(value->min(), value->max());
    if (auto *time = qobject_cast<QDateTimeAxis *>(axis))
        return QPair<double, double>(double(time->min().toMSecsSinceEpoch()),
                                     double(time->max().toMSecsSinceEpoch()));
    return std::nullopt;
}

void setRange(QAbstractAxis *axis, const QPair<double, double> &range)
{
    if (auto *value = qobject_cast<QValueAxis *>(axis))
        value->setRange(range.first, range.second);
    else if (auto *time = qobject_cast<QDateTimeAxis *>(axis))
        time->setRange(QDateTime::fromMSecsSinceEpoch(qint64(range.first)),
                       QDateTime::fromMSecsSinceEpoch(qint64(range.second)));
}

} // namespace

ChartView::ChartView(QChart *chart, QWidget *parent)
    : QChartView(chart, parent)
{
    setRubberBand(QChartView::RectangleRubberBand);
    setFocusPolicy(Qt::StrongFocus);
}

void ChartView::takeHome()
{
    m_home.clear();
    for (QAbstractAxis *axis : chart()->axes()) {
        if (const auto range = rangeOf(axis))
            m_home.insert(axis, *range);
    }
    setZoomed(false);
}

void ChartView::reset()
{
    // Qt's own zoom reset would bring back the domain of the first zoom, which a new query
    // has replaced: the axes take the ranges they were drawn with.
    for (QAbstractAxis *axis : chart()->axes()) {
        const auto home = m_home.constFind(axis);
        if (home != m_home.cend())
            setRange(axis, *home);
    }
    setZoomed(false);
}

void ChartView::setZoomed(bool zoomed)
{
    if (m_zoomed == zoomed)
        return;
    m_zoomed = zoomed;
    emit zoomedChanged(zoomed);
}

void ChartView::zoomAbout(const QPointF &at, double factor)
{
    if (!(factor > 0.0))
        return;
    const QRectF plot = chart()->plotArea();
    const QPointF centre = chart()->mapFromScene(mapToScene(at.toPoint()));
    if (!plot.contains(centre))
        return;
    // The point under the cursor stays where it is.
    QRectF seen(centre - (centre - plot.topLeft()) / factor, plot.size() / factor);
    chart()->zoomIn(seen);
    setZoomed(true);
}

void ChartView::pan(const QPointF &by)
{
    // Dragging the content right shows what lies left of it; the plot's y runs downwards.
    chart()->scroll(-by.x(), by.y());
    setZoomed(true);
}

void ChartView::wheelEvent(QWheelEvent *event)
{
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0.0) {
        event->ignore();
        return;
    }
    zoomAbout(event->position(), std::pow(kNotchFactor, notches));
    event->accept();
}

void ChartView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        m_panning = true;
        m_panFrom = event->position().toPoint();
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        event->accept(); // the release resets
        return;
    }
    QChartView::mousePressEvent(event);
}

void ChartView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_panning) {
        const QPoint at = event->position().toPoint();
        pan(at - m_panFrom);
        m_panFrom = at;
        event->accept();
        return;
    }
    QChartView::mouseMoveEvent(event);
}

void ChartView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton && m_panning) {
        m_panning = false;
        unsetCursor();
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        // Instead of the rubber band's step back out, the whole range at once.
        reset();
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        setZoomed(awayFromHome()); // a rectangle drawn has zoomed in, a click has not
}

bool ChartView::awayFromHome() const
{
    for (QAbstractAxis *axis : chart()->axes()) {
        const auto home = m_home.constFind(axis);
        if (home != m_home.cend() && rangeOf(axis) != *home)
            return true;
    }
    return false;
}

void ChartView::keyPressEvent(QKeyEvent *event)
{
    const QSizeF plot = chart()->plotArea().size();
    switch (event->key()) {
    case Qt::Key_Escape:
        reset();
        break;
    case Qt::Key_Left:
        pan(QPointF(plot.width() * kKeyPanShare, 0));
        break;
    case Qt::Key_Right:
        pan(QPointF(-plot.width() * kKeyPanShare, 0));
        break;
    case Qt::Key_Up:
        pan(QPointF(0, plot.height() * kKeyPanShare));
        break;
    case Qt::Key_Down:
        pan(QPointF(0, -plot.height() * kKeyPanShare));
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomAbout(mapFromScene(chart()->mapToScene(chart()->plotArea().center())), kNotchFactor);
        break;
    case Qt::Key_Minus:
        zoomAbout(mapFromScene(chart()->mapToScene(chart()->plotArea().center())), 1.0 / kNotchFactor);
        break;
    default:
        QChartView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void clearChart(QChart *chart)
{
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
}

} // namespace quorvane

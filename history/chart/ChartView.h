#pragma once

#include <QChartView>
#include <QHash>
#include <QPair>
#include <QPoint>

class QAbstractAxis;

namespace quorvane {

// The plot of the chart window, to look closer at part of it: a rectangle drawn with the left
// button or the wheel (about the cursor) zooms in, dragging with the middle button or the arrow
// keys pans, and the right button, Esc or reset() bring back the whole range as drawn. Zooming
// scales the points the chart holds: it reads no rows again, so a column of the plot may show
// the reduced extremes of several rows.
class ChartView : public QChartView
{
    Q_OBJECT
public:
    explicit ChartView(QChart *chart, QWidget *parent = nullptr);

    // Takes the ranges of the chart's axes now as the whole range that reset() brings back.
    void takeHome();
    bool isZoomed() const { return m_zoomed; }

    // Zooms by factor (above 1 closer) about a point of the view.
    void zoomAbout(const QPointF &at, double factor);
    // Moves the view by a distance in pixels, the way the content is dragged.
    void pan(const QPointF &by);

public slots:
    void reset();

signals:
    // The view has left its whole range, or come back to it.
    void zoomedChanged(bool zoomed);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setZoomed(bool zoomed);
    bool awayFromHome() const;

    QHash<QAbstractAxis *, QPair<double, double>> m_home;
    bool m_zoomed = false;
    bool m_panning = false;
    QPoint m_panFrom;
};

// Empties a chart for a new drawing: its series and its axes, which the chart owns, are deleted.
void clearChart(QChart *chart);

} // namespace quorvane

#include "StationBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace quorvane {

namespace {

// The width a box needs for its caption to read in full on a title bar: the caption in the title
// bar's font (or the box's, if wider) plus the bar's icon and its three buttons, each a bar high.
int captionWidth(const QMessageBox *box)
{
    const QString caption = box->windowTitle();
    const int text =
        qMax(QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(caption),
             QFontMetrics(box->font()).horizontalAdvance(caption));
    return text + 4 * box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box);
}

// Moves a box where it covers none of the window's buttons and stays on the screen: into the
// widest free band between the rows of buttons nearest the window's middle, else beside the window,
// else where it covers the least of them.
void placeClearOfButtons(QMessageBox *box, const QWidget *window)
{
    QSize frame = box->frameGeometry().size();
    if (frame == box->size()) {
        // Not framed by the window manager yet: allow for a title bar and a border.
        const int bar = box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box);
        const int border = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box);
        frame += QSize(2 * border, bar + 2 * border);
    }
    QList<QRect> buttons;
    for (const QPushButton *b : window->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (b->isVisible())
            buttons.append(QRect(b->mapToGlobal(QPoint(0, 0)), b->size()));
    }
    const QRect client(window->mapToGlobal(QPoint(0, 0)), window->size());
    const QRect outer = window->frameGeometry();
    const QScreen *screen = window->screen();
    const QRect available = screen ? screen->availableGeometry() : outer.united(client);
    constexpr int kGap = 4;

    auto onScreen = [&](QPoint topLeft) {
        topLeft.setX(qBound(available.left(), topLeft.x(),
                            qMax(available.left(), available.right() + 1 - frame.width())));
        topLeft.setY(qBound(available.top(), topLeft.y(),
                            qMax(available.top(), available.bottom() + 1 - frame.height())));
        return QRect(topLeft, frame);
    };
    auto covered = [&](const QRect &r) {
        qint64 area = 0;
        for (const QRect &b : buttons) {
            const QRect both = r.intersected(b);
            area += qint64(both.width()) * both.height();
        }
        return area;
    };

    // Inside the window: just below the top edge or below any button, centred across.
    QList<QRect> inside;
    const int left = client.center().x() - frame.width() / 2;
    inside.append(onScreen(QPoint(left, client.top() + kGap)));
    for (const QRect &b : buttons)
        inside.append(onScreen(QPoint(left, b.bottom() + 1 + kGap)));
    std::stable_sort(inside.begin(), inside.end(), [&](const QRect &a, const QRect &b) {
        return qAbs(a.center().y() - client.center().y()) < qAbs(b.center().y() - client.center().y());
    });
    QList<QRect> candidates = inside;
    candidates.append(onScreen(QPoint(outer.right() + 1 + kGap, client.center().y() - frame.height() / 2)));
    candidates.append(
        onScreen(QPoint(outer.left() - kGap - frame.width(), client.center().y() - frame.height() / 2)));
    candidates.append(onScreen(QPoint(left, outer.bottom() + 1 + kGap)));
    candidates.append(onScreen(QPoint(left, outer.top() - kGap - frame.height())));

    QRect best = candidates.first();
    qint64 bestCovered = covered(best);
    for (const QRect &r : std::as_const(candidates)) {
        const qint64 c = covered(r);
        if (c < bestCovered) {
            best = r;
            bestCovered = c;
        }
        if (bestCovered == 0)
            break;
    }
    box->move(best.topLeft());
}

} // namespace

StationBox::StationBox(QWidget *window)
    : QMessageBox(window)
    , m_window(window)
{}

void StationBox::refit()
{
    fit();
    placeClearOfButtons(this, m_window);
}

void StationBox::showEvent(QShowEvent *event)
{
    fit();
    QMessageBox::showEvent(event);
    placeClearOfButtons(this, m_window);
}

// The box sizes itself around its text label when it is shown and when its text changes, from a
// measure taken before the label has the box's font; a label held at least as wide as its text
// in that font, and as the caption, keeps both whole.
void StationBox::fit()
{
    auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return;
    ensurePolished();
    label->ensurePolished();
    int widest = 0;
    const QFontMetrics metrics = label->fontMetrics();
    for (const QString &line : label->text().split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    label->setMinimumWidth(qMax(widest + metrics.averageCharWidth(), captionWidth(this)));
}

} // namespace quorvane

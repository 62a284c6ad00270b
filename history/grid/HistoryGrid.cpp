#include "HistoryGrid.h"

#include "HistoryModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace quorvane {

HistoryWindowModel::HistoryWindowModel(HistoryModel *source, QObject *parent)
    : QAbstractTableModel(parent)
    , m_source(source)
{
    connect(source, &QAbstractItemModel::modelReset, this, &HistoryWindowModel::sourceReset);
    connect(source, &QAbstractItemModel::rowsInserted, this, &HistoryWindowModel::sourceGrew);
    m_shown = rowCount();
}

int HistoryWindowModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(std::clamp<qint64>(m_source->totalRows() - m_first, 0, m_lines));
}

int HistoryWindowModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_source->columnCount();
}

QVariant HistoryWindowModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || m_first + index.row() > INT_MAX)
        return {};
    return m_source->data(m_source->index(int(m_first + index.row()), index.column()), role);
}

QVariant HistoryWindowModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return QString::number(m_first + section + 1);
    return m_source->headerData(section, orientation, role);
}

Qt::ItemFlags HistoryWindowModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void HistoryWindowModel::setFirstRow(qint64 first)
{
    first = std::clamp<qint64>(first, 0, std::max<qint64>(0, m_source->totalRows() - 1));
    if (first == m_first)
        return;
    m_first = first;
    const int now = rowCount();
    if (now != m_shown) {
        // Only near the end of the rows does the number of lines change.
        beginResetModel();
        m_shown = now;
        endResetModel();
        return;
    }
    if (now > 0) {
        emit dataChanged(index(0, 0), index(now - 1, columnCount() - 1));
        emit headerDataChanged(Qt::Vertical, 0, now - 1);
    }
}

void HistoryWindowModel::setLines(int lines)
{
    lines = std::max(1, lines);
    if (lines == m_lines)
        return;
    beginResetModel();
    m_lines = lines;
    m_shown = rowCount();
    endResetModel();
}

void HistoryWindowModel::sourceReset()
{
    beginResetModel();
    m_first = 0;
    m_shown = rowCount();
    endResetModel();
    emit totalChanged(m_source->totalRows());
}

void HistoryWindowModel::sourceGrew()
{
    const int now = rowCount();
    if (now > m_shown) {
        beginInsertRows(QModelIndex(), m_shown, now - 1);
        m_shown = now;
        endInsertRows();
    }
    emit totalChanged(m_source->totalRows());
}

HistoryGrid::HistoryGrid(HistoryModel *source, QWidget *parent)
    : QTableView(parent)
    , m_window(new HistoryWindowModel(source, this))
    , m_bar(new QScrollBar(Qt::Vertical, this))
{
    m_bar->setObjectName(QStringLiteral("rowScrollBar"));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setModel(m_window);
    connect(m_bar, &QScrollBar::valueChanged, this, [this](int value) { showFirstRow(value); });
    connect(m_window, &HistoryWindowModel::totalChanged, this, [this] { updateRange(); });
    connect(m_window, &QAbstractItemModel::modelReset, this, [this] {
        if (m_window->firstRow() == 0 && !m_moving) {
            m_currentRow = -1;
            m_bar->setValue(0);
        }
    });
    updateRange();
}

HistoryModel *HistoryGrid::source() const
{
    return m_window->source();
}

qint64 HistoryGrid::topRow() const
{
    return m_window->firstRow();
}

void HistoryGrid::scrollToRow(qint64 row)
{
    m_bar->setValue(int(std::clamp<qint64>(row, m_bar->minimum(), m_bar->maximum())));
}

void HistoryGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    updateLines();
}

void HistoryGrid::updateGeometries()
{
    if (m_inGeometry)
        return;
    m_inGeometry = true;
    QTableView::updateGeometries();
    // The view lays out its headers for a viewport that reaches the right edge; the row scroll
    // bar takes a strip there, so the viewport and the headers are narrowed to leave it.
    const int left = verticalHeader()->isHidden() ? 0 : verticalHeader()->width();
    const int top = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->height();
    const int barWidth = m_bar->sizeHint().width();
    setViewportMargins(left, top, barWidth, 0);
    const QRect vg = viewport()->geometry();
    if (!horizontalHeader()->isHidden())
        horizontalHeader()->setGeometry(vg.left(), vg.top() - top, vg.width(), top);
    if (!verticalHeader()->isHidden())
        verticalHeader()->setGeometry(vg.left() - left, vg.top(), left, vg.height());
    m_bar->setGeometry(vg.right() + 1, vg.top() - top, barWidth, vg.height() + top);
    m_inGeometry = false;
}

void HistoryGrid::updateLines()
{
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    // Whole lines only: the view must never need to scroll within its screen.
    m_window->setLines(std::max(1, viewport()->height() / rowHeight));
    updateRange();
}

void HistoryGrid::updateRange()
{
    const qint64 total = source()->totalRows();
    const int lines = m_window->lines();
    m_bar->setRange(0, int(std::clamp<qint64>(total - lines, 0, INT_MAX)));
    m_bar->setPageStep(lines);
    m_bar->setSingleStep(1);
    m_bar->setEnabled(total > lines);
}

void HistoryGrid::showFirstRow(qint64 first)
{
    m_moving = true;
    m_window->setFirstRow(first);
    // The current line stays on its row, wherever that row now is on the screen.
    const qint64 line = m_currentRow - m_window->firstRow();
    if (m_currentRow >= 0 && line >= 0 && line < m_window->rowCount()) {
        const QModelIndex at = m_window->index(int(line), std::max(0, currentIndex().column()));
        selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    } else {
        selectionModel()->clear();
    }
    m_moving = false;
}

void HistoryGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (!m_moving && current.isValid())
        m_currentRow = m_window->firstRow() + current.row();
}

void HistoryGrid::wheelEvent(QWheelEvent *event)
{
    const int notches = event->angleDelta().y() / 120;
    if (notches == 0) {
        QTableView::wheelEvent(event);
        return;
    }
    m_bar->setValue(m_bar->value() - notches * 3);
    event->accept();
}

void HistoryGrid::keyPressEvent(QKeyEvent *event)
{
    const qint64 total = source()->totalRows();
    const int lines = m_window->lines();
    qint64 target = -1;
    const qint64 here = m_currentRow >= 0 ? m_currentRow : m_window->firstRow();
    switch (event->key()) {
    case Qt::Key_Down:
        target = here + 1;
        break;
    case Qt::Key_Up:
        target = here - 1;
        break;
    case Qt::Key_PageDown:
        target = here + lines;
        break;
    case Qt::Key_PageUp:
        target = here - lines;
        break;
    case Qt::Key_Home:
        if (event->modifiers() & Qt::ControlModifier)
            target = 0;
        break;
    case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier)
            target = total - 1;
        break;
    default:
        break;
    }
    if (target < 0 && event->key() != Qt::Key_Up && event->key() != Qt::Key_PageUp) {
        QTableView::keyPressEvent(event);
        return;
    }
    if (total <= 0) {
        event->accept();
        return;
    }
    target = std::clamp<qint64>(target, 0, total - 1);
    m_currentRow = target;
    // Move the screen just enough to show the row, then put the current line on it.
    qint64 first = m_window->firstRow();
    if (target < first)
        first = target;
    else if (target >= first + lines)
        first = target - lines + 1;
    if (first != m_bar->value())
        m_bar->setValue(int(first));
    else
        showFirstRow(first);
    event->accept();
}

} // namespace quorvane

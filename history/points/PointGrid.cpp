#include "PointGrid.h"

#include "HistoryText.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QTableView>
#include <QThread>
#include <QWheelEvent>

#include <limits>

namespace quorvane {

PointGridModel::PointGridModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

void PointGridModel::setColumns(const QStringList &headings)
{
    beginResetModel();
    m_headings = headings;
    m_rows.clear();
    endResetModel();
}

void PointGridModel::setPage(QList<PointRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int PointGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PointGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_headings.size()) + 1;
}

QVariant PointGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const PointRow &row = m_rows[index.row()];
    if (role == Qt::TextAlignmentRole)
        return index.column() == 0 ? QVariant() : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    if (role != Qt::DisplayRole)
        return {};
    if (index.column() == 0)
        return QDateTime::fromMSecsSinceEpoch(row.secondMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const std::optional<double> value = row.values.value(index.column() - 1);
    return value ? QString::number(*value, 'g', 10) : QString();
}

QVariant PointGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QAbstractTableModel::headerData(section, orientation, role);
    return section == 0 ? HistoryTr::tr("时间") : m_headings.value(section - 1);
}

PointGrid::PointGrid(StoreFactory factory, QWidget *parent)
    : QWidget(parent)
    , m_factory(std::move(factory))
    , m_table(new QTableView(this))
    , m_bar(new QScrollBar(Qt::Vertical, this))
    , m_model(new PointGridModel(this))
    , m_thread(new QThread(this))
    , m_reader(new QObject)
    , m_latest(std::make_shared<std::atomic<quint64>>(0))
{
    m_table->setObjectName(QStringLiteral("pointGrid"));
    m_table->setModel(m_model);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->verticalHeader()->setVisible(false);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->viewport()->installEventFilter(this);
    m_bar->setObjectName(QStringLiteral("pointGridScroll"));
    m_bar->setRange(0, 0);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_bar);
    connect(m_bar, &QScrollBar::valueChanged, this, &PointGrid::showFrom);

    m_reader->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_reader, &QObject::deleteLater);
    m_thread->start();
}

PointGrid::~PointGrid()
{
    // Pages asked for and not read yet are dropped; the connection is closed on the thread that
    // used it, after the page it may be reading now.
    m_latest->store(std::numeric_limits<quint64>::max());
    QMetaObject::invokeMethod(
        m_reader, [store = std::move(m_store)]() mutable { store.reset(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void PointGrid::setQuery(const PointQuery &query, const QStringList &headings)
{
    m_query = query;
    m_failure.clear();
    m_model->setColumns(headings);
    // The time whole, the points' columns as wide as their headings.
    m_table->horizontalHeader()->resizeSection(
        0, m_table->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00 00:00:00")) + 16);
    for (int column = 1; column < m_model->columnCount(); ++column)
        m_table->horizontalHeader()->resizeSection(
            column, std::max(80, m_table->fontMetrics().horizontalAdvance(headings[column - 1]) + 16));
    const qint64 seconds = std::max<qint64>(0, (query.toMs - query.fromMs + 999) / 1000 - 1);
    const QSignalBlocker quiet(m_bar);
    m_bar->setRange(0, int(std::min<qint64>(seconds, std::numeric_limits<int>::max())));
    m_bar->setValue(0);
    if (!m_store) {
        // Made here, opened and used on the reader's thread only.
        MadeStore made = m_factory();
        if (!made) {
            m_failure = noConnection(made.error());
            emit pageShown();
            return;
        }
        m_store = std::shared_ptr<MeasurementStore>(std::move(made).value());
    }
    showFrom(0);
}

int PointGrid::lines() const
{
    const int height = m_table->viewport()->height();
    return std::max(1, height / std::max(1, m_table->verticalHeader()->defaultSectionSize()) + 1);
}

void PointGrid::showFrom(int second)
{
    if (!m_store || m_query.points.isEmpty())
        return;
    const quint64 ticket = ++*m_latest;
    const PointQuery query = m_query;
    const qint64 fromMs = query.fromMs + qint64(second) * 1000;
    const int rows = lines();
    std::shared_ptr<MeasurementStore> store = m_store;
    std::shared_ptr<std::atomic<quint64>> latest = m_latest;
    QPointer<PointGrid> grid = this;
    QMetaObject::invokeMethod(m_reader, [grid, store, latest, ticket, query, fromMs, rows] {
        // A later page has been asked for meanwhile: this one would be replaced unseen.
        if (latest->load() != ticket)
            return;
        // The store opens itself at its first read, on this thread.
        Result<PointRowPage> page = readPointRows(*store, query, fromMs, rows);
        QMetaObject::invokeMethod(grid, [grid, ticket, page] {
            if (grid)
                grid->takePage(ticket, page);
        });
    });
}

void PointGrid::takePage(quint64 ticket, const Result<PointRowPage> &page)
{
    if (ticket != m_latest->load())
        return;
    if (!page) {
        m_failure = page.error();
        m_model->setPage({});
    } else {
        m_failure.clear();
        m_model->setPage(page->rows);
        // A line's step on the bar: the seconds a row of this page stands for.
        if (page->rows.size() >= 2) {
            const qint64 spanned = (page->rows.last().secondMs - page->rows.first().secondMs) / 1000;
            m_bar->setSingleStep(int(std::clamp<qint64>(spanned / (page->rows.size() - 1), 1, 1 << 20)));
            m_bar->setPageStep(int(std::clamp<qint64>(spanned, 1, 1 << 24)));
        }
    }
    emit pageShown();
}

void PointGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_store && m_model->rowCount() < lines())
        showFrom(m_bar->value());
}

bool PointGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table->viewport() && event->type() == QEvent::Wheel) {
        // The wheel moves the bar over the span, not the view over the page it holds.
        const int notches = static_cast<QWheelEvent *>(event)->angleDelta().y() / 120;
        m_bar->setValue(m_bar->value() - notches * 3 * m_bar->singleStep());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvane

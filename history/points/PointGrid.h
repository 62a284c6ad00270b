#pragma once

#include "MeasurementStore.h"
#include "PointRows.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <atomic>
#include <memory>

class QScrollBar;
class QTableView;
class QThread;

namespace quorvane {

// The lines of the points grid on screen: a page of rows of a points query from a second on, the
// time first, then one column per point (empty where the point has no reading in that second).
class PointGridModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit PointGridModel(QObject *parent = nullptr);

    // The columns of a new query (the point and its unit head each), with no line yet.
    void setColumns(const QStringList &headings);
    void setPage(QList<PointRow> rows);
    const QList<PointRow> &page() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QStringList m_headings;
    QList<PointRow> m_rows;
};

// The grid of the points history: a table of the lines that fit its screen and a scroll bar of its
// own over every second of the span, so that a range of a year shows its first screen at once and a
// drag to anywhere in it reads one page. Pages are read on a thread of the grid's own, over a
// connection of its own: the window never waits for the store, and a page asked for while
// another is read replaces it.
class PointGrid : public QWidget
{
    Q_OBJECT
public:
    PointGrid(StoreFactory factory, QWidget *parent = nullptr);
    ~PointGrid() override;

    // The rows of query replace the grid's, from the start of its span.
    void setQuery(const PointQuery &query, const QStringList &headings);

    QTableView *table() const { return m_table; }
    QScrollBar *scrollBar() const { return m_bar; }
    PointGridModel *model() const { return m_model; }
    // The last page read failed: its reason, else empty.
    QString lastFailure() const { return m_failure; }

signals:
    // A page has been read and is on screen (or its read failed).
    void pageShown();

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int lines() const;
    void showFrom(int second);
    void takePage(quint64 ticket, const Result<PointRowPage> &page);

    StoreFactory m_factory;
    QTableView *m_table;
    QScrollBar *m_bar;
    PointGridModel *m_model;
    QThread *m_thread;
    QObject *m_reader; // lives on m_thread, holds its connection
    std::shared_ptr<MeasurementStore> m_store;
    std::shared_ptr<std::atomic<quint64>> m_latest;
    PointQuery m_query;
    QString m_failure;
};

} // namespace quorvane

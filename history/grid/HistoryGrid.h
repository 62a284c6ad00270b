#pragma once

#include <QAbstractTableModel>
#include <QTableView>

class QScrollBar;

namespace quorvane {

class HistoryModel;

// The lines of a HistoryModel that fit the grid's screen, from a first row on: what the view is
// given instead of the whole model, so the view keeps geometry for a screenful of lines rather
// than for each of millions of rows (its header alone would take 8 bytes a row: 250 MB and a
// quarter of a second for a year).
class HistoryWindowModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit HistoryWindowModel(HistoryModel *source, QObject *parent = nullptr);

    HistoryModel *source() const { return m_source; }
    qint64 firstRow() const { return m_first; }
    int lines() const { return m_lines; }
    void setFirstRow(qint64 first);
    void setLines(int lines);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Line numbers are those of the whole row set, from 1.
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // The whole row set changed its size (a new query, or later days counted).
    void totalChanged(qint64 rows);

private:
    void sourceReset();
    void sourceGrew();

    HistoryModel *m_source;
    qint64 m_first = 0;
    int m_lines = 1;
    int m_shown = 0; // rows the view has been told of
};

// DataGrid1: a table view over a HistoryModel of any size. The view itself shows one screen of
// lines; the grid's own scroll bar runs over every row of the model and moves that screen, so a
// drag to anywhere in a year costs one page fetch. Wheel, arrow and page keys move it as the
// operator expects, and the current line follows its row.
class HistoryGrid : public QTableView
{
    Q_OBJECT
public:
    explicit HistoryGrid(HistoryModel *source, QWidget *parent = nullptr);

    HistoryModel *source() const;
    HistoryWindowModel *window() const { return m_window; }
    // The scroll bar over all rows (the view's own one stays hidden).
    QScrollBar *rowScrollBar() const { return m_bar; }
    // The row of the whole row set shown at the top line.
    qint64 topRow() const;
    // The row of the whole row set under the current line, or -1.
    qint64 currentRow() const { return m_currentRow; }
    void scrollToRow(qint64 row);

protected:
    void updateGeometries() override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void updateLines();
    void updateRange();
    void showFirstRow(qint64 first);

    HistoryWindowModel *m_window;
    QScrollBar *m_bar;
    qint64 m_currentRow = -1;
    bool m_moving = false;     // the grid itself moves the current line
    bool m_inGeometry = false; // laying out the headers and the bar
};

} // namespace quorvane

#pragma once

#include "MeasurementStore.h"
#include "Result.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>

#include <atomic>
#include <list>
#include <memory>

class QThread;

namespace quorvane {

// The rows of a range query for the grid of the history window. A range can hold a year of rows
// (31.5 million), so the model never holds them: it knows the count of each day from the store
// and keeps only a few pages of rows around what the grid shows, each fetched by its day and its
// place within that day when the grid first asks for one of its cells.
//
// Counting a year of rows one by one takes the store seconds, so only the first days are counted
// before the query returns (enough for the first screen); the later days are counted on a thread
// of the model's own, over a connection of its own, and join the grid as their counts arrive:
// from the summary per minute and hour in one read where it serves (brought up to date first),
// else row by row a week at a time.
class HistoryModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kPageRows = 200;
    static constexpr int kCachedPages = 24;

    explicit HistoryModel(QObject *parent = nullptr);
    ~HistoryModel() override;

    // Takes the open connection and the range of a query as the grid's row set, replacing the
    // previous one. On a store error the grid is left empty and the failure returned.
    Status setQuery(std::unique_ptr<ReadingStore> store, const TimeRange &range);
    // Drops the row set and its connection.
    void clear();

    bool hasResult() const { return m_store != nullptr; }
    const TimeRange &range() const { return m_range; }
    // The rows counted so far; the whole range once isCounting() is false.
    qint64 totalRows() const { return m_total; }
    bool isCounting() const { return m_counter != nullptr; }
    // The later days were counted from the summary (see countDaysOfRange), not row by row.
    bool countedFromSummary() const { return m_countedFromSummary; }
    // Pages held now; never more than kCachedPages.
    int cachedPages() const { return int(m_pages.size()); }
    // The days that have rows with the number of rows each had when it was counted, in date
    // order: the rows the grid lists are each day's first rows up to that number.
    QList<QPair<QDate, qint64>> dayCounts() const;
    // The last failure of a count or a page fetch since the query, if any (the cells of such a page
    // show nothing).
    const Status &lastRead() const { return m_lastRead; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // Every day of the range has been counted (or counting failed: see lastRead()).
    void countingFinished();

private:
    using DayCounts = QList<QPair<QDate, qint64>>;
    struct Page
    {
        qint64 number = 0;
        QList<QStringList> rows;
    };
    void reset();
    void stopCounting();
    void addDays(const DayCounts &counts);
    // The row number after the last row of the day at this place in m_days.
    qint64 dayEnd(qsizetype day) const;
    void countRestInBackground(const QDate &from);
    const Page &page(qint64 number) const;
    QList<QStringList> fetchPage(qint64 number) const;

    std::unique_ptr<ReadingStore> m_store;
    TimeRange m_range;
    QList<QDate> m_days;       // the days that have rows, in order
    QList<qint64> m_dayStarts; // the row number of each day's first row
    qint64 m_total = 0;
    // Most recently used first; the index finds a page without walking the list.
    mutable std::list<Page> m_pages;
    mutable QHash<qint64, std::list<Page>::iterator> m_pageIndex;
    mutable Status m_lastRead;
    QThread *m_counter = nullptr;
    std::shared_ptr<std::atomic<bool>> m_stopCounting;
    bool m_countedFromSummary = false;
};

} // namespace quorvane

#include "HistoryModel.h"

#include "HistoryLog.h"
#include "HistoryText.h"
#include "RangeCounts.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <climits>

namespace quorvane {

namespace {
// Days counted before the query returns: until a screen of rows is known or this much time has
// gone; the counting thread takes the rest in steps of a week.
constexpr int kFirstCountMs = 30;
constexpr int kBackgroundStepDays = 7;
} // namespace

HistoryModel::HistoryModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

HistoryModel::~HistoryModel()
{
    stopCounting();
}

void HistoryModel::stopCounting()
{
    if (!m_counter)
        return;
    *m_stopCounting = true;
    m_counter->wait();
    delete m_counter;
    m_counter = nullptr;
}

void HistoryModel::reset()
{
    stopCounting();
    m_pages.clear();
    m_pageIndex.clear();
    m_days.clear();
    m_dayStarts.clear();
    m_total = 0;
    m_countedFromSummary = false;
    m_lastRead = {};
    m_store.reset();
}

Status HistoryModel::setQuery(std::unique_ptr<ReadingStore> store, const TimeRange &range)
{
    beginResetModel();
    reset();
    m_range = range;
    if (!store) {
        endResetModel();
        return fail(noConnection());
    }

    QElapsedTimer elapsed;
    elapsed.start();
    QDate next = range.startDate;
    bool ok = true;
    QString reason;
    if (!range.selectsNothing()) {
        while (next <= range.endDate && m_total < kPageRows && elapsed.elapsed() < kFirstCountMs) {
            const auto counts = store->countPerDay({next, next, range.startTime, range.endTime});
            if (!counts) {
                reason = counts.error();
                ok = false;
                break;
            }
            addDays(*counts);
            next = next.addDays(1);
        }
    }
    if (ok)
        m_store = std::move(store);
    endResetModel();
    if (ok && !range.selectsNothing() && next <= range.endDate)
        countRestInBackground(next);
    else if (ok)
        emit countingFinished();
    if (!ok)
        return fail(reason);
    return {};
}

void HistoryModel::addDays(const DayCounts &counts)
{
    for (const auto &[day, count] : counts) {
        if (count <= 0)
            continue;
        m_days.append(day);
        m_dayStarts.append(m_total);
        m_total += count;
    }
}

qint64 HistoryModel::dayEnd(qsizetype day) const
{
    return day + 1 < m_dayStarts.size() ? m_dayStarts[day + 1] : m_total;
}

QList<QPair<QDate, qint64>> HistoryModel::dayCounts() const
{
    QList<QPair<QDate, qint64>> counts;
    counts.reserve(m_days.size());
    for (qsizetype i = 0; i < m_days.size(); ++i) {
        counts.append({m_days[i], dayEnd(i) - m_dayStarts[i]});
    }
    return counts;
}

void HistoryModel::countRestInBackground(const QDate &from)
{
    // The counting connection is made here but opened, used and dropped on its own thread.
    auto slot = std::make_shared<std::unique_ptr<MeasurementStore>>(m_store->clone());
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_stopCounting = stop;
    const TimeRange range = m_range;
    m_counter = QThread::create([this, slot, stop, range, from] {
        std::unique_ptr<MeasurementStore> store = std::move(*slot);
        if (Status opened = store->open(); !opened) {
            qCWarning(lcHistory) << "counting the later days of the grid's rows failed:" << opened.error();
            QMetaObject::invokeMethod(
                this, [this, failure = opened.failure()] { m_lastRead = failure; }, Qt::QueuedConnection);
            return;
        }
        // The later days come from the summary in one read where it serves; else row by row in
        // steps of a week, so that a new query need not wait long for this thread to stop.
        const TimeRange rest{from, range.endDate, range.startTime, range.endTime};
        const bool fromSummary = summaryCounts(*store, rest, [stop] { return !*stop; });
        const int stepDays = fromSummary ? int(from.daysTo(range.endDate)) + 1 : kBackgroundStepDays;
        if (fromSummary)
            QMetaObject::invokeMethod(
                this,
                [this, stop] {
                    if (!*stop)
                        m_countedFromSummary = true;
                },
                Qt::QueuedConnection);
        for (QDate first = from; first <= range.endDate && !*stop; first = first.addDays(stepDays)) {
            const QDate last = std::min(range.endDate, first.addDays(stepDays - 1));
            const auto counts = countDays(*store, {first, last, range.startTime, range.endTime}, fromSummary);
            if (!counts) {
                qCWarning(lcHistory) << "counting the grid's rows from" << first
                                     << "failed:" << counts.error();
                QMetaObject::invokeMethod(
                    this, [this, failure = counts.failure()] { m_lastRead = failure; }, Qt::QueuedConnection);
                break;
            }
            const DayCounts found = counts->days;
            if (found.isEmpty())
                continue;
            // Counts of a stopped run are dropped: the model has moved on to another query.
            QMetaObject::invokeMethod(
                this,
                [this, stop, found] {
                    if (*stop)
                        return;
                    qint64 added = 0;
                    for (const auto &day : found)
                        added += day.second;
                    const int firstRow = rowCount();
                    const int lastRow = int(std::min<qint64>(m_total + added, INT_MAX)) - 1;
                    if (lastRow >= firstRow)
                        beginInsertRows(QModelIndex(), firstRow, lastRow);
                    addDays(found);
                    if (lastRow >= firstRow)
                        endInsertRows();
                },
                Qt::QueuedConnection);
        }
    });
    connect(m_counter, &QThread::finished, this, [this, stop] {
        if (*stop)
            return; // stopCounting() has taken care of the thread
        m_counter->deleteLater();
        m_counter = nullptr;
        emit countingFinished();
    });
    m_counter->start();
}

void HistoryModel::clear()
{
    beginResetModel();
    reset();
    endResetModel();
}

int HistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(std::min<qint64>(m_total, INT_MAX));
}

int HistoryModel::columnCount(const QModelIndex &parent) const
{
    // Before the first query the grid has no row set and so no columns.
    return parent.isValid() || !m_store ? 0 : int(measurementColumns().size());
}

QVariant HistoryModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount())
        return {};
    const Page &p = page(index.row() / kPageRows);
    const qsizetype within = index.row() % kPageRows;
    if (within >= p.rows.size())
        return {};
    return p.rows[within].value(index.column());
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return measurementHeadings().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags HistoryModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

const HistoryModel::Page &HistoryModel::page(qint64 number) const
{
    const auto found = m_pageIndex.constFind(number);
    if (found != m_pageIndex.constEnd()) {
        m_pages.splice(m_pages.begin(), m_pages, *found);
        return m_pages.front();
    }
    if (int(m_pages.size()) >= kCachedPages) {
        m_pageIndex.remove(m_pages.back().number);
        m_pages.pop_back();
    }
    m_pages.push_front(Page{number, fetchPage(number)});
    m_pageIndex.insert(number, m_pages.begin());
    return m_pages.front();
}

QList<QStringList> HistoryModel::fetchPage(qint64 number) const
{
    QList<QStringList> rows;
    if (!m_store || m_days.isEmpty())
        return rows;
    qint64 first = number * kPageRows;
    const qint64 end = std::min(m_total, first + kPageRows);
    rows.reserve(end - first);
    // The day holding the page's first row; a page may run on into the next days.
    qsizetype day =
        std::upper_bound(m_dayStarts.cbegin(), m_dayStarts.cend(), first) - m_dayStarts.cbegin() - 1;
    while (first < end && day < m_days.size()) {
        const qint64 next = dayEnd(day);
        const int wanted = int(std::min(end, next) - first);
        const auto fetched = m_store->fetchDay(m_range, m_days[day], first - m_dayStarts[day], wanted);
        if (!fetched) {
            m_lastRead = fetched.failure();
            qCWarning(lcHistory) << "fetching rows of" << m_days[day] << "failed:" << fetched.error();
            break;
        }
        for (const MeasurementRow &r : *fetched)
            rows.append(measurementTexts(r));
        // Fewer rows than counted (rows removed meanwhile): the rest of the day stays blank.
        first = next;
        ++day;
        while (rows.size() < first - number * kPageRows && rows.size() < end - number * kPageRows)
            rows.append(QStringList());
    }
    return rows;
}

} // namespace quorvane

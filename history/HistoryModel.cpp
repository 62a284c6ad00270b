#include "HistoryModel.h"

#include "HistoryText.h"

#include <QLoggingCategory>

#include <algorithm>
#include <climits>

namespace quorvane {

namespace {
Q_LOGGING_CATEGORY(lcHistory, "quorvane.history")
}

HistoryModel::HistoryModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

HistoryModel::~HistoryModel() = default;

bool HistoryModel::setQuery(std::unique_ptr<MeasurementStore> store, const TimeRange &range, QString *error)
{
    beginResetModel();
    m_pages.clear();
    m_pageIndex.clear();
    m_days.clear();
    m_dayStarts.clear();
    m_total = 0;
    m_lastError.clear();
    m_store.reset();
    m_range = range;

    const auto perDay = store ? store->countPerDay(range, error) : std::nullopt;
    if (perDay) {
        for (const auto &[day, count] : *perDay) {
            if (count <= 0)
                continue;
            m_days.append(day);
            m_dayStarts.append(m_total);
            m_total += count;
        }
        m_store = std::move(store);
    }
    endResetModel();
    return perDay.has_value();
}

void HistoryModel::clear()
{
    beginResetModel();
    m_pages.clear();
    m_pageIndex.clear();
    m_days.clear();
    m_dayStarts.clear();
    m_total = 0;
    m_store.reset();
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
        return measurementColumns().value(section);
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
        const qint64 dayEnd = day + 1 < m_dayStarts.size() ? m_dayStarts[day + 1] : m_total;
        const int wanted = int(std::min(end, dayEnd) - first);
        QString error;
        const auto fetched =
            m_store->fetchDay(m_range, m_days[day], first - m_dayStarts[day], wanted, &error);
        if (!fetched) {
            m_lastError = error;
            qCWarning(lcHistory) << "fetching rows of" << m_days[day] << "failed:" << error;
            break;
        }
        for (const MeasurementRow &r : *fetched)
            rows.append(measurementTexts(r));
        // Fewer rows than counted (rows removed meanwhile): the rest of the day stays blank.
        first = dayEnd;
        ++day;
        while (rows.size() < first - number * kPageRows && rows.size() < end - number * kPageRows)
            rows.append(QStringList());
    }
    return rows;
}

} // namespace quorvane

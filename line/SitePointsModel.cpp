#include "SitePointsModel.h"

#include <QColor>

#include <algorithm>
#include <limits>

namespace quorvane {

namespace {

constexpr qint64 kSecondMs = 1000;
constexpr qint64 kMinuteS = 60;
constexpr qint64 kHourS = 60 * kMinuteS;

} // namespace

SitePointsModel::SitePointsModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

void SitePointsModel::setPoints(const QList<Point> &points)
{
    beginResetModel();
    m_rows.clear();
    m_rowOf.clear();
    for (const Point &point : points) {
        m_rowOf.insert(point.device + '.' + point.quantity, int(m_rows.size()));
        m_rows.append(Row{point, std::nullopt});
    }
    endResetModel();
}

void SitePointsModel::readingsTaken(const QList<Reading> &readings)
{
    QList<int> changed;
    for (const Reading &reading : readings) {
        const int r = rowOf(reading.point);
        if (r < 0)
            continue;
        std::optional<Reading> &latest = m_rows[r].latest;
        // Replies of one device come in order; an older one (a late batch) must not put an old
        // value back in front of a newer one.
        if (latest && latest->atMs > reading.atMs)
            continue;
        latest = reading;
        changed.append(r);
    }
    if (changed.isEmpty())
        return;
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    // One notice per run of neighbouring rows: a device's points sit together, so a reply is one.
    for (qsizetype i = 0; i < changed.size();) {
        qsizetype j = i;
        while (j + 1 < changed.size() && changed[j + 1] == changed[j] + 1)
            ++j;
        emit dataChanged(index(changed[i], ValueColumn), index(changed[j], AgeColumn));
        i = j + 1;
    }
}

void SitePointsModel::setNow(qint64 nowMs)
{
    m_nowMs = nowMs;
    int first = -1;
    int last = -1;
    for (int r = 0; r < m_rows.size(); ++r) {
        if (!m_rows[r].latest)
            continue;
        if (first < 0)
            first = r;
        last = r;
    }
    // Only the ages move, and with them whether they are stale: the values and units stay as they are.
    if (first >= 0)
        emit dataChanged(index(first, AgeColumn), index(last, AgeColumn),
                         {Qt::DisplayRole, SortRole, StaleRole, Qt::ForegroundRole, Qt::ToolTipRole});
}

int SitePointsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SitePointsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString SitePointsModel::ageText(qint64 ms)
{
    const qint64 s = std::max<qint64>(ms, 0) / kSecondMs;
    if (s < kMinuteS)
        return tr("%1 秒").arg(s);
    if (s < kHourS)
        return tr("%1 分 %2 秒").arg(s / kMinuteS).arg(s % kMinuteS);
    return tr("%1 时 %2 分").arg(s / kHourS).arg(s % kHourS / kMinuteS);
}

QString SitePointsModel::staleText()
{
    return tr("过时");
}

Freshness SitePointsModel::freshnessOf(const Row &row) const
{
    return quorvane::freshnessOf(row.latest ? row.latest->atMs : 0, row.point.everyMs, m_nowMs);
}

QVariant SitePointsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case StaleRole:
        return freshnessOf(row).stale;
    case Qt::ForegroundRole:
        // A stale age is greyed, as a value no longer current.
        if (index.column() == AgeColumn && freshnessOf(row).stale)
            return QColor(Qt::gray);
        return {};
    case Qt::ToolTipRole:
        if (index.column() == AgeColumn && freshnessOf(row).stale)
            return staleText();
        return {};
    case LineRole:
        return row.point.line;
    case DeviceRole:
        return row.point.device;
    case Qt::TextAlignmentRole:
        return index.column() == ValueColumn || index.column() == AgeColumn
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::DisplayRole:
    case SortRole:
        break;
    default:
        return {};
    }
    const bool sorting = role == SortRole;
    switch (index.column()) {
    case DeviceColumn:
        return row.point.device;
    case QuantityColumn:
        return row.point.quantity;
    case UnitColumn:
        return row.point.unit;
    case ValueColumn:
        if (!row.latest)
            return sorting ? QVariant(std::numeric_limits<double>::infinity()) : QVariant(QString());
        return sorting ? QVariant(row.latest->value)
                       : QVariant(QString::number(row.latest->value, 'g', kShownDigits));
    case AgeColumn:
        if (!row.latest)
            return sorting ? QVariant(std::numeric_limits<qint64>::max()) : QVariant(tr("从未"));
        return sorting ? QVariant(m_nowMs - row.latest->atMs) : QVariant(ageText(m_nowMs - row.latest->atMs));
    default:
        return {};
    }
}

QVariant SitePointsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case DeviceColumn:
        return tr("设备");
    case QuantityColumn:
        return tr("测点");
    case ValueColumn:
        return tr("数值");
    case UnitColumn:
        return tr("单位");
    case AgeColumn:
        return tr("读数距今");
    default:
        return {};
    }
}

} // namespace quorvane

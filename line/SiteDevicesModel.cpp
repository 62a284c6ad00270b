#include "SiteDevicesModel.h"

#include "MeterQuantities.h"
#include "OperatorTexts.h"
#include "SiteDevices.h"

#include <QDateTime>

namespace quorvane {

namespace {

bool operator==(const PolledCounts &a, const PolledCounts &b)
{
    return a.requests == b.requests && a.replies == b.replies && a.refused == b.refused &&
           a.missing == b.missing && a.lastReplyAtMs == b.lastReplyAtMs && a.lastReason == b.lastReason;
}

} // namespace

SiteDevicesModel::SiteDevicesModel(QObject *parent)
    : QAbstractTableModel(parent)
{}

void SiteDevicesModel::setSite(const Site &site, const LinePlan &plan)
{
    beginResetModel();
    m_rows.clear();
    m_lines.clear();
    m_rowsOfLine.clear();
    m_legacy = {};
    QList<SitePointsModel::Point> points;

    // The main window's devices, in the order of its diagnostics table.
    for (const PolledDevice device : kPolledDevices) {
        Row row;
        row.name = kLegacyDeviceNames[rowOf(device)];
        row.line = kFirstLineName;
        if (device == PolledDevice::TemperatureModule) {
            row.protocol = kModbusRtuText;
            row.slave = plan.moduleSlave;
            row.address = QString::number(plan.moduleSlave);
            points.append(
                {row.line, row.name, QStringLiteral("temperature"), QStringLiteral("°C"), std::nullopt});
        } else {
            const PlannedMeter &meter = plan.meter(device);
            row.protocol = meterProtocolText(meter.protocol);
            row.address = meter.address ? meter.address->digits() : tr("广播");
            points.append(
                {row.line, row.name, QStringLiteral("energy"), QStringLiteral("kWh"), std::nullopt});
        }
        m_rows.append(row);
    }

    QStringList lines;
    for (const SiteLine &line : site.lines)
        lines.append(line.name);
    if (!lines.contains(kFirstLineName))
        lines.prepend(kFirstLineName);
    m_lines = lines;

    // Line by line, in the order its poller numbers them: the meters, then the Modbus devices.
    for (const QString &line : std::as_const(lines)) {
        const int first = int(m_rows.size());
        for (const SiteMeter &meter : site.meters) {
            if (meter.line != line)
                continue;
            m_rows.append(Row{
                meter.name, line, meterProtocolText(meter.protocol), meter.address, std::nullopt, {}, {}});
            // As the meter is asked: its named quantities, then its identifiers.
            for (const MeterQuantity &point : meter.points)
                points.append({line, meter.name, point.name, point.unit, devicePeriodOf(meter.everyMs)});
        }
        for (const SiteModbusDevice &device : site.modbus) {
            if (device.line != line)
                continue;
            m_rows.append(
                Row{device.name, line, kModbusRtuText, QString::number(device.slave), device.slave, {}, {}});
            for (qsizetype i = 0; i < device.points.size(); ++i) {
                const QString unit = i < device.parsedPoints.size() ? device.parsedPoints[i].unit : QString();
                points.append(
                    {line, device.name, device.points[i].first, unit, devicePeriodOf(device.everyMs)});
            }
        }
        // The poller numbers the devices it made; a device it does not poll has no number.
        QList<int> rows;
        if (Result<std::vector<std::unique_ptr<LineDevice>>> polled = lineDevicesOf(site, line)) {
            for (const std::unique_ptr<LineDevice> &device : *polled) {
                int r = first;
                while (r < m_rows.size() && m_rows[r].name != device->name())
                    ++r;
                rows.append(r < m_rows.size() ? r : -1);
            }
        }
        m_rowsOfLine.insert(line, rows);
    }
    endResetModel();
    m_points.setPoints(points);
}

int SiteDevicesModel::rowOf(const QString &line, int device) const
{
    return m_rowsOfLine.value(line).value(device, -1);
}

void SiteDevicesModel::deviceChanged(const QString &line, int device, DeviceHealth health,
                                     const PolledCounts &counts)
{
    const int r = rowOf(line, device);
    if (r < 0)
        return;
    Row &row = m_rows[r];
    if (row.health == health && row.counts == counts)
        return;
    row.health = health;
    row.counts = counts;
    changed(r);
}

void SiteDevicesModel::legacyChanged(PolledDevice device, const DeviceCounters &counters)
{
    const int r = rowOf(device);
    if (r >= m_rows.size())
        return;
    DeviceCounters &before = m_legacy[size_t(r)];
    if (before == counters)
        return;
    Row &row = m_rows[r];
    row.health = legacyHealthOf(row.health, before, counters);
    before = counters;
    row.counts = polledCountsOf(counters);
    changed(r);
}

void SiteDevicesModel::changed(int row)
{
    // The name, line, protocol and address of a device never change while it runs.
    emit dataChanged(index(row, StateColumn), index(row, ReasonColumn));
}

int SiteDevicesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SiteDevicesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString SiteDevicesModel::healthText(DeviceHealth health)
{
    switch (health) {
    case DeviceHealth::Answering:
        return tr("通讯正常");
    case DeviceHealth::NotAnswering:
        return tr("无响应");
    case DeviceHealth::BackedOff:
        return tr("已退避");
    case DeviceHealth::Unknown:
        break;
    }
    return tr("未知");
}

QVariant SiteDevicesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    if (role == LineRole)
        return row.line;
    if (role == Qt::TextAlignmentRole) {
        return index.column() >= RequestsColumn && index.column() <= MissingColumn
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role == Qt::ToolTipRole && index.column() == ReasonColumn)
        return row.counts.lastReason;
    if (role != Qt::DisplayRole && role != SortRole)
        return {};
    const bool sorting = role == SortRole;
    const PolledCounts &c = row.counts;
    switch (index.column()) {
    case NameColumn:
        return row.name;
    case LineColumn:
        return row.line;
    case ProtocolColumn:
        return row.protocol;
    case AddressColumn:
        // Slaves sort as numbers, meter addresses (all twelve digits) as their text.
        return sorting && row.slave ? QVariant(QStringLiteral("%1").arg(*row.slave, 12, 10, QChar('0')))
                                    : QVariant(row.address);
    case StateColumn:
        return sorting ? QVariant(int(row.health)) : QVariant(healthText(row.health));
    case RequestsColumn:
        return sorting ? QVariant(c.requests) : QVariant(QString::number(c.requests));
    case RepliesColumn:
        return sorting ? QVariant(c.replies) : QVariant(QString::number(c.replies));
    case RefusedColumn:
        return sorting ? QVariant(c.refused) : QVariant(QString::number(c.refused));
    case MissingColumn:
        return sorting ? QVariant(c.missing) : QVariant(QString::number(c.missing));
    case LastReplyColumn:
        if (sorting)
            return c.lastReplyAtMs;
        return c.lastReplyAtMs > 0 ? texts::moment(QDateTime::fromMSecsSinceEpoch(c.lastReplyAtMs))
                                   : tr("从未");
    case ReasonColumn:
        return c.lastReason;
    default:
        return {};
    }
}

QVariant SiteDevicesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return tr("设备");
    case LineColumn:
        return tr("线路");
    case ProtocolColumn:
        return tr("协议");
    case AddressColumn:
        return tr("地址/从站");
    case StateColumn:
        return tr("状态");
    case RequestsColumn:
        return tr("请求");
    case RepliesColumn:
        return tr("正常应答");
    case RefusedColumn:
        return tr("异常应答");
    case MissingColumn:
        return tr("无应答");
    case LastReplyColumn:
        return tr("最近正常应答");
    case ReasonColumn:
        return tr("最近故障");
    default:
        return {};
    }
}

} // namespace quorvane

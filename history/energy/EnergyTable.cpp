/*
 * Flattens a list of energy figures into display lines for a Qt table view. setFigures() does the
 * work at once: it picks the columns, makes a line per figure, and adds the totals lines. The
 * view's later calls to data() and headerData() only look up those stored lines and columns and
 * format them. Columns are therefore addressed through m_columns, since the place of a column
 * depends on the tariff and on which registers have values.
 */
#include "EnergyTable.h"

#include "HistoryText.h"

#include <QBrush>
#include <QColor>

namespace quorvane {

namespace {

// Meters count to the hundredth of a kWh; a figure spread over a gap is shown to the same.
QString kwhText(const std::optional<double> &kwh)
{
    // No value gives an empty cell, which keeps it apart from a measured 0.00.
    return kwh ? QString::number(*kwh, 'f', 2) : QString();
}

// The start is cut to what the step makes meaningful: 2027-01-15 08:00 reads "2027-01-15 08:00" by
// hour, "2027-01-15" by day and "2027-01" by month.
QString startText(const QDateTime &start, EnergyStep step)
{
    switch (step) {
    case EnergyStep::Hour:
        return start.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    case EnergyStep::Day:
        return start.toString(QStringLiteral("yyyy-MM-dd"));
    case EnergyStep::Month:
        break;
    }
    return start.toString(QStringLiteral("yyyy-MM"));
}

// Adds an optional value to an optional sum. Absent values are skipped and the sum stays absent
// until the first real one: none, 1.5, none, 2.0 gives 3.5, while nothing but absent values gives
// none and so a blank cell, not 0.00.
std::optional<double> plus(const std::optional<double> &sum, const std::optional<double> &value)
{
    if (!value)
        return sum;
    return sum.value_or(0.0) + *value;
}

} // namespace

EnergyTable::EnergyTable(QObject *parent)
    : QAbstractTableModel(parent)
{
    // Filling the model with nothing sets up the four basic columns, so the headers are there
    // before the first query.
    setFigures({}, EnergyStep::Day, false, QString());
}

// Builds a totals line over the given figures, which may be one meter's or all of them. Energy,
// period shares, cost and state come from energyTotal(); the register sums are added up here.
EnergyTable::Line EnergyTable::totalOf(const QList<EnergyFigure> &figures, const QString &meter,
                                       const QString &caption)
{
    const EnergyTotal total = energyTotal(figures);
    Line line;
    line.total = true;
    line.meter = meter;
    line.start = caption;
    line.kwh = total.kwh;
    line.periodKwh = total.periodKwh;
    line.cost = total.cost;
    // With no figures there is nothing to judge, so the state is set to Missing here whatever
    // energyTotal() returned.
    line.state = figures.isEmpty() ? EnergyState::Missing : total.state;
    for (const EnergyFigure &figure : figures) {
        for (size_t r = 0; r < line.registerKwh.size(); ++r)
            line.registerKwh[r] = plus(line.registerKwh[r], figure.registerKwh[r]);
    }
    return line;
}

void EnergyTable::setFigures(const QList<EnergyFigure> &figures, EnergyStep step, bool tariff,
                             const QString &currency)
{
    // Rows and columns both change, so the whole rebuild sits between beginResetModel() and
    // endResetModel(). Views drop their old indexes and must not read the lists half filled.
    beginResetModel();
    m_figures = figures;
    m_currency = currency;
    m_lines.clear();
    m_columns = {Column::Meter, Column::Start, Column::Kwh};
    if (tariff)
        m_columns << Column::Peak << Column::Flat << Column::Valley << Column::Cost;
    m_columns << Column::State;
    // A register gets its column as soon as one figure of any meter has a value for it; lines
    // without one show a blank there.
    std::array<bool, 4> registers{};
    for (const EnergyFigure &figure : figures) {
        for (size_t r = 0; r < registers.size(); ++r)
            registers[r] = registers[r] || figure.registerKwh[r].has_value();
    }
    for (size_t r = 0; r < registers.size(); ++r) {
        // Register1 to Register4 follow each other in the enum, so the index can be added: r = 2
        // gives Register3.
        if (registers[r])
            m_columns << Column(int(Column::Register1) + int(r));
    }

    int meters = 0;
    // Each pass takes one run of neighbouring figures with the same meter, lines first and then
    // the run's total. This relies on a meter's figures standing together; scattered ones would
    // give several totals. Figures of A, A, B make six lines: A, A, total of A, B, total of B,
    // total of all.
    for (qsizetype first = 0; first < figures.size();) {
        const QString meter = figures[first].meter;
        qsizetype end = first;
        while (end < figures.size() && figures[end].meter == meter)
            ++end;
        for (qsizetype i = first; i < end; ++i) {
            const EnergyFigure &figure = figures[i];
            // The values are listed in the order of Line's members, so a member added or moved
            // there must be matched here. The leading false marks an ordinary line.
            m_lines.append({false, meter, startText(figure.start, step), figure.kwh, figure.periodKwh,
                            figure.cost, figure.state, figure.registerKwh});
        }
        m_lines.append(totalOf(figures.mid(first, end - first), meter, HistoryTr::tr("合计")));
        ++meters;
        first = end;
    }
    // The grand total is computed from the figures themselves, not from the totals lines, so
    // nothing is counted twice. For a single meter it would only repeat the line above.
    if (meters > 1)
        m_lines.append(totalOf(figures, HistoryTr::tr("全部表计"), HistoryTr::tr("合计")));
    endResetModel();
}

int EnergyTable::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_lines.size());
}

int EnergyTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString EnergyTable::text(const Line &line, Column column) const
{
    switch (column) {
    case Column::Meter:
        return line.meter;
    case Column::Start:
        return line.start;
    case Column::Kwh:
        return kwhText(line.kwh);
    case Column::Peak:
    case Column::Flat:
    case Column::Valley:
        // Peak, Flat and Valley stand together in the enum in the order of the periodKwh slots, so
        // the distance from Peak is the index: Valley gives 5 - 3 = 2.
        return kwhText(line.periodKwh[size_t(int(column) - int(Column::Peak))]);
    case Column::Cost:
        // An absent cost stays blank. A cost of 12.5 reads "12.50" on an ordinary line; on a
        // totals line the currency text follows it, if there is one.
        if (!line.cost)
            return {};
        // The sum is what is paid: it carries its currency.
        if (line.total && !m_currency.isEmpty())
            return QStringLiteral("%1 %2").arg(QString::number(*line.cost, 'f', 2), m_currency);
        return QString::number(*line.cost, 'f', 2);
    case Column::State:
        return energyStateText(line.state);
    case Column::Register1:
    case Column::Register2:
    case Column::Register3:
    case Column::Register4:
        return kwhText(line.registerKwh[size_t(int(column) - int(Column::Register1))]);
    }
    return {};
}

QVariant EnergyTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_lines.size() || index.column() >= m_columns.size())
        return {};
    const Line &line = m_lines.at(index.row());
    const Column column = m_columns.at(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return text(line, column);
    case Qt::TextAlignmentRole:
        // Text goes to the left and numbers to the right, where their two decimals line up.
        if (column == Column::Meter || column == Column::Start || column == Column::State)
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        // The lines to look at twice stand out as the chart's bars do.
        if (line.total)
            return QBrush(QColor(0xee, 0xee, 0xee));
        // Totals have already returned above, so a total whose state is Estimated or Glitch keeps
        // its grey background and shows the state only as text.
        if (line.state == EnergyState::Estimated)
            return QBrush(QColor(0xff, 0xf4, 0xd6));
        if (line.state == EnergyState::Glitch)
            return QBrush(QColor(0xfd, 0xdc, 0xdc));
        return {};
    case Qt::ForegroundRole:
        if (line.state == EnergyState::Missing && !line.total)
            return QBrush(QColor(0x80, 0x80, 0x80));
        return {};
    default:
        return {};
    }
}

QVariant EnergyTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers, other roles and sections out of range are left to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (m_columns.at(section)) {
    case Column::Meter:
        return HistoryTr::tr("表计");
    case Column::Start:
        return HistoryTr::tr("时间");
    case Column::Kwh:
        return HistoryTr::tr("电量(kWh)");
    case Column::Peak:
        return HistoryTr::tr("%1(kWh)").arg(tariffPeriodText(TariffPeriod::Peak));
    case Column::Flat:
        return HistoryTr::tr("%1(kWh)").arg(tariffPeriodText(TariffPeriod::Flat));
    case Column::Valley:
        return HistoryTr::tr("%1(kWh)").arg(tariffPeriodText(TariffPeriod::Valley));
    case Column::Cost:
        return m_currency.isEmpty() ? HistoryTr::tr("费用") : HistoryTr::tr("费用(%1)").arg(m_currency);
    case Column::State:
        return HistoryTr::tr("状态");
    case Column::Register1:
    case Column::Register2:
    case Column::Register3:
    case Column::Register4:
        // The register number counts from 1: Register3 is 10 in the enum and Register1 is 8, so
        // the header shows T3.
        return HistoryTr::tr("表内T%1(kWh)").arg(int(m_columns.at(section)) - int(Column::Register1) + 1);
    }
    return {};
}

} // namespace quorvane

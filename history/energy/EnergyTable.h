#pragma once

#include "EnergyFigures.h"
#include "EnergyReport.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

// The energy figures as a table, a line per period per meter in the order read (each meter's
// periods in time order), each meter's lines followed by its totals and, for more than one meter,
// a line of the totals of them all. The tariff's columns (峰, 平, 谷 and the cost) only with a
// tariff, the meter's own registers T1 .. T4 only where some figure has one.
class EnergyTable : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum class Column
    {
        Meter,
        Start,
        Kwh,
        Peak,
        Flat,
        Valley,
        Cost,
        State,
        Register1,
        Register2,
        Register3,
        Register4,
    };

    explicit EnergyTable(QObject *parent = nullptr);

    // The figures as readEnergy() gives them, at step; currency names the cost's unit (may be
    // empty), tariff whether the site has one.
    void setFigures(const QList<EnergyFigure> &figures, EnergyStep step, bool tariff,
                    const QString &currency);
    const QList<EnergyFigure> &figures() const { return m_figures; }

    // The column shown at a place, and the place of a column (-1 when not shown).
    Column columnAt(int column) const { return m_columns.at(column); }
    int columnOf(Column column) const { return int(m_columns.indexOf(column)); }
    // Whether a line is a totals line.
    bool isTotal(int row) const { return m_lines.at(row).total; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    struct Line
    {
        bool total = false;
        QString meter;
        QString start; // the period as shown, or the totals' caption
        std::optional<double> kwh;
        std::array<std::optional<double>, kTariffPeriodCount> periodKwh;
        std::optional<double> cost;
        EnergyState state = EnergyState::Missing;
        std::array<std::optional<double>, 4> registerKwh;
    };
    static Line totalOf(const QList<EnergyFigure> &figures, const QString &meter, const QString &caption);
    QString text(const Line &line, Column column) const;

    QList<EnergyFigure> m_figures;
    QList<Line> m_lines;
    QList<Column> m_columns;
    QString m_currency;
};

} // namespace quorvane

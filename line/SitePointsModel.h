#pragma once

#include "PointFreshness.h"
#include "Reading.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

// Every point of the site with its latest reading, one row a point in the site's order: its
// device, quantity, value, unit and how long ago it was read, that age greyed once the point is
// stale (its device silent for longer than its period allows, or never read). A reading replaces the row's
// value only when it is newer; its time is the reading's own, and the age is that time against the clock the
// caller hands in (setNow), so nothing here reads a clock.
class SitePointsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        DeviceColumn,
        QuantityColumn,
        ValueColumn,
        UnitColumn,
        AgeColumn,
        ColumnCount
    };
    enum Role
    {
        // The device's line and name, for the window's filters.
        LineRole = Qt::UserRole + 1,
        DeviceRole,
        // What the columns sort by: numbers as numbers, a point never read after every other.
        SortRole,
        // The point's reading is stale against the clock handed in (a bool).
        StaleRole
    };

    struct Point
    {
        QString line;
        QString device;
        QString quantity;
        QString unit;
        std::optional<qint64> everyMs; // the device's period; none: as often as the line allows
    };

    // Significant digits a value is shown with: a float32 register's value as it was meant
    // ("21.9", not "21.8999996"), and a meter's 8-digit energy whole.
    static constexpr int kShownDigits = 8;

    explicit SitePointsModel(QObject *parent = nullptr);

    // The site's points, in order; every latest reading forgotten.
    void setPoints(const QList<Point> &points);
    // Takes the readings of points it knows; a reading older than the row's is no news.
    void readingsTaken(const QList<Reading> &readings);
    // The clock the ages are told against, in Unix milliseconds.
    void setNow(qint64 nowMs);

    // The row of "DEVICE.QUANTITY", or -1.
    int rowOf(const QString &point) const { return m_rowOf.value(point, -1); }
    std::optional<Reading> latest(int row) const { return m_rows.value(row).latest; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // An age as the operator reads it: seconds, then minutes and seconds, then hours and minutes.
    static QString ageText(qint64 ms);
    // What the age of a stale point says beside it.
    static QString staleText();

private:
    struct Row;
    Freshness freshnessOf(const Row &row) const;

    struct Row
    {
        Point point;
        std::optional<Reading> latest;
    };
    QList<Row> m_rows;
    QHash<QString, int> m_rowOf;
    qint64 m_nowMs = 0;
};

} // namespace quorvane

#pragma once

#include "EnergyFigures.h"
#include "MeasurementStore.h"
#include "SiteModel.h"

#include <QStringList>

namespace quorvane {

// The energy figures of a station's meters read from its store: from the summary per hour (and per
// minute where an hour's counter was not steady), from the readings where neither serves, and for
// the two meters of the main window from table data where table reading holds none of them.

struct EnergyQuery
{
    QString station;
    QStringList meters; // device names; empty: every meter of energyMeters()
    QDate from;         // the first local day, whole
    QDate to;           // the last local day, whole (included)
    EnergyStep step = EnergyStep::Day;
};

// The devices with an energy point, as the windows and exports offer them: smart_meter and
// digital_meter first, then the site's meters and Modbus devices with a point named energy, in
// file order (a Modbus device's counted in Wh, kWh or MWh).
QStringList energyMeters(const Site &site);

// The figures of each meter of the query, the meters in its order, each meter's in time order.
// The store must be open and used by no one else meanwhile; an unknown meter or a range of more
// than 366 days at hour step (or 3660 days otherwise) is refused with the reason.
Result<QList<EnergyFigure>> readEnergy(ReadingStore &store, const Site &site, const EnergyQuery &query);

} // namespace quorvane

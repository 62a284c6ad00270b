#pragma once

#include "ConfigFile.h"
#include "SiteModel.h"

#include <QHash>
#include <QStringList>

#include <functional>

namespace quorvane {

// The energy keys of the configuration file, read into Site::energy:
//   [station]       timezone=                          the zone whose local midnight cuts the days
//   [tariff]        peak= flat= valley= price.peak= price.flat= price.valley= currency=
//   [tariff.NAME]   months= days= peak= flat= valley= price.peak= price.flat= price.valley=
//   [meter.NAME]    max_kw= replaced= old_final= new_start=   (also for smart_meter, digital_meter)
// None of them makes the file a site: a station configured without them runs as before.

// The counter keys a meter's section may hold: [meter.smart_meter] and [meter.digital_meter] hold
// only these.
inline const QStringList kCounterKeys{"max_kw", "replaced", "old_final", "new_start"};

// The rules of [tariff] and [tariff.NAME].
QList<SectionRule> energySectionRules();

// Reads [station] timezone=, the tariff and every meter section's counter keys (the site's meters
// and the two of the main window) into site->energy; each refusal names file, section and key.
Status readSiteEnergy(const ConfigValues &values, const ConfigEntries &entries, Site *site);

// A span list as written: "08:00-11:00,18:00-21:00".
Result<QList<TimeOfDaySpan>> parseTimeOfDaySpans(const QString &text);
QString timeOfDaySpansText(const QList<TimeOfDaySpan> &spans);

// Whether the file gave any energy key, by the sources of the settings in force.
bool energyGiven(const QHash<QString, SettingSource> &sources);

// The energy settings in force, as --print-config prints them.
using SourcedLine =
    std::function<QString(const QString &key, const QString &value, const QString &sourceKey)>;
QStringList energyConfigLines(const Site &site, const SourcedLine &line);

} // namespace quorvane

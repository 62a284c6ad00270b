#pragma once

#include "ConfigFile.h"
#include "SiteModel.h"

#include <array>
#include <functional>

namespace quorvane {

// The site's sections of the configuration file, beside the main window's:
//   [station]     name=                    the station's name (default: the host name)
//   [line]        gap_ms= echo=            beside port=, for the first line
//   [line.NAME]   port= gap_ms= echo=      a further line
//   [meter.NAME]  line= protocol= address= read= every= timeout_ms= baud= parity= di.NAME=
//   [modbus.NAME] line= slave= baud= parity= every= timeout_ms= point.NAME=
//   [modbus_tcp]  map=                     the points of the Modbus TCP registers, in order
// A file without them is the station of the main window alone, exactly as before. The energy keys
// beside them ([station] timezone=, [tariff], the meters' counter rules) are read here too, into
// Site::energy (see EnergyConfig.h), and name no site.

// The keys of [line], the first line.
std::array<const char *, kMostSectionKeys> siteFirstLineKeys();
// The rules of [station], [line.NAME], [meter.NAME] and [modbus.NAME].
QList<SectionRule> siteSectionRules();

// What the main window's devices already hold on the first line: a site device may not answer
// to the same address or slave there, or two devices would answer one request at once.
struct FirstLineTaken
{
    QStringList meterAddresses;
    int moduleSlave = 0;
};

// Reads the site's sections. Refused, naming file, section and key: a device on a line that does
// not exist, two devices of one name (or of a name of the main window's devices), one address or
// one slave twice on a line, one port for two lines, a bad interval, timeout, gap or name, a
// register map naming a point the site does not have, or one twice.
Result<Site> readSite(const ConfigValues &values, const ConfigEntries &entries, const FirstLineTaken &taken);

// An interval as written: "500ms", "10s", "2min", or a bare number of seconds; 100 ms to one day.
Result<int> parseInterval(const QString &text);
QString intervalText(int ms);

// One line of the settings in force: "key=value # source", the source being that of sourceKey.
using ConfigLine = std::function<QString(const QString &key, const QString &value, const QString &sourceKey)>;

// The site's settings in force, then each point as it is asked for ("point/M01.energy=dlt645-2007
// 00010000 XXXXXX.XX kWh # file").
QStringList siteConfigLines(const Site &site, const ConfigLine &line);

} // namespace quorvane

/*
 * Turns the parsed entries of a configuration into a Site of lines, meters and Modbus devices, and
 * prints such a site back as configuration lines. readSite is the way in: SiteReader fills one
 * section at a time, checkTogether then compares the sections with one another, and the energy
 * keys and the register map follow, since they need the devices in place. The first refusal ends
 * the reading and travels up as a failure, so a caller gets a whole site or none. siteConfigLines
 * goes the other way and relies on invariants set while reading, such as a point's name being in
 * one list of its meter.
 */
#include "SiteConfig.h"

#include "EnergyConfig.h"
#include "ModbusDevice.h"

#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

namespace quorvane {

namespace {

constexpr int kLeastIntervalMs = 100;
// A day is 86,400,000 ms, which fits an int, so parseInterval can narrow its result once this
// bound has been checked.
constexpr int kMostIntervalMs = 24 * 60 * 60 * 1000;
constexpr int kLeastTimeoutMs = 10;
constexpr int kMostTimeoutMs = 60 * 1000;
constexpr int kMostGapMs = 10 * 1000;
// Ids start at 1 because 0 is the Modbus broadcast address; SiteReader::modbus uses that gap and
// takes 0 to mean that no slave was given.
constexpr int kFirstSlave = 1;
constexpr int kLastSlave = 247;
// More points than any device of a plant room has; the file is bounded, so is this.
constexpr qsizetype kMostPointsPerDevice = 256;
// Counted as QString counts, in UTF-16 units, so a character outside the basic plane takes two of
// the 64.
constexpr qsizetype kMostStationName = 64;
// A Modbus TCP register is numbered 0 to 65535: after the main window's ten, two a point.
constexpr qsizetype kMostMappedPoints = (65536 - 10) / 2;

// Kept in ascending order: serial() takes the first and last entries as the bounds of its range
// check. The refusal text there spells the rates out again and has to change with this list.
const QList<int> kBaudRates{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Cuts at the first dot, so "meter.hall" gives "hall" and "meter.a.b" gives "a.b". A section
// without a dot comes back whole, because indexOf then yields -1 and the cut starts at 0.
QString memberOf(const QString &section)
{
    return section.mid(section.indexOf('.') + 1);
}

// The sections of a family in the order the entries list them, which becomes the order of the
// site's devices. The dot is part of the match, so a bare "line" is not a member of its own family
// and "modbus_tcp" is not one of "modbus".
QStringList membersOf(const ConfigEntries &entries, const QString &family)
{
    QStringList members;
    for (const QString &section : entries.sections) {
        if (section.startsWith(family + '.'))
            members << section;
    }
    return members;
}

// One to 32 ASCII letters, digits, underscores or hyphens. A dot is excluded, which matters
// because points are written DEVICE.QUANTITY.
bool isPlainName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    return plain.match(name).hasMatch();
}

// The site's sections read one by one into the site, each refusal naming its key.
class SiteReader
{
public:
    // Holds references to both arguments, so a reader must not outlive the values and entries it
    // was made from.
    SiteReader(const ConfigValues &values, const ConfigEntries &entries)
        : m_values(values)
        , m_entries(entries)
    {}

    Status station(Site *site) const
    {
        // The host name goes in first as the default, and the checks below run on whichever name
        // is then in force. A host name that is too long is therefore refused under station/name
        // even when the key is not in the file.
        site->station = QSysInfo::machineHostName();
        if (Status named = m_values.named("station", "name", "the station's name", &site->station); !named)
            return named;
        if (site->station.size() > kMostStationName)
            return m_values.refuse("station", "name",
                                   QString("is longer than %1 characters").arg(kMostStationName));
        for (const QChar c : std::as_const(site->station)) {
            if (c.category() == QChar::Other_Control)
                return m_values.refuse("station", "name", "holds a control character");
        }
        return {};
    }

    // Reads one line section. The bare first line skips the port here, as its port belongs to the
    // station's own settings, while a further line is refused without one.
    Status line(const QString &section, SiteLine *line) const
    {
        if (section != kFirstLineName) {
            if (Status port = m_values.named(section, "port", "a device such as /dev/ttyUSB1", &line->port);
                !port)
                return port;
            if (line->port.isEmpty())
                return m_values.refuse(section, "port", "is missing; a further line needs its own port");
        }
        if (Status gap = m_values.number(section, "gap_ms", 0, kMostGapMs, &line->gapMs); !gap)
            return gap;
        return yesNo(section, "echo", &line->echo);
    }

    // Reads one [meter.NAME] section. The name comes from the section's title and the line
    // defaults to the first one, so a site with a single line need not name it.
    Status meter(const QString &section, SiteMeter *meter) const
    {
        meter->name = memberOf(section);
        meter->line = kFirstLineName;
        // A braced list is evaluated from left to right and in full before the loop starts. All
        // the readers therefore run even if an early one fails, and the failure reported is the
        // first in this order. The protocol must stay ahead of quantities(), which looks names up
        // by meter->protocol.
        for (const Status &status : {
                 m_values.named(section, "line", "the name of a line", &meter->line),
                 m_values.protocol(section, &meter->protocol),
                 m_values.address(section, false, &meter->address),
                 serial(section, 1200, QStringLiteral("even"), &meter->lineSettings),
                 interval(section, &meter->everyMs),
                 m_values.number(section, "timeout_ms", kLeastTimeoutMs, kMostTimeoutMs, &meter->timeoutMs),
                 quantities(section, meter),
             }) {
            if (!status)
                return status;
        }
        // Checked after the loop, so that a malformed address is reported as such before a missing
        // one is considered.
        if (meter->address.isEmpty())
            return m_values.refuse(section, "address",
                                   "is missing; a meter of the site is asked at its 12 digits");
        return {};
    }

    // Reads one [modbus.NAME] section: first the settings of the device, then its points one by
    // one, and last the device as a whole.
    Status modbus(const QString &section, SiteModbusDevice *device) const
    {
        device->name = memberOf(section);
        device->line = kFirstLineName;
        // 0 lies outside the accepted 1 to 247, so it can stand for "not given" until the check
        // after the loop.
        int slave = 0;
        for (const Status &status : {
                 m_values.named(section, "line", "the name of a line", &device->line),
                 m_values.number(section, "slave", kFirstSlave, kLastSlave, &slave),
                 serial(section, 9600, QStringLiteral("none"), &device->lineSettings),
                 interval(section, &device->everyMs),
                 m_values.number(section, "timeout_ms", kLeastTimeoutMs, kMostTimeoutMs, &device->timeoutMs),
             }) {
            if (!status)
                return status;
        }
        if (slave == 0)
            return m_values.refuse(section, "slave", "is missing; give the device's slave id, 1–247");
        device->slave = slave;
        const QList<const ConfigEntry *> points = m_entries.withPrefix(section, "point.");
        if (points.isEmpty())
            return m_values.refuse(section, "point.NAME", "no point given; a device is read for its points");
        // Checked before any point is parsed, so an oversized section is turned away early; the
        // refusal names the last point's key.
        if (points.size() > kMostPointsPerDevice)
            return m_values.refuse(section, points.last()->key,
                                   QString("more than %1 points on one device").arg(kMostPointsPerDevice));
        for (const ConfigEntry *point : points) {
            QString text;
            if (Result<bool> found = m_values.text(section, point->key, &text); !found)
                return found.failure();
            if (text.isEmpty())
                return m_values.refuse(section, point->key,
                                       "is empty; give KIND REGISTER TYPE [ORDER] [SCALE] [UNIT]");
            const Result<ModbusPoint> parsed = parseModbusPoint(text);
            if (!parsed)
                return m_values.refuse(section, point->key, parsed.error());
            // mid(6) drops "point.", so "point.flow" is stored as "flow". The text as written and
            // its parsed form are appended together, which keeps both lists at the same length and
            // order; siteConfigLines pairs them by index.
            device->points.append({point->key.mid(6), text});
            device->parsedPoints << *parsed;
        }
        // Each point has parsed by itself; this asks whether the points make a device together.
        // The device built here is dropped, only its refusal is used, and as that may concern
        // several points it is given under the general key point.NAME.
        if (const Result<ModbusRtuDevice> made = ModbusRtuDevice::make(device->slave, device->parsedPoints);
            !made)
            return m_values.refuse(section, "point.NAME", made.error());
        return {};
    }

private:
    // A key that is not given leaves *value as the caller set it and counts as success. Only the
    // exact words yes and no are taken, so "Yes" or "1" is refused.
    Status yesNo(const QString &section, const QString &key, bool *value) const
    {
        QString text;
        const Result<bool> found = m_values.text(section, key, &text);
        if (!found || !*found)
            return found ? Status() : found.failure();
        if (text == "yes")
            *value = true;
        else if (text == "no")
            *value = false;
        else
            return m_values.refuse(section, key, QString("\"%1\" is not yes or no").arg(text));
        return {};
    }

    // Joins baud= and parity= into one settings text with 8 data bits and 1 stop bit fixed: the
    // Modbus defaults 9600 and "none" make "9600,n,8,1", the meter defaults "1200,e,8,1". baud is
    // a copy, so the caller's default is simply overwritten when the key is given.
    Status serial(const QString &section, int baud, const QString &parity, QString *settings) const
    {
        if (Status read = m_values.number(section, "baud", kBaudRates.first(), kBaudRates.last(), &baud);
            !read)
            return read;
        // The range check above lets through numbers between the rates: 14400 lies within 300 to
        // 115200 but is no member of the list, so it is refused here.
        if (!kBaudRates.contains(baud))
            return m_values.refuse(
                section, "baud",
                QString("%1 is not a rate of the line; give one of 300, 600, 1200, 2400, 4800, "
                        "9600, 19200, 38400, 57600, 115200")
                    .arg(baud));
        QString text = parity;
        const Result<bool> found = m_values.text(section, "parity", &text);
        if (!found)
            return found.failure();
        static const QHash<QString, QChar> kLetters{{"none", u'n'}, {"even", u'e'}, {"odd", u'o'}};
        if (!kLetters.contains(text))
            return m_values.refuse(section, "parity", QString("\"%1\" is not none, even or odd").arg(text));
        *settings = QString("%1,%2,8,1").arg(baud).arg(kLetters.value(text));
        return {};
    }

    // Without every= the optional stays empty, which is a state of its own and not an interval of
    // 0; siteConfigLines prints it as "in turn".
    Status interval(const QString &section, std::optional<int> *every) const
    {
        QString text;
        const Result<bool> found = m_values.text(section, "every", &text);
        if (!found || !*found)
            return found ? Status() : found.failure();
        const Result<int> ms = parseInterval(text);
        if (!ms)
            return m_values.refuse(section, "every", ms.error());
        *every = *ms;
        return {};
    }

    // Collects a meter's points from two sources: the names in read=, then the di. keys. Both end
    // up in meter->points in that order, while quantities and identifiers keep what was written
    // for printing.
    Status quantities(const QString &section, SiteMeter *meter) const
    {
        // The default holds whenever read= is left out, even if di. keys are given; such a meter
        // reads energy as well as its own identifiers.
        QString text = QStringLiteral("energy");
        const Result<bool> found = m_values.text(section, "read", &text);
        if (!found)
            return found.failure();
        // Commas and white space separate alike and empty parts are skipped, so "energy, power"
        // and "energy power" both give two names.
        static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
        const QStringList names = text.split(separators, Qt::SkipEmptyParts);
        for (const QString &name : names) {
            if (!isPlainName(name))
                return m_values.refuse(section, "read",
                                       QString("\"%1\" is not the name of a quantity").arg(name));
            if (meter->quantities.contains(name))
                return m_values.refuse(section, "read", QString("names %1 twice").arg(name));
            const Result<MeterQuantity> quantity = namedMeterQuantity(name, meter->protocol);
            if (!quantity)
                return m_values.refuse(section, "read", quantity.error());
            meter->quantities << name;
            meter->points << *quantity;
        }
        for (const ConfigEntry *identifier : m_entries.withPrefix(section, "di.")) {
            QString definition;
            if (Result<bool> given = m_values.text(section, identifier->key, &definition); !given)
                return given.failure();
            // mid(3) drops "di.". A name already in read= is refused because siteConfigLines tells
            // a point's source by looking for its name in quantities.
            const QString name = identifier->key.mid(3);
            if (meter->quantities.contains(name))
                return m_values.refuse(section, identifier->key,
                                       QString("%1 is in read= as well; a point is read once").arg(name));
            if (definition.isEmpty())
                return m_values.refuse(section, identifier->key, "is empty; give IDENTIFIER FORMAT UNIT");
            const Result<MeterQuantity> quantity = parseMeterIdentifier(name, definition, meter->protocol);
            if (!quantity)
                return m_values.refuse(section, identifier->key, quantity.error());
            meter->identifiers.append({name, definition});
            meter->points << *quantity;
        }
        // Reached only when read= is given without a name in it, since the default would have
        // filled the list.
        if (meter->quantities.isEmpty() && meter->identifiers.isEmpty())
            return m_values.refuse(section, "read", "names no quantity, and no di.NAME is given");
        if (meter->quantities.size() + meter->identifiers.size() > kMostPointsPerDevice)
            return m_values.refuse(section, "read",
                                   QString("more than %1 points on one meter").arg(kMostPointsPerDevice));
        return {};
    }

    const ConfigValues &m_values;
    const ConfigEntries &m_entries;
};

// The names of the lines for a refusal, so that a mistyped line= is answered with the choices
// there are.
QString lineNames(const Site &site)
{
    QStringList names;
    for (const SiteLine &line : site.lines)
        names << line.name;
    return names.join(", ");
}

// A section of the site's, not of the main window's.
bool siteSection(const QString &section)
{
    return section == QLatin1String("station") || section == QLatin1String("modbus_tcp") ||
           section.startsWith(QLatin1String("line.")) || section.startsWith(QLatin1String("meter.")) ||
           section.startsWith(QLatin1String("modbus."));
}

// These two sections share the "meter." prefix with the site's meters but belong to the main
// window, so readSite passes over them when it builds meters.
bool legacyMeterSection(const QString &section)
{
    return section == QLatin1String("meter.smart_meter") || section == QLatin1String("meter.digital_meter");
}

// Tells the keys that do not by themselves make a station a site: the time zone, whatever stands
// in the main window's two meter sections, and the counter keys of a site's meter.
bool isEnergyKey(const ConfigEntry &entry)
{
    if (entry.section == QLatin1String("station"))
        return entry.key == QLatin1String("timezone");
    return legacyMeterSection(entry.section) ||
           (entry.section.startsWith(QLatin1String("meter.")) && kCounterKeys.contains(entry.key));
}

// Each device's line exists; no name, address, slave or port is taken twice.
Status checkTogether(const ConfigValues &values, const Site &site, const FirstLineTaken &taken)
{
    // A line with an empty port is skipped below. SiteReader::line refuses that for a further
    // line, so the case left is the first line, whose port is not read into the site.
    QHash<QString, QString> ports; // port to the section of its line
    for (const SiteLine &line : site.lines) {
        if (line.port.isEmpty())
            continue;
        const QString section = "line." + line.name;
        if (const auto other = ports.constFind(line.port); other != ports.constEnd())
            return values.refuse(section, "port",
                                 QString("%1 is the port of [%2] as well").arg(line.port, *other));
        ports.insert(line.port, section);
    }
    QHash<QString, QString> names;  // device name to its section
    // The "/m/" or "/s/" between line and id keeps meter addresses and slave ids apart, so a meter
    // and a Modbus device on one line cannot clash by having the same digits. The main window's
    // own devices are entered first, as they already occupy the first line.
    QHash<QString, QString> onLine; // "line/address" or "line/slave" to the section that has it
    for (const QString &address : taken.meterAddresses)
        onLine.insert(kFirstLineName + "/m/" + address, QStringLiteral("smart_meter or digital_meter"));
    onLine.insert(kFirstLineName + "/s/" + QString::number(taken.moduleSlave),
                  QStringLiteral("temperature_module"));
    // Checks one device and, when it passes, records it for those that follow. Meters and Modbus
    // devices share the table of names, so [meter.hall] and [modbus.hall] clash; points are named
    // after their device and would otherwise be ambiguous. The same id on two different lines is
    // accepted.
    const auto place = [&](const QString &section, const QString &name, const QString &line,
                           const QString &key, const QString &id) -> Status {
        if (kLegacyDeviceNames.contains(name))
            return values.refuse(section, "",
                                 QString("%1 is the name of a device of the main window").arg(name));
        if (const auto other = names.constFind(name); other != names.constEnd())
            return values.refuse(section, "",
                                 QString("%1 is the name of [%2] as well; each device has a name of its own")
                                     .arg(name, *other));
        names.insert(name, section);
        if (!site.lineNamed(line))
            return values.refuse(section, "line",
                                 QString("there is no line %1; the lines are %2").arg(line, lineNames(site)));
        // The key decides the kind of id: slave 5 on line "roof" becomes "roof/s/5", a meter's
        // address there "roof/m/" and its digits.
        const QString where = line + (key == "address" ? "/m/" : "/s/") + id;
        if (const auto other = onLine.constFind(where); other != onLine.constEnd())
            return values.refuse(
                section, key,
                QString("%1 is on line %2 as [%3] as well; two devices would answer one request")
                    .arg(id, line, *other));
        onLine.insert(where, section);
        return {};
    };
    for (const SiteMeter &meter : site.meters) {
        if (Status placed = place("meter." + meter.name, meter.name, meter.line, "address", meter.address);
            !placed)
            return placed;
    }
    for (const SiteModbusDevice &device : site.modbus) {
        if (Status placed = place("modbus." + device.name, device.name, device.line, "slave",
                                  QString::number(device.slave));
            !placed)
            return placed;
    }
    return {};
}

// [modbus_tcp] map=: points of the site, each once; left out, every point of the site. An empty
// map serves the main window's ten registers alone.
Status readRegisterMap(const ConfigValues &values, Site *site)
{
    // The points are taken from the site as it stands, so this runs as the last step of readSite.
    const QList<SitePoint> points = sitePoints(*site);
    QString text;
    const Result<bool> found = values.text("modbus_tcp", "map", &text);
    if (!found)
        return found.failure();
    // A key left out and a key left empty differ: the first maps the whole site, the second falls
    // through to the loop below and maps nothing.
    if (!*found) {
        // The limit works out at 32763 points: ten registers and twice 32763 make 65536, exactly
        // the number there is.
        if (points.size() > kMostMappedPoints)
            return values.refuse("modbus_tcp", "map",
                                 QString("is left out, so every point would be served, but the site has %1 "
                                         "points and the registers hold %2; name those to serve in map=")
                                     .arg(points.size())
                                     .arg(kMostMappedPoints));
        for (const SitePoint &point : points)
            site->registerMap << point.name;
        return {};
    }
    QSet<QString> known;
    for (const SitePoint &point : points)
        known.insert(point.name);
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    const QStringList names = text.split(separators, Qt::SkipEmptyParts);
    // The set is there to find repeats quickly; registerMap itself keeps the order in which the
    // names were written.
    QSet<QString> mapped;
    for (const QString &name : names) {
        if (!known.contains(name))
            return values.refuse("modbus_tcp", "map",
                                 QString("%1 is not a point of the site; a point is DEVICE.QUANTITY, as "
                                         "--print-config lists them (point/...)")
                                     .arg(name));
        if (mapped.contains(name))
            return values.refuse("modbus_tcp", "map",
                                 QString("names %1 twice; each point has one place in the map").arg(name));
        // Tested before the insert, so a map may hold exactly the limit and the next name is
        // refused.
        if (mapped.size() >= kMostMappedPoints)
            return values.refuse(
                "modbus_tcp", "map",
                QString("names more than the %1 points the registers hold").arg(kMostMappedPoints));
        mapped.insert(name);
        site->registerMap << name;
    }
    return {};
}

} // namespace

// The array has room for kMostSectionKeys; the places after these three are null pointers, so a
// reader of it has to stop at the first null.
std::array<const char *, kMostSectionKeys> siteFirstLineKeys()
{
    return {"port", "gap_ms", "echo"};
}

// The flag marks a family of named sections such as [meter.NAME], and the last text, where
// present, the prefix of its free keys. A key that SiteReader reads must be listed here too. Some
// listed keys, such as timezone and old_final, are not read by SiteReader but belong to the energy
// settings, whose own sections are added at the end.
QList<SectionRule> siteSectionRules()
{
    return QList<SectionRule>{
               {"station", false, {"name", "timezone"}},
               {"line", true, {"port", "gap_ms", "echo"}},
               {"meter",
                true,
                {"line", "protocol", "address", "read", "every", "timeout_ms", "baud", "parity", "max_kw",
                 "replaced", "old_final", "new_start"},
                "di."},
               {"modbus", true, {"line", "slave", "baud", "parity", "every", "timeout_ms"}, "point."},
               {"modbus_tcp", false, {"map"}},
           } +
           energySectionRules();
}

// Works on a local site, so a refusal at any step leaves the caller with no half-filled one. The
// lines, meters and Modbus devices are read before the checks that compare them.
Result<Site> readSite(const ConfigValues &values, const ConfigEntries &entries, const FirstLineTaken &taken)
{
    Site site;
    const SiteReader read(values, entries);
    if (Status station = read.station(&site); !station)
        return station.failure();
    // The first line is put in by hand, so site.lines starts with it even when the file has no
    // [line] section, and a device that names no line finds it.
    QStringList lineSections{kFirstLineName};
    lineSections += membersOf(entries, "line");
    for (const QString &section : lineSections) {
        SiteLine line;
        line.name = section == kFirstLineName ? kFirstLineName : memberOf(section);
        if (Status status = read.line(section, &line); !status)
            return status.failure();
        site.lines << line;
    }
    for (const QString &section : membersOf(entries, "meter")) {
        // The main window's meters take their counter keys here and are read in their own sections.
        if (legacyMeterSection(section))
            continue;
        SiteMeter meter;
        if (Status status = read.meter(section, &meter); !status)
            return status.failure();
        site.meters << meter;
    }
    for (const QString &section : membersOf(entries, "modbus")) {
        SiteModbusDevice device;
        if (Status status = read.modbus(section, &device); !status)
            return status.failure();
        site.modbus << device;
    }
    if (Status together = checkTogether(values, site, taken); !together)
        return together.failure();
    // The energy keys name no site: a station of the main window alone with a tariff stays one.
    for (const ConfigEntry &entry : entries.entries) {
        if (isEnergyKey(entry))
            continue;
        // In the bare [line] section every key but port makes the station a site: a lone port=
        // leaves it as it was, while gap_ms= or echo= sets configured. Elsewhere the section alone
        // decides.
        if (entry.section != QLatin1String("line") ? siteSection(entry.section)
                                                   : entry.key != QLatin1String("port"))
            site.configured = true;
    }
    // The loop above sees entries, not sections, so a [modbus_tcp] header with no key under it is
    // caught here.
    if (entries.sections.contains(QLatin1String("modbus_tcp")))
        site.configured = true;
    // Likewise for an empty [station]. With timezone alone the station does not become a site;
    // with name and timezone it does, through the name entry in the loop.
    if (entries.sections.contains(QLatin1String("station")) && !entries.find("station", "timezone"))
        site.configured = true;
    // Energy settings are read into the site before the map, so that readRegisterMap takes its
    // list of points from the completed site.
    if (Status energy = readSiteEnergy(values, entries, &site); !energy)
        return energy.failure();
    if (Status map = readRegisterMap(values, &site); !map)
        return map.failure();
    return site;
}

namespace {

// baud= and parity= of a device, from the line settings they make.
QStringList serialLines(const QString &section, const QString &settings,
                        const std::function<QString(const QString &, const QString &)> &line)
{
    // Undoes what serial() joined: "1200,e,8,1" prints as baud 1200 and parity even. value() gives
    // an empty text for a missing part, and the test before front() then falls back to "none"
    // instead of reading from an empty string.
    const QStringList parts = settings.split(',');
    const QString letterText = parts.value(1);
    const QChar letter = letterText.isEmpty() ? QChar(u'n') : letterText.front();
    const QString parity = letter == u'e' ? "even" : letter == u'o' ? "odd" : "none";
    return {line(section + "/baud", parts.value(0)), line(section + "/parity", parity)};
}

} // namespace

// A number without a unit counts as seconds, so "10" and "10s" both give 10000. Signs, fractions
// and spaces do not match the form and are refused.
Result<int> parseInterval(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})(ms|s|min)?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return fail(QString("\"%1\" is not an interval such as 500ms, 10s or 2min").arg(text));
    // At most nine digits match, so even 999999999min, about 6 × 10^13 ms, fits a qint64. The
    // range is checked at that width, before the result is narrowed to int.
    const qint64 count = match.captured(1).toLongLong();
    const QString unit = match.captured(2);
    const qint64 ms = unit == "ms" ? count : unit == "min" ? count * 60'000 : count * 1000;
    if (ms < kLeastIntervalMs || ms > kMostIntervalMs)
        return fail(QString("\"%1\" is outside 100ms to 1440min").arg(text));
    return int(ms);
}

// Uses the largest unit that divides evenly: 120000 becomes 2min, 90000 becomes 90s and 1500 stays
// 1500ms. parseInterval reads such a text back to the same number.
QString intervalText(int ms)
{
    if (ms % 60'000 == 0)
        return QString("%1min").arg(ms / 60'000);
    if (ms % 1000 == 0)
        return QString("%1s").arg(ms / 1000);
    return QString("%1ms").arg(ms);
}

// Prints the site with its defaults filled in. sourced takes a key, a value and the key whose
// source is to be shown; the local helper covers the usual case where the first and last are the
// same.
QStringList siteConfigLines(const Site &site, const ConfigLine &sourced)
{
    const auto line = [&sourced](const QString &key, const QString &value) {
        return sourced(key, value, key);
    };
    // A station that is no site prints nothing here, although readSite gives it a first line and a
    // name.
    if (!site.configured)
        return {};
    QStringList lines{line("station/name", site.station)};
    for (const SiteLine &each : site.lines) {
        const QString section = each.name == kFirstLineName ? kFirstLineName : "line." + each.name;
        // The first line's port is left out, as it is not part of what readSite put into the site.
        if (section != kFirstLineName)
            lines << line(section + "/port", each.port);
        lines << line(section + "/gap_ms", QString::number(each.gapMs))
              << line(section + "/echo", each.echo ? "yes" : "no");
    }
    const auto every = [](const std::optional<int> &ms) {
        return ms ? intervalText(*ms) : QStringLiteral("in turn");
    };
    for (const SiteMeter &meter : site.meters) {
        const QString section = "meter." + meter.name;
        lines << line(section + "/line", meter.line)
              << line(section + "/protocol", protocolName(meter.protocol))
              << line(section + "/address", meter.address)
              << line(section + "/read", meter.quantities.join(','))
              << line(section + "/every", every(meter.everyMs))
              << line(section + "/timeout_ms", QString::number(meter.timeoutMs))
              << serialLines(section, meter.lineSettings, line);
        for (const auto &[name, definition] : meter.identifiers)
            lines << line(section + "/di." + name, definition);
        // Each point as it is asked for, with the source of the key that names it.
        for (const MeterQuantity &point : meter.points) {
            // A point's name is either in quantities or the name of a di. key, not both, which
            // quantities() has ensured; so one lookup is enough to find the key it came from.
            const QString from =
                meter.quantities.contains(point.name) ? section + "/read" : section + "/di." + point.name;
            // The trim removes the space that join leaves at the end when a point has no unit.
            lines << sourced(QString("point/%1.%2").arg(meter.name, point.name),
                             QStringList{protocolName(meter.protocol), point.identifierText(),
                                         point.format.text(), point.unit}
                                 .join(' ')
                                 .trimmed(),
                             from);
        }
    }
    for (const SiteModbusDevice &device : site.modbus) {
        const QString section = "modbus." + device.name;
        lines << line(section + "/line", device.line)
              << line(section + "/slave", QString::number(device.slave))
              << line(section + "/every", every(device.everyMs))
              << line(section + "/timeout_ms", QString::number(device.timeoutMs))
              << serialLines(section, device.lineSettings, line);
        // points and parsedPoints are walked by one index. The definition is printed as written
        // and the point as parsed; the length test keeps a site with fewer parsed points from
        // being read past its end.
        for (qsizetype i = 0; i < device.points.size(); ++i) {
            const auto &[name, definition] = device.points[i];
            lines << line(section + "/point." + name, definition);
            if (i < device.parsedPoints.size())
                lines << sourced(QString("point/%1.%2").arg(device.name, name),
                                 QString("modbus %1").arg(device.parsedPoints[i].text()),
                                 section + "/point." + name);
        }
    }
    return lines;
}

} // namespace quorvane

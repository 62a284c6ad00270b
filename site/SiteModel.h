#pragma once

#include "MeterFrames.h"
#include "MeterQuantities.h"
#include "ModbusPoint.h"
#include "SiteEnergy.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvane {

// The site as the configuration file names it, read once into plain values: the station, its
// lines, and the devices on them beyond the three of the main window (those keep their own
// sections and settings). Every later part takes these values; none reads the file again.

// One RS-485 line: one port. The first line is the one of section [line], named "line"; the
// others are [line.NAME].
struct SiteLine
{
    static constexpr int kDefaultGapMs = 20;

    QString name;
    QString port;              // empty for the first line: the station's port (--port, or serial port 1)
    int gapMs = kDefaultGapMs; // quiet time after a reply, or a timeout, before the next request
    bool echo = false;         // the adapter hears what it sends: that echo is read back and dropped
};

// A DL/T 645 meter of the site: [meter.NAME].
struct SiteMeter
{
    static constexpr int kDefaultTimeoutMs = 1000;

    QString name;
    QString line;
    MeterProtocol protocol = MeterProtocol::Dlt645_2007;
    QString address;                                     // the 12 nameplate digits
    QString lineSettings = QStringLiteral("1200,e,8,1"); // the port's settings while it is asked
    QStringList quantities;                              // read=, named quantities in the order given
    // di.NAME=IDENTIFIER FORMAT UNIT, as written: NAME and its text, in file order.
    QList<std::pair<QString, QString>> identifiers;
    // What the meter is asked for: the named quantities, then the identifiers, in that order.
    QList<MeterQuantity> points;
    std::optional<int> everyMs; // none: as often as the line allows, in turn
    int timeoutMs = kDefaultTimeoutMs;
};

// A Modbus RTU device of the site: [modbus.NAME].
struct SiteModbusDevice
{
    static constexpr int kDefaultTimeoutMs = 500;

    QString name;
    QString line;
    int slave = 1;
    QString lineSettings = QStringLiteral("9600,n,8,1");
    // point.NAME=KIND REGISTER TYPE [ORDER] [SCALE] [UNIT], as written, in file order.
    QList<std::pair<QString, QString>> points;
    QList<ModbusPoint> parsedPoints; // the same points read, in the same order
    std::optional<int> everyMs;
    int timeoutMs = kDefaultTimeoutMs;
};

// One point of the site as the outputs name it.
struct SitePoint
{
    QString name;     // "DEVICE.QUANTITY": "M01.energy", "smart_meter.energy"
    QString device;   // "M01"
    QString quantity; // "energy"
    QString unit;     // as the site has it; may be empty (a power factor, a count)

    friend bool operator==(const SitePoint &, const SitePoint &) = default;
};

struct Site
{
    // The file names a site: [station], a further line, a site device, or a site key of [line].
    // Without that, the station is the one of the main window alone, printed and run as before.
    bool configured = false;
    QString station;         // [station] name; the host name when not given
    QList<SiteLine> lines;   // the first line first
    QList<SiteMeter> meters; // in file order
    QList<SiteModbusDevice> modbus;
    // [modbus_tcp] map=: the points a SCADA reads after the main window's ten registers, two
    // registers each, in this order. Without map=, every point of the site (sitePoints); empty for
    // the station of the main window alone.
    QStringList registerMap;
    // [station] timezone=, [tariff] and the meters' counter rules; these alone name no site.
    SiteEnergy energy;

    const SiteLine *lineNamed(const QString &name) const;
};

// Every point the station reads: the main window's three first (their readings are kept under
// these names too), then each meter's as it is asked (its named quantities, then its identifiers),
// then each Modbus device's, the devices in file order.
QList<SitePoint> stationPoints(const Site &site);
// The same for a configured site; none for the station of the main window alone.
QList<SitePoint> sitePoints(const Site &site);

// The names the three devices of the main window go by, which no site device may take.
inline const QStringList kLegacyDeviceNames{"smart_meter", "digital_meter", "temperature_module"};
// The name of the first line, the one of section [line].
inline const QString kFirstLineName = QStringLiteral("line");

} // namespace quorvane

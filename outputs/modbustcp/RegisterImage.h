#pragma once

#include "SiteModel.h"
#include "StationFeed.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvane::modbustcp {

// The ten registers the station serves over Modbus TCP, the same as input registers (function 04)
// and as holding registers (function 03). Two-register values go high word first, each word high
// byte first, as most SCADA packages read a "float, big-endian" or "uint32, big-endian" point.
enum RegisterAddress : quint16
{
    kSmartMeterKwh = 0,   // float32, kWh; NaN until the meter's first reply
    kDigitalMeterKwh = 2, // float32, kWh; NaN until the meter's first reply
    kTemperatureC = 4,    // float32, °C; NaN until the module's first reply
    kLastRowAt = 6,       // uint32, Unix time of the tick of the last row handed to the logger; 0 before
    kRowsWritten = 8,     // uint32, rows that reached table data since the start (wraps at 2^32)
    kRegisterCount = 10
};

// One place of the register map as --print-register-map prints it.
struct MappedRegister
{
    quint16 address = 0; // 0-based, the first of the two
    QString type;        // "float32", "uint32"
    QString name;        // a point, or what a register of the main window's holds
    QString unit;
};

// The points of the site's map ([modbus_tcp] map=, or every point), with their units, in order.
QList<SitePoint> mappedPoints(const Site &site);

// The whole map: the main window's ten registers, then two for each mapped point from
// kRegisterCount on.
QList<MappedRegister> registerMap(const QList<SitePoint> &mapped);

// A reading as the station shows it ("1234.6", "-5.3") as a float32; NaN for an empty text, or one
// that is not a number.
float readingValue(const QString &text);

// The register image of one snapshot of the feed: kRegisterCount words by address, then two for
// each mapped point in the map's order, its value as float32 high word first, NaN for a point that
// has none to give (stale, or never read), so that a SCADA never takes an old value for a current one.
QList<quint16> registerImage(const FeedSnapshot &snapshot, const QList<std::optional<double>> &mapped = {});

} // namespace quorvane::modbustcp

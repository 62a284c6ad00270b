#pragma once

#include "MeterFrames.h"
#include "Result.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// What a DL/T 645 meter is asked for: the named quantities of a site file's `read=` (one table,
// each row the quantity's identifier and format in either edition) and any other identifier as
// `IDENTIFIER FORMAT UNIT`. Pure values; the request and the reading of the reply are Dlt645Meter's.

namespace quorvane {

// How a value lies in a read reply's data: packed BCD, lowest byte first, `digits` decimal digits
// of which `decimals` follow the point ("XXX.XXX" is 6 and 3), in whole bytes, so an odd count
// leaves the highest half-byte unused.
struct BcdFormat
{
    static constexpr int kMaxDigits = 15; // what a double holds exactly

    int digits = 0;
    int decimals = 0;
    // The highest bit of the highest byte gives the direction (1: negative), so the highest digit
    // runs only to 7: XX.XXXX reads -79.9999 to 79.9999.
    bool signBit = false;

    int bytes() const { return (digits + 1) / 2; }
    // As the standards write it: "XX.XXXX".
    QString text() const;

    friend bool operator==(const BcdFormat &, const BcdFormat &) = default;
};

// `X` digits with at most one point between them ("XXXXXX.XX", "XXX"), no sign bit.
Result<BcdFormat> parseBcdFormat(const QString &text);

// The value of a reply's data as the format lays it out (33h already taken off): digits above 9,
// a half-byte beyond the format's digits that is not 0 and data of another length are refused.
Result<double> readBcdValue(const BcdFormat &format, QByteArrayView data);

// One quantity as one edition of meter gives it.
struct MeterQuantity
{
    QString name; // "voltage_a", or the NAME of `di.NAME`
    MeterProtocol protocol = MeterProtocol::Dlt645_1997;
    quint32 identifier = 0;
    BcdFormat format;
    QString unit; // may be empty (a power factor) or any text ("°C", "kvarh")
    // A named quantity's data is exactly its format. An identifier given in the site file may
    // name a record with more after its value (a maximum demand and the time it occurred): its
    // value is the record's first bytes.
    bool exactLength = true;

    // The identifier as the standards write it, highest byte first: "B611", "02010100".
    QString identifierText() const;

    friend bool operator==(const MeterQuantity &, const MeterQuantity &) = default;
};

// The edition as the windows, the outputs and the probe name it: "DL/T 645-1997", "DL/T 645-2007".
QString meterProtocolText(MeterProtocol protocol);
// The name of the other protocol of the site's devices.
inline const QString kModbusRtuText = QStringLiteral("Modbus RTU");

// The named quantities, in the order of the table.
QStringList namedMeterQuantities();

// A named quantity in one edition; an unknown name, or one the edition does not have (frequency
// of a 1997 meter), is refused with the reason.
Result<MeterQuantity> namedMeterQuantity(const QString &name, MeterProtocol protocol);

// `di.NAME=IDENTIFIER FORMAT UNIT`, given NAME and the value: IDENTIFIER is 4 hex digits for a
// 1997 meter and 8 for a 2007 one (highest first, as the standards write them: 02010100),
// FORMAT as parseBcdFormat, UNIT the rest (may be empty). NAME is letters, digits, `_` and `-`, and
// not one of the named quantities.
Result<MeterQuantity> parseMeterIdentifier(const QString &name, const QString &text, MeterProtocol protocol);

} // namespace quorvane

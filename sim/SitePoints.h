#pragma once

// What the simulated devices of a site give: each configured point as the simulator must encode
// it. A meter's quantity is a data identifier and a BCD layout; a Modbus point is a register
// kind, a first register, a number type, a word order and a scale.
//
// Only the reading of the site file's names and texts lives here, and it is the station's own
// reading of them: the named quantities' table and a meter's identifier texts, a Modbus point's
// text, all from the protocol library. How a value is put on the line is the devices' own
// (SiteFrames), written apart from the station's decoders.

#include "Result.h"

#include <QString>
#include <QtGlobal>

namespace quorvane::sim {

// One quantity of a simulated meter: its identifier in the meter's edition and the BCD layout of
// its value (`digits` in whole bytes, `decimals` of them after the point, the highest bit of the
// highest byte the sign where the standard has one).
struct SimMeterQuantity
{
    QString name;
    quint32 identifier = 0;
    int digits = 0;
    int decimals = 0;
    bool signBit = false;
    QString unit;
};

enum class RegisterType
{
    Int16,
    Uint16,
    Int32,
    Uint32,
    Float32
};

// One point of a simulated Modbus device. The scale is decimal, `scaleDigits` over 10^scaleDecimals
// (0.1 is 1 and 1), so the value a register carries is known exactly.
struct SimRegisterPoint
{
    QString name;
    bool input = false; // input registers (function 04), else holding registers (03)
    quint16 first = 0;
    RegisterType type = RegisterType::Uint16;
    bool lowWordFirst = false; // cdab: the second register holds the high word
    qint64 scaleDigits = 1;
    int scaleDecimals = 0;
    QString unit;

    int registerCount() const { return type == RegisterType::Int16 || type == RegisterType::Uint16 ? 1 : 2; }
    double scale() const;
};

// A named quantity (`energy`, `voltage_a`, ...) of a meter of the given edition.
Result<SimMeterQuantity> namedQuantityOf(const QString &name, bool edition2007);
// `di.NAME=IDENTIFIER FORMAT UNIT`: NAME and the text after the `=`.
Result<SimMeterQuantity> identifierQuantityOf(const QString &name, const QString &text, bool edition2007);
// `point.NAME=KIND REGISTER TYPE [ORDER] [SCALE] [UNIT]`: NAME and the text after the `=`.
Result<SimRegisterPoint> registerPointOf(const QString &name, const QString &text);

} // namespace quorvane::sim

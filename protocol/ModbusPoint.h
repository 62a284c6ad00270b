#pragma once

#include "Result.h"

#include <QString>
#include <QStringView>

// One quantity of a Modbus RTU device: where it sits in the device's register map, how its
// registers make a number, and how that number is scaled. Written in a site file as
//
//     KIND REGISTER TYPE [ORDER] [SCALE] [UNIT]
//     holding 53 int16 0.1 °C
//     holding 200 uint32 cdab
//
// The fields are separated by spaces or tabs. The word after TYPE is the word order when it is
// `abcd` or `cdab`. Then a field that begins with a digit, a sign or a decimal point is the scale
// and must be a decimal number (`0.1`, `-1`, `.5`; no exponent, no decimal comma); anything else
// begins the unit, which is the rest of the text as written (inner spaces kept, any script). So a
// unit that itself begins with a digit ("1/min") is written after an explicit scale:
// `input 7 uint16 1 1/min`.

namespace quorvane {

enum class ModbusRegisterKind
{
    Holding, // read by function 03
    Input    // read by function 04
};

enum class ModbusValueType
{
    Int16,
    Uint16,
    Int32,
    Uint32,
    Float32
};

// Which of a two-register value's registers holds its high word. `abcd`: the first register (the
// byte order of the standard, high byte of each register first); `cdab`: the second, as many
// meters and PLCs store 32-bit values.
enum class ModbusWordOrder
{
    HighWordFirst, // abcd
    LowWordFirst   // cdab
};

// A decimal factor held as digits and a count of decimals (0.25 is 25 and 2), so that a reading
// is divided by an exact power of ten: 235 read at 0.1 gives the double nearest 23.5, not
// 23.500000000000004.
struct ModbusScale
{
    qint64 digits = 1;
    int decimals = 0;

    double apply(double raw) const;
    double factor() const { return apply(1.0); }
    friend bool operator==(const ModbusScale &, const ModbusScale &) = default;
};

struct ModbusPoint
{
    // Bounds of a point's text and its parts, so that no site file holds a runaway line.
    static constexpr int kMaxTextLength = 200;
    static constexpr int kMaxUnitLength = 32;
    static constexpr int kMaxScaleDigits = 15;

    ModbusRegisterKind kind = ModbusRegisterKind::Holding;
    quint16 firstRegister = 0;
    ModbusValueType type = ModbusValueType::Uint16;
    ModbusWordOrder order = ModbusWordOrder::HighWordFirst;
    ModbusScale scale;
    QString unit;

    int registerCount() const;
    // The last register the point takes; at most 65535.
    int lastRegister() const { return firstRegister + registerCount() - 1; }

    // The point as a site file writes it, every field given but the order of a one-register type
    // and an empty unit: "holding 53 int16 0.1 °C", "holding 200 uint32 cdab 1".
    QString text() const;

    friend bool operator==(const ModbusPoint &, const ModbusPoint &) = default;
};

// Reads a point's text. Every text that is not a point is refused with the value at fault and
// why; the caller adds where the text stands.
Result<ModbusPoint> parseModbusPoint(QStringView text);

int registerCountOf(ModbusValueType type);
QString modbusKindName(ModbusRegisterKind kind);
QString modbusTypeName(ModbusValueType type);
QString modbusOrderName(ModbusWordOrder order);

// The value of a point from its registers as they arrived (`first` the point's first register,
// `second` the one after it for a two-register type), the word order and the scale applied. A
// float32 that is not a number or is infinite is no reading.
Result<double> modbusPointValue(const ModbusPoint &point, quint16 first, quint16 second = 0);

} // namespace quorvane

#include "SitePoints.h"

#include "ModbusPoint.h"

#include <QRegularExpression>

#include <array>
#include <cmath>

namespace quorvane::sim {

namespace {

struct NamedRow
{
    const char *name;
    const char *unit;
    quint32 identifier1997; // 0: the 1997 edition does not have it
    const char *format1997;
    quint32 identifier2007;
    const char *format2007;
    bool signed2007; // the 2007 tables give current, power and power factor a direction bit
};

// clang-format off
constexpr std::array kNamed{
    NamedRow{"energy",       "kWh", 0x9010, "XXXXXX.XX", 0x00010000, "XXXXXX.XX", false},
    NamedRow{"energy_t1",    "kWh", 0x9011, "XXXXXX.XX", 0x00010100, "XXXXXX.XX", false},
    NamedRow{"energy_t2",    "kWh", 0x9012, "XXXXXX.XX", 0x00010200, "XXXXXX.XX", false},
    NamedRow{"energy_t3",    "kWh", 0x9013, "XXXXXX.XX", 0x00010300, "XXXXXX.XX", false},
    NamedRow{"energy_t4",    "kWh", 0x9014, "XXXXXX.XX", 0x00010400, "XXXXXX.XX", false},
    NamedRow{"voltage_a",    "V",   0xB611, "XXX",       0x02010100, "XXX.X",     false},
    NamedRow{"voltage_b",    "V",   0xB612, "XXX",       0x02010200, "XXX.X",     false},
    NamedRow{"voltage_c",    "V",   0xB613, "XXX",       0x02010300, "XXX.X",     false},
    NamedRow{"current_a",    "A",   0xB621, "XX.XX",     0x02020100, "XXX.XXX",   true},
    NamedRow{"current_b",    "A",   0xB622, "XX.XX",     0x02020200, "XXX.XXX",   true},
    NamedRow{"current_c",    "A",   0xB623, "XX.XX",     0x02020300, "XXX.XXX",   true},
    NamedRow{"power",        "kW",  0xB630, "XX.XXXX",   0x02030000, "XX.XXXX",   true},
    NamedRow{"power_factor", "",    0xB650, "X.XXX",     0x02060000, "X.XXX",     true},
    NamedRow{"frequency",    "Hz",  0,      nullptr,     0x02800002, "XX.XX",     false},
};
// clang-format on

// "XXXXXX.XX": the digits and those after the point.
bool readFormat(const QString &text, SimMeterQuantity *quantity)
{
    static const QRegularExpression pattern(QStringLiteral("^([Xx]+)(?:\\.([Xx]+))?$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    quantity->decimals = int(match.capturedLength(2));
    quantity->digits = int(match.capturedLength(1)) + quantity->decimals;
    return quantity->digits <= 15;
}

} // namespace

double SimRegisterPoint::scale() const
{
    return double(scaleDigits) / std::pow(10.0, scaleDecimals);
}

Result<SimMeterQuantity> namedQuantityOf(const QString &name, bool edition2007)
{
    for (const NamedRow &row : kNamed) {
        if (name != QLatin1String(row.name))
            continue;
        const quint32 identifier = edition2007 ? row.identifier2007 : row.identifier1997;
        if (identifier == 0)
            return fail(QStringLiteral("a DL/T 645-1997 meter has no %1").arg(name));
        SimMeterQuantity quantity;
        quantity.name = name;
        quantity.identifier = identifier;
        quantity.unit = QString::fromUtf8(row.unit);
        quantity.signBit = edition2007 && row.signed2007;
        readFormat(QLatin1String(edition2007 ? row.format2007 : row.format1997), &quantity);
        return quantity;
    }
    return fail(QStringLiteral("no quantity is named %1").arg(name));
}

Result<SimMeterQuantity> identifierQuantityOf(const QString &name, const QString &text, bool edition2007)
{
    const QStringList fields = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() < 2)
        return fail(QStringLiteral("\"%1\" is not IDENTIFIER FORMAT UNIT").arg(text));
    SimMeterQuantity quantity;
    quantity.name = name;
    const int hexDigits = edition2007 ? 8 : 4;
    bool ok = false;
    quantity.identifier = fields.at(0).toUInt(&ok, 16);
    if (!ok || fields.at(0).size() != hexDigits)
        return fail(
            QStringLiteral("\"%1\" is not an identifier of %2 hex digits").arg(fields.at(0)).arg(hexDigits));
    if (!readFormat(fields.at(1), &quantity))
        return fail(QStringLiteral("\"%1\" is not a BCD format").arg(fields.at(1)));
    quantity.unit = fields.mid(2).join(QLatin1Char(' '));
    return quantity;
}

Result<SimRegisterPoint> registerPointOf(const QString &name, const QString &text)
{
    // The point text is read as the station reads it; only the encoding of its value is the
    // simulator's own.
    const Result<ModbusPoint> parsed = parseModbusPoint(text);
    if (!parsed)
        return parsed.failure();
    SimRegisterPoint point;
    point.name = name;
    point.input = parsed->kind == ModbusRegisterKind::Input;
    point.first = parsed->firstRegister;
    switch (parsed->type) {
    case ModbusValueType::Int16:
        point.type = RegisterType::Int16;
        break;
    case ModbusValueType::Uint16:
        point.type = RegisterType::Uint16;
        break;
    case ModbusValueType::Int32:
        point.type = RegisterType::Int32;
        break;
    case ModbusValueType::Uint32:
        point.type = RegisterType::Uint32;
        break;
    case ModbusValueType::Float32:
        point.type = RegisterType::Float32;
        break;
    }
    point.lowWordFirst = parsed->order == ModbusWordOrder::LowWordFirst;
    point.scaleDigits = parsed->scale.digits;
    point.scaleDecimals = parsed->scale.decimals;
    point.unit = parsed->unit;
    if (point.scaleDigits == 0)
        return fail(QStringLiteral("a scale of 0 gives no value"));
    return point;
}

} // namespace quorvane::sim

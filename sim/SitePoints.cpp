#include "SitePoints.h"

#include "MeterQuantities.h"
#include "ModbusPoint.h"

#include <cmath>

namespace quorvane::sim {

namespace {

// The quantity as the station's table gives it; only its encoding is the simulator's own.
Result<SimMeterQuantity> simQuantityOf(const Result<MeterQuantity> &quantity)
{
    if (!quantity)
        return quantity.failure();
    SimMeterQuantity out;
    out.name = quantity->name;
    out.identifier = quantity->identifier;
    out.digits = quantity->format.digits;
    out.decimals = quantity->format.decimals;
    out.signBit = quantity->format.signBit;
    out.unit = quantity->unit;
    return out;
}

quorvane::MeterProtocol editionOf(bool edition2007)
{
    return edition2007 ? quorvane::MeterProtocol::Dlt645_2007 : quorvane::MeterProtocol::Dlt645_1997;
}

} // namespace

double SimRegisterPoint::scale() const
{
    return double(scaleDigits) / std::pow(10.0, scaleDecimals);
}

Result<SimMeterQuantity> namedQuantityOf(const QString &name, bool edition2007)
{
    return simQuantityOf(namedMeterQuantity(name, editionOf(edition2007)));
}

Result<SimMeterQuantity> identifierQuantityOf(const QString &name, const QString &text, bool edition2007)
{
    return simQuantityOf(parseMeterIdentifier(name, text, editionOf(edition2007)));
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

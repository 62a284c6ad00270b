#include "ModbusPoint.h"

#include <array>
#include <bit>
#include <cmath>

namespace quorvane {

namespace {

constexpr int kLastRegister = 0xFFFF;

constexpr std::array<double, ModbusPoint::kMaxScaleDigits + 1> kPowersOfTen = {
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

bool isSeparator(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Fields are read off the front of the text one by one; what is left after the last one read is
// the unit, as written.
class PointText
{
public:
    explicit PointText(QStringView text)
        : m_text(text)
    {}

    QStringView nextField()
    {
        skipSeparators();
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && !isSeparator(m_text[m_pos]))
            ++m_pos;
        return m_text.sliced(start, m_pos - start);
    }

    QStringView peekField() const
    {
        PointText copy = *this;
        return copy.nextField();
    }

    QStringView rest()
    {
        skipSeparators();
        qsizetype end = m_text.size();
        while (end > m_pos && isSeparator(m_text[end - 1]))
            --end;
        return m_text.sliced(m_pos, end - m_pos);
    }

private:
    void skipSeparators()
    {
        while (m_pos < m_text.size() && isSeparator(m_text[m_pos]))
            ++m_pos;
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

QString hexDigits(quint32 value, int width)
{
    return QString::number(value, 16).rightJustified(width, u'0').toUpper();
}

QString quoted(QStringView text)
{
    return QStringLiteral("\"%1\"").arg(text);
}

Result<ModbusRegisterKind> kindOf(QStringView field)
{
    for (ModbusRegisterKind kind : {ModbusRegisterKind::Holding, ModbusRegisterKind::Input}) {
        if (field == modbusKindName(kind))
            return kind;
    }
    if (field.isEmpty())
        return fail(
            QStringLiteral("is empty; give the register kind (holding or input), the register and the type"));
    return fail(QStringLiteral("register kind %1 is not holding or input").arg(quoted(field)));
}

// Decimal as a register map lists it, or hex after 0x, as the temperature module's register is
// written.
Result<quint16> registerOf(QStringView field)
{
    if (field.isEmpty())
        return fail(QStringLiteral("no register after the kind"));
    const bool hex = field.startsWith(u"0x", Qt::CaseInsensitive);
    const QStringView digits = hex ? field.sliced(2) : field;
    bool allDigits = !digits.isEmpty() && digits.size() <= 6;
    for (const QChar c : digits) {
        const bool hexDigit = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        allDigits = allDigits && (isAsciiDigit(c) || (hex && hexDigit));
    }
    if (!allDigits)
        return fail(QStringLiteral("register %1 is not a number").arg(quoted(field)));
    const uint value = digits.toUInt(nullptr, hex ? 16 : 10);
    if (value > uint(kLastRegister))
        return fail(QStringLiteral("register %1 is outside 0 to 65535").arg(quoted(field)));
    return quint16(value);
}

Result<ModbusValueType> typeOf(QStringView field)
{
    for (ModbusValueType type : {ModbusValueType::Int16, ModbusValueType::Uint16, ModbusValueType::Int32,
                                 ModbusValueType::Uint32, ModbusValueType::Float32}) {
        if (field == modbusTypeName(type))
            return type;
    }
    if (field.isEmpty())
        return fail(
            QStringLiteral("no type after the register; give int16, uint16, int32, uint32 or float32"));
    return fail(QStringLiteral("type %1 is not int16, uint16, int32, uint32 or float32").arg(quoted(field)));
}

// Case aside, so that "CDAB" is refused as a misspelt order rather than taken for a unit.
bool isOrderField(QStringView field)
{
    return field.compare(modbusOrderName(ModbusWordOrder::HighWordFirst), Qt::CaseInsensitive) == 0 ||
           field.compare(modbusOrderName(ModbusWordOrder::LowWordFirst), Qt::CaseInsensitive) == 0;
}

bool beginsScale(QStringView field)
{
    return !field.isEmpty() &&
           (isAsciiDigit(field[0]) || field[0] == u'-' || field[0] == u'+' || field[0] == u'.');
}

Result<ModbusScale> scaleOf(QStringView field)
{
    const auto refused = [&](const QString &why) {
        return fail(QStringLiteral("scale %1 %2").arg(quoted(field), why));
    };
    QStringView number = field;
    bool negative = false;
    if (number.startsWith(u'-') || number.startsWith(u'+')) {
        negative = number.startsWith(u'-');
        number = number.sliced(1);
    }
    const qsizetype point = number.indexOf(u'.');
    const QStringView whole = point < 0 ? number : number.first(point);
    const QStringView fraction = point < 0 ? QStringView() : number.sliced(point + 1);
    bool digitsOnly = !(whole.isEmpty() && fraction.isEmpty());
    for (const QChar c : whole)
        digitsOnly = digitsOnly && isAsciiDigit(c);
    for (const QChar c : fraction)
        digitsOnly = digitsOnly && isAsciiDigit(c);
    if (!digitsOnly)
        return refused(QStringLiteral("is not a decimal number (digits with a decimal point, such as 0.1)"));
    if (whole.size() + fraction.size() > ModbusPoint::kMaxScaleDigits)
        return refused(QStringLiteral("has more than %1 digits").arg(ModbusPoint::kMaxScaleDigits));
    qint64 digits = 0;
    for (const QChar c : whole)
        digits = digits * 10 + (c.unicode() - u'0');
    for (const QChar c : fraction)
        digits = digits * 10 + (c.unicode() - u'0');
    if (digits == 0)
        return refused(QStringLiteral("is zero: every reading would be 0"));
    return ModbusScale{negative ? -digits : digits, int(fraction.size())};
}

Result<QString> unitOf(QStringView rest)
{
    if (rest.size() > ModbusPoint::kMaxUnitLength)
        return fail(QStringLiteral("unit %1 is longer than %2 characters")
                        .arg(quoted(rest))
                        .arg(ModbusPoint::kMaxUnitLength));
    return rest.toString();
}

QString scaleText(const ModbusScale &scale)
{
    QString digits = QString::number(scale.digits < 0 ? -scale.digits : scale.digits);
    if (scale.decimals > 0) {
        if (digits.size() <= scale.decimals)
            digits.prepend(QString(scale.decimals - digits.size() + 1, u'0'));
        digits.insert(digits.size() - scale.decimals, u'.');
    }
    return scale.digits < 0 ? u'-' + digits : digits;
}

} // namespace

double ModbusScale::apply(double raw) const
{
    return raw * double(digits) / kPowersOfTen[size_t(decimals)];
}

int registerCountOf(ModbusValueType type)
{
    return type == ModbusValueType::Int16 || type == ModbusValueType::Uint16 ? 1 : 2;
}

int ModbusPoint::registerCount() const
{
    return registerCountOf(type);
}

QString modbusKindName(ModbusRegisterKind kind)
{
    return kind == ModbusRegisterKind::Holding ? QStringLiteral("holding") : QStringLiteral("input");
}

QString modbusTypeName(ModbusValueType type)
{
    switch (type) {
    case ModbusValueType::Int16:
        return QStringLiteral("int16");
    case ModbusValueType::Uint16:
        return QStringLiteral("uint16");
    case ModbusValueType::Int32:
        return QStringLiteral("int32");
    case ModbusValueType::Uint32:
        return QStringLiteral("uint32");
    case ModbusValueType::Float32:
        return QStringLiteral("float32");
    }
    return {};
}

QString modbusOrderName(ModbusWordOrder order)
{
    return order == ModbusWordOrder::HighWordFirst ? QStringLiteral("abcd") : QStringLiteral("cdab");
}

QString ModbusPoint::text() const
{
    QString text = modbusKindName(kind) + u' ' + QString::number(firstRegister) + u' ' + modbusTypeName(type);
    if (registerCount() == 2)
        text += u' ' + modbusOrderName(order);
    text += u' ' + scaleText(scale);
    if (!unit.isEmpty())
        text += u' ' + unit;
    return text;
}

Result<ModbusPoint> parseModbusPoint(QStringView text)
{
    if (text.size() > ModbusPoint::kMaxTextLength)
        return fail(QStringLiteral("is longer than %1 characters").arg(ModbusPoint::kMaxTextLength));
    for (const QChar c : text) {
        if (c != u'\t' && c.category() == QChar::Other_Control)
            return fail(QStringLiteral("holds the control character U+%1").arg(hexDigits(c.unicode(), 4)));
    }

    PointText fields(text);
    ModbusPoint point;
    const Result<ModbusRegisterKind> kind = kindOf(fields.nextField());
    if (!kind)
        return kind.failure();
    point.kind = *kind;
    const Result<quint16> first = registerOf(fields.nextField());
    if (!first)
        return first.failure();
    point.firstRegister = *first;
    const Result<ModbusValueType> type = typeOf(fields.nextField());
    if (!type)
        return type.failure();
    point.type = *type;

    if (isOrderField(fields.peekField())) {
        const QStringView order = fields.nextField();
        if (point.registerCount() == 1)
            return fail(QStringLiteral("word order %1 is for a two-register type, not %2")
                            .arg(quoted(order), modbusTypeName(point.type)));
        if (order != order.toString().toLower())
            return fail(
                QStringLiteral("word order %1 is written in lower case: abcd or cdab").arg(quoted(order)));
        point.order = order == modbusOrderName(ModbusWordOrder::LowWordFirst)
                          ? ModbusWordOrder::LowWordFirst
                          : ModbusWordOrder::HighWordFirst;
    }
    if (point.lastRegister() > kLastRegister)
        return fail(QStringLiteral("register %1 with %2 takes registers %1 and %3, past 65535")
                        .arg(point.firstRegister)
                        .arg(modbusTypeName(point.type))
                        .arg(point.lastRegister()));

    if (beginsScale(fields.peekField())) {
        const Result<ModbusScale> scale = scaleOf(fields.nextField());
        if (!scale)
            return scale.failure();
        point.scale = *scale;
    }
    const Result<QString> unit = unitOf(fields.rest());
    if (!unit)
        return unit.failure();
    point.unit = *unit;
    return point;
}

Result<double> modbusPointValue(const ModbusPoint &point, quint16 first, quint16 second)
{
    const quint16 high = point.order == ModbusWordOrder::HighWordFirst ? first : second;
    const quint16 low = point.order == ModbusWordOrder::HighWordFirst ? second : first;
    const quint32 both = (quint32(high) << 16) | low;
    double raw = 0;
    switch (point.type) {
    case ModbusValueType::Int16:
        raw = qint16(first);
        break;
    case ModbusValueType::Uint16:
        raw = first;
        break;
    case ModbusValueType::Int32:
        raw = qint32(both);
        break;
    case ModbusValueType::Uint32:
        raw = both;
        break;
    case ModbusValueType::Float32: {
        const float value = std::bit_cast<float>(both);
        if (std::isnan(value))
            return fail(QStringLiteral("float32 %1h is not a number").arg(hexDigits(both, 8)));
        if (std::isinf(value))
            return fail(QStringLiteral("float32 %1h is infinite").arg(hexDigits(both, 8)));
        raw = value;
        break;
    }
    }
    return point.scale.apply(raw);
}

} // namespace quorvane

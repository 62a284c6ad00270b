#include "MeterQuantities.h"

#include "FrameChecks.h"

#include <QCoreApplication>

#include <array>

namespace quorvane {

namespace {

// The translation context of the refusals.
struct QuantitiesTr
{
    Q_DECLARE_TR_FUNCTIONS(MeterQuantities)
};

// One named quantity: its identifier and format in each edition, as the standards' data tables
// give them (a null format: the edition has no such item). The sign bits are those the 2007
// tables' notes give (the highest bit of current, power and power factor is their direction);
// the 1997 tables have none, a 1997 meter telling the direction of power in its status word.
struct QuantityRow
{
    const char *name;
    const char *unit;
    quint32 identifier1997;
    const char *format1997;
    bool sign1997;
    quint32 identifier2007;
    const char *format2007;
    bool sign2007;
};

// clang-format off
constexpr std::array kQuantities{
    //           name            unit   1997: DI, format, sign       2007: DI, format, sign
    QuantityRow{"energy",       "kWh", 0x9010, "XXXXXX.XX", false,  0x00010000, "XXXXXX.XX", false},
    QuantityRow{"energy_t1",    "kWh", 0x9011, "XXXXXX.XX", false,  0x00010100, "XXXXXX.XX", false},
    QuantityRow{"energy_t2",    "kWh", 0x9012, "XXXXXX.XX", false,  0x00010200, "XXXXXX.XX", false},
    QuantityRow{"energy_t3",    "kWh", 0x9013, "XXXXXX.XX", false,  0x00010300, "XXXXXX.XX", false},
    QuantityRow{"energy_t4",    "kWh", 0x9014, "XXXXXX.XX", false,  0x00010400, "XXXXXX.XX", false},
    QuantityRow{"voltage_a",    "V",   0xB611, "XXX",       false,  0x02010100, "XXX.X",     false},
    QuantityRow{"voltage_b",    "V",   0xB612, "XXX",       false,  0x02010200, "XXX.X",     false},
    QuantityRow{"voltage_c",    "V",   0xB613, "XXX",       false,  0x02010300, "XXX.X",     false},
    QuantityRow{"current_a",    "A",   0xB621, "XX.XX",     false,  0x02020100, "XXX.XXX",   true},
    QuantityRow{"current_b",    "A",   0xB622, "XX.XX",     false,  0x02020200, "XXX.XXX",   true},
    QuantityRow{"current_c",    "A",   0xB623, "XX.XX",     false,  0x02020300, "XXX.XXX",   true},
    QuantityRow{"power",        "kW",  0xB630, "XX.XXXX",   false,  0x02030000, "XX.XXXX",   true},
    QuantityRow{"power_factor", "",    0xB650, "X.XXX",     false,  0x02060000, "X.XXX",     true},
    QuantityRow{"frequency",    "Hz",  0,      nullptr,     false,  0x02800002, "XX.XX",     false},
};
// clang-format on

constexpr int kMaxText = 256;
constexpr int kMaxNameLength = 32;
constexpr int kMaxUnitLength = 32;

constexpr std::array<double, BcdFormat::kMaxDigits + 1> kPowersOfTen{
    1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

int identifierDigits(MeterProtocol protocol)
{
    return protocol == MeterProtocol::Dlt645_1997 ? 4 : 8;
}

const QuantityRow *findRow(const QString &name)
{
    for (const QuantityRow &row : kQuantities)
        if (name == QLatin1String(row.name))
            return &row;
    return nullptr;
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

bool isNameCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'-';
}

bool isSeparator(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The next word of `text` from `pos` on, which moves past it and the blanks after it.
QString nextWord(const QString &text, qsizetype &pos)
{
    const qsizetype start = pos;
    while (pos < text.size() && !isSeparator(text[pos]))
        ++pos;
    const QString word = text.sliced(start, pos - start);
    while (pos < text.size() && isSeparator(text[pos]))
        ++pos;
    return word;
}

} // namespace

QString meterProtocolText(MeterProtocol protocol)
{
    return protocol == MeterProtocol::Dlt645_1997 ? QStringLiteral("DL/T 645-1997")
                                                  : QStringLiteral("DL/T 645-2007");
}

QString BcdFormat::text() const
{
    const int whole = digits - decimals;
    QString out(whole, u'X');
    if (decimals > 0)
        out += u'.' + QString(decimals, u'X');
    return out;
}

Result<BcdFormat> parseBcdFormat(const QString &text)
{
    if (text.isEmpty())
        return fail(QuantitiesTr::tr("数据格式为空：应为 X 与至多一个小数点，如 \"XX.XXXX\""));
    BcdFormat format;
    qsizetype point = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'.') {
            if (point >= 0)
                return fail(QuantitiesTr::tr("数据格式 \"%1\" 有不止一个小数点").arg(text));
            point = i;
        } else if (c == u'X' || c == u'x') {
            ++format.digits;
        } else {
            return fail(QuantitiesTr::tr("数据格式 \"%1\" 的第 %2 个字符 \"%3\" 不是 X 或小数点")
                            .arg(text)
                            .arg(i + 1)
                            .arg(c));
        }
        if (format.digits > BcdFormat::kMaxDigits)
            return fail(QuantitiesTr::tr("数据格式 \"%1\" 多于 %2 位数字：更长的数值无法精确保存")
                            .arg(text.left(kMaxText))
                            .arg(BcdFormat::kMaxDigits));
    }
    if (point == 0 || point == text.size() - 1)
        return fail(QuantitiesTr::tr("数据格式 \"%1\" 的小数点前后都应有 X").arg(text));
    format.decimals = point < 0 ? 0 : int(text.size() - 1 - point);
    return format;
}

Result<double> readBcdValue(const BcdFormat &format, QByteArrayView data)
{
    const QString dataText = QString::fromLatin1(data.toByteArray().toHex(' ').toUpper());
    if (data.size() != format.bytes())
        return fail(QuantitiesTr::tr("数据长度为 %1 字节（%2），格式 %3 应为 %4 字节")
                        .arg(data.size())
                        .arg(dataText)
                        .arg(format.text())
                        .arg(format.bytes()));
    QByteArray digits = data.toByteArray();
    bool negative = false;
    if (format.signBit && !digits.isEmpty()) {
        negative = quint8(digits.back()) & 0x80;
        digits.back() = char(quint8(digits.back()) & 0x7F);
    }
    const std::optional<qint64> magnitude = bcdLowFirst(digits, 0);
    if (!magnitude)
        return fail(QuantitiesTr::tr("数据 %1 中有大于 9 的 BCD 数字").arg(dataText));
    if (format.digits % 2 == 1 && (quint8(digits.back()) >> 4) != 0)
        return fail(QuantitiesTr::tr("数据 %1 的位数多于格式 %2").arg(dataText, format.text()));
    const double value = double(*magnitude) / kPowersOfTen[size_t(format.decimals)];
    return negative && *magnitude != 0 ? -value : value;
}

QString MeterQuantity::identifierText() const
{
    return QStringLiteral("%1").arg(identifier, identifierDigits(protocol), 16, QLatin1Char('0')).toUpper();
}

QStringList namedMeterQuantities()
{
    QStringList names;
    for (const QuantityRow &row : kQuantities)
        names.append(QLatin1String(row.name));
    return names;
}

Result<MeterQuantity> namedMeterQuantity(const QString &name, MeterProtocol protocol)
{
    const QuantityRow *row = findRow(name);
    if (!row)
        return fail(QuantitiesTr::tr("未知的电量 \"%1\"：可读 %2，其他数据标识用 di.名称=标识 格式 单位")
                        .arg(name.left(kMaxText), namedMeterQuantities().join(QStringLiteral(", "))));
    const bool v1997 = protocol == MeterProtocol::Dlt645_1997;
    const char *formatText = v1997 ? row->format1997 : row->format2007;
    if (!formatText)
        return fail(
            QuantitiesTr::tr("电量 \"%1\" 在 %2 中没有：只有 %3 的电表能读")
                .arg(name, meterProtocolText(protocol),
                     meterProtocolText(v1997 ? MeterProtocol::Dlt645_2007 : MeterProtocol::Dlt645_1997)));
    Result<BcdFormat> format = parseBcdFormat(QLatin1String(formatText));
    Q_ASSERT(format.ok());
    format->signBit = v1997 ? row->sign1997 : row->sign2007;
    return MeterQuantity{name,
                         protocol,
                         v1997 ? row->identifier1997 : row->identifier2007,
                         *format,
                         QString::fromUtf8(row->unit),
                         true};
}

Result<MeterQuantity> parseMeterIdentifier(const QString &name, const QString &text, MeterProtocol protocol)
{
    if (name.isEmpty() || name.size() > kMaxNameLength)
        return fail(QuantitiesTr::tr("数据标识的名称 \"%1\" 应为 1 至 %2 个字符")
                        .arg(name.left(kMaxText))
                        .arg(kMaxNameLength));
    for (qsizetype i = 0; i < name.size(); ++i)
        if (!isNameCharacter(name[i]))
            return fail(QuantitiesTr::tr("数据标识的名称 \"%1\" 的第 %2 个字符 \"%3\" 不是字母、数字、_ 或 -")
                            .arg(name)
                            .arg(i + 1)
                            .arg(name[i]));
    if (findRow(name))
        return fail(QuantitiesTr::tr("数据标识的名称 \"%1\" 已是一个命名电量").arg(name));
    if (text.size() > kMaxText)
        return fail(QuantitiesTr::tr("数据标识 \"%1…\" 长于 %2 个字符").arg(text.left(32)).arg(kMaxText));

    qsizetype pos = 0;
    while (pos < text.size() && isSeparator(text[pos]))
        ++pos;
    const QString identifierText = nextWord(text, pos);
    const QString formatText = nextWord(text, pos);
    QString unit = text.sliced(pos);
    while (!unit.isEmpty() && isSeparator(unit.back()))
        unit.chop(1);
    if (identifierText.isEmpty() || formatText.isEmpty())
        return fail(QuantitiesTr::tr("数据标识 \"%1\" 应为 \"标识 格式 单位\"，如 \"01010000 XX.XXXX kW\"")
                        .arg(text));

    const int digits = identifierDigits(protocol);
    for (qsizetype i = 0; i < identifierText.size(); ++i)
        if (!isHexDigit(identifierText[i]))
            return fail(QuantitiesTr::tr("数据标识 \"%1\" 的第 %2 个字符 \"%3\" 不是十六进制数字")
                            .arg(identifierText)
                            .arg(i + 1)
                            .arg(identifierText[i]));
    if (identifierText.size() != digits)
        return fail(QuantitiesTr::tr("数据标识 \"%1\" 应为 %2 位十六进制数字（%3），实际为 %4 位")
                        .arg(identifierText)
                        .arg(digits)
                        .arg(meterProtocolText(protocol))
                        .arg(identifierText.size()));
    const quint32 identifier = identifierText.toUInt(nullptr, 16);

    Result<BcdFormat> format = parseBcdFormat(formatText);
    if (!format)
        return format.failure();

    if (unit.size() > kMaxUnitLength)
        return fail(QuantitiesTr::tr("单位 \"%1\" 长于 %2 个字符").arg(unit).arg(kMaxUnitLength));
    for (qsizetype i = 0; i < unit.size(); ++i)
        if (unit[i].category() == QChar::Other_Control)
            return fail(QuantitiesTr::tr("单位 \"%1\" 的第 %2 个字符是控制字符").arg(unit).arg(i + 1));
    return MeterQuantity{name, protocol, identifier, *format, unit, false};
}

} // namespace quorvane

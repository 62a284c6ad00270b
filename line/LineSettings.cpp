#include "LineSettings.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstddef>
#include <optional>

namespace quorvane {

namespace {

// The translation context of the refusals.
struct LineSettingsTr
{
    Q_DECLARE_TR_FUNCTIONS(LineSettings)
};

bool isAllDigits(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

// A field of the settings text and the setting it names, as the serial control spelled them.
template <typename Setting> struct Spelling
{
    QStringView text;
    Setting setting;
};

constexpr Spelling<QSerialPort::Parity> kParities[] = {
    {u"n", QSerialPort::NoParity},   {u"e", QSerialPort::EvenParity},  {u"o", QSerialPort::OddParity},
    {u"m", QSerialPort::MarkParity}, {u"s", QSerialPort::SpaceParity},
};
constexpr Spelling<QSerialPort::DataBits> kDataBits[] = {
    {u"5", QSerialPort::Data5},
    {u"6", QSerialPort::Data6},
    {u"7", QSerialPort::Data7},
    {u"8", QSerialPort::Data8},
};
constexpr Spelling<QSerialPort::StopBits> kStopBits[] = {
    {u"1", QSerialPort::OneStop},
    {u"1.5", QSerialPort::OneAndHalfStop},
    {u"2", QSerialPort::TwoStop},
};

template <typename Setting, std::size_t count>
std::optional<Setting> settingSpelled(QStringView field, const Spelling<Setting> (&spellings)[count])
{
    for (const Spelling<Setting> &spelling : spellings) {
        if (field == spelling.text)
            return spelling.setting;
    }
    return std::nullopt;
}

Failure refuse(const QString &text, const QString &reason)
{
    return fail(LineSettingsTr::tr("串口设置 \"%1\" 无效：%2").arg(text, reason));
}

} // namespace

int LineSettings::bitsPerByte() const
{
    const int parityBits = parity == QSerialPort::NoParity ? 0 : 1;
    // One and a half stop bits still occupy the line until the second bit time has begun.
    const int stopBitCount = stopBits == QSerialPort::OneStop ? 1 : 2;
    return 1 + int(dataBits) + parityBits + stopBitCount;
}

Result<LineSettings> parseLineSettings(const QString &text)
{
    // The fields are exactly as the serial control took them: no white space, no sign, no units.
    const QStringList fields = text.split(u',');
    if (fields.size() != 4)
        return refuse(text,
                      LineSettingsTr::tr("应为以逗号分隔的四项（波特率,校验位,数据位,停止位），实际为 %1 项")
                          .arg(fields.size()));

    LineSettings settings;

    const QString &baud = fields[0];
    bool baudOk = false;
    const int baudRate = isAllDigits(baud) ? baud.toInt(&baudOk) : 0;
    if (!baudOk || baudRate <= 0)
        return refuse(text, LineSettingsTr::tr("波特率 \"%1\" 不是正整数").arg(baud));
    settings.baudRate = baudRate;

    const QString &parity = fields[1];
    if (parity.size() != 1)
        return refuse(text, LineSettingsTr::tr("校验位 \"%1\" 应为 n、e、o、m 或 s 之一").arg(parity));
    const QChar letter = parity[0].toLower();
    const auto parityOf = settingSpelled(QStringView(&letter, 1), kParities);
    if (!parityOf)
        return refuse(text, LineSettingsTr::tr("校验位 \"%1\" 应为 n、e、o、m 或 s 之一").arg(parity));
    settings.parity = *parityOf;
    settings.parityLetter = letter;

    const QString &data = fields[2];
    const auto dataBits = settingSpelled(data, kDataBits);
    if (!dataBits)
        return refuse(text, LineSettingsTr::tr("数据位 \"%1\" 应为 5 到 8").arg(data));
    settings.dataBits = *dataBits;

    const QString &stop = fields[3];
    const auto stopBits = settingSpelled(stop, kStopBits);
    if (!stopBits)
        return refuse(text, LineSettingsTr::tr("停止位 \"%1\" 应为 1、1.5 或 2").arg(stop));
    settings.stopBits = *stopBits;

    return settings;
}

} // namespace quorvane

#include "LineSettings.h"

#include <QCoreApplication>
#include <QStringList>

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
    switch (letter.unicode()) {
    case u'n':
        settings.parity = QSerialPort::NoParity;
        break;
    case u'e':
        settings.parity = QSerialPort::EvenParity;
        break;
    case u'o':
        settings.parity = QSerialPort::OddParity;
        break;
    case u'm':
        settings.parity = QSerialPort::MarkParity;
        break;
    case u's':
        settings.parity = QSerialPort::SpaceParity;
        break;
    default:
        return refuse(text, LineSettingsTr::tr("校验位 \"%1\" 应为 n、e、o、m 或 s 之一").arg(parity));
    }
    settings.parityLetter = letter;

    const QString &data = fields[2];
    if (data == u"5")
        settings.dataBits = QSerialPort::Data5;
    else if (data == u"6")
        settings.dataBits = QSerialPort::Data6;
    else if (data == u"7")
        settings.dataBits = QSerialPort::Data7;
    else if (data == u"8")
        settings.dataBits = QSerialPort::Data8;
    else
        return refuse(text, LineSettingsTr::tr("数据位 \"%1\" 应为 5 到 8").arg(data));

    const QString &stop = fields[3];
    if (stop == u"1")
        settings.stopBits = QSerialPort::OneStop;
    else if (stop == u"1.5")
        settings.stopBits = QSerialPort::OneAndHalfStop;
    else if (stop == u"2")
        settings.stopBits = QSerialPort::TwoStop;
    else
        return refuse(text, LineSettingsTr::tr("停止位 \"%1\" 应为 1、1.5 或 2").arg(stop));

    return settings;
}

} // namespace quorvane

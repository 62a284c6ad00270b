#pragma once

#include "Result.h"

#include <QSerialPort>
#include <QString>

namespace quorvane {

// A line-settings text such as "1200,e,8,1": baud rate, parity letter (n/e/o/m/s), data bits
// (5-8), stop bits (1, 1.5 or 2).
struct LineSettings
{
    qint32 baudRate = 0;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QChar parityLetter = u'n';
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;

    // Bits on the wire per byte: start bit, data bits, parity bit if any, stop bits (rounded up).
    int bitsPerByte() const;
};

Result<LineSettings> parseLineSettings(const QString &text);

} // namespace quorvane

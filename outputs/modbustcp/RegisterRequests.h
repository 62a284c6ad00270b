#pragma once

#include <QByteArray>
#include <QList>

namespace quorvane::modbustcp {

// Exception codes of a Modbus answer.
enum ModbusException : quint8
{
    kIllegalFunction = 0x01,
    kIllegalDataAddress = 0x02,
    kIllegalDataValue = 0x03,
};

// The answer PDU to a request PDU over the register image, as a read-only server at unit 1 gives it:
// functions 03 (holding registers) and 04 (input registers) read the same image; a count outside
// 1..125, or a request of the wrong size, is answered with exception 03; registers past the image
// with exception 02; every other function, each write among them, with exception 01. Empty for a
// PDU that is no request at all (no function code, or one with the exception bit), which gets no
// answer.
QByteArray answerRequest(const QByteArray &pdu, const QList<quint16> &image);

} // namespace quorvane::modbustcp

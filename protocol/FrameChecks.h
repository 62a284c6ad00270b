#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// Check bytes and BCD of the line's two protocols, shared by the reply decoder, the meter frames
// and the simulator's tests.

namespace quorvane {

quint16 modbusCrc16(const QByteArray &bytes);   // CRC-16/MODBUS, to be sent low byte first
quint8 dlt645Checksum(const QByteArray &bytes); // sum of the bytes modulo 256

// The decimal value of packed BCD bytes sent lowest byte first, each byte with `offset` added
// on the line (33h for the data field of a DL/T 645 frame, 0 for its address field). Nothing
// when a digit, the offset taken off, is above 9. At most 9 bytes, so the value fits.
std::optional<qint64> bcdLowFirst(QByteArrayView bytes, quint8 offset);

} // namespace quorvane

#pragma once

// How the simulated site devices put a value on the line: BCD digits for a meter, registers for a
// Modbus device. Written apart from the station's decoders, so that a reading compared with the
// value sent really checks the station's side.

#include "SitePoints.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace quorvane::sim {

// A value in a meter's layout: how many of the smallest unit, and the sign.
struct BcdValue
{
    qint64 counts = 0; // 0 .. largest
    bool negative = false;
    double value(int decimals) const;
};

// The largest count the layout holds: every digit a 9, except that with a sign bit on an even
// count of digits the highest digit shares its half-byte with the sign and runs only to 7.
qint64 largestBcdCount(const SimMeterQuantity &quantity);
// The value rounded to the layout's decimals and held within it.
BcdValue bcdValueOf(const SimMeterQuantity &quantity, double value);
// Packed BCD, lowest byte first, the sign in the top bit of the highest byte; before the 33h shift.
QByteArray bcdBytes(const SimMeterQuantity &quantity, const BcdValue &value);

// The identifier as the frame carries it, lowest byte first: two bytes for 1997, four for 2007.
QByteArray identifierField(quint32 identifier, bool edition2007);

// The registers a point's value takes, in register order, and the value they really carry.
struct RegisterValue
{
    QList<quint16> registers;
    double value = 0;
};
// The value divided by the scale, rounded and held within the type (a float32 as the nearest
// float), the words in the point's order.
RegisterValue registerValueOf(const SimRegisterPoint &point, double value);

// The largest and smallest values a point's type holds at its scale.
double registerPointLowest(const SimRegisterPoint &point);
double registerPointHighest(const SimRegisterPoint &point);

// A Modbus RTU reply of functions 03 and 04: slave, function, byte count, the registers high
// byte first, CRC.
QByteArray encodeRegisterReadReply(quint8 slave, quint8 function, const QList<quint16> &registers);

// The frames of devices that drive the pair at once, as the receiver sees them: each byte the AND
// of the bytes on the line at that moment. Frames alike enough to survive it still lose a bit.
QByteArray overlaidFrames(const QList<QByteArray> &frames);

} // namespace quorvane::sim

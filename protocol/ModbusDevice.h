#pragma once

#include "ModbusPoint.h"
#include "ModbusReadPlan.h"
#include "Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>

// A Modbus RTU device as the line asks it: its slave, its points and their read plan; the request
// frame of each planned read, when its reply is complete, and the reading of that reply into a
// value per point or the reason there is none. Pure: bytes and values in and out, no port, no
// clock.
//
// Request: slave, function (03 holding, 04 input), first register and count (each high byte
// first), CRC-16/MODBUS low byte first. Reply: slave, function, byte count (twice the count),
// the registers high byte first, CRC; or an exception: slave, function | 80h, exception code, CRC.

namespace quorvane {

// One point's reading from a reply: its value, or none and why (a float32 that is not a number).
struct ModbusPointReading
{
    int point = 0; // index into the device's points
    std::optional<double> value;
    QString refusal; // set when there is no value
};

class ModbusRtuDevice
{
public:
    static constexpr int kMaxPoints = 256;
    // The longest a reply can be: slave, function, byte count, 255 data bytes, CRC. A reply whose
    // byte count says more than its read asked for is still waited for only up to this.
    static constexpr int kMaxReplyBytes = 3 + 255 + 2;
    static constexpr int kExceptionReplyBytes = 5;

    // Slave 1 to 247 (0 is broadcast, which no slave answers), 1 to kMaxPoints points.
    static Result<ModbusRtuDevice> make(int slave, QList<ModbusPoint> points,
                                        int bridgedGap = kModbusBridgedGap);

    int slave() const { return m_slave; }
    const QList<ModbusPoint> &points() const { return m_points; }
    const QList<ModbusRead> &reads() const { return m_reads; }

    // The request of read `read` (0 to reads().size() - 1).
    QByteArray request(qsizetype read) const;

    // How many bytes the reply to `read` has, as far as the bytes so far tell: 5 until the
    // function is known; 5 for an exception; 5 plus the byte count for a reply of the function
    // asked; and for any other function no more than have come (nothing says how long such a
    // frame is; its reading refuses it). Never more than kMaxReplyBytes.
    qsizetype replyLength(qsizetype read, QByteArrayView soFar) const;
    bool replyComplete(qsizetype read, QByteArrayView soFar) const
    {
        return soFar.size() >= replyLength(read, soFar);
    }

    // One reading per point the read feeds, in the read's order; or the refusal of the whole reply,
    // in this order: another function (its frame's length is unknown, so it is not checked
    // further), too short, a wrong byte count (more bytes than it says), bad CRC, another slave,
    // an exception (its code named), a byte count other than the registers asked.
    Result<QList<ModbusPointReading>> readReply(qsizetype read, QByteArrayView reply) const;

    friend bool operator==(const ModbusRtuDevice &, const ModbusRtuDevice &) = default;

private:
    ModbusRtuDevice(int slave, QList<ModbusPoint> points, QList<ModbusRead> reads)
        : m_slave(slave)
        , m_points(std::move(points))
        , m_reads(std::move(reads))
    {}

    int m_slave = 1;
    QList<ModbusPoint> m_points;
    QList<ModbusRead> m_reads;
};

// The name of a Modbus exception code, as the standard gives it ("illegal data address").
QString modbusExceptionName(quint8 code);

} // namespace quorvane

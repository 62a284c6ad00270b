#pragma once

// The station's end of a simulated site line in tests, with frames built and read by the test's
// own small encoder and decoder (DL/T 645 checksum and 33h shift, Modbus CRC), written apart from
// both the simulator's and the station's.

#include "StationSide.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace siteclient {

inline quint16 crc16(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

inline QByteArray withCrc(QByteArray frame)
{
    const quint16 crc = crc16(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

// The nameplate's twelve digits as the line carries them, A0 first.
inline QByteArray wireAddress(const char *digits)
{
    const QByteArray plate = QByteArray::fromHex(digits);
    QByteArray wire;
    for (qsizetype i = plate.size() - 1; i >= 0; --i)
        wire.append(plate.at(i));
    return wire;
}

// FE FE FE FE 68 address 68 control length data+33h checksum 16.
inline QByteArray dltFrame(const QByteArray &address, quint8 control, const QByteArray &data)
{
    QByteArray frame("\x68");
    frame += address;
    frame += '\x68';
    frame += char(control);
    frame += char(data.size());
    for (const char byte : data)
        frame += char(quint8(byte) + 0x33);
    quint8 sum = 0;
    for (const char byte : std::as_const(frame))
        sum = quint8(sum + quint8(byte));
    frame += char(sum);
    frame += '\x16';
    return QByteArray::fromHex("FEFEFEFE") + frame;
}

// A read of the identifier: 1997 control 01 with two identifier bytes, 2007 control 11 with four,
// lowest first.
inline QByteArray dltRead(const QByteArray &address, bool edition2007, quint32 identifier)
{
    QByteArray data;
    for (int i = 0; i < (edition2007 ? 4 : 2); ++i)
        data.append(char((identifier >> (8 * i)) & 0xFF));
    return dltFrame(address, edition2007 ? 0x11 : 0x01, data);
}

inline QByteArray modbusRead(quint8 slave, quint8 function, quint16 first, quint16 count)
{
    QByteArray frame;
    frame.append(char(slave));
    frame.append(char(function));
    frame.append(char(first >> 8));
    frame.append(char(first & 0xFF));
    frame.append(char(count >> 8));
    frame.append(char(count & 0xFF));
    return withCrc(frame);
}

struct DltReply
{
    QByteArray address;
    quint8 control = 0;
    QByteArray data; // 33h taken off
    bool checksumHolds = false;
};

// A DL/T 645 frame from its bytes after any FE preamble; nothing when the bytes are not one.
inline std::optional<DltReply> readDlt(const QByteArray &bytes)
{
    qsizetype at = 0;
    while (at < bytes.size() && bytes.at(at) == char(0xFE))
        ++at;
    const QByteArray frame = bytes.mid(at);
    if (frame.size() < 12 || frame.at(0) != 0x68 || frame.at(7) != 0x68)
        return std::nullopt;
    const int length = quint8(frame.at(9));
    if (frame.size() != 12 + length || frame.back() != 0x16)
        return std::nullopt;
    DltReply reply;
    reply.address = frame.mid(1, 6);
    reply.control = quint8(frame.at(8));
    for (int i = 0; i < length; ++i)
        reply.data.append(char(quint8(frame.at(10 + i)) - 0x33));
    quint8 sum = 0;
    for (qsizetype i = 0; i < 10 + length; ++i)
        sum = quint8(sum + quint8(frame.at(i)));
    reply.checksumHolds = sum == quint8(frame.at(10 + length));
    return reply;
}

class Client : public StationSide
{
public:
    bool setSpeed(int baud)
    {
        switch (baud) {
        case 1200:
            return makeRaw(B1200);
        case 2400:
            return makeRaw(B2400);
        case 4800:
            return makeRaw(B4800);
        case 9600:
            return makeRaw(B9600);
        case 19200:
            return makeRaw(B19200);
        default:
            return false;
        }
    }

    // A whole DL/T 645 reply: the preamble, then the frame its length field gives.
    QByteArray readDltReply(int timeoutMs = kGenerousMs)
    {
        QByteArray bytes;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            qsizetype at = 0;
            while (at < bytes.size() && bytes.at(at) == char(0xFE))
                ++at;
            qsizetype need = at + 10;
            if (bytes.size() >= at + 10)
                need = at + 12 + quint8(bytes.at(at + 9));
            if (bytes.size() >= need)
                return bytes;
            const int left = timeoutMs - int(clock.elapsed());
            const QByteArray more =
                left > 0 ? readExactly(bytes.size() < at + 1 ? 1 : need - bytes.size(), left) : QByteArray();
            if (more.isEmpty())
                return bytes;
            bytes += more;
        }
    }

    // A whole Modbus RTU reply of functions 03 and 04, or an exception.
    QByteArray readModbusReply(int timeoutMs = kGenerousMs)
    {
        QByteArray bytes = readExactly(3, timeoutMs);
        if (bytes.size() < 3)
            return bytes;
        const qsizetype total = (quint8(bytes.at(1)) & 0x80) ? 5 : 5 + quint8(bytes.at(2));
        return bytes + readExactly(total - 3, timeoutMs);
    }
};

} // namespace siteclient

#pragma once

// Modbus RTU frames made apart from the product's code: registers through QDataStream in big-endian
// order, the CRC from a lookup table rather than bit by bit.
#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QList>

#include <array>

namespace modbustest {

inline quint16 tableCrc(const QByteArray &bytes)
{
    static const std::array<quint16, 256> table = [] {
        std::array<quint16, 256> entries{};
        for (unsigned n = 0; n < 256; ++n) {
            unsigned value = n;
            for (int k = 0; k < 8; ++k)
                value = (value >> 1) ^ ((value & 1u) ? 0xA001u : 0u);
            entries[n] = quint16(value);
        }
        return entries;
    }();
    quint16 crc = 0xFFFF;
    for (const char byte : bytes)
        crc = quint16((crc >> 8) ^ table[(crc ^ quint8(byte)) & 0xFF]);
    return crc;
}

inline QByteArray withCrc(QByteArray frame)
{
    const quint16 crc = tableCrc(frame);
    QDataStream out(&frame, QIODevice::Append);
    out.setByteOrder(QDataStream::LittleEndian);
    out << crc;
    return frame;
}

// Register words, each high byte first.
inline QByteArray words(const QList<quint16> &registers)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    for (const quint16 reg : registers)
        out << reg;
    return bytes;
}

inline QByteArray int16Words(qint16 value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << value;
    return bytes;
}

// A 32-bit value as its two registers: high word first (abcd), or its two words swapped (cdab).
inline QByteArray swapWords(QByteArray bytes)
{
    return bytes.mid(2, 2) + bytes.mid(0, 2);
}

inline QByteArray int32Words(qint32 value, bool lowWordFirst)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << value;
    return lowWordFirst ? swapWords(bytes) : bytes;
}

inline QByteArray uint32Words(quint32 value, bool lowWordFirst)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << value;
    return lowWordFirst ? swapWords(bytes) : bytes;
}

inline QByteArray float32Words(float value, bool lowWordFirst)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << value;
    return lowWordFirst ? swapWords(bytes) : bytes;
}

// A read request: slave, function, first register, count, CRC.
inline QByteArray readRequest(int slave, int function, quint16 first, quint16 count)
{
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << quint8(slave) << quint8(function) << first << count;
    return withCrc(frame);
}

// A read reply carrying `data` (the registers' bytes).
inline QByteArray readReply(int slave, int function, const QByteArray &data)
{
    QByteArray frame;
    frame.append(char(slave)).append(char(function)).append(char(data.size()));
    return withCrc(frame + data);
}

inline QByteArray exceptionReply(int slave, int function, int code)
{
    QByteArray frame;
    frame.append(char(slave)).append(char(function | 0x80)).append(char(code));
    return withCrc(frame);
}

} // namespace modbustest

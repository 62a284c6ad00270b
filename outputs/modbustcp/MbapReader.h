#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace quorvane::modbustcp {

// One Modbus TCP request: the MBAP header's transaction and unit, and the PDU (function code and
// data).
struct MbapFrame
{
    quint16 transaction = 0;
    quint8 unit = 0;
    QByteArray pdu;
};

// The frames of one client's byte stream. Each starts with the 7-byte MBAP header: transaction id,
// protocol id (0 for Modbus), the length of what follows (the unit id and a PDU of at most 253
// bytes, so 2..254) and the unit id. A header that breaks this is no Modbus frame, and nothing
// after it can be framed again: the connection is to be closed. A frame cut across reads is kept
// until it is whole, so the reader never holds more than one frame.
class MbapReader
{
public:
    enum class Outcome
    {
        Incomplete, // waits for more bytes
        Frame,      // frame() holds the next request
        Broken      // not Modbus TCP: close the connection
    };

    static constexpr qsizetype kHeaderBytes = 7;
    static constexpr int kMaxLength = 254; // unit id and a PDU of 253 bytes

    // Takes bytes and says what the next frame is; call again with nothing until it says Incomplete.
    Outcome feed(QByteArrayView bytes);
    const MbapFrame &frame() const { return m_frame; }
    // How many bytes wait for the rest of a frame.
    qsizetype held() const { return m_bytes.size(); }

private:
    QByteArray m_bytes;
    MbapFrame m_frame;
    bool m_broken = false;
};

// The Modbus TCP frame of an answer to request: its transaction and unit, then pdu.
QByteArray mbapFrame(const MbapFrame &request, const QByteArray &pdu);

} // namespace quorvane::modbustcp

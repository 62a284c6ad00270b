#include "MbapReader.h"

namespace quorvane::modbustcp {

namespace {

quint16 wordAt(const QByteArray &bytes, qsizetype at)
{
    return quint16((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

} // namespace

MbapReader::Outcome MbapReader::feed(QByteArrayView bytes)
{
    if (m_broken)
        return Outcome::Broken;
    m_bytes.append(bytes);
    if (m_bytes.size() < kHeaderBytes)
        return Outcome::Incomplete;
    const quint16 protocol = wordAt(m_bytes, 2);
    const quint16 length = wordAt(m_bytes, 4);
    if (protocol != 0 || length < 2 || length > kMaxLength) {
        m_broken = true;
        m_bytes = QByteArray();
        return Outcome::Broken;
    }
    // The length counts the unit id, the last byte of the header.
    const qsizetype frameBytes = kHeaderBytes - 1 + length;
    if (m_bytes.size() < frameBytes)
        return Outcome::Incomplete;
    m_frame.transaction = wordAt(m_bytes, 0);
    m_frame.unit = quint8(m_bytes[6]);
    m_frame.pdu = m_bytes.mid(kHeaderBytes, frameBytes - kHeaderBytes);
    m_bytes.remove(0, frameBytes);
    return Outcome::Frame;
}

QByteArray mbapFrame(const MbapFrame &request, const QByteArray &pdu)
{
    const qsizetype length = pdu.size() + 1;
    QByteArray frame;
    frame.reserve(MbapReader::kHeaderBytes + pdu.size());
    frame.append(char(request.transaction >> 8)).append(char(request.transaction & 0xFF));
    frame.append(char(0)).append(char(0));
    frame.append(char(length >> 8)).append(char(length & 0xFF));
    frame.append(char(request.unit));
    frame.append(pdu);
    return frame;
}

} // namespace quorvane::modbustcp

#pragma once

#include <QByteArray>

#include <utility>

namespace quorvane {

// The bytes of one reply as they come in after its request. An adapter that hears itself hands
// the request back before the reply: that echo is dropped, byte by byte as it comes. A reply may
// begin as its request does (the slave and function of a Modbus reply, the wake-up bytes and the
// address of a meter's), so bytes that differ before the whole request is heard mean there was
// no echo: what was held back is the reply's own.
class ReplyAssembler
{
public:
    // A new request left; `echo` is the request when the adapter echoes, else empty.
    void begin(QByteArray echo)
    {
        m_reply.clear();
        m_echo = std::move(echo);
        m_echoHeard = 0;
    }

    // Takes the bytes read; returns the reply so far.
    const QByteArray &feed(const QByteArray &bytes)
    {
        qsizetype from = 0;
        while (m_echoHeard < m_echo.size() && from < bytes.size() && bytes[from] == m_echo[m_echoHeard]) {
            ++m_echoHeard;
            ++from;
        }
        if (from < bytes.size() && m_echoHeard < m_echo.size()) {
            m_reply += m_echo.left(m_echoHeard);
            m_echo.clear();
            m_echoHeard = 0;
        }
        m_reply += bytes.mid(from);
        return m_reply;
    }

    const QByteArray &reply() const { return m_reply; }

private:
    QByteArray m_reply;
    QByteArray m_echo;
    qsizetype m_echoHeard = 0; // how much of the echo has come back
};

} // namespace quorvane

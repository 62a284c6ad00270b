#pragma once

// A client of the station's network outputs on a plain socket of the loopback interface, so that
// no library reads, buffers or retries on its behalf: it sends what a test tells it, when it is
// told, and takes in only what the test asks for.

#include <QByteArray>
#include <QTest>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane::test {

class RawSocket
{
public:
    explicit RawSocket(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(quint16(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0;
    }
    ~RawSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RawSocket(const RawSocket &) = delete;
    RawSocket &operator=(const RawSocket &) = delete;

    bool connected() const { return m_connected; }

    // Sends what the line takes now, without waiting; the bytes sent, or -1 once the peer is gone.
    qint64 send(const QByteArray &bytes)
    {
        const ssize_t sent =
            ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        return sent;
    }

    // Takes in what has arrived, without waiting; false once the peer closed (or reset) the
    // connection and everything before was taken in.
    bool receive()
    {
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                m_received.append(buffer, got);
                continue;
            }
            if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                m_closed = true;
            return !m_closed;
        }
    }

    const QByteArray &received() const { return m_received; }
    bool closedByPeer() const { return m_closed; }

    // Waits, turning the event loop, until the peer has closed the connection.
    bool waitForClose(int timeoutMs)
    {
        return QTest::qWaitFor([this] { return !receive(); }, timeoutMs);
    }

    // Waits until at least count bytes have arrived.
    bool waitForBytes(qsizetype count, int timeoutMs)
    {
        return QTest::qWaitFor([&] { return !receive() || m_received.size() >= count; }, timeoutMs) &&
               m_received.size() >= count;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    QByteArray m_received;
};

} // namespace quorvane::test

/*
 * A single thread serves all sockets in a poll loop. Each pass of run() accepts clients and opens
 * a server connection for each, reads both sockets of a link into queues stamped with a due time,
 * writes the chunks whose time has come, and drops links that failed or finished. Callers on other
 * threads steer the loop only through atomic flags, plus a pipe whose byte cuts the poll short.
 */
#pragma once

// A TCP proxy on the loopback interface between a client and a server, on a thread of its own:
// every byte is handed on a set delay after it arrived, in both directions, as over a distant
// network; and forwarding can be held, as by a server that froze, and let go again. Header-only,
// shared by the tests and the benchmarks.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvane::test {

// A failed socket or pipe call in the constructor shows only in ok(). The target port is first
// contacted when a client arrives, so the server may start after the proxy.
class DelayingProxy
{
public:
    using Clock = std::chrono::steady_clock;

    // Forwards to targetPort on 127.0.0.1; port() is where clients connect.
    explicit DelayingProxy(int targetPort, std::chrono::milliseconds delay = {})
        : m_targetPort(targetPort)
        , m_delayMs(int(delay.count()))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // Both ends are non-blocking: the drain loop in run() ends on an empty pipe, and wake()
        // cannot stall on a full one.
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_thread = std::thread([this] { run(); });
    }

    ~DelayingProxy()
    {
        // The flag is set before the wake, so the loop sees it as soon as poll() returns instead
        // of after up to 1000 ms.
        m_stop = true;
        wake();
        if (m_thread.joinable())
            m_thread.join();
        for (Link &link : m_links) {
            ::close(link.client);
            ::close(link.server);
        }
        for (int fd : {m_listener, m_wake[0], m_wake[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    DelayingProxy(const DelayingProxy &) = delete;
    DelayingProxy &operator=(const DelayingProxy &) = delete;

    int port() const { return m_port; }
    bool ok() const { return m_port > 0 && m_thread.joinable(); }
    // Holds every byte from now on (both ways) until resume(); connections stay open.
    void hold()
    {
        m_held = true;
        wake();
    }
    void resume()
    {
        // While held, queued chunks don't shorten the poll timeout, so without the wake they could
        // wait up to a second longer. Due times keep running during a hold: a chunk already past
        // its time goes out at once.
        m_held = false;
        wake();
    }
    // Connections accepted since the start.
    int connections() const { return m_accepted; }

private:
    struct Chunk
    {
        Clock::time_point due;
        std::string bytes;
    };
    // One direction of a connection: what was read and waits to be written on.
    struct Way
    {
        std::deque<Chunk> queue;
        size_t written = 0; // of the front chunk
        bool ended = false; // the reading side closed
    };
    struct Link
    {
        int client = -1;
        int server = -1;
        Way up;   // client to server
        Way down; // server to client
        bool dead = false;
    };

    void wake()
    {
        const char byte = 0;
        if (m_wake[1] >= 0)
            (void)!::write(m_wake[1], &byte, 1);
    }

    static int connectTo(int port)
    {
        // Blocking during connect(), so the result is known at once; O_NONBLOCK follows below
        // because readInto() reads until EAGAIN.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(uint16_t(port));
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            if (fd >= 0)
                ::close(fd);
            return -1;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        return fd;
    }

    // Reads what the socket has into the way's queue; false when the peer closed or failed.
    bool readInto(int fd, Way &way)
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                way.queue.push_back(
                    {Clock::now() + std::chrono::milliseconds(m_delayMs), std::string(buffer, size_t(n))});
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return true;
            if (n < 0 && errno == EINTR)
                continue;
            // End of stream and a read error are treated alike; chunks already queued can still be
            // delivered.
            way.ended = true;
            return false;
        }
    }

    // Writes the chunks that are due; false on a failed write.
    bool writeDue(int fd, Way &way, Clock::time_point now)
    {
        // One delay applies to the whole queue, so the front chunk is the earliest due. If a write
        // takes 600 of 1000 bytes, written becomes 600 and the chunk stays in front; the next call
        // sends the remaining 400.
        while (!m_held && !way.queue.empty() && way.queue.front().due <= now) {
            Chunk &front = way.queue.front();
            const ssize_t n = ::write(fd, front.bytes.data() + way.written, front.bytes.size() - way.written);
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            way.written += size_t(n);
            if (way.written < front.bytes.size())
                return true;
            way.queue.pop_front();
            way.written = 0;
        }
        // The end of stream is passed on only after the last queued byte, and only for this
        // direction; the other may go on sending.
        if (way.ended && way.queue.empty())
            ::shutdown(fd, SHUT_WR);
        return true;
    }

    void run()
    {
        while (!m_stop) {
            const Clock::time_point now = Clock::now();
            // Entries 0 and 1 are checked by index below. Those of the links only end the wait:
            // their revents are not read, as every link is tried on each pass.
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
            int timeoutMs = 1000;
            for (Link &link : m_links) {
                for (auto [from, to, way] : {std::tuple{link.client, link.server, &link.up},
                                             std::tuple{link.server, link.client, &link.down}}) {
                    // A socket at end of stream stays readable, so asking for POLLIN again would
                    // make poll() return at once each time.
                    short events = way->ended ? 0 : POLLIN;
                    if (!m_held && !way->queue.empty()) {
                        // The cast drops fractions: 20.4 ms left gives 20 and a timeout of 21,
                        // which avoids waking just before the chunk is due. With 0.4 ms left, wait
                        // is 0 and the loop polls for writability instead.
                        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                                              way->queue.front().due - now)
                                              .count();
                        if (wait <= 0)
                            fds.push_back({to, POLLOUT, 0});
                        else
                            timeoutMs = std::min<int>(timeoutMs, int(wait) + 1);
                    }
                    fds.push_back({from, events, 0});
                }
            }
            ::poll(fds.data(), nfds_t(fds.size()), timeoutMs);
            if (fds[0].revents & POLLIN) {
                char drain[64];
                while (::read(m_wake[0], drain, sizeof drain) > 0) {
                }
            }
            if (fds[1].revents & POLLIN) {
                for (;;) {
                    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                    if (client < 0)
                        break;
                    // The client is already connected by now; if the server refuses, it sees its
                    // connection closed and isn't counted.
                    const int server = connectTo(m_targetPort);
                    if (server < 0) {
                        ::close(client);
                        continue;
                    }
                    const int one = 1;
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    Link link;
                    link.client = client;
                    link.server = server;
                    m_links.push_back(std::move(link));
                    ++m_accepted;
                }
            }
            // Taken anew after the poll, so that chunks that fell due during the wait go out in
            // this pass.
            const Clock::time_point later = Clock::now();
            for (Link &link : m_links) {
                bool alive = true;
                if (!link.up.ended)
                    readInto(link.client, link.up);
                if (!link.down.ended)
                    readInto(link.server, link.down);
                alive = writeDue(link.server, link.up, later) && writeDue(link.client, link.down, later);
                // A half-closed link lives on until both directions have ended and their queues
                // are empty.
                const bool over =
                    link.up.ended && link.down.ended && link.up.queue.empty() && link.down.queue.empty();
                link.dead = !alive || over;
            }
            for (auto it = m_links.begin(); it != m_links.end();) {
                if (it->dead) {
                    ::close(it->client);
                    ::close(it->server);
                    it = m_links.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }

    int m_targetPort;
    int m_delayMs;
    int m_listener = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_held{false};
    std::atomic<int> m_accepted{0};
    // Touched by the proxy thread alone until the destructor has joined it, hence no mutex.
    std::list<Link> m_links;
    std::thread m_thread;
};

} // namespace quorvane::test

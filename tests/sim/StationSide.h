#pragma once

// The station's end of the simulated line in tests: the device path opened and configured with
// termios, as a serial port driver would, with reads bounded by generous deadlines.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

class StationSide
{
public:
    StationSide() = default;
    StationSide(const StationSide &) = delete;
    StationSide &operator=(const StationSide &) = delete;
    ~StationSide() { close(); }

    bool open(const QString &path)
    {
        close();
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        return m_fd >= 0 && setBaud(1200);
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int fd() const { return m_fd; }

    // Only the baud rate: a pseudo-terminal has no parity bit and refuses a request for one, so
    // the station's serial layer keeps 8E1 to itself there, and so does this end.
    bool setBaud(int baud)
    {
        termios tio;
        if (tcgetattr(m_fd, &tio) != 0)
            return false;
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        const speed_t speed = baud == 1200 ? B1200 : baud == 9600 ? B9600 : B19200;
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
        return tcsetattr(m_fd, TCSANOW, &tio) == 0;
    }

    bool write(const QByteArray &bytes)
    {
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Reads until count bytes have come or the deadline has passed; returns what came.
    QByteArray readExactly(qsizetype count, int timeoutMs = kGenerousMs)
    {
        QByteArray bytes;
        QElapsedTimer clock;
        clock.start();
        while (bytes.size() < count) {
            const int left = timeoutMs - int(clock.elapsed());
            if (left <= 0)
                break;
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0 || !(p.revents & POLLIN))
                break;
            char buffer[256];
            const ssize_t n =
                ::read(m_fd, buffer, size_t(qMin<qsizetype>(sizeof buffer, count - bytes.size())));
            if (n <= 0)
                break;
            bytes.append(buffer, n);
        }
        return bytes;
    }

    // Whatever waits now, without waiting for more.
    QByteArray readAvailable()
    {
        QByteArray bytes;
        char buffer[256];
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, n);
        return bytes;
    }

    // The poll events of the port within the time, 0 when none.
    short events(int timeoutMs = kGenerousMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0 ? p.revents : 0;
    }

    static constexpr int kGenerousMs = 10000;

private:
    int m_fd = -1;
};

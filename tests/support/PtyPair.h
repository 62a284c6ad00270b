#pragma once

// Real pseudo-terminals for the tests: bytes cross the same kernel driver as a USB adapter's, so
// the station's serial line is tested on the very calls it makes against hardware.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

// One end of a terminal line as a test holds it: non-blocking, closed with the object.
class TerminalEnd
{
public:
    TerminalEnd() = default;
    ~TerminalEnd() { close(); }
    TerminalEnd(const TerminalEnd &) = delete;
    TerminalEnd &operator=(const TerminalEnd &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Takes over a descriptor opened elsewhere, closing the one held before.
    void adopt(int fd)
    {
        close();
        m_fd = fd;
    }

    // Opens a device node as a serial port driver does: no controlling terminal, no blocking.
    bool openPath(const QString &path)
    {
        adopt(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        return isOpen();
    }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    // Raw bytes: no echo, no line editing, no CR/LF translation. With a speed, the receiver is
    // switched on and both directions run at it, as a port driver sets up a line.
    bool makeRaw(std::optional<speed_t> speed = std::nullopt)
    {
        termios tio{};
        if (::tcgetattr(m_fd, &tio) != 0)
            return false;
        ::cfmakeraw(&tio);
        if (speed) {
            tio.c_cflag |= CLOCAL | CREAD;
            ::cfsetispeed(&tio, *speed);
            ::cfsetospeed(&tio, *speed);
        }
        return ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
    }

    // The output speed of the line; on a pseudo-terminal both ends share one setting, so either
    // end sees what the other has set.
    speed_t outputSpeed() const
    {
        termios tio{};
        if (::tcgetattr(m_fd, &tio) != 0)
            return B0;
        return ::cfgetospeed(&tio);
    }

    // Writes every byte, or says it could not.
    bool write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // Whatever the kernel holds for this end now, without waiting for more.
    QByteArray readAvailable()
    {
        QByteArray bytes;
        char chunk[4096];
        while (m_fd >= 0) {
            const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n <= 0)
                break;
            bytes.append(chunk, qsizetype(n));
        }
        return bytes;
    }

private:
    int m_fd = -1;
};

// The devices' side of a fresh pseudo-terminal: the test holds the master and hands the slave's
// path to the station's serial line.
class PtyPair
{
public:
    PtyPair() { open(); }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool isValid() const { return m_master.isOpen(); }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master.fd(); }

    // A new pair in place of the old one, with nothing received yet: the kernel may give the
    // slave another number than before.
    bool open()
    {
        closeMaster();
        m_received.clear();
        m_slavePath.clear();
        m_master.adopt(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
        if (!m_master.isOpen())
            return false;
        char name[128] = {};
        if (::grantpt(masterFd()) != 0 || ::unlockpt(masterFd()) != 0 ||
            ::ptsname_r(masterFd(), name, sizeof name) != 0) {
            closeMaster();
            return false;
        }
        m_slavePath = QString::fromLocal8Bit(name);
        m_master.makeRaw();
        return true;
    }

    // Sends bytes from the devices' side of the line.
    bool write(const QByteArray &bytes) { return m_master.write(bytes); }

    // Everything that has reached the devices' side so far (reads what the kernel holds now).
    const QByteArray &received()
    {
        m_received += m_master.readAvailable();
        return m_received;
    }
    void forget() { m_received.clear(); }

    // The output speed the station's side has set, as the devices' side sees it.
    speed_t outputSpeed() const { return m_master.outputSpeed(); }

    // The far end hangs up, as a pulled adapter or a stopped simulator does.
    void closeMaster() { m_master.close(); }

private:
    TerminalEnd m_master;
    QString m_slavePath;
    QByteArray m_received;
};

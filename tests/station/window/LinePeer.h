#pragma once

// The devices' side of a real pseudo-terminal. The station opens a fixed path (a symbolic link in
// a temporary folder) that points at the slave; hanging up closes the master and removes the link,
// and reconnecting makes a new pair and links it again, as a USB adapter that is pulled and
// plugged back in comes back under the same name.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

class LinePeer
{
public:
    LinePeer() { openPair(); }
    ~LinePeer() { hangUp(); }
    LinePeer(const LinePeer &) = delete;
    LinePeer &operator=(const LinePeer &) = delete;

    bool isValid() const { return m_master >= 0 && m_dir.isValid(); }
    // The name the station opens: stays the same across hang-ups.
    QString devicePath() const { return m_dir.filePath(QStringLiteral("line")); }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    bool write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

    // Everything that has reached the devices' side so far.
    const QByteArray &received()
    {
        char chunk[4096];
        while (m_master >= 0) {
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n <= 0)
                break;
            m_received.append(chunk, qsizetype(n));
        }
        return m_received;
    }
    void forget() { m_received.clear(); }

    // The output speed the station's side set, as seen from the devices' side.
    speed_t outputSpeed() const
    {
        termios tio{};
        if (::tcgetattr(m_master, &tio) != 0)
            return B0;
        return ::cfgetospeed(&tio);
    }

    // The device goes away with the line, as a pulled adapter's node does; the link would otherwise
    // point at whatever pseudo-terminal takes the freed number next.
    void hangUp()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
        QFile::remove(devicePath());
    }

    bool reconnect()
    {
        hangUp();
        m_received.clear();
        return openPair();
    }

private:
    bool openPair()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0)
            return false;
        char name[128] = {};
        if (::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
            ::ptsname_r(m_master, name, sizeof name) != 0) {
            hangUp();
            return false;
        }
        m_slavePath = QString::fromLocal8Bit(name);
        termios tio{};
        if (::tcgetattr(m_master, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_master, TCSANOW, &tio);
        }
        QFile::remove(devicePath());
        return QFile::link(m_slavePath, devicePath());
    }

    QTemporaryDir m_dir;
    int m_master = -1;
    QString m_slavePath;
    QByteArray m_received;
};

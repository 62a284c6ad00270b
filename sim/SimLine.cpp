#include "SimLine.h"

#include "SimLog.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace quorvane::sim {

namespace {

constexpr qsizetype kReadChunk = 256;
// A stream of noise is cut into bursts of this size, so the buffer stays bounded.
constexpr qsizetype kMaxBurst = 1024;

int baudOf(speed_t speed)
{
    switch (speed) {
    case B50:
        return 50;
    case B75:
        return 75;
    case B110:
        return 110;
    case B134:
        return 134;
    case B150:
        return 150;
    case B200:
        return 200;
    case B300:
        return 300;
    case B600:
        return 600;
    case B1200:
        return 1200;
    case B1800:
        return 1800;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    default:
        return 0;
    }
}

} // namespace

SimLine::~SimLine()
{
    close();
}

Status SimLine::open()
{
    auto failed = [&](const char *what) -> Status {
        const QString reason =
            QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
        close();
        qCWarning(lcSim) << "cannot open the simulated line:" << reason;
        return fail(reason);
    };
    m_masterFd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_masterFd < 0)
        return failed("posix_openpt");
    if (grantpt(m_masterFd) != 0)
        return failed("grantpt");
    if (unlockpt(m_masterFd) != 0)
        return failed("unlockpt");
    char name[128];
    if (ptsname_r(m_masterFd, name, sizeof name) != 0)
        return failed("ptsname_r");
    m_holdFd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_holdFd < 0)
        return failed("open slave");
    // Raw from the start: a slave in canonical mode with echo would send the replies straight back.
    termios tio;
    if (tcgetattr(m_holdFd, &tio) != 0)
        return failed("tcgetattr");
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, B1200);
    cfsetospeed(&tio, B1200);
    if (tcsetattr(m_holdFd, TCSANOW, &tio) != 0)
        return failed("tcsetattr");
    m_slavePath = QString::fromLocal8Bit(name);
    ++m_generation;
    m_broken = false;
    m_incoming.clear();
    pointLink();
    qCDebug(lcSim) << "line open on" << name << "as" << m_linkPath;
    return {};
}

void SimLine::close()
{
    if (m_masterFd >= 0)
        ::close(m_masterFd);
    if (m_holdFd >= 0)
        ::close(m_holdFd);
    m_masterFd = -1;
    m_holdFd = -1;
    ++m_generation;
    m_incoming.clear();
    // The device node goes away with the line, as when an adapter is pulled.
    if (!m_linkPath.isEmpty())
        QFile::remove(m_linkPath);
    m_slavePath.clear();
}

void SimLine::pointLink()
{
    const QByteArray target = m_slavePath.toLocal8Bit();
    const QByteArray link = QFile::encodeName(m_linkPath);
    const QByteArray fresh = link + ".new";
    ::unlink(fresh.constData());
    if (::symlink(target.constData(), fresh.constData()) != 0 ||
        ::rename(fresh.constData(), link.constData()) != 0)
        qCWarning(lcSim) << "cannot point" << m_linkPath << "at" << m_slavePath << ":" << strerror(errno);
}

LineSettings SimLine::settings() const
{
    if (m_masterFd < 0)
        return settingsSeenAt(0);
    // On the master side, the terminal attributes are those the station set on its side.
    termios tio;
    if (tcgetattr(m_masterFd, &tio) != 0)
        return settingsSeenAt(0);
    return settingsSeenAt(baudOf(cfgetospeed(&tio)));
}

void SimLine::stopReading(short revents)
{
    // Cannot happen while the simulator holds the slave side; never spin on it.
    qCWarning(lcSim) << "master side reports" << revents << "; no longer reading it";
    m_broken = true;
}

void SimLine::readAvailable()
{
    char buffer[kReadChunk];
    const ssize_t n = ::read(m_masterFd, buffer, sizeof buffer);
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        qCWarning(lcSim) << "master side read failed:" << (n == 0 ? "end of file" : strerror(errno));
        m_broken = true;
        return;
    }
    if (m_incoming.isEmpty()) {
        m_incomingSince = Clock::now();
        m_incomingSettings = settings();
    }
    m_incoming.append(buffer, n);
    if (m_echo)
        writeNow(QByteArray(buffer, n));
}

SimLine::Clock::time_point SimLine::incomingDue() const
{
    if (m_incoming.size() >= kMaxBurst)
        return m_incomingSince;
    return m_incomingSince + characterTime(m_incomingSettings) * m_incoming.size();
}

SimLine::Burst SimLine::takeIncoming()
{
    Burst burst{m_incoming, m_incomingSettings,
                m_incomingSince + characterTime(m_incomingSettings) * m_incoming.size()};
    m_incoming.clear();
    return burst;
}

void SimLine::writeNow(const QByteArray &bytes)
{
    if (m_masterFd < 0 || bytes.isEmpty())
        return;
    [[maybe_unused]] const ssize_t n = ::write(m_masterFd, bytes.constData(), size_t(bytes.size()));
}

bool SimLine::writePaced(const QByteArray &bytes, LineSettings line, const WaitUntil &waitUntil)
{
    const std::chrono::nanoseconds perCharacter = characterTime(line);
    const auto start = Clock::now();
    qsizetype written = 0;
    while (written < bytes.size()) {
        if (m_masterFd < 0)
            return false;
        // A character reaches the far end when its last bit has been sent.
        const qsizetype due = qMin<qsizetype>(bytes.size(), (Clock::now() - start) / perCharacter);
        if (due > written) {
            const ssize_t n = ::write(m_masterFd, bytes.constData() + written, size_t(due - written));
            if (n < due - written)
                qCDebug(lcSim) << "station side not reading;" << (due - written - qMax<ssize_t>(n, 0))
                               << "bytes lost";
            written = due;
            continue;
        }
        if (!waitUntil(start + perCharacter * (written + 1)))
            return false;
    }
    return true;
}

} // namespace quorvane::sim

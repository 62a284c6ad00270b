#include "MSComm.h"

#include "OperatorTexts.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QSerialPort>

#include <optional>
#include <utility>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

Q_LOGGING_CATEGORY(lcSerial, "quorvane.serial", QtWarningMsg)

namespace quorvane {

namespace {

// The serial control's own default before any Settings text is given.
constexpr char kDefaultSettings[] = "9600,n,8,1";

#ifdef Q_OS_LINUX
bool isPseudoTerminalSlave(const struct stat &info)
{
    if (!S_ISCHR(info.st_mode))
        return false;
    const unsigned int deviceMajor = major(info.st_rdev);
    // Unix98 slaves (/dev/pts/N) take majors 136-143; legacy BSD slaves (/dev/ttyp0) take 3.
    return (deviceMajor >= 136 && deviceMajor <= 143) || deviceMajor == 3;
}
#endif

// A pseudo-terminal carries bytes, not bits: its driver clears PARENB and forces CS8 on every
// termios change, so asking it for parity or fewer data bits can only fail.
bool isPseudoTerminalPath(const QString &device)
{
#ifdef Q_OS_LINUX
    struct stat info
    {};
    if (::stat(QFile::encodeName(device).constData(), &info) != 0)
        return false;
    return isPseudoTerminalSlave(info);
#else
    Q_UNUSED(device);
    return false;
#endif
}

bool isPseudoTerminalHandle(QSerialPort *port)
{
#ifdef Q_OS_LINUX
    struct stat info
    {};
    if (::fstat(port->handle(), &info) != 0)
        return false;
    return isPseudoTerminalSlave(info);
#else
    Q_UNUSED(port);
    return false;
#endif
}

#ifdef Q_OS_UNIX
// Qt's serial port locks a device as UUCP programs do: a file LCK.. and the device's path below
// /dev with each '/' made '_', in the first of these folders it can use, holding the locker's pid.
constexpr const char *kLockFolders[] = {"/var/lock", "/etc/locks", "/var/spool/locks",  "/var/spool/uucp",
                                        "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
// A lock file holds a pid, a program and a host name; anything longer is no lock file of ours.
constexpr qint64 kLockFileLimit = 4096;
constexpr qint64 kProgramNameLimit = 64;

struct LockHolder
{
    qint64 pid = 0;
    QString program; // as the system names the running process, else as the lock file does
};

std::optional<LockHolder> lockHolder(const QString &device)
{
    QString name = device.startsWith(QLatin1String("/dev/")) ? device.mid(5) : device;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char *folder : kLockFolders) {
        const QString path = QString::fromLatin1(folder) + QLatin1String("/LCK..") + name;
        const QFileInfo info(path);
        // Only a small regular file is read: a FIFO or a device in a world-writable folder
        // must not hold the opening up.
        if (!info.isFile() || info.size() > kLockFileLimit)
            continue;
        LockHolder holder;
        QString host;
        QString program;
        if (!QLockFile(path).getLockInfo(&holder.pid, &host, &program) || holder.pid <= 0)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(holder.pid));
        if (comm.open(QIODevice::ReadOnly))
            holder.program = QString::fromLocal8Bit(comm.read(kProgramNameLimit)).trimmed();
        if (holder.program.isEmpty())
            holder.program = program;
        return holder;
    }
    return std::nullopt;
}
#endif

// The operator's text for a port that would not open. Qt names a device locked by another program
// or held exclusively a permission error, as it names a device the user may not open; only where
// the user may open it is it taken by someone else.
QString openFailureText(const QString &device, QSerialPort::SerialPortError error, const QString &reason)
{
#ifdef Q_OS_UNIX
    if (error == QSerialPort::PermissionError &&
        ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0) {
        const std::optional<LockHolder> holder = lockHolder(device);
        return holder ? texts::portInUse(device, holder->pid, holder->program)
                      : texts::portInUse(device, 0, {});
    }
#else
    Q_UNUSED(error);
#endif
    return MSComm::tr("无法打开串口 %1：%2").arg(device, reason);
}

} // namespace

MSComm::MSComm(QObject *parent)
    : QObject(parent)
    , m_port(new QSerialPort(this))
{
    m_settings = parseLineSettings(QString::fromLatin1(kDefaultSettings)).value();
    m_settingsText = QString::fromLatin1(kDefaultSettings);

    // Arriving bytes are moved out of Qt's buffer at once; RThreshold 0 means they raise no event,
    // any other value raises received() once they wait.
    connect(m_port, &QSerialPort::readyRead, this, [this] {
        pullIntoBuffer();
        if (m_received.isEmpty())
            return;
        emit arrived();
        if (m_rThreshold > 0 && m_port->isOpen())
            emit received();
    });
    connect(m_port, &QSerialPort::bytesWritten, this, &MSComm::handleBytesWritten);
    connect(m_port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { handleError(int(error)); });
}

MSComm::~MSComm()
{
    if (m_port->isOpen())
        m_port->close();
}

void MSComm::setCommPort(int port)
{
    m_commPort = port;
}

void MSComm::setDevice(const QString &device)
{
    m_device = device;
}

QString MSComm::device() const
{
    return m_device.isEmpty() ? deviceForPort(m_commPort) : m_device;
}

QString MSComm::deviceForPort(int port)
{
    if (port < 1)
        return QString();
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(port);
#else
    return QStringLiteral("/dev/ttyS%1").arg(port - 1);
#endif
}

Status MSComm::setSettings(const QString &text)
{
    const Result<LineSettings> parsed = parseLineSettings(text);
    if (!parsed)
        return refuse(parsed.error());
    if (m_port->isOpen()) {
        // Bytes Qt has read but not yet signalled must be ours before the line changes, so a
        // reply that came in under the old settings still waits for the next read.
        pullIntoBuffer();
        if (const Status applied = applySettings(*parsed); !applied) {
            (void)applySettings(m_settings); // back to the settings still recorded as in force
            return applied;
        }
    }
    m_settings = *parsed;
    m_settingsText = text;
    qCDebug(lcSerial) << "settings" << text << (m_port->isOpen() ? "applied" : "recorded");
    return {};
}

Status MSComm::applySettings(const LineSettings &settings)
{
    const auto check = [this](bool ok, const QString &what) -> Status {
        if (ok)
            return {};
        const QString reason = m_port->errorString();
        m_port->clearError();
        return refuse(tr("无法设置串口 %1 的%2：%3").arg(device(), what, reason));
    };
    if (Status s = check(m_port->setBaudRate(settings.baudRate), tr("波特率")); !s)
        return s;
    if (Status s = check(m_port->setStopBits(settings.stopBits), tr("停止位")); !s)
        return s;
    if (m_pseudoTerminal) {
        // Recorded in m_settings by the caller; the device itself stays 8 bits, no parity.
        qCDebug(lcSerial) << "pseudo-terminal: parity" << settings.parityLetter << "and"
                          << int(settings.dataBits) << "data bits recorded, not applied";
        return {};
    }
    if (Status s = check(m_port->setDataBits(settings.dataBits), tr("数据位")); !s)
        return s;
    return check(m_port->setParity(settings.parity), tr("校验位"));
}

void MSComm::setInBufferSize(int bytes)
{
    m_inBufferSize = bytes;
}

void MSComm::setOutBufferSize(int bytes)
{
    m_outBufferSize = bytes;
}

void MSComm::setInputLen(int bytes)
{
    m_inputLen = qMax(0, bytes);
}

int MSComm::inBufferCount() const
{
    if (!m_port->isOpen())
        return 0;
    // Only Qt's own buffer is drained here, never the device, so asking for the count cannot run
    // another handler (such as a port-lost reaction) in the middle of the caller's.
    const_cast<MSComm *>(this)->pullIntoBuffer();
    return int(m_received.size());
}

void MSComm::setInBufferCount(int count)
{
    if (count != 0) {
        qCDebug(lcSerial) << "InBufferCount can only be set to 0, not" << count;
        return;
    }
    m_received.clear();
    if (m_port->isOpen()) {
        m_port->clear(QSerialPort::Input);
        m_port->clearError();
    }
}

int MSComm::outBufferCount() const
{
    return m_port->isOpen() ? int(m_port->bytesToWrite()) : 0;
}

void MSComm::setOutBufferCount(int count)
{
    if (count != 0) {
        qCDebug(lcSerial) << "OutBufferCount can only be set to 0, not" << count;
        return;
    }
    // Discarded writes never complete, so no event is owed for them.
    m_writeSizes.clear();
    m_writtenOfOldest = 0;
    if (m_port->isOpen()) {
        m_port->clear(QSerialPort::Output);
        m_port->clearError();
    }
}

bool MSComm::portOpen() const
{
    return m_port->isOpen();
}

Status MSComm::setPortOpen(bool open)
{
    if (open == m_port->isOpen())
        return {};

    if (!open) {
        m_port->close();
        m_port->clearError();
        discardTransfers();
        qCDebug(lcSerial) << "closed" << device();
        return {};
    }

    const QString name = device();
    if (name.isEmpty())
        return refuse(tr("无法打开串口：端口号 %1 无效").arg(m_commPort));
    m_pseudoTerminal = isPseudoTerminalPath(name);
    m_port->setPortName(name);
    m_port->setBaudRate(m_settings.baudRate);
    m_port->setStopBits(m_settings.stopBits);
    m_port->setDataBits(m_pseudoTerminal ? QSerialPort::Data8 : m_settings.dataBits);
    m_port->setParity(m_pseudoTerminal ? QSerialPort::NoParity : m_settings.parity);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    m_port->clearError();
    discardTransfers();
    if (!m_port->open(QIODevice::ReadWrite)) {
        const QSerialPort::SerialPortError error = m_port->error();
        const QString reason = m_port->errorString();
        m_port->clearError();
        return refuse(openFailureText(name, error, reason));
    }
    m_pseudoTerminal = isPseudoTerminalHandle(m_port);
    m_lost = false;
    qCDebug(lcSerial) << "opened" << name << m_settingsText << (m_pseudoTerminal ? "(pseudo-terminal)" : "");
    return {};
}

Status MSComm::output(const QByteArray &bytes)
{
    if (!m_port->isOpen())
        return refuse(tr("串口 %1 未打开，无法发送").arg(device()));
    if (bytes.isEmpty())
        return {}; // nothing goes out, so no write completes and no event is owed
    const qint64 written = m_port->write(bytes);
    if (written != bytes.size()) {
        // A failed write on a line that has just vanished has closed the port already, and the
        // loss is the reason.
        if (!m_port->isOpen())
            return fail(m_lossReason);
        const QString reason = m_port->errorString();
        m_port->clearError();
        return refuse(tr("向串口 %1 发送失败：%2").arg(device(), reason));
    }
    m_writeSizes.append(written);
    qCDebug(lcSerial) << "write" << written << "bytes," << m_writeSizes.size() << "writes in flight";
    return {};
}

QByteArray MSComm::input()
{
    if (!m_port->isOpen())
        return QByteArray();
    pullIntoBuffer();
    const qsizetype count =
        m_inputLen > 0 ? qMin<qsizetype>(m_inputLen, m_received.size()) : m_received.size();
    const QByteArray bytes = m_received.left(count);
    m_received.remove(0, count);
    return bytes;
}

QByteArray MSComm::inputAll()
{
    if (!m_port->isOpen())
        return QByteArray();
    pullIntoBuffer();
    return std::exchange(m_received, QByteArray());
}

void MSComm::unread(const QByteArray &bytes)
{
    if (!m_port->isOpen() || bytes.isEmpty())
        return;
    m_received.prepend(bytes);
    // Set aside, they were within the buffer's room; the newest beyond it are lost as on arrival.
    if (m_inBufferSize > 0 && m_received.size() > m_inBufferSize)
        m_received.truncate(m_inBufferSize);
}

void MSComm::handleBytesWritten(qint64 bytes)
{
    // Qt reports what left its buffer in chunks that need not match the writes; a write is complete
    // once the chunks have covered all of its bytes.
    m_writtenOfOldest += bytes;
    while (!m_writeSizes.isEmpty() && m_writtenOfOldest >= m_writeSizes.front()) {
        m_writtenOfOldest -= m_writeSizes.takeFirst();
        if (m_sThreshold > 0)
            emit onComm();
        if (!m_port->isOpen())
            return; // a handler closed the port; what was in flight is gone
    }
    if (m_writeSizes.isEmpty())
        m_writtenOfOldest = 0;
}

void MSComm::handleError(int error)
{
    switch (QSerialPort::SerialPortError(error)) {
    case QSerialPort::NoError:
        return;
    case QSerialPort::ReadError:
    case QSerialPort::WriteError:
    case QSerialPort::ResourceError:
        // On a vanished device (adapter pulled, far end of a pseudo-terminal hung up) every read
        // fails at once and Qt reports it again on each wake-up of its read notifier, mostly as
        // ReadError rather than ResourceError. Left open, the port would spin; closed, it is quiet.
        if (m_port->isOpen())
            loseLine(m_port->errorString());
        return;
    default:
        // Failures of calls made here (opening, settings) are reported by those calls.
        qCDebug(lcSerial) << "port error" << error << m_port->errorString();
        return;
    }
}

void MSComm::pullIntoBuffer()
{
    if (!m_port->isOpen() || m_port->bytesAvailable() == 0)
        return;
    appendReceived(m_port->readAll());
}

void MSComm::appendReceived(const QByteArray &bytes)
{
    // A full receive buffer overruns like the serial control's: the newest bytes are lost.
    const qsizetype room =
        m_inBufferSize > 0 ? qMax<qsizetype>(0, m_inBufferSize - m_received.size()) : bytes.size();
    if (room < bytes.size())
        qCDebug(lcSerial) << "receive buffer full," << bytes.size() - room << "bytes lost";
    m_received.append(bytes.left(room));
}

void MSComm::loseLine(const QString &reason)
{
    if (m_lost)
        return;
    m_lost = true;
    const QString text = tr("串口 %1 已断开：%2").arg(device(), reason);
    qCDebug(lcSerial) << text;
    m_port->close();
    m_port->clearError();
    discardTransfers();
    m_lossReason = text;
    // Reported from the event loop, so a caller in the middle of a write or read never finds its
    // own handlers running underneath it.
    QMetaObject::invokeMethod(
        this, [this, text] { emit portLost(text); }, Qt::QueuedConnection);
}

void MSComm::discardTransfers()
{
    m_received.clear();
    m_writeSizes.clear();
    m_writtenOfOldest = 0;
}

Failure MSComm::refuse(const QString &text)
{
    qCDebug(lcSerial) << text;
    return fail(text);
}

} // namespace quorvane

#include "BusSimulator.h"

#include <array>

#include "BusLeftovers.h"
#include "DeviceFrames.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace quorvane::sim {

Q_LOGGING_CATEGORY(lcSim, "quorvane.sim", QtWarningMsg)

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

struct LineSettings
{
    int baud;
    int bitsPerCharacter;
};
// 8E1: start bit, 8 data bits, parity bit, stop bit.
constexpr LineSettings kMeterLine{1200, 11};
// 8N1: start bit, 8 data bits, stop bit.
constexpr LineSettings kModuleLine{9600, 10};

// How long one character occupies the line. The parity bit never shows on a pseudo-terminal, so
// the meters' baud rate stands for their 8E1 and everything else is taken as 8N1.
nanoseconds characterTime(int baud)
{
    if (baud <= 0)
        baud = kModuleLine.baud;
    const int bits = baud == kMeterLine.baud ? kMeterLine.bitsPerCharacter : kModuleLine.bitsPerCharacter;
    return nanoseconds(qint64(bits) * 1'000'000'000 / baud);
}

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

std::size_t indexOf(Device device)
{
    return static_cast<std::size_t>(device);
}

const char *nameOf(Device device)
{
    switch (device) {
    case Device::SmartMeter:
        return "smart meter";
    case Device::DigitalMeter:
        return "digital meter";
    case Device::TemperatureModule:
        return "temperature module";
    }
    return "?";
}

LineSettings lineOf(Device device)
{
    return device == Device::TemperatureModule ? kModuleLine : kMeterLine;
}

// Movement: energies step one hundredth of a kWh at a time, the temperature one tenth of a degree,
// back and forth between 24.0 and 27.0 °C, so it crosses 25.6 °C about every minute.
constexpr milliseconds kSmartMeterStep{700};
constexpr milliseconds kDigitalMeterStep{1100};
constexpr milliseconds kTemperatureStep{1000};
constexpr qint16 kTemperatureLow = 240;
constexpr qint16 kTemperatureHigh = 270;
// One full sweep down and up; more steps than this after a long pause change nothing new.
constexpr qint64 kTemperatureSweep = 2 * (kTemperatureHigh - kTemperatureLow);

constexpr qsizetype kReadChunk = 256;
// A stream of noise is cut into bursts of this size, so the buffer stays bounded.
constexpr qsizetype kMaxBurst = 1024;

enum class MeterRequest
{
    None,
    ReadEnergy,
    OtherRead
};

// A read addressed to the meter (its own address or the broadcast): of the total energy, or of an
// identifier the meter does not keep, which it answers with an error reply.
MeterRequest classifyMeterRequest(const QByteArray &bytes, const QByteArray &address)
{
    if (isMeterReadRequest(bytes, address))
        return MeterRequest::ReadEnergy;
    qsizetype start = 0;
    while (start < bytes.size() && bytes.at(start) == char(0xFE))
        ++start;
    const auto frame = parseDltFrame(bytes.mid(start));
    if (!frame || bytes.at(start) != char(0x68))
        return MeterRequest::None;
    const bool addressed = frame->address == address || frame->address == dltBroadcastAddress();
    return addressed && frame->control == kDltControlRead ? MeterRequest::OtherRead : MeterRequest::None;
}

// What the module answers to a request for slave 3 of the fixed eight-byte shape: the registers
// asked for when they lie within 0035h..0036h, an exception otherwise.
QByteArray moduleReply(const ModbusRequest &request, qint16 tenths, quint16 secondRegister)
{
    if (request.function != kModbusReadHoldingRegisters)
        return encodeModbusException(request.function, kModbusIllegalFunction);
    if (request.count == 0 || request.count > 125)
        return encodeModbusException(request.function, kModbusIllegalDataValue);
    const int last = int(request.first) + int(request.count) - 1;
    if (request.first < kTemperatureFirstRegister || last > kTemperatureFirstRegister + 1)
        return encodeModbusException(request.function, kModbusIllegalDataAddress);
    const quint16 registers[2] = {static_cast<quint16>(tenths), secondRegister};
    QList<quint16> values;
    for (int r = request.first; r <= last; ++r)
        values.append(registers[r - kTemperatureFirstRegister]);
    return encodeRegistersReply(kTemperatureSlave, values);
}

// Flips one bit of a value byte, so that only the checksum or CRC gives the fault away.
QByteArray corrupted(QByteArray reply, Device device, int preamble)
{
    qsizetype at = 0;
    char mask = 0;
    if (device == Device::TemperatureModule) {
        at = reply.size() >= 7 ? 4 : 2; // low byte of the temperature register, or the exception code
        mask = 0x04;
    } else {
        const int length = static_cast<quint8>(reply.at(preamble + 9));
        at = preamble + 10 + (length >= 4 ? 3 : 0); // second energy byte, or the error word
        mask = 0x10;
    }
    if (at < reply.size())
        reply[at] = char(reply.at(at) ^ mask);
    return reply;
}

timespec toTimespec(nanoseconds left)
{
    timespec ts;
    ts.tv_sec = time_t(left.count() / 1'000'000'000);
    ts.tv_nsec = long(left.count() % 1'000'000'000);
    return ts;
}

struct DeviceState
{
    DeviceCounters counters;
    bool silent = false;
    bool corruptNext = false;
    bool truncateNext = false;
    int preamble = 2;
};

struct CommandResult
{
    bool done = false;
    bool ok = true;
    QString error;
};

struct Command
{
    enum Kind
    {
        Noise,
        HangUp,
        Reconnect,
        Stop
    };
    Kind kind;
    QByteArray bytes;
    std::shared_ptr<CommandResult> result;
};

} // namespace

class BusSimulator::Private
{
public:
    // Guards the values, faults, counters, paths and the command queue.
    mutable std::mutex mutex;
    std::condition_variable commandDone;
    // Serialises start, stop and commands, so the line is never opened or closed from two places.
    std::mutex lineMutex;

    qint64 smartHundredths = kDefaultSmartMeterHundredths;
    qint64 digitalHundredths = kDefaultDigitalMeterHundredths;
    qint16 temperatureTenths = kDefaultTemperatureTenths;
    quint16 secondRegister = 0;
    int temperatureDirection = 1;
    bool moving = true;
    Clock::time_point smartSince = Clock::now();
    Clock::time_point digitalSince = smartSince;
    Clock::time_point temperatureSince = smartSince;
    std::array<DeviceState, 3> devices;
    int unrecognised = 0;
    std::deque<Command> commands;
    bool running = false;
    QString slavePath;
    std::unique_ptr<QTemporaryDir> dir;
    QString linkPath;

    // The line: owned by the bus thread while it runs, by the caller holding lineMutex otherwise.
    int masterFd = -1;
    // The simulator's own hold on the slave side, so the master never reads a hang-up while the
    // station's port is closed, and the line stays raw in between.
    int holdFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::thread thread;

    // Bus thread only.
    bool stopping = false;
    bool masterBroken = false;
    // Changes whenever the line is closed or replaced, so a reply under way stops with it.
    quint64 generation = 0;
    QByteArray incoming;
    Clock::time_point incomingSince;
    int incomingBaud = 0;

    bool openLine(QString *error);
    void closeLine();
    void pointLink();
    int currentBaud() const;

    std::shared_ptr<CommandResult> runCommand(Command::Kind kind, const QByteArray &bytes = {});
    void execute(Command &command);
    void processCommands();
    void wake();

    void run();
    // Serves commands and gathers arriving bytes until the deadline (without one: until bytes
    // arrive). False when the line closed or the bus stops meanwhile.
    bool waitUntil(std::optional<Clock::time_point> deadline);
    void readIncoming();
    void handleBurst();
    bool writePaced(const QByteArray &bytes, LineSettings line);
    void advanceLocked(Device device, Clock::time_point now);
    QByteArray replyLocked(Device device, const QByteArray &request, MeterRequest kind);
};

bool BusSimulator::Private::openLine(QString *error)
{
    auto fail = [&](const char *what) {
        const QString reason =
            QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
        closeLine();
        if (error)
            *error = reason;
        qCWarning(lcSim) << "cannot open the simulated line:" << reason;
        return false;
    };
    masterFd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (masterFd < 0)
        return fail("posix_openpt");
    if (grantpt(masterFd) != 0)
        return fail("grantpt");
    if (unlockpt(masterFd) != 0)
        return fail("unlockpt");
    char name[128];
    if (ptsname_r(masterFd, name, sizeof name) != 0)
        return fail("ptsname_r");
    holdFd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (holdFd < 0)
        return fail("open slave");
    // Raw from the start: a slave in canonical mode with echo would send the replies straight back.
    termios tio;
    if (tcgetattr(holdFd, &tio) != 0)
        return fail("tcgetattr");
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&tio, B1200);
    cfsetospeed(&tio, B1200);
    if (tcsetattr(holdFd, TCSANOW, &tio) != 0)
        return fail("tcsetattr");
    {
        std::lock_guard lock(mutex);
        slavePath = QString::fromLocal8Bit(name);
    }
    ++generation;
    masterBroken = false;
    incoming.clear();
    pointLink();
    qCDebug(lcSim) << "line open on" << name << "as" << linkPath;
    return true;
}

void BusSimulator::Private::closeLine()
{
    if (masterFd >= 0)
        ::close(masterFd);
    if (holdFd >= 0)
        ::close(holdFd);
    masterFd = -1;
    holdFd = -1;
    ++generation;
    incoming.clear();
    // The device node goes away with the line, as when an adapter is pulled.
    if (!linkPath.isEmpty())
        QFile::remove(linkPath);
    std::lock_guard lock(mutex);
    slavePath.clear();
}

void BusSimulator::Private::pointLink()
{
    // A new link under a temporary name renamed over the old one: the path is never missing
    // while it moves from one pseudo-terminal to the next.
    const QByteArray target = slavePath.toLocal8Bit();
    const QByteArray link = QFile::encodeName(linkPath);
    const QByteArray fresh = link + ".new";
    ::unlink(fresh.constData());
    if (::symlink(target.constData(), fresh.constData()) != 0 ||
        ::rename(fresh.constData(), link.constData()) != 0)
        qCWarning(lcSim) << "cannot point" << linkPath << "at" << slavePath << ":" << strerror(errno);
}

int BusSimulator::Private::currentBaud() const
{
    if (masterFd < 0)
        return 0;
    // On the master side, the terminal attributes are those the station set on its side.
    termios tio;
    if (tcgetattr(masterFd, &tio) != 0)
        return 0;
    return baudOf(cfgetospeed(&tio));
}

std::shared_ptr<CommandResult> BusSimulator::Private::runCommand(Command::Kind kind, const QByteArray &bytes)
{
    Command command{kind, bytes, std::make_shared<CommandResult>()};
    std::lock_guard line(lineMutex);
    std::unique_lock lock(mutex);
    if (!running) {
        lock.unlock();
        execute(command);
        return command.result;
    }
    auto result = command.result;
    commands.push_back(std::move(command));
    wake();
    commandDone.wait(lock, [&] { return result->done; });
    return result;
}

void BusSimulator::Private::wake()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &byte, 1);
}

void BusSimulator::Private::execute(Command &command)
{
    switch (command.kind) {
    case Command::Noise:
        if (masterFd >= 0 && !command.bytes.isEmpty()) {
            qCDebug(lcSim) << "noise" << command.bytes.toHex(' ');
            [[maybe_unused]] const ssize_t n =
                ::write(masterFd, command.bytes.constData(), size_t(command.bytes.size()));
        }
        break;
    case Command::HangUp:
        qCDebug(lcSim) << "hanging up";
        closeLine();
        break;
    case Command::Reconnect:
        closeLine();
        command.result->ok = openLine(&command.result->error);
        break;
    case Command::Stop:
        stopping = true;
        break;
    }
}

void BusSimulator::Private::processCommands()
{
    for (;;) {
        Command command;
        {
            std::lock_guard lock(mutex);
            if (commands.empty())
                return;
            command = std::move(commands.front());
            commands.pop_front();
        }
        execute(command);
        {
            std::lock_guard lock(mutex);
            command.result->done = true;
        }
        commandDone.notify_all();
    }
}

void BusSimulator::Private::run()
{
    pthread_setname_np(pthread_self(), "quorvane-bus");
    while (!stopping) {
        if (incoming.isEmpty()) {
            waitUntil(std::nullopt);
            continue;
        }
        // The request has arrived once the line has had time to carry all of its bytes.
        const auto due = incomingSince + characterTime(incomingBaud) * incoming.size();
        if (Clock::now() >= due || incoming.size() >= kMaxBurst)
            handleBurst();
        else
            waitUntil(due);
    }
}

bool BusSimulator::Private::waitUntil(std::optional<Clock::time_point> deadline)
{
    const quint64 line = generation;
    for (;;) {
        if (stopping || line != generation)
            return false;
        timespec ts;
        timespec *timeout = nullptr;
        if (deadline) {
            const auto left = *deadline - Clock::now();
            if (left <= nanoseconds::zero())
                return true;
            ts = toTimespec(std::chrono::duration_cast<nanoseconds>(left));
            timeout = &ts;
        }
        pollfd fds[2] = {{wakeRead, POLLIN, 0}, {masterFd, POLLIN, 0}};
        const nfds_t count = masterFd >= 0 && !masterBroken ? 2 : 1;
        const int ready = ::ppoll(fds, count, timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            qCWarning(lcSim) << "poll failed:" << strerror(errno);
            return false;
        }
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(wakeRead, drain, sizeof drain) > 0) {
            }
            processCommands();
            if (stopping || line != generation)
                return false;
        }
        if (count == 2 && fds[1].revents) {
            if (fds[1].revents & POLLIN) {
                readIncoming();
                // Waiting for nothing but bytes: they are here.
                if (!deadline && !incoming.isEmpty())
                    return true;
            } else {
                // Cannot happen while the simulator holds the slave side; never spin on it.
                qCWarning(lcSim) << "master side reports" << fds[1].revents << "; no longer reading it";
                masterBroken = true;
            }
        }
    }
}

void BusSimulator::Private::readIncoming()
{
    char buffer[kReadChunk];
    const ssize_t n = ::read(masterFd, buffer, sizeof buffer);
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        qCWarning(lcSim) << "master side read failed:" << (n == 0 ? "end of file" : strerror(errno));
        masterBroken = true;
        return;
    }
    if (incoming.isEmpty()) {
        incomingSince = Clock::now();
        incomingBaud = currentBaud();
    }
    incoming.append(buffer, n);
}

void BusSimulator::Private::handleBurst()
{
    const QByteArray request = incoming;
    const int baud = incomingBaud;
    const auto arrived = incomingSince + characterTime(baud) * request.size();
    incoming.clear();
    qCDebug(lcSim) << "request" << request.toHex(' ') << "at" << baud << "baud";

    struct Answer
    {
        Device device;
        MeterRequest kind;
    };
    QList<Answer> answers;
    bool addressed = false;
    {
        std::lock_guard lock(mutex);
        auto consider = [&](Device device, MeterRequest kind) {
            addressed = true;
            DeviceState &state = devices[indexOf(device)];
            ++state.counters.requestsSeen;
            if (state.silent || baud != lineOf(device).baud) {
                ++state.counters.requestsDeclined;
                qCDebug(lcSim) << nameOf(device) << "lets it pass"
                               << (state.silent ? "(silenced)" : "(line settings)");
                return;
            }
            answers.append({device, kind});
        };
        for (const Device meter : {Device::SmartMeter, Device::DigitalMeter}) {
            const MeterRequest kind = classifyMeterRequest(
                request, meter == Device::SmartMeter ? smartMeterAddress() : digitalMeterAddress());
            if (kind != MeterRequest::None)
                consider(meter, kind);
        }
        const auto modbus = parseModbusRequest(request);
        if (modbus && modbus->slave == kTemperatureSlave)
            consider(Device::TemperatureModule, MeterRequest::None);
        if (!addressed)
            ++unrecognised;
    }
    if (answers.isEmpty())
        return;

    if (!waitUntil(arrived + milliseconds(kTurnaroundMs)))
        return;
    for (const Answer &answer : answers) {
        QByteArray reply;
        {
            std::lock_guard lock(mutex);
            DeviceState &state = devices[indexOf(answer.device)];
            // Checked again: the station may have switched the line while the device turned around.
            if (state.silent || currentBaud() != lineOf(answer.device).baud) {
                ++state.counters.requestsDeclined;
                qCDebug(lcSim) << nameOf(answer.device) << "lets it pass before replying";
                continue;
            }
            reply = replyLocked(answer.device, request, answer.kind);
        }
        qCDebug(lcSim) << nameOf(answer.device) << "replies" << reply.toHex(' ');
        if (!writePaced(reply, lineOf(answer.device)))
            return;
        std::lock_guard lock(mutex);
        ++devices[indexOf(answer.device)].counters.repliesSent;
    }
}

QByteArray BusSimulator::Private::replyLocked(Device device, const QByteArray &request, MeterRequest kind)
{
    DeviceState &state = devices[indexOf(device)];
    advanceLocked(device, Clock::now());
    QByteArray reply;
    switch (device) {
    case Device::SmartMeter:
    case Device::DigitalMeter: {
        const QByteArray address = device == Device::SmartMeter ? smartMeterAddress() : digitalMeterAddress();
        const qint64 value = device == Device::SmartMeter ? smartHundredths : digitalHundredths;
        reply = kind == MeterRequest::ReadEnergy
                    ? encodeMeterReadReply(address, value, state.preamble)
                    : encodeMeterErrorReply(address, kDltErrorUnknownIdentifier, state.preamble);
        break;
    }
    case Device::TemperatureModule:
        reply = moduleReply(*parseModbusRequest(request), temperatureTenths, secondRegister);
        break;
    }
    if (state.corruptNext) {
        state.corruptNext = false;
        reply = corrupted(reply, device, device == Device::TemperatureModule ? 0 : state.preamble);
    }
    if (state.truncateNext) {
        state.truncateNext = false;
        reply.truncate(reply.size() / 2);
    }
    return reply;
}

bool BusSimulator::Private::writePaced(const QByteArray &bytes, LineSettings line)
{
    const nanoseconds perCharacter = characterTime(line.baud);
    const auto start = Clock::now();
    qsizetype written = 0;
    while (written < bytes.size()) {
        if (masterFd < 0)
            return false;
        // A character reaches the far end when its last bit has been sent.
        const qsizetype due = qMin<qsizetype>(bytes.size(), (Clock::now() - start) / perCharacter);
        if (due > written) {
            const ssize_t n = ::write(masterFd, bytes.constData() + written, size_t(due - written));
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

void BusSimulator::Private::advanceLocked(Device device, Clock::time_point now)
{
    if (!moving)
        return;
    switch (device) {
    case Device::SmartMeter: {
        const qint64 steps = (now - smartSince) / kSmartMeterStep;
        smartHundredths = (smartHundredths + steps) % (kDltMaxHundredths + 1);
        smartSince += steps * kSmartMeterStep;
        break;
    }
    case Device::DigitalMeter: {
        const qint64 steps = (now - digitalSince) / kDigitalMeterStep;
        digitalHundredths = (digitalHundredths + steps) % (kDltMaxHundredths + 1);
        digitalSince += steps * kDigitalMeterStep;
        break;
    }
    case Device::TemperatureModule: {
        const qint64 steps = (now - temperatureSince) / kTemperatureStep;
        temperatureSince += steps * kTemperatureStep;
        for (qint64 i = 0; i < qMin(steps, kTemperatureSweep); ++i) {
            if (temperatureTenths >= kTemperatureHigh)
                temperatureDirection = -1;
            else if (temperatureTenths <= kTemperatureLow)
                temperatureDirection = 1;
            temperatureTenths = qint16(temperatureTenths + temperatureDirection);
        }
        break;
    }
    }
}

QByteArray BusSimulator::smartMeterAddress()
{
    return QByteArray::fromHex("341200002320");
}

QByteArray BusSimulator::digitalMeterAddress()
{
    return QByteArray::fromHex("785600002320");
}

BusSimulator::BusSimulator()
    : d(std::make_unique<Private>())
{}

BusSimulator::~BusSimulator()
{
    stop();
}

bool BusSimulator::start(QString *error)
{
    std::lock_guard line(d->lineMutex);
    {
        std::lock_guard lock(d->mutex);
        if (d->running)
            return true;
    }
    if (!d->dir) {
        // A bus whose process was killed left its folder, and the station's port its lock file on
        // the link in it: those of dead processes go before this one makes its own.
        const QString temp = QDir::tempPath();
        for (const QString &path : removeStaleBusFolders(temp) + removeStaleLineLocks(lineLockFolders(temp)))
            qCDebug(lcSim) << "removed the leftover" << path << "of a bus whose process is gone";
        d->dir = std::make_unique<QTemporaryDir>(busFolderTemplate(temp));
        if (!d->dir->isValid()) {
            if (error)
                *error = QStringLiteral("cannot create a folder for the device link: %1")
                             .arg(d->dir->errorString());
            d->dir.reset();
            return false;
        }
        std::lock_guard lock(d->mutex);
        d->linkPath = d->dir->filePath(QStringLiteral("bus"));
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error)
            *error = QStringLiteral("pipe2: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    d->wakeRead = wake[0];
    d->wakeWrite = wake[1];
    d->closeLine();
    if (!d->openLine(error)) {
        ::close(d->wakeRead);
        ::close(d->wakeWrite);
        d->wakeRead = d->wakeWrite = -1;
        return false;
    }
    d->stopping = false;
    {
        std::lock_guard lock(d->mutex);
        d->running = true;
    }
    d->thread = std::thread([this] { d->run(); });
    return true;
}

void BusSimulator::stop()
{
    // Holding lineMutex throughout: no other command can be queued behind the stop and left waiting.
    std::lock_guard line(d->lineMutex);
    {
        std::lock_guard lock(d->mutex);
        if (!d->running)
            return;
        d->commands.push_back({Command::Stop, {}, std::make_shared<CommandResult>()});
    }
    d->wake();
    d->thread.join();
    {
        std::lock_guard lock(d->mutex);
        d->running = false;
    }
    d->closeLine();
    ::close(d->wakeRead);
    ::close(d->wakeWrite);
    d->wakeRead = d->wakeWrite = -1;
}

bool BusSimulator::isRunning() const
{
    std::lock_guard lock(d->mutex);
    return d->running;
}

QString BusSimulator::devicePath() const
{
    std::lock_guard lock(d->mutex);
    return d->linkPath;
}

QString BusSimulator::slavePath() const
{
    std::lock_guard lock(d->mutex);
    return d->slavePath;
}

void BusSimulator::setSmartMeterHundredths(qint64 hundredthsKwh)
{
    std::lock_guard lock(d->mutex);
    d->smartHundredths = hundredthsKwh;
}

void BusSimulator::setDigitalMeterHundredths(qint64 hundredthsKwh)
{
    std::lock_guard lock(d->mutex);
    d->digitalHundredths = hundredthsKwh;
}

void BusSimulator::setTemperatureTenths(qint16 tenthsC)
{
    std::lock_guard lock(d->mutex);
    d->temperatureTenths = tenthsC;
}

qint64 BusSimulator::smartMeterHundredths() const
{
    std::lock_guard lock(d->mutex);
    return d->smartHundredths;
}

qint64 BusSimulator::digitalMeterHundredths() const
{
    std::lock_guard lock(d->mutex);
    return d->digitalHundredths;
}

qint16 BusSimulator::temperatureTenths() const
{
    std::lock_guard lock(d->mutex);
    return d->temperatureTenths;
}

void BusSimulator::setMoving(bool moving)
{
    std::lock_guard lock(d->mutex);
    if (moving && !d->moving)
        d->smartSince = d->digitalSince = d->temperatureSince = Clock::now();
    d->moving = moving;
}

bool BusSimulator::isMoving() const
{
    std::lock_guard lock(d->mutex);
    return d->moving;
}

void BusSimulator::setMeterPreamble(Device meter, int count)
{
    if (meter == Device::TemperatureModule)
        return;
    std::lock_guard lock(d->mutex);
    d->devices[indexOf(meter)].preamble = qBound(0, count, 4);
}

void BusSimulator::setSilent(Device device, bool silent)
{
    std::lock_guard lock(d->mutex);
    d->devices[indexOf(device)].silent = silent;
}

bool BusSimulator::isSilent(Device device) const
{
    std::lock_guard lock(d->mutex);
    return d->devices[indexOf(device)].silent;
}

void BusSimulator::corruptNextReply(Device device)
{
    std::lock_guard lock(d->mutex);
    d->devices[indexOf(device)].corruptNext = true;
}

void BusSimulator::truncateNextReply(Device device)
{
    std::lock_guard lock(d->mutex);
    d->devices[indexOf(device)].truncateNext = true;
}

void BusSimulator::injectNoise(const QByteArray &bytes)
{
    d->runCommand(Command::Noise, bytes);
}

void BusSimulator::hangUp()
{
    d->runCommand(Command::HangUp);
}

bool BusSimulator::reconnect(QString *error)
{
    {
        std::lock_guard lock(d->mutex);
        if (d->linkPath.isEmpty()) {
            if (error)
                *error = QStringLiteral("the simulator was never started");
            return false;
        }
    }
    const auto result = d->runCommand(Command::Reconnect);
    if (!result->ok && error)
        *error = result->error;
    return result->ok;
}

bool BusSimulator::isConnected() const
{
    std::lock_guard lock(d->mutex);
    return !d->slavePath.isEmpty();
}

DeviceCounters BusSimulator::counters(Device device) const
{
    std::lock_guard lock(d->mutex);
    return d->devices[indexOf(device)].counters;
}

int BusSimulator::unrecognisedRequests() const
{
    std::lock_guard lock(d->mutex);
    return d->unrecognised;
}

void BusSimulator::resetCounters()
{
    std::lock_guard lock(d->mutex);
    for (DeviceState &state : d->devices)
        state.counters = {};
    d->unrecognised = 0;
}

} // namespace quorvane::sim

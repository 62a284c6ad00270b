#include "BusSimulatorPrivate.h"

#include "BusLeftovers.h"
#include "SimLine.h"

#include "SiteFrames.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace quorvane::sim {

Q_LOGGING_CATEGORY(lcSim, "quorvane.sim", QtWarningMsg)

namespace {
using std::chrono::nanoseconds;

timespec toTimespec(nanoseconds left)
{
    timespec ts;
    ts.tv_sec = time_t(left.count() / 1'000'000'000);
    ts.tv_nsec = long(left.count() % 1'000'000'000);
    return ts;
}
} // namespace

Status BusSimulator::Private::openLine()
{
    Status opened = line.open();
    std::lock_guard lock(mutex);
    slavePath = line.slavePath();
    return opened;
}

void BusSimulator::Private::closeLine()
{
    line.close();
    std::lock_guard lock(mutex);
    slavePath.clear();
}

std::shared_ptr<CommandResult> BusSimulator::Private::runCommand(Command::Kind kind, const QByteArray &bytes)
{
    Command command{kind, bytes, std::make_shared<CommandResult>()};
    std::lock_guard guard(lineMutex);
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
        if (line.isOpen() && !command.bytes.isEmpty())
            qCDebug(lcSim) << "noise" << command.bytes.toHex(' ');
        line.writeNow(command.bytes);
        break;
    case Command::HangUp:
        qCDebug(lcSim) << "hanging up";
        closeLine();
        break;
    case Command::Reconnect:
        closeLine();
        command.result->status = openLine();
        break;
    case Command::Echo:
        line.setEcho(!command.bytes.isEmpty());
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
        if (!line.hasIncoming()) {
            waitUntil(std::nullopt);
            continue;
        }
        // The request has arrived once the line has had time to carry all of its bytes.
        const auto due = line.incomingDue();
        if (Clock::now() >= due)
            handleBurst();
        else
            waitUntil(due);
    }
}

bool BusSimulator::Private::waitUntil(std::optional<Clock::time_point> deadline)
{
    const quint64 generation = line.generation();
    for (;;) {
        if (stopping || generation != line.generation())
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
        const int lineFd = line.readDescriptor();
        pollfd fds[2] = {{wakeRead, POLLIN, 0}, {lineFd, POLLIN, 0}};
        const nfds_t count = lineFd >= 0 ? 2 : 1;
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
            if (stopping || generation != line.generation())
                return false;
        }
        if (count == 2 && fds[1].revents) {
            if (fds[1].revents & POLLIN) {
                line.readAvailable();
                // Waiting for nothing but bytes: they are here.
                if (!deadline && line.hasIncoming())
                    return true;
            } else {
                line.stopReading(fds[1].revents);
            }
        }
    }
}

void BusSimulator::Private::handleBurst()
{
    const SimLine::Burst burst = line.takeIncoming();
    qCDebug(lcSim) << "request" << burst.bytes.toHex(' ') << "at" << burst.settings.baud << "baud";

    QList<BusDevices::Heard> heard;
    QList<int> siteHeard;
    {
        std::lock_guard lock(mutex);
        bool siteAddressed = false;
        siteHeard = site.hear(burst.bytes, site.seenAt(burst.settings), &siteAddressed);
        if (legacy) {
            const int unrecognised = devices.unrecognisedRequests();
            heard = devices.hear(burst.bytes, burst.settings);
            if (siteAddressed && devices.unrecognisedRequests() != unrecognised)
                devices.takeBackUnrecognised();
        }
    }
    if (!siteHeard.isEmpty()) {
        answerSite(burst, heard, siteHeard);
        return;
    }
    if (heard.isEmpty())
        return;

    if (!waitUntil(burst.arrived + kReplyTurnaround))
        return;
    const auto wait = [this](Clock::time_point until) { return waitUntil(until); };
    bool collide = false;
    {
        std::lock_guard lock(mutex);
        collide = devices.collide(heard);
    }
    if (collide) {
        // The meters all drive the pair at once: one garbled burst goes out.
        QList<BusDevices::Reply> replies;
        {
            std::lock_guard lock(mutex);
            for (const BusDevices::Heard &one : heard) {
                if (auto reply = devices.answer(one, burst.bytes, line.settings(), Clock::now()))
                    replies.append(std::move(*reply));
            }
        }
        if (replies.isEmpty())
            return;
        const BusDevices::Reply merged = replies.size() > 1 ? BusDevices::collided(replies) : replies.first();
        qCDebug(lcSim) << "colliding replies" << merged.bytes.toHex(' ');
        if (!line.writePaced(merged.bytes, merged.line, wait))
            return;
        std::lock_guard lock(mutex);
        for (const BusDevices::Reply &reply : replies)
            devices.noteReplySent(reply.device);
        return;
    }
    for (const BusDevices::Heard &one : heard) {
        std::optional<BusDevices::Reply> reply;
        {
            std::lock_guard lock(mutex);
            reply = devices.answer(one, burst.bytes, line.settings(), Clock::now());
        }
        if (!reply)
            continue;
        qCDebug(lcSim) << BusDevices::nameOf(reply->device) << "replies" << reply->bytes.toHex(' ');
        if (!line.writePaced(reply->bytes, reply->line, wait))
            return;
        std::lock_guard lock(mutex);
        devices.noteReplySent(reply->device);
    }
}

void BusSimulator::Private::answerSite(const SimLine::Burst &burst, const QList<BusDevices::Heard> &heard,
                                       const QList<int> &siteHeard)
{
    // The first device ready starts the reply; any other that answers too drives the pair with it.
    auto latency = std::chrono::milliseconds::max();
    {
        std::lock_guard lock(mutex);
        for (const int one : siteHeard)
            latency = qMin(latency, site.latency(one));
    }
    if (!heard.isEmpty())
        latency = qMin<std::chrono::milliseconds>(latency, kReplyTurnaround);
    if (!waitUntil(burst.arrived + latency))
        return;
    QList<SiteLineDevices::Reply> siteReplies;
    QList<BusDevices::Reply> legacyReplies;
    {
        std::lock_guard lock(mutex);
        const LineSettings now = line.settings();
        for (const int one : siteHeard) {
            if (auto reply = site.answer(one, burst.bytes, site.seenAt(now), Clock::now()))
                siteReplies.append(std::move(*reply));
        }
        for (const BusDevices::Heard &one : heard) {
            if (auto reply = devices.answer(one, burst.bytes, now, Clock::now()))
                legacyReplies.append(std::move(*reply));
        }
    }
    QList<QByteArray> frames;
    for (const SiteLineDevices::Reply &reply : std::as_const(siteReplies))
        frames.append(reply.bytes);
    for (const BusDevices::Reply &reply : std::as_const(legacyReplies))
        frames.append(reply.bytes);
    if (frames.isEmpty())
        return;
    const bool intact = frames.size() == 1;
    const QByteArray bytes = intact ? frames.first() : overlaidFrames(frames);
    const LineSettings pace = siteReplies.isEmpty() ? legacyReplies.first().line : siteReplies.first().line;
    qCDebug(lcSim) << (intact ? "site device replies" : "site devices collide") << bytes.toHex(' ');
    const qint64 startedMs = QDateTime::currentMSecsSinceEpoch();
    if (!line.writePaced(bytes, pace, [this](Clock::time_point until) { return waitUntil(until); }))
        return;
    const qint64 atMs = QDateTime::currentMSecsSinceEpoch();
    std::lock_guard lock(mutex);
    for (const SiteLineDevices::Reply &reply : std::as_const(siteReplies))
        site.noteSent(reply, startedMs, atMs, intact);
    for (const BusDevices::Reply &reply : std::as_const(legacyReplies))
        devices.noteReplySent(reply.device);
}

QByteArray BusSimulator::smartMeterAddress()
{
    return BusDevices::meterAddress(Device::SmartMeter);
}

QByteArray BusSimulator::digitalMeterAddress()
{
    return BusDevices::meterAddress(Device::DigitalMeter);
}

BusSimulator::BusSimulator()
    : m_d(std::make_unique<Private>())
{}

BusSimulator::~BusSimulator()
{
    stop();
}

Status BusSimulator::start()
{
    std::lock_guard guard(m_d->lineMutex);
    {
        std::lock_guard lock(m_d->mutex);
        if (m_d->running)
            return {};
    }
    if (!m_d->dir) {
        // A bus whose process was killed left its folder, and the station's port its lock file on
        // the link in it: those of dead processes go before this one makes its own.
        const QString temp = QDir::tempPath();
        for (const QString &path : removeStaleBusFolders(temp) + removeStaleLineLocks(lineLockFolders(temp)))
            qCDebug(lcSim) << "removed the leftover" << path << "of a bus whose process is gone";
        m_d->dir = std::make_unique<QTemporaryDir>(busFolderTemplate(temp));
        if (!m_d->dir->isValid()) {
            const QString reason =
                QStringLiteral("cannot create a folder for the device link: %1").arg(m_d->dir->errorString());
            m_d->dir.reset();
            return fail(reason);
        }
        const QString link = m_d->dir->filePath(QStringLiteral("bus"));
        m_d->line.setLinkPath(link);
        std::lock_guard lock(m_d->mutex);
        m_d->linkPath = link;
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(QStringLiteral("pipe2: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    m_d->wakeRead = wake[0];
    m_d->wakeWrite = wake[1];
    m_d->closeLine();
    if (Status opened = m_d->openLine(); !opened) {
        ::close(m_d->wakeRead);
        ::close(m_d->wakeWrite);
        m_d->wakeRead = m_d->wakeWrite = -1;
        return opened;
    }
    m_d->stopping = false;
    {
        std::lock_guard lock(m_d->mutex);
        m_d->running = true;
    }
    m_d->thread = std::thread([this] { m_d->run(); });
    return {};
}

void BusSimulator::stop()
{
    // Holding lineMutex throughout: no other command can be queued behind the stop and left waiting.
    std::lock_guard guard(m_d->lineMutex);
    {
        std::lock_guard lock(m_d->mutex);
        if (!m_d->running)
            return;
        m_d->commands.push_back({Command::Stop, {}, std::make_shared<CommandResult>()});
    }
    m_d->wake();
    m_d->thread.join();
    {
        std::lock_guard lock(m_d->mutex);
        m_d->running = false;
    }
    m_d->closeLine();
    ::close(m_d->wakeRead);
    ::close(m_d->wakeWrite);
    m_d->wakeRead = m_d->wakeWrite = -1;
}

bool BusSimulator::isRunning() const
{
    std::lock_guard lock(m_d->mutex);
    return m_d->running;
}

QString BusSimulator::devicePath() const
{
    std::lock_guard lock(m_d->mutex);
    return m_d->linkPath;
}

QString BusSimulator::slavePath() const
{
    std::lock_guard lock(m_d->mutex);
    return m_d->slavePath;
}

} // namespace quorvane::sim

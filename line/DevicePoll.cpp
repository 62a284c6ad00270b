#include "DevicePoll.h"

#include "MSComm.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <utility>

namespace quorvane {

namespace {

Q_LOGGING_CATEGORY(lcPoll, "quorvane.poll", QtWarningMsg)

} // namespace

LineSchedule lineScheduleOf(const std::vector<std::unique_ptr<LineDevice>> &devices, int gapMs,
                            qint64 longestWaitMs)
{
    LineSchedule schedule;
    schedule.gapMs = gapMs;
    for (const auto &device : devices) {
        ScheduledDevice scheduled;
        scheduled.name = device->name();
        scheduled.everyMs = device->everyMs();
        const qint64 requests = qMax<qint64>(1, device->requests().size());
        const qint64 waitMs = qMin<qint64>(device->timeoutMs(), longestWaitMs);
        scheduled.timeoutMs = qMin(LineScheduler::kMaxTimeoutMs, requests * (waitMs + gapMs));
        schedule.devices << scheduled;
    }
    return schedule;
}

DevicePoll::DevicePoll(QString lineName, int gapMs, bool echo, qint64 longestWaitMs,
                       std::vector<std::unique_ptr<LineDevice>> devices, QObject *parent)
    : QObject(parent)
    , m_lineName(std::move(lineName))
    , m_gapMs(gapMs)
    , m_echoes(echo)
    , m_longestWaitMs(longestWaitMs)
    , m_devices(std::move(devices))
    , m_counts(m_devices.size())
    , m_timer(this)
{
    qRegisterMetaType<quorvane::Reading>();
    qRegisterMetaType<QList<quorvane::Reading>>();
    qRegisterMetaType<quorvane::PolledCounts>();
    qRegisterMetaType<quorvane::DeviceHealth>();
    m_clock.start();
}

DevicePoll::~DevicePoll() = default;

Status DevicePoll::startSchedule(qint64 startMs)
{
    // The devices' periods come with them as their schedule; a device without one is asked in turn.
    Result<LineScheduler> made =
        LineScheduler::create(lineScheduleOf(m_devices, m_gapMs, m_longestWaitMs), startMs);
    if (!made)
        return made.failure();
    m_scheduler.emplace(std::move(*made));
    return {};
}

qint64 DevicePoll::waitOf(int device) const
{
    return qMin<qint64>(m_devices[size_t(device)]->timeoutMs(), m_longestWaitMs);
}

void DevicePoll::run(std::optional<qint64> untilMs)
{
    m_running = true;
    m_untilMs = untilMs;
    decide();
}

void DevicePoll::decide()
{
    if (!m_running || !m_scheduler)
        return;
    if (m_device >= 0) {
        sendRequest(); // a poll held part way goes on
        return;
    }
    const qint64 now = nowMs();
    const PollDecision decision = m_scheduler->next(now);
    switch (decision.kind) {
    case PollDecision::Kind::Ask:
        if (m_untilMs && now + waitOf(decision.device) > *m_untilMs) {
            // Its turn stays; the next time the line is lent may hold it.
            stop();
            emit held();
            return;
        }
        beginPoll(decision.device);
        return;
    case PollDecision::Kind::Wait:
    case PollDecision::Kind::AwaitReply:
        if (m_untilMs && decision.atMs >= *m_untilMs) {
            stop();
            emit held();
            return;
        }
        m_timer.arm(decision.atMs - now, [this] { decide(); });
        return;
    }
}

void DevicePoll::beginPoll(int device)
{
    m_device = device;
    m_requests = m_devices[size_t(device)]->requests();
    m_request = 0;
    m_anyAnswered = false;
    (void)m_scheduler->requestSent(device, nowMs());
    sendRequest();
}

void DevicePoll::sendRequest()
{
    if (m_request >= m_requests.size()) {
        endPoll();
        return;
    }
    if (m_untilMs && nowMs() + waitOf(m_device) > *m_untilMs) {
        stop();
        emit held();
        return;
    }
    const LineDevice &device = *m_devices[size_t(m_device)];
    PolledCounts &counts = m_counts[size_t(m_device)];
    if (m_comm->settings() != device.lineSettings()) {
        if (const Status set = m_comm->setSettings(device.lineSettings()); !set) {
            counts.lastReason = set.error();
            requestDone(false);
            return;
        }
    }
    // Bytes of a reply that came too late, or noise in the quiet time, belong to no request.
    m_comm->setInBufferCount(0);
    const QByteArray &request = m_requests[m_request];
    m_reply.begin(m_echoes ? request : QByteArray());
    ++counts.requests;
    m_awaiting = true;
    if (const Status written = m_comm->output(request); !written) {
        // The owner tells of the line; the turn is lost, not missed.
        m_awaiting = false;
        counts.lastReason = written.error();
        (void)m_scheduler->requestEnded(PollOutcome::NotSent, nowMs());
        m_device = -1;
        stop();
        emit writeFailed(written.error());
        return;
    }
    emit requestWritten();
    m_timer.arm(waitOf(m_device), [this] { replyMissed(); });
}

void DevicePoll::replyMissed()
{
    if (!m_awaiting)
        return;
    m_awaiting = false;
    PolledCounts &counts = m_counts[size_t(m_device)];
    ++counts.missing;
    counts.lastReason = m_reply.reply().isEmpty()
                            ? QStringLiteral("no reply")
                            : QString("no whole reply (%1 bytes)").arg(m_reply.reply().size());
    // A device whose last poll went unanswered and that misses this one's first request too is
    // still away (unpowered, cut off): its other requests would only wait out their timeouts, a
    // meter of many quantities costing the line many timeouts a poll instead of one.
    if (!m_anyAnswered && m_scheduler->missesInRow(m_device) > 0) {
        endPoll();
        return;
    }
    requestDone(false);
}

bool DevicePoll::takeReply()
{
    if (!m_awaiting)
        return false;
    takeBytes(m_comm->inputAll());
    return true;
}

void DevicePoll::takeBytes(const QByteArray &bytes)
{
    const QByteArray &reply = m_reply.feed(bytes);
    const LineDevice &device = *m_devices[size_t(m_device)];
    PolledCounts &counts = m_counts[size_t(m_device)];
    if (reply.size() > kMostReplyBytes) {
        m_awaiting = false;
        ++counts.refused;
        counts.lastReason = QString("a reply of more than %1 bytes").arg(kMostReplyBytes);
        requestDone(false);
        return;
    }
    const ReplyRead read = device.readReply(m_request, reply);
    if (read.state == ReplyRead::State::Incomplete)
        return;
    m_awaiting = false;
    if (read.state == ReplyRead::State::Refused) {
        ++counts.refused;
        counts.lastReason = read.reason;
        qCDebug(lcPoll) << m_lineName << device.name() << read.reason;
        requestDone(true);
        return;
    }
    // The one time of these readings: when the reply was whole.
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    ++counts.replies;
    counts.lastReplyAtMs = at;
    QList<Reading> readings;
    readings.reserve(read.values.size());
    for (const PointValue &value : read.values)
        readings << Reading{value.point, at, value.value};
    if (!readings.isEmpty())
        emit readingsTaken(readings);
    requestDone(true);
}

void DevicePoll::requestDone(bool answered)
{
    m_anyAnswered = m_anyAnswered || answered;
    ++m_request;
    if (m_request >= m_requests.size()) {
        endPoll();
        return;
    }
    m_timer.arm(m_gapMs, [this] { sendRequest(); });
}

void DevicePoll::endPoll()
{
    const int device = std::exchange(m_device, -1);
    (void)m_scheduler->requestEnded(m_anyAnswered ? PollOutcome::Reply : PollOutcome::NoReply, nowMs());
    emit deviceChanged(device, m_scheduler->health(device), m_counts[size_t(device)]);
    decide();
}

bool DevicePoll::hold(const QString &reason)
{
    stop();
    if (!m_awaiting)
        return false;
    m_awaiting = false;
    PolledCounts &counts = m_counts[size_t(m_device)];
    ++counts.missing;
    counts.lastReason = reason;
    qCInfo(lcPoll) << m_lineName << m_devices[size_t(m_device)]->name() << "request given up:" << reason;
    if (++m_request >= m_requests.size())
        endPoll();
    return true;
}

void DevicePoll::drop()
{
    stop();
    m_awaiting = false;
    if (m_device >= 0) {
        (void)m_scheduler->requestEnded(PollOutcome::NotSent, nowMs());
        m_device = -1;
    }
}

void DevicePoll::stop()
{
    m_running = false;
    m_untilMs.reset();
    m_timer.stop();
}

} // namespace quorvane

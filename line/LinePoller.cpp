#include "LinePoller.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <algorithm>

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

LinePoller::LinePoller(QString lineName, QString port, int gapMs, bool echo,
                       std::vector<std::unique_ptr<LineDevice>> devices, QObject *parent)
    : QObject(parent)
    , m_lineName(std::move(lineName))
    , m_port(std::move(port))
    , m_gapMs(gapMs)
    , m_echoes(echo)
    , m_devices(std::move(devices))
    , m_counts(m_devices.size())
    , m_timer(this)
{
    qRegisterMetaType<quorvane::Reading>();
    qRegisterMetaType<QList<quorvane::Reading>>();
    qRegisterMetaType<quorvane::PolledCounts>();
    qRegisterMetaType<quorvane::DeviceHealth>();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (std::function<void()> then = std::exchange(m_onTimer, {}))
            then();
    });
}

LinePoller::~LinePoller() = default;

void LinePoller::start()
{
    m_clock.start();
    m_comm = new MSComm(this);
    m_comm->setDevice(m_port);
    m_comm->setInBufferSize(int(kMostReplyBytes) * 4);
    m_comm->setRThreshold(1);
    connect(m_comm, &MSComm::received, this, &LinePoller::takeBytes);
    connect(m_comm, &MSComm::portLost, this, &LinePoller::losePort);
    openPort();
}

void LinePoller::openPort()
{
    if (!m_devices.empty() && m_devices.front())
        (void)m_comm->setSettings(m_devices.front()->lineSettings());
    if (const Status opened = m_comm->setPortOpen(true); !opened) {
        emit portChanged(false, opened.error());
        arm(kReopenMs, [this] { openPort(); });
        return;
    }
    m_open = true;
    emit portChanged(true, QString());
    if (!m_scheduler) {
        // The devices' periods come with them as their schedule; a device without one is asked in turn.
        Result<LineScheduler> made =
            LineScheduler::create(lineScheduleOf(m_devices, m_gapMs), m_clock.elapsed());
        if (!made) {
            emit portChanged(false, made.error());
            return;
        }
        m_scheduler.emplace(std::move(*made));
    }
    // The line may still carry the tail of an exchange begun before the port was ours (a station
    // that was killed and started again, another master unplugged): a reply still under way would
    // be taken for the answer to our first request. It is over within the longest reply timeout.
    int settleMs = 0;
    for (const std::unique_ptr<LineDevice> &device : m_devices)
        settleMs = std::max(settleMs, device->timeoutMs());
    arm(std::min(settleMs, kMostSettleMs), [this] { decide(); });
}

void LinePoller::decide()
{
    if (!m_open || m_device >= 0)
        return;
    const qint64 now = m_clock.elapsed();
    const PollDecision decision = m_scheduler->next(now);
    switch (decision.kind) {
    case PollDecision::Kind::Ask:
        beginPoll(decision.device);
        return;
    case PollDecision::Kind::Wait:
    case PollDecision::Kind::AwaitReply:
        arm(decision.atMs - now, [this] { decide(); });
        return;
    }
}

void LinePoller::beginPoll(int device)
{
    m_device = device;
    m_requests = m_devices[size_t(device)]->requests();
    m_request = 0;
    m_anyAnswered = false;
    (void)m_scheduler->requestSent(device, m_clock.elapsed());
    sendRequest();
}

void LinePoller::sendRequest()
{
    if (m_request >= m_requests.size()) {
        endPoll();
        return;
    }
    LineDevice &device = *m_devices[size_t(m_device)];
    if (m_comm->settings() != device.lineSettings()) {
        if (const Status set = m_comm->setSettings(device.lineSettings()); !set) {
            m_counts[size_t(m_device)].lastReason = set.error();
            requestDone(false);
            return;
        }
    }
    // Bytes of a reply that came too late, or noise in the quiet time, belong to no request.
    m_comm->setInBufferCount(0);
    const QByteArray &request = m_requests[m_request];
    m_reply.begin(m_echoes ? request : QByteArray());
    ++m_counts[size_t(m_device)].requests;
    m_awaiting = true;
    if (const Status written = m_comm->output(request); !written) {
        m_awaiting = false;
        losePort(written.error());
        return;
    }
    arm(device.timeoutMs(), [this] {
        if (!m_awaiting)
            return;
        m_awaiting = false;
        PolledCounts &counts = m_counts[size_t(m_device)];
        ++counts.missing;
        counts.lastReason = m_reply.reply().isEmpty()
                                ? QStringLiteral("no reply")
                                : QString("no whole reply (%1 bytes)").arg(m_reply.reply().size());
        // A device whose last poll went unanswered and that misses this one's first request too is
        // still away (unpowered, cut off): its other requests would only wait out their timeouts,
        // a meter of many quantities costing the line many timeouts a poll instead of one.
        if (!m_anyAnswered && m_scheduler->missesInRow(m_device) > 0) {
            endPoll();
            return;
        }
        requestDone(false);
    });
}

void LinePoller::takeBytes()
{
    const QByteArray bytes = m_comm->input();
    if (!m_awaiting)
        return;
    const QByteArray &reply = m_reply.feed(bytes);
    PolledCounts &counts = m_counts[size_t(m_device)];
    if (reply.size() > kMostReplyBytes) {
        m_awaiting = false;
        ++counts.refused;
        counts.lastReason = QString("a reply of more than %1 bytes").arg(kMostReplyBytes);
        requestDone(false);
        return;
    }
    const ReplyRead read = m_devices[size_t(m_device)]->readReply(m_request, reply);
    if (read.state == ReplyRead::State::Incomplete)
        return;
    m_awaiting = false;
    if (read.state == ReplyRead::State::Refused) {
        ++counts.refused;
        counts.lastReason = read.reason;
        qCDebug(lcPoll) << m_lineName << m_devices[size_t(m_device)]->name() << read.reason;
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

void LinePoller::requestDone(bool answered)
{
    m_anyAnswered = m_anyAnswered || answered;
    ++m_request;
    if (m_request >= m_requests.size()) {
        endPoll();
        return;
    }
    arm(m_gapMs, [this] { sendRequest(); });
}

void LinePoller::endPoll()
{
    const int device = m_device;
    (void)m_scheduler->requestEnded(m_anyAnswered ? PollOutcome::Reply : PollOutcome::NoReply,
                                    m_clock.elapsed());
    m_device = -1;
    emit deviceChanged(device, m_scheduler->health(device), m_counts[size_t(device)]);
    decide();
}

void LinePoller::arm(qint64 inMs, std::function<void()> then)
{
    m_onTimer = std::move(then);
    m_timer.start(int(qBound(qint64(0), inMs, qint64(24 * 60 * 60 * 1000))));
}

void LinePoller::losePort(const QString &reason)
{
    if (!m_open)
        return; // a failed write and the loss it caused are one loss
    m_open = false;
    m_awaiting = false;
    if (m_device >= 0) {
        (void)m_scheduler->requestEnded(PollOutcome::NotSent, m_clock.elapsed());
        m_device = -1;
    }
    (void)m_comm->setPortOpen(false);
    emit portChanged(false, reason);
    arm(kReopenMs, [this] { openPort(); });
}

} // namespace quorvane

#include "FirstLineSite.h"

#include "MSComm.h"

#include <QDateTime>
#include <QLoggingCategory>

#include <utility>

namespace quorvane {

namespace {
Q_LOGGING_CATEGORY(lcFirstLine, "quorvane.poll.first", QtWarningMsg)
} // namespace

Result<std::unique_ptr<FirstLineSite>> FirstLineSite::create(MSComm *comm, int gapMs, bool echo,
                                                             std::vector<std::unique_ptr<LineDevice>> devices)
{
    Result<LineScheduler> scheduler =
        LineScheduler::create(lineScheduleOf(devices, gapMs, kLongestWaitMs), 0);
    if (!scheduler)
        return scheduler.failure();
    return std::unique_ptr<FirstLineSite>(
        new FirstLineSite(comm, gapMs, echo, std::move(devices), std::move(*scheduler)));
}

FirstLineSite::FirstLineSite(MSComm *comm, int gapMs, bool echo,
                             std::vector<std::unique_ptr<LineDevice>> devices, LineScheduler scheduler)
    : m_comm(comm)
    , m_gapMs(gapMs)
    , m_echoes(echo)
    , m_devices(std::move(devices))
    , m_scheduler(std::move(scheduler))
    , m_counts(m_devices.size())
    , m_timer(this)
{
    qRegisterMetaType<quorvane::Reading>();
    qRegisterMetaType<QList<quorvane::Reading>>();
    qRegisterMetaType<quorvane::PolledCounts>();
    qRegisterMetaType<quorvane::DeviceHealth>();
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (std::function<void()> then = std::exchange(m_onTimer, {}))
            then();
    });
    connect(m_comm, &MSComm::arrived, this, &FirstLineSite::bytesArrived);
}

FirstLineSite::~FirstLineSite() = default;

qint64 FirstLineSite::roomMs() const
{
    return m_walkAtMs - kGuardMs - m_clock.elapsed();
}

qint64 FirstLineSite::waitOf(int device) const
{
    return qMin(m_devices[size_t(device)]->timeoutMs(), kLongestWaitMs);
}

void FirstLineSite::walkRequestSent(qint64 nextWalkInMs)
{
    handBack();
    const qint64 now = m_clock.elapsed();
    m_walkSentMs = now;
    m_walkAtMs = now + nextWalkInMs;
    m_state = State::WalkReply;
    arm(kWalkReplyStartMs, [this] { openSlot(); });
}

void FirstLineSite::bytesArrived()
{
    switch (m_state) {
    case State::Walk:
        return;
    case State::WalkReply:
        // Still the walk's reply: the line is the walk's until it has been quiet a while.
        arm(kWalkQuietMs, [this] { openSlot(); });
        return;
    case State::Asking:
        if (m_awaiting)
            takeBytes();
        return;
    }
}

void FirstLineSite::openSlot()
{
    if (m_state != State::WalkReply)
        return;
    m_walkReply = m_comm->inputAll();
    m_walkSettings = m_comm->settings();
    m_state = State::Asking;
    decide();
}

void FirstLineSite::decide()
{
    if (m_state != State::Asking)
        return;
    if (m_device >= 0) {
        sendRequest(); // the poll begun in an earlier idle time goes on
        return;
    }
    const qint64 now = m_clock.elapsed();
    const PollDecision decision = m_scheduler.next(now);
    switch (decision.kind) {
    case PollDecision::Kind::Ask:
        if (waitOf(decision.device) > roomMs()) {
            closeSlot(); // its turn stays; the next idle time may hold it
            return;
        }
        m_device = decision.device;
        m_requests = m_devices[size_t(m_device)]->requests();
        m_request = 0;
        m_anyAnswered = false;
        (void)m_scheduler.requestSent(m_device, now);
        sendRequest();
        return;
    case PollDecision::Kind::Wait:
    case PollDecision::Kind::AwaitReply:
        if (decision.atMs >= m_walkAtMs - kGuardMs) {
            closeSlot();
            return;
        }
        arm(decision.atMs - now, [this] { decide(); });
        return;
    }
}

void FirstLineSite::sendRequest()
{
    if (m_request >= m_requests.size()) {
        endPoll();
        return;
    }
    if (waitOf(m_device) > roomMs()) {
        closeSlot();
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
    // What is waiting now came after the walk's reply was set aside: noise, or a reply too late.
    m_comm->setInBufferCount(0);
    const QByteArray &request = m_requests[m_request];
    m_reply.begin(m_echoes ? request : QByteArray());
    ++m_counts[size_t(m_device)].requests;
    m_awaiting = true;
    ++m_writesToClaim;
    if (const Status written = m_comm->output(request); !written) {
        // The walk's side tells of a lost line; the turn is lost, not missed.
        --m_writesToClaim;
        m_awaiting = false;
        m_counts[size_t(m_device)].lastReason = written.error();
        (void)m_scheduler.requestEnded(PollOutcome::NotSent, m_clock.elapsed());
        m_device = -1;
        closeSlot();
        return;
    }
    arm(waitOf(m_device), [this] {
        if (!m_awaiting)
            return;
        m_awaiting = false;
        PolledCounts &counts = m_counts[size_t(m_device)];
        ++counts.missing;
        counts.lastReason = m_reply.reply().isEmpty()
                                ? QStringLiteral("no reply")
                                : QString("no whole reply (%1 bytes)").arg(m_reply.reply().size());
        // As on the other lines: a device still away after an unanswered poll costs one timeout.
        if (!m_anyAnswered && m_scheduler.missesInRow(m_device) > 0) {
            endPoll();
            return;
        }
        requestDone(false);
    });
}

void FirstLineSite::takeBytes()
{
    const QByteArray &reply = m_reply.feed(m_comm->inputAll());
    PolledCounts &counts = m_counts[size_t(m_device)];
    if (reply.size() > LinePoller::kMostReplyBytes) {
        m_awaiting = false;
        ++counts.refused;
        counts.lastReason = QString("a reply of more than %1 bytes").arg(LinePoller::kMostReplyBytes);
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
        qCDebug(lcFirstLine) << m_devices[size_t(m_device)]->name() << read.reason;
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

void FirstLineSite::requestDone(bool answered)
{
    m_anyAnswered = m_anyAnswered || answered;
    ++m_request;
    if (m_request >= m_requests.size()) {
        endPoll();
        return;
    }
    arm(m_gapMs, [this] { sendRequest(); });
}

void FirstLineSite::endPoll()
{
    const int device = std::exchange(m_device, -1);
    (void)m_scheduler.requestEnded(m_anyAnswered ? PollOutcome::Reply : PollOutcome::NoReply,
                                   m_clock.elapsed());
    emit deviceChanged(device, m_scheduler.health(device), m_counts[size_t(device)]);
    decide();
}

void FirstLineSite::handBack()
{
    if (m_state == State::WalkReply) {
        m_timer.stop();
        m_onTimer = {};
        m_state = State::Walk;
        return;
    }
    if (m_state != State::Asking)
        return;
    if (m_awaiting) {
        // The walk's timer came early or the machine was slow: the walk keeps its time, and the
        // device's request counts as missed.
        m_awaiting = false;
        ++m_cutShort;
        PolledCounts &counts = m_counts[size_t(m_device)];
        ++counts.missing;
        counts.lastReason = QStringLiteral("no reply before the walk of the line went on");
        qCInfo(lcFirstLine) << m_devices[size_t(m_device)]->name() << "request given up for the walk";
        if (++m_request >= m_requests.size()) {
            const int device = std::exchange(m_device, -1);
            (void)m_scheduler.requestEnded(m_anyAnswered ? PollOutcome::Reply : PollOutcome::NoReply,
                                           m_clock.elapsed());
            emit deviceChanged(device, m_scheduler.health(device), m_counts[size_t(device)]);
        }
    }
    closeSlot();
}

void FirstLineSite::closeSlot()
{
    if (m_state != State::Asking)
        return;
    m_timer.stop();
    m_onTimer = {};
    m_awaiting = false;
    m_state = State::Walk;
    // Whatever the site's devices left on the line is theirs; the walk reads its own reply first.
    m_comm->setInBufferCount(0);
    m_comm->unread(std::exchange(m_walkReply, QByteArray()));
    if (m_comm->settings() != m_walkSettings) {
        if (const Status set = m_comm->setSettings(m_walkSettings); !set)
            qCWarning(lcFirstLine) << "the walk's settings not restored:" << set.error();
    }
}

void FirstLineSite::lineReset()
{
    handBack();
    m_walkReply.clear();
    m_writesToClaim = 0;
}

bool FirstLineSite::claimWriteDone()
{
    if (m_writesToClaim <= 0)
        return false;
    --m_writesToClaim;
    return true;
}

void FirstLineSite::arm(qint64 inMs, std::function<void()> then)
{
    m_onTimer = std::move(then);
    m_timer.start(int(qBound(qint64(0), inMs, qint64(24 * 60 * 60 * 1000))));
}

} // namespace quorvane

#include "FirstLineSite.h"

#include "MSComm.h"
#include "SiteModel.h"

#include <QLoggingCategory>

#include <utility>

namespace quorvane {

namespace {
Q_LOGGING_CATEGORY(lcFirstLine, "quorvane.poll.first", QtWarningMsg)
} // namespace

Result<std::unique_ptr<FirstLineSite>> FirstLineSite::create(MSComm *comm, int gapMs, bool echo,
                                                             std::vector<std::unique_ptr<LineDevice>> devices)
{
    std::unique_ptr<FirstLineSite> site(new FirstLineSite(comm, gapMs, echo, std::move(devices)));
    if (const Status scheduled = site->m_poll.startSchedule(0); !scheduled)
        return scheduled.failure();
    return site;
}

FirstLineSite::FirstLineSite(MSComm *comm, int gapMs, bool echo,
                             std::vector<std::unique_ptr<LineDevice>> devices)
    : m_comm(comm)
    , m_poll(kFirstLineName, gapMs, echo, kLongestWaitMs, std::move(devices), this)
    , m_timer(this)
{
    m_poll.attach(m_comm);
    connect(&m_poll, &DevicePoll::readingsTaken, this, &FirstLineSite::readingsTaken);
    connect(&m_poll, &DevicePoll::deviceChanged, this, &FirstLineSite::deviceChanged);
    connect(&m_poll, &DevicePoll::requestWritten, this, [this] { ++m_writesToClaim; });
    // Out of room before the walk's next request, or a request not written (the walk's side
    // tells of a lost line): the line goes back to the walk.
    connect(&m_poll, &DevicePoll::held, this, &FirstLineSite::closeSlot);
    connect(&m_poll, &DevicePoll::writeFailed, this, &FirstLineSite::closeSlot);
    connect(m_comm, &MSComm::arrived, this, &FirstLineSite::bytesArrived);
}

FirstLineSite::~FirstLineSite() = default;

void FirstLineSite::walkRequestSent(qint64 nextWalkInMs)
{
    handBack();
    m_walkAtMs = m_poll.nowMs() + nextWalkInMs;
    m_state = State::WalkReply;
    m_timer.arm(kWalkReplyStartMs, [this] { openSlot(); });
}

void FirstLineSite::bytesArrived()
{
    switch (m_state) {
    case State::Walk:
        return;
    case State::WalkReply:
        // Still the walk's reply: the line is the walk's until it has been quiet a while.
        m_timer.arm(kWalkQuietMs, [this] { openSlot(); });
        return;
    case State::Asking:
        (void)m_poll.takeReply();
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
    // A site request is sent only when its whole reply wait ends before the walk's next request.
    m_poll.run(m_walkAtMs - kGuardMs);
}

void FirstLineSite::handBack()
{
    if (m_state == State::WalkReply) {
        m_timer.stop();
        m_state = State::Walk;
        return;
    }
    closeSlot();
}

void FirstLineSite::closeSlot()
{
    if (m_state != State::Asking)
        return;
    m_state = State::Walk;
    // The walk's timer came early or the machine was slow: the walk keeps its time, and the
    // device's request counts as missed.
    if (m_poll.hold(QStringLiteral("no reply before the walk of the line went on")))
        ++m_cutShort;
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

} // namespace quorvane

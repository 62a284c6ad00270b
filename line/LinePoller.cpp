#include "LinePoller.h"

#include <algorithm>

namespace quorvane {

LinePoller::LinePoller(QString lineName, QString port, int gapMs, bool echo,
                       std::vector<std::unique_ptr<LineDevice>> devices, QObject *parent)
    : QObject(parent)
    , m_lineName(std::move(lineName))
    , m_port(std::move(port))
    , m_poll(m_lineName, gapMs, echo, LineScheduler::kMaxTimeoutMs, std::move(devices), this)
    , m_timer(this)
{
    connect(&m_poll, &DevicePoll::readingsTaken, this, &LinePoller::readingsTaken);
    connect(&m_poll, &DevicePoll::deviceChanged, this, &LinePoller::deviceChanged);
    connect(&m_poll, &DevicePoll::writeFailed, this, &LinePoller::losePort);
}

LinePoller::~LinePoller() = default;

void LinePoller::start()
{
    m_comm = new MSComm(this);
    m_comm->setDevice(m_port);
    m_comm->setInBufferSize(int(DevicePoll::kMostReplyBytes) * 4);
    m_comm->setRThreshold(1);
    m_poll.attach(m_comm);
    connect(m_comm, &MSComm::received, this, &LinePoller::takeBytes);
    connect(m_comm, &MSComm::portLost, this, &LinePoller::losePort);
    openPort();
}

void LinePoller::openPort()
{
    const std::vector<std::unique_ptr<LineDevice>> &devices = m_poll.devices();
    if (!devices.empty() && devices.front())
        (void)m_comm->setSettings(devices.front()->lineSettings());
    if (const Status opened = m_comm->setPortOpen(true); !opened) {
        emit portChanged(false, opened.error());
        m_timer.arm(kReopenMs, [this] { openPort(); });
        return;
    }
    m_open = true;
    emit portChanged(true, QString());
    if (!m_poll.scheduled()) {
        if (const Status made = m_poll.startSchedule(m_poll.nowMs()); !made) {
            emit portChanged(false, made.error());
            return;
        }
    }
    // The line may still carry the tail of an exchange begun before the port was ours (a station
    // that was killed and started again, another master unplugged): a reply still under way would
    // be taken for the answer to our first request. It is over within the longest reply timeout.
    int settleMs = 0;
    for (const std::unique_ptr<LineDevice> &device : devices)
        settleMs = std::max(settleMs, device->timeoutMs());
    m_timer.arm(std::min(settleMs, kMostSettleMs), [this] {
        if (m_open)
            m_poll.run();
    });
}

void LinePoller::takeBytes()
{
    // Bytes while no reply is awaited are late or noise: read and dropped.
    if (!m_poll.takeReply())
        (void)m_comm->input();
}

void LinePoller::losePort(const QString &reason)
{
    if (!m_open)
        return; // a failed write and the loss it caused are one loss
    m_open = false;
    m_poll.drop();
    (void)m_comm->setPortOpen(false);
    emit portChanged(false, reason);
    m_timer.arm(kReopenMs, [this] { openPort(); });
}

} // namespace quorvane

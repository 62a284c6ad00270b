#pragma once

#include "LineDevice.h"
#include "LineScheduler.h"
#include "MSComm.h"
#include "Reading.h"
#include "ReplyAssembler.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvane {

// How the polls of one device ended, since the poller started.
struct PolledCounts
{
    qint64 requests = 0;      // sent
    qint64 replies = 0;       // complete and read
    qint64 refused = 0;       // answered, but not with the values (error reply, another address, damage)
    qint64 missing = 0;       // no whole reply within the timeout
    qint64 lastReplyAtMs = 0; // Unix ms of the last good reply; 0: none yet
    QString lastReason;       // why the last request that failed did
};

// What the scheduler is told a poll of each device may take: each request's reply wait (the
// device's timeout, at most longestWaitMs) and the gap after it, so its idea of the line's time
// holds however many requests a device has.
LineSchedule lineScheduleOf(const std::vector<std::unique_ptr<LineDevice>> &devices, int gapMs,
                            qint64 longestWaitMs = LineScheduler::kMaxTimeoutMs);

// One line of the site: its port, owned here, and its devices, asked one request at a time as the
// line's LineScheduler decides. Lives on a thread of its own (see SitePolling): every call of the
// port is made here, so a slow or silent device never holds up another line or the windows.
//
// A poll of a device is its requests one after another, the line's gap between them; each whole
// reply gives its readings at once, with the time its last byte was read. A poll in which no
// request was answered is a miss for the scheduler, which backs the device off.
class LinePoller : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReopenMs = 3000;
    // A reply longer than any frame of the protocols is noise on the line, not a reply.
    static constexpr qsizetype kMostReplyBytes = 512;
    // How long a newly opened line is left to go quiet before the first request, at most.
    static constexpr int kMostSettleMs = 2000;

    LinePoller(QString lineName, QString port, int gapMs, bool echo,
               std::vector<std::unique_ptr<LineDevice>> devices, QObject *parent = nullptr);
    ~LinePoller() override;

    const QString &lineName() const { return m_lineName; }
    int deviceCount() const { return int(m_devices.size()); }

public slots:
    // Opens the port and starts asking; on the poller's thread.
    void start();

signals:
    void readingsTaken(const QList<quorvane::Reading> &readings);
    void deviceChanged(int device, quorvane::DeviceHealth health, const quorvane::PolledCounts &counts);
    // The port opened (reason empty) or could not be opened or went away (the reason).
    void portChanged(bool open, const QString &reason);

private:
    void openPort();
    void decide();
    void beginPoll(int device);
    void sendRequest();
    void takeBytes();
    void requestDone(bool answered);
    void endPoll();
    void arm(qint64 inMs, std::function<void()> then);
    void losePort(const QString &reason);

    QString m_lineName;
    QString m_port;
    int m_gapMs;
    bool m_echoes; // the adapter hears what it sends
    std::vector<std::unique_ptr<LineDevice>> m_devices;
    std::optional<LineScheduler> m_scheduler;
    std::vector<PolledCounts> m_counts;

    MSComm *m_comm = nullptr;
    QTimer m_timer;
    std::function<void()> m_onTimer;
    QElapsedTimer m_clock;
    bool m_open = false;

    // The poll on the line.
    int m_device = -1;
    QList<QByteArray> m_requests;
    int m_request = 0;
    bool m_awaiting = false; // a request is out and its reply not yet read
    bool m_anyAnswered = false;
    ReplyAssembler m_reply;
};

} // namespace quorvane

Q_DECLARE_METATYPE(quorvane::PolledCounts)

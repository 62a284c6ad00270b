#pragma once

#include "LineDevice.h"
#include "LineScheduler.h"
#include "LineTimer.h"
#include "Reading.h"
#include "ReplyAssembler.h"
#include "Result.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace quorvane {

class MSComm;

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

// The site's devices of one line and their polls, over a port its owner holds: whoever has the
// line (a further line's poller, or the first line's walk lending its idle time) lets it ask and
// takes the line back, and hands it the bytes that arrive.
//
// It asks as the line's LineScheduler decides. A poll of a device is its requests one after
// another, the line's gap between them, each under the device's line settings; the reply is
// assembled with the adapter's echo dropped, and each whole reply gives its readings at once,
// with the time it was whole. A poll in which no request was answered is a miss for the
// scheduler, which backs the device off; a device still away after an unanswered poll ends its
// poll at its first missed request, so a meter of many quantities costs the line one timeout.
class DevicePoll : public QObject
{
    Q_OBJECT
public:
    // A reply longer than any frame of the protocols is noise on the line, not a reply.
    static constexpr qsizetype kMostReplyBytes = 512;

    // `longestWaitMs` bounds each request's reply wait on this line, whatever a device's timeout.
    DevicePoll(QString lineName, int gapMs, bool echo, qint64 longestWaitMs,
               std::vector<std::unique_ptr<LineDevice>> devices, QObject *parent = nullptr);
    ~DevicePoll() override;

    // The port the requests go out on, before the first is sent.
    void attach(MSComm *comm) { m_comm = comm; }
    // The devices' schedule, starting at `startMs` of nowMs(); refused with the reason when a
    // device's period, timeout or the gap lies out of bounds.
    Status startSchedule(qint64 startMs);
    bool scheduled() const { return m_scheduler.has_value(); }
    // The steady clock of the schedule.
    qint64 nowMs() const { return m_clock.elapsed(); }

    const std::vector<std::unique_ptr<LineDevice>> &devices() const { return m_devices; }
    int deviceCount() const { return int(m_devices.size()); }
    // How long a request of `device` waits for its reply on this line.
    qint64 waitOf(int device) const;
    bool polling() const { return m_device >= 0; }
    // A request is out and its reply not yet whole.
    bool awaiting() const { return m_awaiting; }

    // Asks as the schedule decides, going on with a poll held part way. With `untilMs` (on
    // nowMs()) the line is lent until then: a request whose reply wait would not be over by then
    // is not sent, and held() tells the line is no longer needed.
    void run(std::optional<qint64> untilMs = std::nullopt);
    // The line is taken back: nothing more is sent. A request still out counts as missed, for
    // `reason`; the poll goes on with its next request at the next run(). True when one was out.
    bool hold(const QString &reason);
    // The port went away: nothing more is sent, and the poll under way ends as a lost turn.
    void drop();
    // Reads the bytes waiting on the port into the reply awaited; false, and nothing read, when
    // no reply is awaited.
    bool takeReply();

signals:
    void readingsTaken(const QList<quorvane::Reading> &readings);
    void deviceChanged(int device, quorvane::DeviceHealth health, const quorvane::PolledCounts &counts);
    // A request was handed to the port; the port tells when it is on the line.
    void requestWritten();
    // Lent until a time, it needs the line no longer: the next request does not fit, or nothing
    // is due before then. It has stopped asking.
    void held();
    // A request could not be written: its turn is lost (not a miss), and asking has stopped.
    void writeFailed(const QString &reason);

private:
    void decide();
    void beginPoll(int device);
    void sendRequest();
    void replyMissed();
    void takeBytes(const QByteArray &bytes);
    void requestDone(bool answered);
    void endPoll();
    void stop();

    QString m_lineName;
    int m_gapMs;
    bool m_echoes; // the adapter hears what it sends
    qint64 m_longestWaitMs;
    std::vector<std::unique_ptr<LineDevice>> m_devices;
    std::vector<PolledCounts> m_counts;
    std::optional<LineScheduler> m_scheduler;
    QElapsedTimer m_clock;
    MSComm *m_comm = nullptr;
    LineTimer m_timer;

    bool m_running = false;
    std::optional<qint64> m_untilMs;

    // The poll on the line; held, it goes on at the next run.
    int m_device = -1;
    QList<QByteArray> m_requests;
    int m_request = 0;
    bool m_awaiting = false;
    bool m_anyAnswered = false;
    ReplyAssembler m_reply;
};

} // namespace quorvane

Q_DECLARE_METATYPE(quorvane::PolledCounts)

#pragma once

#include "DevicePoll.h"
#include "LineDevice.h"
#include "LineTimer.h"
#include "Reading.h"
#include "Result.h"

#include <QByteArray>
#include <QObject>

#include <memory>
#include <vector>

namespace quorvane {

class MSComm;

// The site's devices on the first line, asked in the idle time of the Station's half-second walk
// over the Station's own port: one owner of the line, one request on it at a time.
//
// After each request of the walk the line belongs to the walk until its reply is over: the line
// quiet for kWalkQuietMs after its last byte, or kWalkReplyStartMs without a byte. Then the
// walk's reply is set aside (the walk reads it at its next request, as it always has), and the
// site's devices are asked as their LineScheduler decides, each under its own line settings, by
// the same DevicePoll as a further line's devices.
// A site request is started only when its whole reply wait (the device's timeout, on this line at
// most kLongestWaitMs) ends kGuardMs before the walk's next request; so a reply that keeps to its
// timeout never meets the walk. Before the walk's next request the line is handed back: the
// settings the walk left, and its reply in front of anything else waiting.
//
// With no site device on the first line there is no FirstLineSite, and the walk is what it has
// always been.
class FirstLineSite : public QObject
{
    Q_OBJECT
public:
    // The longest a site request on the first line waits for its reply: a meter at 1200 baud 8E1
    // needs about 20 characters out and 22 back (385 ms) plus its turnaround, and the walk's
    // longest idle time, after the module's request, is about 800 ms.
    static constexpr int kLongestWaitMs = 700;
    // Left free before the walk's next request: the walk's timer is not a precise one.
    static constexpr int kGuardMs = 60;
    // The walk's reply is over once the line has been quiet this long after its last byte
    // (11 characters at 1200 baud; a frame has no such pause inside it)...
    static constexpr int kWalkQuietMs = 100;
    // ...or when nothing of it came this long after its request (a meter's request alone is on
    // the line for 165 ms at 1200 baud).
    static constexpr int kWalkReplyStartMs = 450;

    // Refused with the reason when the devices' schedule lies out of bounds.
    static Result<std::unique_ptr<FirstLineSite>> create(MSComm *comm, int gapMs, bool echo,
                                                         std::vector<std::unique_ptr<LineDevice>> devices);
    ~FirstLineSite() override;

    int deviceCount() const { return m_poll.deviceCount(); }
    // Whether the line is lent to the site's devices now (a request of theirs may be out).
    bool holdsLine() const { return m_state == State::Asking; }

    // The walk sent a request; its next one leaves in `nextWalkInMs`.
    void walkRequestSent(qint64 nextWalkInMs);
    // The walk wants the line now (its next request, the end of automatic mode, a lost port): a
    // site request still out is given up as missed and the line handed back at once.
    void handBack();
    // The port told of a write done; true when it was one of the site's requests, which the
    // walk's reading after its own writes must not take for its own.
    bool claimWriteDone();
    // The port closed or opened: writes still in flight are gone with it, and the line is the walk's.
    void lineReset();
    // Requests of the site given up because the walk needed the line.
    qint64 cutShort() const { return m_cutShort; }

signals:
    void readingsTaken(const QList<quorvane::Reading> &readings);
    void deviceChanged(int device, quorvane::DeviceHealth health, const quorvane::PolledCounts &counts);

private:
    enum class State
    {
        Walk,      // the walk's request and reply are on the line
        WalkReply, // the walk's reply is being listened for
        Asking     // the line is lent to the site's devices
    };

    FirstLineSite(MSComm *comm, int gapMs, bool echo, std::vector<std::unique_ptr<LineDevice>> devices);

    void bytesArrived();
    void openSlot();
    void closeSlot();

    MSComm *m_comm;
    DevicePoll m_poll;
    LineTimer m_timer; // the walk's reply listened for

    State m_state = State::Walk;
    qint64 m_walkAtMs = 0;  // when the walk's next request leaves, on the poll's clock
    QByteArray m_walkReply; // set aside while the line is lent
    QString m_walkSettings; // the settings the walk left on the line
    int m_writesToClaim = 0;
    qint64 m_cutShort = 0;
};

} // namespace quorvane

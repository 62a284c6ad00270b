#pragma once

#include "Result.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvane {

// One device as the line's scheduler sees it: when it wants to be asked and how long its reply
// may take. What the request is and which line settings it goes under live with the port side.
struct ScheduledDevice
{
    static constexpr qint64 kDefaultTimeoutMs = 1000;

    QString name;
    // Asked when due, at this period; none: as often as the line allows, in turn with the other
    // devices without one.
    std::optional<qint64> everyMs;
    // How long after its request the reply must be complete; past it the request is missed.
    qint64 timeoutMs = kDefaultTimeoutMs;
    // A device with a period is first due this long after the schedule starts.
    qint64 firstAfterMs = 0;
    // Whether missed replies make it asked less often. A fixed walk of the line keeps its timing
    // whatever the devices answer.
    bool backsOff = true;

    friend bool operator==(const ScheduledDevice &, const ScheduledDevice &) = default;
};

// The devices of one line, in the order they are listed (that order breaks ties), and the quiet
// time the line keeps after each reply or timeout before the next request.
struct LineSchedule
{
    qint64 gapMs = 0;
    QList<ScheduledDevice> devices;

    friend bool operator==(const LineSchedule &, const LineSchedule &) = default;
};

// How a request ended. A damaged reply counts as none: nothing was read from it.
enum class PollOutcome
{
    Reply,
    NoReply,
    // The request never left (the write failed): a lost turn, not a miss.
    NotSent
};

// What the devices window says of a device.
enum class DeviceHealth
{
    Unknown, // no request of it has ended yet
    Answering,
    NotAnswering,
    BackedOff
};

// What the line does next.
struct PollDecision
{
    enum class Kind
    {
        Ask,       // send the request of `device` now
        Wait,      // nothing to send until `atMs`; decide again then
        AwaitReply // `device` was asked; its reply is due by `atMs`, and its end must be told
    };
    Kind kind = Kind::Wait;
    int device = -1;
    qint64 atMs = 0;

    friend bool operator==(const PollDecision &, const PollDecision &) = default;
};

// The decision of one line's polling, apart from its port, thread and timers: from the time now
// (a steady clock in milliseconds, handed in) and each device's state it says whom to ask next,
// and it is told when each request went out and how it ended. One request is on the line at a
// time.
//
// Devices with a period are asked when due; when several are late, the latest first. The devices
// without one are asked in turn whenever none is due, and their turn is itself due at least every
// kFreeTurnMaxWaitMs, so a line full of periodic devices still asks them. A device that missed
// kMissesBeforeBackOff replies in a row is backed off: its period (for a device without one, the
// time its last turn took to come round, at least kFreeBackOffBaseMs) doubles at that miss and at
// each further one, up to kBackOffCapMs; its first good reply brings it back to its own rate at
// once. On a long line a turn comes round far less often than once a second, and a back-off from
// a second would ask a dead meter more often than its turn did.
//
// What a dead device costs the others: once backed off, one timeout plus the gap per
// kBackOffCapMs, at most (timeout + gap) / 60 s of the line's time, 1.7 % for a meter with a
// 1 s timeout; before that, kMissesBeforeBackOff misses and at most six doublings (from 1 s to
// 60 s): within an hour, at most 3 + 6 + 60 + 1 requests of it.
class LineScheduler
{
public:
    // One lost reply is common on an RS-485 line (a collision, a burst of noise, a meter busy
    // saving its registers); two in a row happen on a marginal line. Three in a row means the
    // device is off, unpowered or at another address, and asking it at full rate only costs the
    // others the timeout.
    static constexpr int kMissesBeforeBackOff = 3;
    static constexpr qint64 kBackOffCapMs = 60'000;
    // About one round of a short line: the least period a device without one backs off from.
    static constexpr qint64 kFreeBackOffBaseMs = 1000;
    static constexpr qint64 kFreeTurnMaxWaitMs = 10'000;

    // What a schedule may hold: a line of RS-485 drivers carries a few dozen unit loads, and
    // Modbus addresses end at 247.
    static constexpr int kMaxDevices = 1024;
    static constexpr qint64 kMaxEveryMs = 86'400'000;
    static constexpr qint64 kMaxTimeoutMs = 60'000;
    static constexpr qint64 kMaxGapMs = 60'000;
    // A line without devices decides again after this long.
    static constexpr qint64 kIdleMs = 60'000;

    // The schedule starts at `startMs`; refused with the reason when a value lies out of bounds.
    static Result<LineScheduler> create(LineSchedule schedule, qint64 startMs);

    // Whom to ask at `nowMs`. A steady clock never goes back; should one, the schedule is moved
    // back with it, so what was due in a second is due in a second, not after the jump.
    PollDecision next(qint64 nowMs);

    // The request of `device` left at `atMs`. Refused while another request is on the line.
    Status requestSent(int device, qint64 atMs);
    // The request on the line ended at `atMs`: its reply was complete, or it timed out or came
    // damaged, or it was never sent.
    Status requestEnded(PollOutcome outcome, qint64 atMs);

    const LineSchedule &schedule() const { return m_schedule; }
    int deviceCount() const { return int(m_devices.size()); }
    DeviceHealth health(int device) const;
    int missesInRow(int device) const;
    // The period the device is asked at now: its own, or its backed-off one; none for a device
    // without a period that is asked in turn.
    std::optional<qint64> periodMs(int device) const;

private:
    struct State
    {
        qint64 dueMs = 0; // only for a device with a period, or one backed off
        int misses = 0;
        bool ended = false; // any request of it has ended
        // When it was last asked in turn, and how long that turn had taken to come round: what
        // a device without a period backs off from.
        std::optional<qint64> inTurnAtMs;
        qint64 turnTookMs = 0;
    };

    LineScheduler(LineSchedule schedule, qint64 startMs);

    bool timed(int device) const;
    bool backedOff(int device) const;
    std::optional<int> nextInTurn() const;
    void followClock(qint64 nowMs);

    LineSchedule m_schedule;
    QList<State> m_devices;
    std::optional<int> m_onLine;
    qint64 m_sentMs = 0;
    qint64 m_quietUntilMs = 0;
    qint64 m_clockMs = 0; // the latest time told
    int m_turn = 0;       // where the turn of the devices without a period goes on
    qint64 m_lastTurnMs = 0;
};

} // namespace quorvane

#include "LineScheduler.h"

#include <QSet>

#include <algorithm>
#include <utility>

namespace quorvane {

namespace {

// Far beyond any back-off: the count only says "still dead" from there on.
constexpr int kMissesCounted = 1'000'000;

Status checkDevice(const ScheduledDevice &device)
{
    const QString name = device.name.isEmpty() ? QStringLiteral("a device without a name") : device.name;
    if (device.name.isEmpty())
        return fail(QStringLiteral("%1 cannot be polled").arg(name));
    if (device.everyMs && (*device.everyMs <= 0 || *device.everyMs > LineScheduler::kMaxEveryMs))
        return fail(QStringLiteral("%1: interval %2 ms out of range 1..%3")
                        .arg(name)
                        .arg(*device.everyMs)
                        .arg(LineScheduler::kMaxEveryMs));
    if (device.timeoutMs <= 0 || device.timeoutMs > LineScheduler::kMaxTimeoutMs)
        return fail(QStringLiteral("%1: reply timeout %2 ms out of range 1..%3")
                        .arg(name)
                        .arg(device.timeoutMs)
                        .arg(LineScheduler::kMaxTimeoutMs));
    if (device.firstAfterMs < 0 || device.firstAfterMs > LineScheduler::kMaxEveryMs)
        return fail(QStringLiteral("%1: first request %2 ms after the start, out of range 0..%3")
                        .arg(name)
                        .arg(device.firstAfterMs)
                        .arg(LineScheduler::kMaxEveryMs));
    return {};
}

} // namespace

Result<LineScheduler> LineScheduler::create(LineSchedule schedule, qint64 startMs)
{
    if (schedule.gapMs < 0 || schedule.gapMs > kMaxGapMs)
        return fail(QStringLiteral("gap %1 ms out of range 0..%2").arg(schedule.gapMs).arg(kMaxGapMs));
    if (schedule.devices.size() > kMaxDevices)
        return fail(QStringLiteral("%1 devices on one line, at most %2")
                        .arg(schedule.devices.size())
                        .arg(kMaxDevices));
    QSet<QString> names;
    for (const ScheduledDevice &device : std::as_const(schedule.devices)) {
        if (const Status checked = checkDevice(device); !checked)
            return checked.failure();
        if (names.contains(device.name))
            return fail(QStringLiteral("two devices named %1 on one line").arg(device.name));
        names.insert(device.name);
    }
    return LineScheduler(std::move(schedule), startMs);
}

LineScheduler::LineScheduler(LineSchedule schedule, qint64 startMs)
    : m_schedule(std::move(schedule))
    , m_devices(m_schedule.devices.size())
    , m_quietUntilMs(startMs)
    , m_clockMs(startMs)
    , m_lastTurnMs(startMs)
{
    for (int i = 0; i < deviceCount(); ++i)
        m_devices[i].dueMs = startMs + m_schedule.devices.at(i).firstAfterMs;
}

bool LineScheduler::backedOff(int device) const
{
    return m_schedule.devices.at(device).backsOff && m_devices.at(device).misses >= kMissesBeforeBackOff;
}

bool LineScheduler::timed(int device) const
{
    return m_schedule.devices.at(device).everyMs || backedOff(device);
}

std::optional<qint64> LineScheduler::periodMs(int device) const
{
    if (device < 0 || device >= deviceCount())
        return std::nullopt;
    const std::optional<qint64> own = m_schedule.devices.at(device).everyMs;
    if (!backedOff(device))
        return own;
    const qint64 cap = std::max(kBackOffCapMs, own.value_or(0));
    qint64 period =
        std::min(cap, own.value_or(std::max(kFreeBackOffBaseMs, m_devices.at(device).turnTookMs)));
    // Doubled at the miss that backs it off and at each one after it.
    for (int miss = kMissesBeforeBackOff; miss <= m_devices.at(device).misses && period < cap; ++miss)
        period = std::min(period * 2, cap);
    return period;
}

void LineScheduler::followClock(qint64 nowMs)
{
    if (nowMs < m_clockMs) {
        const qint64 back = m_clockMs - nowMs;
        for (State &state : m_devices) {
            state.dueMs -= back;
            if (state.inTurnAtMs)
                *state.inTurnAtMs -= back;
        }
        m_sentMs -= back;
        m_quietUntilMs -= back;
        m_lastTurnMs -= back;
    }
    m_clockMs = nowMs;
}

std::optional<int> LineScheduler::nextInTurn() const
{
    const int count = deviceCount();
    for (int step = 0; step < count; ++step) {
        const int device = (m_turn + step) % count;
        if (!timed(device))
            return device;
    }
    return std::nullopt;
}

PollDecision LineScheduler::next(qint64 nowMs)
{
    followClock(nowMs);
    if (m_onLine)
        return {PollDecision::Kind::AwaitReply, *m_onLine,
                m_sentMs + m_schedule.devices.at(*m_onLine).timeoutMs};
    if (m_devices.isEmpty())
        return {PollDecision::Kind::Wait, -1, nowMs + kIdleMs};
    if (nowMs < m_quietUntilMs)
        return {PollDecision::Kind::Wait, -1, m_quietUntilMs};

    std::optional<int> latest;
    qint64 latestBy = 0;
    qint64 earliestDue = nowMs + kIdleMs;
    for (int device = 0; device < deviceCount(); ++device) {
        if (!timed(device))
            continue;
        const qint64 due = m_devices.at(device).dueMs;
        if (due > nowMs) {
            earliestDue = std::min(earliestDue, due);
        } else if (!latest || nowMs - due > latestBy) {
            latest = device;
            latestBy = nowMs - due;
        }
    }
    const std::optional<int> turn = nextInTurn();
    if (turn) {
        // The turn of the devices without a period competes with the late ones once it has
        // waited its longest.
        const qint64 turnDue = m_lastTurnMs + kFreeTurnMaxWaitMs;
        if (!latest || (turnDue <= nowMs && nowMs - turnDue > latestBy))
            return {PollDecision::Kind::Ask, *turn, nowMs};
    }
    if (latest)
        return {PollDecision::Kind::Ask, *latest, nowMs};
    return {PollDecision::Kind::Wait, -1, earliestDue};
}

Status LineScheduler::requestSent(int device, qint64 atMs)
{
    if (device < 0 || device >= deviceCount())
        return fail(QStringLiteral("no device %1 on this line").arg(device));
    if (m_onLine)
        return fail(QStringLiteral("%1 asked while the request of %2 is on the line")
                        .arg(m_schedule.devices.at(device).name, m_schedule.devices.at(*m_onLine).name));
    followClock(atMs);
    m_onLine = device;
    m_sentMs = atMs;
    State &state = m_devices[device];
    const std::optional<qint64> every = m_schedule.devices.at(device).everyMs;
    if (!timed(device)) {
        m_turn = (device + 1) % deviceCount();
        m_lastTurnMs = atMs;
        if (state.inTurnAtMs)
            state.turnTookMs = atMs - *state.inTurnAtMs;
        state.inTurnAtMs = atMs;
    } else if (every && !backedOff(device)) {
        // At its own rate a device keeps its phase: the next request is due a period after this
        // one was due, and periods missed on a busy line are skipped, not caught up in a burst.
        const qint64 due = state.dueMs;
        state.dueMs = due > atMs ? due + *every : due + *every * ((atMs - due) / *every + 1);
    }
    return {};
}

Status LineScheduler::requestEnded(PollOutcome outcome, qint64 atMs)
{
    if (!m_onLine)
        return fail(QStringLiteral("no request on the line to end"));
    followClock(atMs);
    const int device = *std::exchange(m_onLine, std::nullopt);
    const ScheduledDevice &planned = m_schedule.devices.at(device);
    State &state = m_devices[device];
    const qint64 gap = m_schedule.gapMs;
    switch (outcome) {
    case PollOutcome::NotSent:
        // A write that fails at once must not spin the line: the lost turn costs what a missed
        // reply would.
        m_quietUntilMs = std::max(atMs, m_sentMs + planned.timeoutMs) + gap;
        return {};
    case PollOutcome::Reply:
        if (backedOff(device) && planned.everyMs)
            state.dueMs = m_sentMs + *planned.everyMs;
        // Its turns while it was backed off are none: the next one starts the count again.
        if (backedOff(device))
            state.inTurnAtMs.reset();
        state.misses = 0;
        break;
    case PollOutcome::NoReply:
        state.misses = std::min(state.misses + 1, kMissesCounted);
        if (backedOff(device))
            state.dueMs = m_sentMs + *periodMs(device);
        break;
    }
    state.ended = true;
    m_quietUntilMs = atMs + gap;
    return {};
}

DeviceHealth LineScheduler::health(int device) const
{
    if (device < 0 || device >= deviceCount() || !m_devices.at(device).ended)
        return DeviceHealth::Unknown;
    if (m_devices.at(device).misses == 0)
        return DeviceHealth::Answering;
    return backedOff(device) ? DeviceHealth::BackedOff : DeviceHealth::NotAnswering;
}

int LineScheduler::missesInRow(int device) const
{
    return device < 0 || device >= deviceCount() ? 0 : m_devices.at(device).misses;
}

} // namespace quorvane

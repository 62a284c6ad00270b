#pragma once

// A line in virtual time for the scheduler's tests: each device answers after its latency or not
// at all, and the scheduler's decisions are followed as the port side will follow them. The clock
// is a plain number handed to the scheduler, nothing is faked inside it.

#include "LineScheduler.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QStringList>

#include <limits>
#include <optional>

struct LineModel
{
    qint64 replyAfterMs = 100;
    QHash<QString, qint64> replyAfterOf; // devices slower or faster than the rest
    QSet<QString> dead;                  // never answer before deadUntilMs
    qint64 deadUntilMs = std::numeric_limits<qint64>::max();

    // When the device's reply to a request sent at `atMs` is complete; none: it never comes.
    std::optional<qint64> replyAt(const QString &device, qint64 atMs) const
    {
        if (dead.contains(device) && atMs < deadUntilMs)
            return std::nullopt;
        return atMs + replyAfterOf.value(device, replyAfterMs);
    }
};

struct LineRun
{
    struct Request
    {
        qint64 atMs = 0;
        int device = -1;
        bool answered = false;
    };
    QList<Request> requests;
    QString error; // the scheduler refused a step or stopped making progress
    qint64 endMs = 0;

    // "at name" per request: a readable list to compare.
    QStringList trace(const quorvane::LineScheduler &scheduler, int count = -1) const
    {
        QStringList lines;
        for (const Request &request : requests) {
            if (count >= 0 && lines.size() >= count)
                break;
            lines << QStringLiteral("%1 %2")
                         .arg(request.atMs)
                         .arg(scheduler.schedule().devices.at(request.device).name);
        }
        return lines;
    }
    int countOf(int device) const
    {
        int n = 0;
        for (const Request &request : requests)
            n += request.device == device ? 1 : 0;
        return n;
    }
    QList<qint64> timesOf(int device) const
    {
        QList<qint64> times;
        for (const Request &request : requests) {
            if (request.device == device)
                times << request.atMs;
        }
        return times;
    }
};

// Follows the scheduler from `startMs` until `untilMs` or `maxRequests` requests: a reply ends its
// request when it is complete, a reply that never comes (or comes after the timeout) at the timeout.
inline LineRun runLine(quorvane::LineScheduler &scheduler, const LineModel &model, qint64 startMs,
                       qint64 untilMs, int maxRequests = std::numeric_limits<int>::max())
{
    using quorvane::PollDecision;
    using quorvane::PollOutcome;
    LineRun run;
    qint64 now = startMs;
    int decisions = 0;
    while (now < untilMs && run.requests.size() < maxRequests) {
        // Every wait must lead to a request: a bounded number of decisions per request.
        if (++decisions > 4 * (run.requests.size() + 1) + 16) {
            run.error = QStringLiteral("no request after %1 decisions at %2 ms").arg(decisions).arg(now);
            break;
        }
        const PollDecision decision = scheduler.next(now);
        if (decision.kind == PollDecision::Kind::Wait) {
            if (decision.atMs <= now) {
                run.error = QStringLiteral("told to wait until %1 ms at %2 ms").arg(decision.atMs).arg(now);
                break;
            }
            now = decision.atMs;
            continue;
        }
        if (decision.kind != PollDecision::Kind::Ask || decision.atMs != now) {
            run.error = QStringLiteral("no request to ask at %1 ms").arg(now);
            break;
        }
        const int device = decision.device;
        if (const Status sent = scheduler.requestSent(device, now); !sent) {
            run.error = sent.error();
            break;
        }
        const quorvane::ScheduledDevice &planned = scheduler.schedule().devices.at(device);
        const std::optional<qint64> reply = model.replyAt(planned.name, now);
        const bool answered = reply && *reply - now <= planned.timeoutMs;
        run.requests.append({now, device, answered});
        // The scheduler says when the reply is due: the line waits for it no longer.
        const PollDecision awaiting = scheduler.next(now);
        if (awaiting.kind != PollDecision::Kind::AwaitReply || awaiting.device != device ||
            awaiting.atMs != now + planned.timeoutMs) {
            run.error =
                QStringLiteral("%1 asked at %2 ms, not awaited until its timeout").arg(planned.name).arg(now);
            break;
        }
        now = answered ? *reply : awaiting.atMs;
        if (const Status ended =
                scheduler.requestEnded(answered ? PollOutcome::Reply : PollOutcome::NoReply, now);
            !ended) {
            run.error = ended.error();
            break;
        }
    }
    run.endMs = now;
    return run;
}

inline quorvane::ScheduledDevice periodic(const QString &name, qint64 everyMs, qint64 firstAfterMs = 0,
                                          qint64 timeoutMs = quorvane::ScheduledDevice::kDefaultTimeoutMs)
{
    quorvane::ScheduledDevice device;
    device.name = name;
    device.everyMs = everyMs;
    device.timeoutMs = timeoutMs;
    device.firstAfterMs = firstAfterMs;
    return device;
}

inline quorvane::ScheduledDevice inTurn(const QString &name,
                                        qint64 timeoutMs = quorvane::ScheduledDevice::kDefaultTimeoutMs)
{
    quorvane::ScheduledDevice device;
    device.name = name;
    device.timeoutMs = timeoutMs;
    return device;
}

// A device of a fixed walk: never backed off.
inline quorvane::ScheduledDevice fixedPeriodic(const QString &name, qint64 everyMs, qint64 timeoutMs)
{
    quorvane::ScheduledDevice device = periodic(name, everyMs, 0, timeoutMs);
    device.backsOff = false;
    return device;
}

inline LineModel repliesAfter(qint64 ms)
{
    LineModel model;
    model.replyAfterMs = ms;
    return model;
}

inline LineModel deadOnes(QSet<QString> dead, qint64 untilMs = std::numeric_limits<qint64>::max(),
                          qint64 replyAfterMs = 100)
{
    LineModel model;
    model.dead = std::move(dead);
    model.deadUntilMs = untilMs;
    model.replyAfterMs = replyAfterMs;
    return model;
}

inline LineModel slowOne(const QString &device, qint64 replyAfterMs)
{
    LineModel model;
    model.replyAfterOf.insert(device, replyAfterMs);
    return model;
}

inline quorvane::LineSchedule line(qint64 gapMs, QList<quorvane::ScheduledDevice> devices)
{
    quorvane::LineSchedule schedule;
    schedule.gapMs = gapMs;
    schedule.devices = std::move(devices);
    return schedule;
}

Q_DECLARE_METATYPE(quorvane::LineSchedule)
Q_DECLARE_METATYPE(LineModel)

#pragma once

#include "AlarmEvent.h"
#include "AlarmRule.h"

#include <QList>

#include <optional>

namespace quorvane {

// One alarm's state machine, with no clock and no I/O of its own: every call carries the time it
// stands for. inactive → pending (while for= runs) → active → cleared; the operator acknowledges
// it while active or after it cleared, and an acknowledged alarm stays active until it clears.
// Each call gives the event of the change it made, if any.
class AlarmMachine
{
public:
    AlarmMachine(AlarmRule rule, QString station);

    const AlarmRule &rule() const { return m_rule; }
    AlarmState state() const { return m_state; }
    bool acknowledged() const { return m_acknowledged; }
    // When it last fired or cleared (Unix ms; 0: never).
    qint64 sinceMs() const { return m_sinceMs; }
    std::optional<double> lastValue() const { return m_value; }
    QString lastText() const { return m_text; }

    // A point alarm's reading, or the backlog's count: fires past a limit (after for=), clears
    // once back past clear=.
    std::optional<AlarmEvent> takeValue(double value, qint64 atMs);
    // A built-in alarm's condition (the port lost, the store failing), with why.
    std::optional<AlarmEvent> takeCondition(bool holds, const QString &why, qint64 atMs);
    // A good reading of a silent-device alarm's device.
    std::optional<AlarmEvent> deviceRead(qint64 atMs);
    // Time passing: for= running out, a device silent for silent_for=.
    std::optional<AlarmEvent> tick(qint64 nowMs);
    // The operator's acknowledgement: none when nothing is to acknowledge.
    std::optional<AlarmEvent> acknowledge(qint64 atMs);

    // Where an earlier run left the alarm, from its last events (any order): an active alarm stays
    // active, acknowledged or not, so that a restart neither clears nor fires it again. A silent
    // device's silence is counted from startMs, the start of this run.
    void restore(const QList<AlarmEvent> &lastEvents, qint64 startMs);

private:
    // The condition as seen at atMs: beyond the limits (fire), back inside them (clear).
    std::optional<AlarmEvent> see(bool beyond, bool inside, qint64 atMs);
    AlarmEvent event(AlarmChange change, qint64 atMs) const;
    QString describe(bool beyond) const;

    AlarmRule m_rule;
    QString m_station;
    AlarmState m_state = AlarmState::Inactive;
    AlarmState m_restState = AlarmState::Inactive; // what a pending alarm falls back to
    bool m_acknowledged = false;
    qint64 m_pendingSinceMs = 0;
    qint64 m_sinceMs = 0;
    qint64 m_lastReadMs = 0; // a silent device's last good reading, or the start
    std::optional<double> m_value;
    QString m_why;
    QString m_text;
};

} // namespace quorvane

#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <optional>

namespace quorvane {

// Where an alarm stands. Pending: its condition holds but not yet for as long as for= asks.
enum class AlarmState
{
    Inactive,
    Pending,
    Active,
    Cleared,
};

// What an event of an alarm says happened: it fired, it cleared, or the operator acknowledged it.
// Pending is no event: a value that touches a limit for less than for= leaves no trace.
enum class AlarmChange
{
    Active,
    Cleared,
    Acknowledged,
};

// The word an event's state is stored and shown as: "active", "cleared", "acknowledged".
QString alarmChangeName(AlarmChange change);
std::optional<AlarmChange> alarmChangeNamed(const QString &name);

// One change of one alarm, as table alarm_event keeps it: its time taken once where the change was
// seen, and handed unchanged to the store, the hook, standard error and the outputs.
struct AlarmEvent
{
    QString station;
    QString alarm;
    qint64 atMs = 0; // Unix ms
    AlarmChange state = AlarmChange::Active;
    std::optional<double> value; // the value that moved it; none for a lost port or a silent device
    QString text;                // for the operator, in the interface's language when it was taken

    friend bool operator==(const AlarmEvent &, const AlarmEvent &) = default;
};

} // namespace quorvane

Q_DECLARE_METATYPE(quorvane::AlarmEvent)

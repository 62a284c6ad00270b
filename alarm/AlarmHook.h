#pragma once

#include "AlarmEvent.h"
#include "Result.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QProcess;
class QTimer;

namespace quorvane {

// A program an alarm runs at each of its changes (on_alarm=): an executable file, refused by its
// path at start when it is not one.
Status checkAlarmProgram(const QString &path);

// Runs each alarm's on_alarm= program at its changes, with the change in its environment
// (QUORVANE_ALARM, QUORVANE_ALARM_STATE, QUORVANE_ALARM_VALUE, QUORVANE_ALARM_AT,
// QUORVANE_ALARM_TEXT, QUORVANE_STATION). The program is started directly, never through a shell,
// so no text of an alarm can become a command. At most one runs per alarm: a change while it runs
// waits, and only the latest waiting change is run once it ends (the earlier ones are in table
// alarm_event). One that runs longer than its bound is killed. Every failure (not started, killed,
// a non-zero exit) is logged and told by finished().
class AlarmHook : public QObject
{
    Q_OBJECT
public:
    static constexpr int kDefaultBoundMs = 30 * 1000;

    explicit AlarmHook(int boundMs = kDefaultBoundMs, QObject *parent = nullptr);
    ~AlarmHook() override;

    // Runs program for event now, or after the one of the same alarm that runs.
    void run(const QString &program, const AlarmEvent &event);
    // Programs running or waiting.
    int busy() const;

signals:
    // A run ended: ok, or why not ("killed after 30 s", "exit code 3", the start's failure).
    void finished(const QString &alarm, const QString &state, bool ok, const QString &why);

private:
    struct Slot
    {
        QProcess *process = nullptr;
        QTimer *bound = nullptr;
        std::optional<std::pair<QString, AlarmEvent>> waiting;
        bool killed = false;
    };

    void startNow(const QString &program, const AlarmEvent &event);
    void ended(const QString &alarm, const QString &state, const Status &outcome);

    int m_boundMs;
    QHash<QString, Slot> m_slots;
};

} // namespace quorvane

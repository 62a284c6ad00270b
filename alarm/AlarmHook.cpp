/*
 * Starts an external program for an alarm's change and keeps runs of the same alarm from
 * overlapping. State lives in one slot per alarm name: the running process, the timer that bounds
 * it, and at most one waiting change. run() either parks a change in the slot or hands it to
 * startNow(), which connects the process and the timer. A failed start, a normal end and a kill by
 * the timer all lead to ended(), which frees the slot, reports the outcome and then starts the
 * waiting change.
 */
#include "AlarmHook.h"

#include "AlarmLog.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

namespace quorvane {

Q_LOGGING_CATEGORY(lcAlarm, "quorvane.alarm", QtInfoMsg)

Status checkAlarmProgram(const QString &path)
{
    // The first test that fails gives the message, so the order matters: isFile() and
    // isExecutable() are false for a missing path too, and existence has to be asked before them.
    // A relative path is refused since its meaning would depend on the working directory.
    const QFileInfo info(path);
    if (!info.isAbsolute())
        return fail(QStringLiteral("%1 is not an absolute path; give the program's whole path").arg(path));
    if (!info.exists())
        return fail(QStringLiteral("%1 does not exist").arg(path));
    if (!info.isFile())
        return fail(QStringLiteral("%1 is not a file").arg(path));
    if (!info.isExecutable())
        return fail(QStringLiteral("%1 is not executable").arg(path));
    return {};
}

AlarmHook::AlarmHook(int boundMs, QObject *parent)
    : QObject(parent)
    , m_boundMs(boundMs)
{}

AlarmHook::~AlarmHook()
{
    // A program still running at the stop is not waited for.
    for (Slot &slot : m_slots) {
        if (slot.process) {
            // Disconnected before the kill: otherwise the end of the killed process would reach
            // ended(), which would start the waiting program in the middle of destruction. The
            // wait, at most a second per process, lets the kill take effect.
            slot.process->disconnect(this);
            slot.process->kill();
            slot.process->waitForFinished(1000);
        }
    }
}

int AlarmHook::busy() const
{
    // An alarm adds 0, 1 or 2: its running program and the one change that may wait behind it.
    int count = 0;
    for (const Slot &slot : m_slots)
        count += (slot.process ? 1 : 0) + (slot.waiting ? 1 : 0);
    return count;
}

void AlarmHook::run(const QString &program, const AlarmEvent &event)
{
    Slot &slot = m_slots[event.alarm];
    if (slot.process) {
        if (slot.waiting)
            qCInfo(lcAlarm).noquote() << QStringLiteral("on_alarm of %1: the %2 change waiting for the run "
                                                        "under way is passed over for the newer one")
                                             .arg(event.alarm, alarmChangeName(slot.waiting->second.state));
        // Replaces whatever waited. If active is running, cleared waits, and a second active
        // comes, then cleared is dropped and the second active runs next.
        slot.waiting = std::pair{program, event};
        return;
    }
    startNow(program, event);
}

void AlarmHook::startNow(const QString &program, const AlarmEvent &event)
{
    Slot &slot = m_slots[event.alarm];
    // The handlers below run after this call has returned, so they capture copies of the name and
    // state and not the event.
    const QString alarm = event.alarm;
    const QString state = alarmChangeName(event.state);
    auto *process = new QProcess(this);
    process->setProgram(program);
    process->setArguments({});
    // With the null device on all three channels the program reads end of file at once, and there
    // is no pipe that could fill up and block it.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVANE_ALARM"), event.alarm);
    environment.insert(QStringLiteral("QUORVANE_ALARM_STATE"), state);
    // An event without a value gives an empty variable. Otherwise the text is the shortest that
    // reads back as the same double, such as 80.5.
    environment.insert(QStringLiteral("QUORVANE_ALARM_VALUE"),
                       event.value ? QString::number(*event.value, 'g', QLocale::FloatingPointShortest)
                                   : QString());
    // Local time with its offset, so a script on a station abroad or in summer time reads it right.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(event.atMs);
    environment.insert(QStringLiteral("QUORVANE_ALARM_AT"),
                       local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs));
    environment.insert(QStringLiteral("QUORVANE_ALARM_TEXT"), event.text);
    environment.insert(QStringLiteral("QUORVANE_STATION"), event.station);
    process->setProcessEnvironment(environment);
    auto *bound = new QTimer(this);
    bound->setSingleShot(true);
    bound->setInterval(m_boundMs);
    // The slot is filled before start(), which may itself report a failed start and so call
    // ended(), and that needs both pointers in place.
    slot.process = process;
    slot.bound = bound;
    slot.killed = false;
    connect(bound, &QTimer::timeout, this, [this, alarm] {
        Slot &running = m_slots[alarm];
        if (!running.process)
            return;
        // Set before the kill, because a killed process ends as a crash exit and the finished
        // handler could not tell the timeout from any other signal.
        running.killed = true;
        running.process->kill();
    });
    connect(process, &QProcess::errorOccurred, this,
            [this, alarm, state, process](QProcess::ProcessError error) {
                // A crash is reported here and then by QProcess::finished as well, so it is left
                // to that handler. A failed start never gets there and has to be ended here.
                if (error != QProcess::FailedToStart)
                    return;
                ended(alarm, state,
                      fail(QStringLiteral("%1 could not be started: %2")
                               .arg(process->program(), process->errorString())));
            });
    connect(process, &QProcess::finished, this,
            [this, alarm, state, process](int code, QProcess::ExitStatus how) {
                const Slot &running = m_slots[alarm];
                if (running.killed)
                    ended(alarm, state,
                          fail(QStringLiteral("%1 was killed after running %2 s")
                                   .arg(process->program())
                                   .arg(m_boundMs / 1000.0)));
                else if (how == QProcess::CrashExit)
                    ended(alarm, state, fail(QStringLiteral("%1 ended by a signal").arg(process->program())));
                else if (code != 0)
                    ended(
                        alarm, state,
                        fail(QStringLiteral("%1 ended with exit code %2").arg(process->program()).arg(code)));
                else
                    ended(alarm, state, {});
            });
    // Started before the process, so that an ended() called from within start() stops a timer
    // already running.
    bound->start();
    process->start();
}

void AlarmHook::ended(const QString &alarm, const QString &state, const Status &outcome)
{
    Slot &slot = m_slots[alarm];
    if (!slot.process)
        return;
    // Called from the process's own signals, so the objects are released with deleteLater() and
    // not deleted on the spot.
    slot.process->disconnect(this);
    slot.process->deleteLater();
    slot.process = nullptr;
    slot.bound->stop();
    slot.bound->deleteLater();
    slot.bound = nullptr;
    if (!outcome)
        qCWarning(lcAlarm).noquote()
            << QStringLiteral("on_alarm of %1 (%2): %3").arg(alarm, state, outcome.error());
    emit finished(alarm, state, outcome.ok(), outcome.error());
    // The waiting change is taken out before it starts; left in the slot, it would run again after
    // its own end.
    if (std::optional<std::pair<QString, AlarmEvent>> next = std::exchange(slot.waiting, std::nullopt))
        startNow(next->first, next->second);
}

} // namespace quorvane

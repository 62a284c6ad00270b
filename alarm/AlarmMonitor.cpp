/*
 * Routes what the station sees to the state machines of its alarms and passes on the events they
 * return. Readings find their machines through indexes by point and device, the built-in alarms by
 * name. Before start() conditions and the backlog are held back, then replayed once the earlier
 * state is restored. Each event goes through publish(), which updates the shared snapshot and then
 * emits changed(). The machines are used without a lock, so calls belong on the monitor's own
 * thread; the mutex guards the snapshot alone.
 */
#include "AlarmMonitor.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QTimer>

#include <algorithm>

namespace quorvane {

int AlarmSnapshot::activeCount() const
{
    // Acknowledged alarms still count while active; pending ones do not.
    return int(std::count_if(alarms.begin(), alarms.end(),
                             [](const AlarmStatus &each) { return each.state == AlarmState::Active; }));
}

QString portLostAlarmOf(const QString &line)
{
    return line == QLatin1String("line") ? QStringLiteral("port_lost") : QStringLiteral("port_lost.") + line;
}

AlarmMonitor::AlarmMonitor(const QList<AlarmRule> &rules, QString station, std::function<qint64()> clock,
                           QObject *parent)
    : QObject(parent)
    , m_station(std::move(station))
    , m_clock(clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); })
    , m_timer(new QTimer(this))
{
    // Registered so that queued connections can carry these types between threads.
    qRegisterMetaType<quorvane::AlarmEvent>();
    qRegisterMetaType<quorvane::Reading>();
    qRegisterMetaType<QList<quorvane::Reading>>();
    m_machines.reserve(size_t(rules.size()));
    for (const AlarmRule &rule : rules) {
        // The indexes hold positions in m_machines. They stay right because machines are added
        // only here and keep the order of the rules.
        const int index = int(m_machines.size());
        m_machines.emplace_back(rule, m_station);
        if (rule.kind == AlarmRule::Kind::Point)
            m_byPoint[rule.point] << index;
        else if (rule.kind == AlarmRule::Kind::SilentDevice)
            m_byDevice[rule.device] << index;
    }
    m_timer->setObjectName(QStringLiteral("AlarmTick"));
    m_timer->setInterval(kTickMs);
    connect(m_timer, &QTimer::timeout, this, &AlarmMonitor::tick);
    m_snapshot.station = m_station;
    refreshSnapshot();
}

AlarmMonitor::~AlarmMonitor() = default;

QList<AlarmRule> AlarmMonitor::rules() const
{
    QList<AlarmRule> all;
    for (const AlarmMachine &machine : m_machines)
        all << machine.rule();
    return all;
}

AlarmSnapshot AlarmMonitor::snapshot() const
{
    const QMutexLocker lock(&m_mutex);
    // The lists are implicitly shared, so the copy is cheap and the lock is held briefly.
    return m_snapshot;
}

void AlarmMonitor::start(const QList<AlarmEvent> &earlier)
{
    if (m_started)
        return;
    const qint64 now = m_clock();
    for (AlarmMachine &machine : m_machines)
        machine.restore(earlier, now);
    QList<AlarmEvent> recent = earlier;
    std::sort(recent.begin(), recent.end(),
              [](const AlarmEvent &a, const AlarmEvent &b) { return a.atMs > b.atMs; });
    // An alarm's last event may also be among the latest of all. std::unique drops only equal
    // neighbours, so it has to follow the sort.
    recent.erase(std::unique(recent.begin(), recent.end()), recent.end());
    {
        // The block ends the lock before refreshSnapshot(), which takes the same non-recursive
        // mutex and would otherwise deadlock.
        const QMutexLocker lock(&m_mutex);
        m_snapshot.recent = recent.mid(0, kRecentEvents);
        m_snapshot.started = true;
    }
    // Set before the replay: takeCondition() would otherwise put the conditions back into the hash
    // being walked instead of handing them to their machines.
    m_started = true;
    refreshSnapshot();
    // What was seen while the earlier state was read counts now.
    for (auto it = m_conditionsBeforeStart.cbegin(); it != m_conditionsBeforeStart.cend(); ++it)
        takeCondition(it.key(), it->first, it->second);
    m_conditionsBeforeStart.clear();
    if (m_backlogBeforeStart)
        takeBacklog(*std::exchange(m_backlogBeforeStart, std::nullopt));
    // Started last, so the first tick finds every machine restored.
    m_timer->start();
}

bool AlarmMonitor::acknowledge(const QString &alarm)
{
    AlarmMachine *machine = machineNamed(alarm);
    if (!machine || !m_started)
        return false;
    const std::optional<AlarmEvent> event = machine->acknowledge(m_clock());
    publish(event);
    return event.has_value();
}

void AlarmMonitor::takeReadings(const QList<Reading> &readings)
{
    // Readings from before start() are dropped, not held back as conditions and the backlog are.
    if (!m_started)
        return;
    for (const Reading &reading : readings) {
        // One reading may feed several alarms; value() gives an empty list for an unwatched point
        // and adds no entry.
        for (const int index : m_byPoint.value(reading.point))
            publish(m_machines[size_t(index)].takeValue(reading.value, reading.atMs));
        // The device is the part before the first dot: boiler.temp counts as a sign of life from
        // boiler.
        const QString device = reading.point.section('.', 0, 0);
        for (const int index : m_byDevice.value(device))
            publish(m_machines[size_t(index)].deviceRead(reading.atMs));
    }
}

void AlarmMonitor::takeCondition(const QString &alarm, bool holds, const QString &why)
{
    if (!m_started) {
        // A later report for the same alarm overwrites the earlier one, so the replay sees only
        // the last.
        m_conditionsBeforeStart.insert(alarm, {holds, why});
        return;
    }
    if (AlarmMachine *machine = machineNamed(alarm))
        publish(machine->takeCondition(holds, why, m_clock()));
}

void AlarmMonitor::takeBacklog(qint64 rows)
{
    if (!m_started) {
        m_backlogBeforeStart = rows;
        return;
    }
    if (AlarmMachine *machine = machineNamed(kSpoolBacklogAlarm))
        publish(machine->takeValue(double(rows), m_clock()));
}

void AlarmMonitor::tick()
{
    if (!m_started)
        return;
    // One time for the whole round, so alarms that fire in the same tick carry the same time.
    const qint64 now = m_clock();
    for (AlarmMachine &machine : m_machines)
        publish(machine.tick(now));
}

AlarmMachine *AlarmMonitor::machineNamed(const QString &alarm)
{
    const auto found = std::find_if(m_machines.begin(), m_machines.end(), [&](const AlarmMachine &machine) {
        return machine.rule().name == alarm;
    });
    // The pointer stays valid because m_machines does not grow after construction.
    return found == m_machines.end() ? nullptr : &*found;
}

void AlarmMonitor::publish(const std::optional<AlarmEvent> &event)
{
    if (!event)
        return;
    {
        // The lock is released before changed() is emitted, so a slot may call snapshot() without
        // deadlock and finds the event already in it.
        const QMutexLocker lock(&m_mutex);
        m_snapshot.recent.prepend(*event);
        if (m_snapshot.recent.size() > kRecentEvents)
            m_snapshot.recent.resize(kRecentEvents);
    }
    refreshSnapshot();
    emit changed(*event);
}

void AlarmMonitor::refreshSnapshot()
{
    QList<AlarmStatus> alarms;
    alarms.reserve(qsizetype(m_machines.size()));
    // The list is built outside the lock, since output threads do not touch the machines; just the
    // handover is guarded.
    for (const AlarmMachine &machine : m_machines)
        alarms.append({machine.rule().name, machine.state(), machine.acknowledged(), machine.sinceMs(),
                       machine.lastValue(), machine.lastText()});
    const QMutexLocker lock(&m_mutex);
    m_snapshot.alarms = std::move(alarms);
}

} // namespace quorvane

#pragma once

#include "AlarmEvent.h"
#include "AlarmMachine.h"
#include "AlarmRule.h"
#include "Reading.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QTimer;

namespace quorvane {

// One alarm as the outputs and windows show it.
struct AlarmStatus
{
    QString name;
    AlarmState state = AlarmState::Inactive;
    bool acknowledged = false;
    qint64 sinceMs = 0; // when it last fired or cleared; 0: never
    std::optional<double> value;
    QString text;
};

// Every alarm at one moment, and the latest events, newest first.
struct AlarmSnapshot
{
    QString station;
    QList<AlarmStatus> alarms; // in configuration order, the built-in ones last
    QList<AlarmEvent> recent;
    bool started = false;

    int activeCount() const;
};

// The names the built-in alarms go by.
inline const QString kStoreFailingAlarm = QStringLiteral("store_failing");
inline const QString kSpoolBacklogAlarm = QStringLiteral("spool_backlog");
// A line's port lost: "port_lost" for the first line, "port_lost.NAME" for a further one.
QString portLostAlarmOf(const QString &line);

// The station's alarms, fed from its thread by the stream of readings, the lines' ports, the
// store's state and its backlog, and by a tick once a second. Each change is emitted once as an
// AlarmEvent, whose time is the reading's own or the moment the state was seen. Until start() the
// alarms only listen: an earlier run's state is taken back first, so a restart neither clears nor
// fires again an alarm that was active. snapshot() is a copy under a mutex that any thread (an
// output's) may take at any time.
class AlarmMonitor : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;
    static constexpr qsizetype kRecentEvents = 100;

    // clock gives Unix ms (by default the system's).
    AlarmMonitor(const QList<AlarmRule> &rules, QString station, std::function<qint64()> clock = {},
                 QObject *parent = nullptr);
    ~AlarmMonitor() override;

    QList<AlarmRule> rules() const;
    QString station() const { return m_station; }
    bool started() const { return m_started; }
    AlarmSnapshot snapshot() const;

    // Takes back each alarm's state from an earlier run's events (in any order: the last of each
    // alarm and the latest of all, as the store gives them), and starts.
    void start(const QList<AlarmEvent> &earlier);
    // The operator's acknowledgement of an alarm that fired: false when there is none of that
    // name or nothing to acknowledge.
    bool acknowledge(const QString &alarm);

public slots:
    void takeReadings(const QList<quorvane::Reading> &readings);
    // A built-in alarm's condition (a port lost, the store failing) and why.
    void takeCondition(const QString &alarm, bool holds, const QString &why);
    // Rows waiting for the store.
    void takeBacklog(qint64 rows);
    void tick();

signals:
    void changed(const quorvane::AlarmEvent &event);

private:
    void publish(const std::optional<AlarmEvent> &event);
    void refreshSnapshot();
    AlarmMachine *machineNamed(const QString &alarm);

    QString m_station;
    std::function<qint64()> m_clock;
    std::vector<AlarmMachine> m_machines;
    QHash<QString, QList<int>> m_byPoint;
    QHash<QString, QList<int>> m_byDevice;
    QHash<QString, std::pair<bool, QString>> m_conditionsBeforeStart;
    std::optional<qint64> m_backlogBeforeStart;
    QTimer *m_timer;
    bool m_started = false;
    mutable QMutex m_mutex;
    AlarmSnapshot m_snapshot;
};

} // namespace quorvane

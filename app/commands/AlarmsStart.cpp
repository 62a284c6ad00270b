/*
 * Builds the alarm monitor, the event log and the program runner, and wires them between the parts
 * that produce readings and the places where changes go. Readings, port states, store failures and
 * the logger's backlog flow into the monitor; its changed signal flows out to the event log and,
 * where a rule names one, to a program. The wiring is made first and the monitor started last,
 * from the earlier events the store returns or, after a time limit, from those waiting in the
 * spool. The lambdas hold raw pointers to objects that Alarms owns or that the caller keeps alive
 * longer.
 */
#include "AlarmsStart.h"

#include "AlarmEventSpool.h"
#include "AlarmLog.h"
#include "MeasurementLogger.h"
#include "SiteDevices.h"
#include "SitePolling.h"
#include "Station.h"

#include <QSysInfo>

namespace quorvane {

namespace {
// An alarm's last events tell its state; these many of each are read back at the start.
constexpr int kEventsPerAlarm = 3;
// A store that does not answer the read back within this holds the alarms up no longer: they
// start from what their spool holds.
constexpr int kReadBackWaitMs = 15000;
} // namespace

// The order matters: the timer stops feeding the monitor, then disconnect() cuts the monitor's
// outgoing signals, and only then is the hook destroyed, because the lambda on changed holds a raw
// pointer to it. The event log is stopped last, when no further change can be added through that
// signal. The null tests let this run on an Alarms that was not started.
void Alarms::stop()
{
    if (backlog)
        backlog->stop();
    if (monitor)
        monitor->disconnect();
    hook.reset();
    if (events)
        events->stop();
}

QString stationNameOf(const StationConfig &config)
{
    return config.site.station.isEmpty() ? QSysInfo::machineHostName() : config.site.station;
}

void startAlarms(const StationConfig &config, Station *station, MeasurementLogger *logger, SitePolling *site,
                 const StoreFactory &store, Alarms *alarms)
{
    // The same name goes to the monitor, to readBack and to waiting(), so that the events looked
    // up at the start are those stored under this station.
    const QString stationName = stationNameOf(config);
    alarms->monitor = std::make_unique<AlarmMonitor>(config.alarms, stationName);
    AlarmMonitor *monitor = alarms->monitor.get();
    alarms->events = std::make_unique<AlarmEventLog>(
        store, AlarmEventSpool::besideRows(logger->spoolPath()), [](bool failing, const QString &why) {
            if (failing)
                qCWarning(lcAlarm).noquote()
                    << QString("table alarm_event refuses events (%1); they wait in their spool").arg(why);
            else
                qCInfo(lcAlarm).noquote() << "table alarm_event takes events again";
        });
    alarms->hook = std::make_unique<AlarmHook>();
    AlarmEventLog *events = alarms->events.get();
    AlarmHook *hook = alarms->hook.get();
    // Captured by value in the lambda below, which therefore does not depend on config after this
    // function returns. An alarm without a program is not entered, and its lookup gives an empty
    // string.
    QHash<QString, QString> programs;
    for (const AlarmRule &rule : config.alarms) {
        if (!rule.onAlarm.isEmpty())
            programs.insert(rule.name, rule.onAlarm);
    }
    QObject::connect(monitor, &AlarmMonitor::changed, monitor,
                     [events, hook, programs](const AlarmEvent &event) {
                         // The event is handed to the log before its program is run.
                         events->add(event);
                         if (const QString program = programs.value(event.alarm); !program.isEmpty())
                             hook->run(program, event);
                     });

    // The stream of readings: with a site the main window's three join the site's; without one
    // they come from the station alone.
    QObject::connect(site, &SitePolling::readingsTaken, monitor, &AlarmMonitor::takeReadings);
    // If this were connected with a site as well, the main window's readings would reach
    // takeReadings twice, once from here and once through the site's polling.
    if (!config.site.configured)
        QObject::connect(
            station, &Station::valueRead, monitor,
            [monitor](PolledDevice device, double value, const QDateTime &at) {
                monitor->takeReadings({Reading{legacyPointOf(device), at.toMSecsSinceEpoch(), value}});
            });
    // The station's port signals carry no line name, so the first line's alarm is worked out once
    // here and shared by the three connections below.
    const QString firstPort = portLostAlarmOf(kFirstLineName);
    QObject::connect(station, &Station::portLost, monitor, [monitor, firstPort](const QString &why) {
        monitor->takeCondition(firstPort, true, why);
    });
    // Raises the same condition as portLost, now with the reason the latest attempt to reopen
    // gave.
    QObject::connect(station, &Station::reopenFailed, monitor, [monitor, firstPort](const QString &why) {
        monitor->takeCondition(firstPort, true, why);
    });
    QObject::connect(station, &Station::portRestored, monitor,
                     [monitor, firstPort] { monitor->takeCondition(firstPort, false, {}); });
    QObject::connect(site, &SitePolling::portChanged, monitor,
                     [monitor](const QString &line, bool open, const QString &why) {
                         // The signal tells whether the port is open and the condition whether it
                         // is lost, hence the negation: open false raises the alarm of that line,
                         // open true clears it.
                         monitor->takeCondition(portLostAlarmOf(line), !open, why);
                     });
    QObject::connect(logger, &MeasurementLogger::failed, monitor,
                     [monitor](const QString &where, const QString &why) {
                         monitor->takeCondition(kStoreFailingAlarm, true, where + ": " + why);
                     });
    QObject::connect(logger, &MeasurementLogger::recovered, monitor,
                     [monitor] { monitor->takeCondition(kStoreFailingAlarm, false, {}); });
    alarms->backlog = std::make_unique<QTimer>();
    alarms->backlog->setInterval(AlarmMonitor::kTickMs);
    // The number of pending rows is polled, so the monitor gets a figure at each tick even when it
    // has not changed.
    QObject::connect(alarms->backlog.get(), &QTimer::timeout, monitor,
                     [monitor, logger] { monitor->takeBacklog(qint64(logger->pending())); });
    alarms->backlog->start();

    // Started once the earlier run's state is known, so a restart neither clears nor fires again.
    events->readBack(
        stationName, kEventsPerAlarm, int(AlarmMonitor::kRecentEvents),
        [monitor](const QList<AlarmEvent> &earlier, const QString &failure) {
            if (!failure.isEmpty())
                qCWarning(lcAlarm).noquote()
                    << QString("the alarms' earlier events cannot be read (%1); the alarms start from "
                               "those of their spool")
                           .arg(failure);
            // Queued, so start() runs later from the event loop of the monitor's thread, whichever
            // thread the callback came on; the list is captured by value to last until then.
            QMetaObject::invokeMethod(
                monitor, [monitor, earlier] { monitor->start(earlier); }, Qt::QueuedConnection);
        });
    // With the monitor as context the timer's call is dropped if the monitor is destroyed first.
    // If the read back has already started it, nothing is done here.
    QTimer::singleShot(kReadBackWaitMs, monitor, [monitor, events, stationName] {
        if (monitor->started())
            return;
        qCWarning(lcAlarm).noquote() << QString(
                                            "the store does not answer within %1 s; the alarms start from "
                                            "the events of their spool")
                                            .arg(kReadBackWaitMs / 1000);
        monitor->start(events->waiting(stationName));
    });
}

} // namespace quorvane

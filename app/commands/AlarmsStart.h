#pragma once

#include "AlarmEventLog.h"
#include "AlarmHook.h"
#include "AlarmMonitor.h"
#include "MeasurementStore.h"
#include "StationConfig.h"

#include <QTimer>

#include <memory>

namespace quorvane {

class MeasurementLogger;
class SitePolling;
class Station;

// The station's alarms and where their changes go: the monitor, the events' way to table
// alarm_event, and the on_alarm= programs. Declared after the station, its logger and the site's
// polling, so that it ends before them.
struct Alarms
{
    std::unique_ptr<AlarmMonitor> monitor;
    std::unique_ptr<AlarmEventLog> events;
    std::unique_ptr<AlarmHook> hook;
    std::unique_ptr<QTimer> backlog; // the logger's waiting rows, once a second

    // No more changes; what waits goes to the spool.
    void stop();
};

// The station's name as its readings and alarm events carry it: the site's, else the host's.
QString stationNameOf(const StationConfig &config);

// Makes the alarms of config, fed by the station (its readings and port), the site's polling (its
// readings and lines' ports) and the logger (its failures and backlog); each change goes to the
// events' spool beside spoolOf's rows' spool and to the alarm's program. The alarms start once
// an earlier run's events are read back from the store (a connection of store's making).
void startAlarms(const StationConfig &config, Station *station, MeasurementLogger *logger, SitePolling *site,
                 const StoreFactory &store, Alarms *alarms);

} // namespace quorvane

#pragma once

#include "AlarmEvent.h"
#include "MeasurementStore.h"

#include <QString>

#include <functional>
#include <memory>

namespace quorvane {

// The alarms' events on their way to table alarm_event, written like the readings: each event is
// committed to a spool file of its own (AlarmEventSpool, a short local write) before it counts as
// kept, and a thread of its own, with a connection of its own, takes the spool into the store
// oldest first, trying again every few seconds while the store refuses them. So an event is never
// lost while the store is down, and none is written twice (the table skips a key it holds).
// Only when the spool itself cannot be written does an event wait in memory, at most
// kMemoryEvents of them.
class AlarmEventLog
{
public:
    static constexpr int kRetryMs = 2000;
    static constexpr qsizetype kMemoryEvents = 10000;
    static constexpr int kBatch = 500;

    // What the writer tells of the store, on its thread: a failure with its reason once, and
    // once the store takes events again (an empty reason).
    using Notice = std::function<void(bool failing, const QString &why)>;

    AlarmEventLog(StoreFactory store, QString spoolPath, Notice notice = {});
    // Stops, waiting for the store at most kStopWaitMs.
    ~AlarmEventLog();
    AlarmEventLog(const AlarmEventLog &) = delete;
    AlarmEventLog &operator=(const AlarmEventLog &) = delete;

    // The events are in the spool: a server that does not answer is not waited for long.
    static constexpr int kStopWaitMs = 200;

    QString spoolPath() const;
    // Keeps an event: in the spool, else in memory; the writer takes it to the store.
    void add(const AlarmEvent &event);
    // Events not yet in the store.
    qsizetype pending() const;

    // The events an earlier run left, read on the writer's thread: the store's (the last perAlarm
    // of each alarm and the latest of all) with those still in the spool, newest first. done is
    // called on the writer's thread, with the spool's alone and the store's failure when the
    // store cannot be read.
    void readBack(const QString &station, int perAlarm, int latest,
                  std::function<void(const QList<AlarmEvent> &events, const QString &failure)> done);

    // The events the store has not taken yet, read from the spool (and memory) on the caller's
    // thread: a short local read, for when the store does not answer a readBack().
    QList<AlarmEvent> waiting(const QString &station) const;

    // Ends the writer's thread once what it does ends, waiting at most waitMs: a thread held by a
    // server that does not answer is left behind (its events are in the spool).
    void stop(int waitMs = kStopWaitMs);

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace quorvane

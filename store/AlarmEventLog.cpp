#include "AlarmEventLog.h"

#include "AlarmEventSpool.h"
#include "LeftBehind.h"
#include "StoreLog.h"

#include <QList>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quorvane {

struct AlarmEventLog::Shared
{
    using ReadBackDone = std::function<void(const QList<AlarmEvent> &, const QString &)>;
    struct ReadBack
    {
        QString station;
        int perAlarm = 0;
        int latest = 0;
        ReadBackDone done;
    };

    StoreFactory factory;
    Notice notice;
    AlarmEventSpool spool;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<AlarmEvent> memory;
    std::deque<ReadBack> readBacks;
    bool stop = false;
    bool finished = false;
    std::condition_variable ended;
    std::thread thread;

    // The writer's own, on its thread only.
    std::unique_ptr<MeasurementStore> store;
    bool failing = false;

    Shared(StoreFactory made, QString path, Notice told)
        : factory(std::move(made))
        , notice(std::move(told))
        , spool(std::move(path))
    {}

    LoggingStore *connection(QString *why)
    {
        if (!store) {
            MadeStore made = factory();
            if (!made) {
                *why = made.error();
                return nullptr;
            }
            // Each transaction bounds its own waits (table alarm_event's statements), leaving
            // the logger's name in the server's activity view to the logger's connection.
            store = std::move(*made);
        }
        return store.get();
    }

    void told(bool nowFailing, const QString &why)
    {
        if (nowFailing == failing)
            return;
        failing = nowFailing;
        if (notice)
            notice(nowFailing, why);
    }

    // One batch to the store: the spool's, else memory's. True when something is left to do at once.
    bool drainBatch(bool *failed)
    {
        *failed = false;
        QString why;
        LoggingStore *to = connection(&why);
        std::lock_guard spoolOrder(drainMutex);
        Result<std::pair<qint64, QList<AlarmEvent>>> batch =
            spool.open()
                ? spool.oldest(kBatch)
                : Result<std::pair<qint64, QList<AlarmEvent>>>(std::pair<qint64, QList<AlarmEvent>>{});
        QList<AlarmEvent> fromMemory;
        if (batch && batch->second.isEmpty()) {
            std::lock_guard lock(mutex);
            for (qsizetype i = 0; i < kBatch && i < qsizetype(memory.size()); ++i)
                fromMemory << memory[size_t(i)];
        }
        const QList<AlarmEvent> events = batch && !batch->second.isEmpty() ? batch->second : fromMemory;
        if (events.isEmpty())
            return false;
        if (!to) {
            *failed = true;
            told(true, why);
            return false;
        }
        const Result<qsizetype> stored = to->appendAlarmEvents(events);
        if (!stored) {
            *failed = true;
            told(true, stored.error());
            return false;
        }
        told(false, {});
        if (fromMemory.isEmpty()) {
            if (Status removed = spool.removeThrough(batch->first); !removed) {
                qCWarning(lcStore).noquote() << "alarm events' spool:" << removed.error();
                *failed = true;
                return false;
            }
        } else {
            std::lock_guard lock(mutex);
            memory.erase(memory.begin(), memory.begin() + fromMemory.size());
        }
        return true;
    }

    void serve(const ReadBack &asked)
    {
        QList<AlarmEvent> events;
        QString failure;
        QString why;
        if (LoggingStore *from = connection(&why)) {
            const Result<QList<AlarmEvent>> stored =
                from->alarmEvents(asked.station, asked.perAlarm, asked.latest);
            if (stored)
                events = *stored;
            else
                failure = stored.error();
        } else {
            failure = why;
        }
        // Those the store has not taken yet count as much as its own.
        std::lock_guard spoolOrder(drainMutex);
        if (spool.open()) {
            if (const auto waiting = spool.oldest(int(kMemoryEvents)); waiting) {
                for (const AlarmEvent &event : waiting->second) {
                    if (event.station == asked.station && !events.contains(event))
                        events << event;
                }
            }
        }
        {
            std::lock_guard lock(mutex);
            for (const AlarmEvent &event : memory) {
                if (event.station == asked.station && !events.contains(event))
                    events << event;
            }
        }
        std::sort(events.begin(), events.end(),
                  [](const AlarmEvent &a, const AlarmEvent &b) { return a.atMs > b.atMs; });
        asked.done(events, failure);
    }

    void run()
    {
        bool retrying = false;
        for (;;) {
            std::optional<ReadBack> asked;
            {
                std::unique_lock lock(mutex);
                if (retrying)
                    wake.wait_for(lock, std::chrono::milliseconds(kRetryMs),
                                  [this] { return stop || !readBacks.empty(); });
                if (stop)
                    break;
                if (!readBacks.empty()) {
                    asked = std::move(readBacks.front());
                    readBacks.pop_front();
                }
            }
            if (asked)
                serve(*asked);
            bool failed = false;
            while (drainBatch(&failed)) {
                std::lock_guard lock(mutex);
                if (stop)
                    break;
            }
            retrying = failed;
            if (!failed) {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stop || !readBacks.empty() || newEvents; });
                newEvents = false;
                if (stop)
                    break;
            }
        }
        store.reset();
        std::lock_guard lock(mutex);
        finished = true;
        ended.notify_all();
    }

    std::mutex drainMutex; // the spool's reads and removals, never under mutex
    bool newEvents = false;
};

AlarmEventLog::AlarmEventLog(StoreFactory store, QString spoolPath, Notice notice)
    : m_shared(std::make_shared<Shared>(std::move(store), std::move(spoolPath), std::move(notice)))
{
    // Events an earlier run left in the spool go first.
    m_shared->newEvents = true;
    m_shared->thread = std::thread([shared = m_shared] { shared->run(); });
}

AlarmEventLog::~AlarmEventLog()
{
    stop();
}

QString AlarmEventLog::spoolPath() const
{
    return m_shared->spool.path();
}

void AlarmEventLog::add(const AlarmEvent &event)
{
    Shared &shared = *m_shared;
    Status kept = shared.spool.open();
    if (kept)
        kept = shared.spool.add({event});
    std::lock_guard lock(shared.mutex);
    if (!kept) {
        qCWarning(lcStore).noquote() << QString(
                                            "the alarm events' spool %1 cannot be written (%2); the event "
                                            "waits in memory")
                                            .arg(shared.spool.path(), kept.error());
        shared.memory.push_back(event);
        while (qsizetype(shared.memory.size()) > kMemoryEvents)
            shared.memory.pop_front();
    }
    shared.newEvents = true;
    shared.wake.notify_all();
}

qsizetype AlarmEventLog::pending() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->spool.size() + qsizetype(m_shared->memory.size());
}

void AlarmEventLog::readBack(const QString &station, int perAlarm, int latest,
                             std::function<void(const QList<AlarmEvent> &, const QString &)> done)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->readBacks.push_back({station, perAlarm, latest, std::move(done)});
    m_shared->wake.notify_all();
}

QList<AlarmEvent> AlarmEventLog::waiting(const QString &station) const
{
    Shared &shared = *m_shared;
    QList<AlarmEvent> events;
    if (shared.spool.open()) {
        if (const auto spooled = shared.spool.oldest(int(kMemoryEvents)); spooled) {
            for (const AlarmEvent &event : spooled->second) {
                if (event.station == station)
                    events << event;
            }
        }
    }
    std::lock_guard lock(shared.mutex);
    for (const AlarmEvent &event : shared.memory) {
        if (event.station == station && !events.contains(event))
            events << event;
    }
    return events;
}

void AlarmEventLog::stop(int waitMs)
{
    Shared &shared = *m_shared;
    if (!shared.thread.joinable())
        return;
    std::unique_lock lock(shared.mutex);
    shared.stop = true;
    shared.wake.notify_all();
    if (shared.ended.wait_for(lock, std::chrono::milliseconds(waitMs),
                              [&shared] { return shared.finished; })) {
        lock.unlock();
        shared.thread.join();
        return;
    }
    lock.unlock();
    // Held by a server call: it ends with the process, its events in the spool.
    shared.thread.detach();
    noteThreadLeftBehind();
}

} // namespace quorvane

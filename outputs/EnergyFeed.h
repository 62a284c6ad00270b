#pragma once

#include "EnergyFigures.h"
#include "MeasurementStore.h"
#include "Result.h"
#include "SiteModel.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <thread>

namespace quorvane {

// One meter's consumption of today and of this month so far, each over the local hours that have
// ended since the day's (the month's) midnight in the station's zone.
struct MeterEnergyNow
{
    QString meter;
    EnergyTotal today;
    EnergyTotal month;
    QDateTime todayUntil; // the end of the last hour counted; the day's midnight when none is
    QDateTime monthUntil;
};

// The energy of the station's meters as the last computation left it: what the status page, the
// API's today and MQTT all tell, so that they never disagree.
struct EnergyNow
{
    QDate day;                    // the station's local day of the figures; invalid before the first
    qint64 computedAtMs = 0;      // when they were computed (Unix ms)
    QString failure;              // why the last computation failed; empty when it did not
    QList<MeterEnergyNow> meters; // in energyMeters() order; empty until the first computation
};

// The hour that ended last counts once a reading after it has come; until then it is left out
// rather than missing, so that a meter read every few minutes is not shown missing after each hour.
inline constexpr qint64 kPendingHourMs = 3'600'000;

// Today's and this month's figures of every meter at nowMs, from the store's hours of this month.
Result<EnergyNow> computeEnergyNow(ReadingStore &store, const Site &site, qint64 nowMs);

// Today's and this month's energy of every meter for every output, computed on a thread of its own
// with a store connection of its own: at the start, every everyMs (at whole multiples of it, a
// little after, so that the readings just after an hour's end are in), and just after each local
// midnight of the station's zone, so that the new day starts at once. The outputs read the
// snapshot and are told by updated(); none reads the store for these on its own clock. A
// computation stuck in a call to a server that does not answer is left to end with the process at
// the stop, on state it shares with nothing but this object.
class EnergyFeed : public QObject
{
    Q_OBJECT
public:
    static constexpr int kEveryMs = 60000;
    static constexpr int kStopWaitMs = 500;

    EnergyFeed(const Site &site, StoreFactory factory, int everyMs = kEveryMs, QObject *parent = nullptr);
    ~EnergyFeed() override;
    EnergyFeed(const EnergyFeed &) = delete;
    EnergyFeed &operator=(const EnergyFeed &) = delete;

    // Any thread, any time.
    EnergyNow snapshot() const;
    // The site the figures are of, shared with the reads of other ranges.
    std::shared_ptr<const Site> site() const { return m_site; }
    // Ends the worker, waiting at most boundMs for a computation under way. True when it ended.
    bool stop(int boundMs = kStopWaitMs);

signals:
    // A computation ended (from the worker's thread: receivers elsewhere get it queued).
    void updated();

private:
    struct State;
    static void run(const std::shared_ptr<State> &state);

    std::shared_ptr<const Site> m_site;
    std::shared_ptr<State> m_state;
    // Joined once it has ended; let go only when a stop gave up on it.
    std::thread m_thread;
    bool m_stopped = false;
};

} // namespace quorvane

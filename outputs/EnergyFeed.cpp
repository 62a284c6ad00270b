#include "EnergyFeed.h"

#include "EnergyReader.h"
#include "LeftBehind.h"

#include <QLoggingCategory>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcEnergyFeed, "quorvane.energy", QtWarningMsg)

namespace quorvane {

namespace {

// Before this much after a whole step the readings of its first seconds may not be in yet.
constexpr qint64 kMostSettleMs = 5000;

QDateTime midnightOf(const QDate &day, const QTimeZone &zone)
{
    return QDateTime(day, QTime(0, 0), zone);
}

// Over no hour at all nothing was used: the figure of a day whose first hour has not ended yet.
EnergyTotal nothingYet(const QString &meter, const SiteEnergy &energy)
{
    EnergyTotal total;
    total.meter = meter;
    total.kwh = 0.0;
    total.state = EnergyState::Complete;
    if (energy.tariff) {
        total.periodKwh.fill(0.0);
        const auto &prices = energy.tariff->base.prices;
        if (std::all_of(prices.begin(), prices.end(),
                        [](const std::optional<double> &p) { return p.has_value(); }))
            total.cost = 0.0;
    }
    return total;
}

// The total of the hours, or nothing yet when there are none.
EnergyTotal totalOf(const QString &meter, const QList<EnergyFigure> &hours, const SiteEnergy &energy)
{
    if (hours.isEmpty())
        return nothingYet(meter, energy);
    EnergyTotal total = energyTotal(hours);
    total.meter = meter;
    return total;
}

MeterEnergyNow meterNow(const QString &meter, QList<EnergyFigure> hours, const QDateTime &midnight,
                        const QDateTime &monthStart, qint64 nowMs, const SiteEnergy &energy)
{
    // The hours that have ended, in time order; the one that ended last waits for a reading after
    // it for a while before it counts as missing.
    const auto ended = std::partition_point(hours.begin(), hours.end(), [nowMs](const EnergyFigure &hour) {
        return hour.end.toMSecsSinceEpoch() <= nowMs;
    });
    hours.erase(ended, hours.end());
    if (!hours.isEmpty() && !hours.last().kwh &&
        nowMs - hours.last().end.toMSecsSinceEpoch() < kPendingHourMs)
        hours.removeLast();
    const auto todayFrom = std::partition_point(
        hours.begin(), hours.end(), [&](const EnergyFigure &hour) { return hour.start < midnight; });
    const QList<EnergyFigure> today(todayFrom, hours.end());
    MeterEnergyNow now;
    now.meter = meter;
    now.today = totalOf(meter, today, energy);
    now.month = totalOf(meter, hours, energy);
    now.todayUntil = today.isEmpty() ? midnight : today.last().end;
    now.monthUntil = hours.isEmpty() ? monthStart : hours.last().end;
    return now;
}

// Every meter without a figure: what a failed computation leaves of a day it has no figures of.
QList<MeterEnergyNow> withoutFigures(const Site &site, const QDateTime &midnight)
{
    QList<MeterEnergyNow> meters;
    for (const QString &meter : energyMeters(site)) {
        MeterEnergyNow now;
        now.meter = meter;
        now.today.meter = meter;
        now.month.meter = meter;
        now.todayUntil = midnight;
        now.monthUntil = midnight;
        meters.append(now);
    }
    return meters;
}

// The next whole step after the computation that began at startMs and ended at endMs (never at once
// again, however long it took), or the midnight after its start, whichever comes first: a day that
// began while it ran is computed at once.
qint64 nextComputationMs(qint64 startMs, qint64 endMs, qint64 everyMs, const QTimeZone &zone)
{
    const qint64 settleMs = std::min(kMostSettleMs, everyMs / 10);
    const qint64 step = (endMs / everyMs + 1) * everyMs + settleMs;
    const QDate today = QDateTime::fromMSecsSinceEpoch(startMs, zone).date();
    const qint64 midnight = midnightOf(today.addDays(1), zone).toMSecsSinceEpoch() + settleMs;
    return std::min(step, midnight);
}

} // namespace

Result<EnergyNow> computeEnergyNow(ReadingStore &store, const Site &site, qint64 nowMs)
{
    const QTimeZone &zone = site.energy.zone;
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, zone).date();
    const QDate firstDay(today.year(), today.month(), 1);
    EnergyQuery query;
    query.station = site.station;
    query.meters = energyMeters(site);
    query.from = firstDay;
    query.to = today;
    query.step = EnergyStep::Hour;
    const Result<QList<EnergyFigure>> figures = readEnergy(store, site, query);
    if (!figures)
        return figures.failure();

    EnergyNow now;
    now.day = today;
    now.computedAtMs = nowMs;
    const QDateTime midnight = midnightOf(today, zone);
    const QDateTime monthStart = midnightOf(firstDay, zone);
    for (const QString &meter : std::as_const(query.meters)) {
        QList<EnergyFigure> hours;
        for (const EnergyFigure &figure : *figures) {
            if (figure.meter == meter)
                hours.append(figure);
        }
        now.meters.append(meterNow(meter, std::move(hours), midnight, monthStart, nowMs, site.energy));
    }
    return now;
}

struct EnergyFeed::State
{
    StoreFactory factory;
    std::shared_ptr<const Site> site;
    qint64 everyMs = kEveryMs;

    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    bool finished = false;
    std::function<void()> tell; // cleared by stop(), under the mutex, before the feed goes

    mutable std::mutex figuresMutex; // apart, so that a receiver told directly may take the snapshot
    EnergyNow now;
};

EnergyFeed::EnergyFeed(const Site &site, StoreFactory factory, int everyMs, QObject *parent)
    : QObject(parent)
    , m_site(std::make_shared<const Site>(site))
    , m_state(std::make_shared<State>())
{
    m_state->factory = std::move(factory);
    m_state->site = m_site;
    m_state->everyMs = std::max(everyMs, 1);
    m_state->tell = [this] { emit updated(); };
    // The thread holds the state, never this object, so it may outlive a stop that gave up on it.
    m_thread = std::thread([state = m_state] { run(state); });
}

EnergyFeed::~EnergyFeed()
{
    stop(kStopWaitMs);
}

EnergyNow EnergyFeed::snapshot() const
{
    const std::lock_guard lock(m_state->figuresMutex);
    return m_state->now;
}

bool EnergyFeed::stop(int boundMs)
{
    std::unique_lock lock(m_state->mutex);
    if (m_stopped)
        return m_state->finished;
    m_stopped = true;
    m_state->stop = true;
    m_state->tell = nullptr;
    m_state->changed.notify_all();
    if (joinOrLeaveBehind(
            lock, m_state->changed, [this] { return m_state->finished; }, m_thread, boundMs))
        return true;
    qCWarning(lcEnergyFeed) << "the energy figures are still in a store call; the station ends without them";
    return false;
}

void EnergyFeed::run(const std::shared_ptr<State> &state)
{
    {
        // Made, used and dropped on this thread: a connection belongs to its thread.
        std::unique_ptr<MeasurementStore> store;
        bool open = false;
        const Site &site = *state->site;
        for (;;) {
            // The moment of the figures, taken once: the day, the hours that ended and the next
            // computation all go by it.
            const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
            Status opened;
            if (!open && !store && state->factory) {
                MadeStore made = state->factory();
                if (!made)
                    opened = made.failure();
                else if ((store = std::move(made).value()))
                    store->setBoundedWaits();
            }
            if (!open && opened)
                opened = store ? store->open() : Status(fail(u"no connection to the store"_s));
            open = opened.ok();
            Result<EnergyNow> computed = opened.failure();
            if (opened)
                computed = computeEnergyNow(*store, site, nowMs);
            if (!computed && open) {
                // A broken connection is opened again for the next computation.
                store->close();
                open = false;
            }
            {
                const std::lock_guard lock(state->figuresMutex);
                if (computed) {
                    state->now = std::move(computed).value();
                } else {
                    const QString why = u"the store cannot be read: "_s + computed.error();
                    qCWarning(lcEnergyFeed).noquote() << why;
                    // The figures of today are kept with the reason; those of another day are not
                    // today's.
                    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, site.energy.zone).date();
                    if (state->now.day != today) {
                        state->now = EnergyNow();
                        state->now.day = today;
                        state->now.computedAtMs = nowMs;
                        state->now.meters = withoutFigures(site, midnightOf(today, site.energy.zone));
                    }
                    state->now.failure = why;
                }
            }
            std::unique_lock lock(state->mutex);
            if (state->stop)
                break;
            if (state->tell)
                state->tell();
            const qint64 endMs = QDateTime::currentMSecsSinceEpoch();
            const qint64 nextMs = nextComputationMs(nowMs, endMs, state->everyMs, site.energy.zone);
            const qint64 waitMs = std::max<qint64>(0, nextMs - endMs);
            if (state->changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return state->stop; }))
                break;
        }
    }
    const std::lock_guard lock(state->mutex);
    state->finished = true;
    state->changed.notify_all();
}

} // namespace quorvane

#include "ChartReader.h"

#include "LeftBehind.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <chrono>
#include <thread>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcHttpChart, "quorvane.http", QtWarningMsg)

namespace quorvane {

namespace {

QByteArray problem(const QString &why)
{
    return QJsonDocument(QJsonObject{{u"error"_s, why}}).toJson(QJsonDocument::Compact);
}

} // namespace

ChartReader::ChartReader(StoreFactory factory, Deliver deliver)
    : m_state(std::make_shared<State>())
{
    m_state->factory = std::move(factory);
    m_state->deliver = std::move(deliver);
    // The thread holds the state, never this object, so it may outlive a stop that gave up on it.
    m_thread = std::thread([state = m_state] { run(state); });
}

ChartReader::~ChartReader()
{
    stop(kStopWaitMs);
}

bool ChartReader::read(quint64 id, const ChartRequest &request)
{
    return queue(id, [request](ReadingStore &store, const std::atomic<bool> &stop) {
        return readChartPoints(store, request, kCatchUpBudgetMs, stop);
    });
}

bool ChartReader::read(quint64 id, const ReadingsRequest &request)
{
    return queue(id, [request](ReadingStore &store, const std::atomic<bool> &stop) {
        return readPointReadings(store, request, stop);
    });
}

bool ChartReader::read(quint64 id, const EnergyRequest &request)
{
    return queue(id, [request](ReadingStore &store, const std::atomic<bool> &stop) {
        return readEnergyAnswer(store, request, stop);
    });
}

bool ChartReader::queue(quint64 id, ReadJob read)
{
    const std::lock_guard lock(m_state->mutex);
    if (m_state->stop || m_state->jobs.size() >= size_t(kMaxWaiting))
        return false;
    m_state->jobs.push_back(Job{id, std::move(read)});
    m_state->changed.notify_all();
    return true;
}

bool ChartReader::stop(int boundMs)
{
    std::unique_lock lock(m_state->mutex);
    if (m_stopped)
        return m_state->finished;
    m_stopped = true;
    m_state->stop = true;
    m_state->deliver = nullptr;
    m_state->jobs.clear();
    m_state->changed.notify_all();
    if (joinOrLeaveBehind(
            lock, m_state->changed, [this] { return m_state->finished; }, m_thread, boundMs))
        return true;
    qCWarning(lcHttpChart) << "a chart read is still in a store call; the station ends without it";
    return false;
}

void ChartReader::run(const std::shared_ptr<State> &state)
{
    {
        // Made, used and dropped on this thread: a connection belongs to its thread.
        std::unique_ptr<MeasurementStore> store;
        bool open = false;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(state->mutex);
                state->changed.wait(lock, [&] { return state->stop || !state->jobs.empty(); });
                if (state->stop)
                    break;
                job = state->jobs.front();
                state->jobs.pop_front();
            }
            Answer answer;
            // A connection that could not be made or opened is tried again for the next request.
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
            if (!opened) {
                answer = Answer{503, problem(u"the store cannot be read: "_s + opened.error())};
            } else {
                const Result<QJsonObject> points = job.read(*store, state->stop);
                if (points) {
                    answer = Answer{200, QJsonDocument(*points).toJson(QJsonDocument::Compact)};
                } else {
                    answer = Answer{503, problem(u"the store cannot be read: "_s + points.error())};
                    // A broken connection is opened again for the next read.
                    store->close();
                    open = false;
                }
            }
            const std::lock_guard lock(state->mutex);
            if (state->deliver)
                state->deliver(job.id, std::move(answer));
        }
    }
    const std::lock_guard lock(state->mutex);
    state->finished = true;
    state->changed.notify_all();
}

} // namespace quorvane

#include "MqttOutput.h"

#include "AlarmMonitor.h"
#include "EnergyFeed.h"
#include "LeftBehind.h"
#include "MqttPublisher.h"
#include "SiteFeed.h"
#include "StationFeed.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QThread>

#include <mosquitto.h>

Q_DECLARE_LOGGING_CATEGORY(lcMqtt)

namespace quorvane {

namespace {

// Beyond the budget of the stop, for the thread to end its loop.
constexpr int kStopMarginMs = 2000;

void initLibrary()
{
    // Not thread-safe in the library: once, from the thread that makes the first output.
    static const bool initialised = [] {
        mosquitto_lib_init();
        return true;
    }();
    Q_UNUSED(initialised);
}

} // namespace

MqttOutput::MqttOutput(StationFeed *feed, MqttSettings settings, SiteFeed *site, EnergyFeed *energy,
                       const AlarmMonitor *alarms, QObject *parent)
    : QObject(parent)
    , m_where(settings.address.where())
    , m_counters(std::make_shared<MqttCounterBox>())
{
    initLibrary();
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("mqtt"));
    m_publisher = new MqttPublisher(std::move(settings), m_counters, site, energy, alarms);
    m_publisher->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_publisher, &QObject::deleteLater);
    // Queued: the feed emits in the station's thread and never waits for the broker.
    connect(feed, &StationFeed::readingChanged, m_publisher, &MqttPublisher::takeReading,
            Qt::QueuedConnection);
    connect(feed, &StationFeed::rowLogged, m_publisher, &MqttPublisher::takeRow, Qt::QueuedConnection);
    if (site) {
        connect(site, &SiteFeed::pointChanged, m_publisher, &MqttPublisher::takePoint, Qt::QueuedConnection);
        connect(site, &SiteFeed::deviceChanged, m_publisher, &MqttPublisher::checkDevices,
                Qt::QueuedConnection);
    }
    if (energy)
        connect(energy, &EnergyFeed::updated, m_publisher, &MqttPublisher::takeEnergy, Qt::QueuedConnection);
    // The change is a cue: the publisher reads the alarms' state from their snapshot, on its thread.
    if (alarms)
        connect(alarms, &AlarmMonitor::changed, m_publisher, &MqttPublisher::takeAlarms,
                Qt::QueuedConnection);
    std::array<QString, 3> readings;
    const FeedSnapshot now = feed->snapshot();
    for (const PolledDevice device : kPolledDevices)
        readings[static_cast<size_t>(device)] = now.reading(device).text;
    m_thread->start();
    MqttPublisher *publisher = m_publisher;
    QMetaObject::invokeMethod(
        publisher, [publisher, readings] { publisher->begin(readings); }, Qt::QueuedConnection);
}

MqttOutput::~MqttOutput()
{
    stop();
}

void MqttOutput::stop(int budgetMs)
{
    if (!m_thread)
        return;
    MqttPublisher *publisher = m_publisher;
    // Behind every row the feed handed over before the stop.
    QMetaObject::invokeMethod(
        publisher, [publisher, budgetMs] { publisher->finish(budgetMs); }, Qt::QueuedConnection);
    if (!m_thread->wait(QDeadlineTimer(budgetMs + kStopMarginMs))) {
        qCWarning(lcMqtt) << "the mqtt thread did not end; it is left to end with the process";
        noteThreadLeftBehind();
        m_thread = nullptr;
        m_publisher = nullptr;
        return;
    }
    delete m_thread;
    m_thread = nullptr;
    m_publisher = nullptr;
}

MqttCounters MqttOutput::counters() const
{
    const QMutexLocker lock(&m_counters->mutex);
    return m_counters->counters;
}

QString MqttOutput::diagnosticsLine() const
{
    const MqttCounters c = counters();
    const QString state =
        c.connected ? QStringLiteral("connected")
                    : QStringLiteral("not connected (%1)")
                          .arg(c.lastProblem.isEmpty() ? QStringLiteral("connecting") : c.lastProblem);
    return QStringLiteral("mqtt %1: %2, rows sent %3, queued %4, dropped %5")
        .arg(m_where, state)
        .arg(c.sent)
        .arg(c.queued)
        .arg(c.dropped);
}

} // namespace quorvane

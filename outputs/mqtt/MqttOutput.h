#pragma once

#include "MqttAddress.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QThread;

namespace quorvane {

class AlarmMonitor;
class EnergyFeed;
class SiteFeed;
class StationFeed;
class MqttPublisher;
struct MqttCounterBox;

struct MqttSettings
{
    MqttAddress address;
    QByteArray password; // empty: none is sent; never logged
    QString caFile;      // mqtts:// only; empty: the system's CA store
};

// How the rows fare on their way to the broker.
struct MqttCounters
{
    bool connected = false;
    qint64 sent = 0;     // rows the broker acknowledged (QoS 1)
    qint64 queued = 0;   // rows waiting for the broker or for its acknowledgement
    qint64 dropped = 0;  // rows given up, the oldest first, while the queue was full
    QString lastProblem; // why the last connection failed or ended; empty while connected
};

// Publishes the station's feed to an MQTT broker from a thread of its own: the readings as retained
// topics, every logged row at QoS 1, the station's status with a last will, and Home Assistant's
// discovery; for a site, each point's value and each device's availability, retained; each alarm's
// state, retained. A broker that is away
// or does not answer costs the station nothing but a reconnect with a growing pause; the rows of that time
// wait in a bounded queue and go out in order once it is back, and a row the broker had not acknowledged when
// the connection ended goes again.
class MqttOutput : public QObject
{
    Q_OBJECT
public:
    // The feeds must outlive the output, or the output be stopped first. With the site's feed,
    // every point of the site as well: its value, its device's availability and its sensor; with
    // the energy feed, each meter's consumption today and its sensor; with the alarms, each alarm's
    // state and its binary sensor.
    MqttOutput(StationFeed *feed, MqttSettings settings, SiteFeed *site = nullptr,
               EnergyFeed *energy = nullptr, const AlarmMonitor *alarms = nullptr, QObject *parent = nullptr);
    ~MqttOutput() override;

    // Sends what waits, as far as the broker takes it within budgetMs, then "offline" and a clean
    // disconnect. A thread stuck beyond that (a name lookup that hangs) is left to end with the
    // process.
    void stop(int budgetMs = kStopBudgetMs);

    // Any thread, any time.
    MqttCounters counters() const;
    // "mqtt 127.0.0.1:1883: connected, rows sent 60, queued 0, dropped 0", for the diagnostics.
    QString diagnosticsLine() const;

    static constexpr int kStopBudgetMs = 3000;
    // A day of rows, one a second.
    static constexpr qsizetype kMostQueuedRows = 24 * 60 * 60;

private:
    QString m_where;
    std::shared_ptr<MqttCounterBox> m_counters;
    QThread *m_thread = nullptr;
    MqttPublisher *m_publisher = nullptr;
};

} // namespace quorvane

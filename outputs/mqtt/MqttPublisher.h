#pragma once

#include "DeviceDiagnostics.h"
#include "EnergyFeed.h"
#include "MqttMessages.h"
#include "MqttOutput.h"
#include "SiteFeed.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

struct mosquitto;
class QSocketNotifier;
class QTimer;

namespace quorvane {

class AlarmMonitor;
struct FeedRow;

// The counters, shared by the publisher's thread and whoever reads them.
struct MqttCounterBox
{
    mutable QMutex mutex;
    MqttCounters counters;
};

// The MQTT session of MqttOutput, living on the output's thread: one libmosquitto handle per
// connection, driven by socket notifiers on this thread's event loop. A handle is used for one
// connection only and destroyed with it, so the only rows sent again after a reconnect are the
// ones this class still holds unacknowledged, in their order.
class MqttPublisher : public QObject
{
    Q_OBJECT
public:
    // site: every point of the site, read on this thread through its snapshot; none: the main
    // window's three readings alone. energy: each meter's consumption today. Both must outlive
    // the publisher, and so must alarms, each alarm's state, read through its snapshot.
    MqttPublisher(MqttSettings settings, std::shared_ptr<MqttCounterBox> counters,
                  const SiteFeed *site = nullptr, const EnergyFeed *energy = nullptr,
                  const AlarmMonitor *alarms = nullptr);
    ~MqttPublisher() override;

    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLastRetryMs = 30000;
    static constexpr int kConnackTimeoutMs = 10000;
    static constexpr int kKeepAliveS = 30;
    // Rows handed to the library and not yet acknowledged, at most.
    static constexpr int kRowsInFlight = 20;
    // The rows kept while the broker is away, at most, in bytes as well as in rows: a row names
    // every point of the site.
    static constexpr qsizetype kMostQueuedBytes = qsizetype(64) * 1024 * 1024;
    // Each meter's consumption today goes out when it changes and at least this often.
    static constexpr int kEnergyAgainMs = 5 * 60 * 1000;

public slots:
    // The readings current when the output starts; then the first connection.
    void begin(const std::array<QString, 3> &readings);
    void takeReading(quorvane::PolledDevice device, const QString &text, const QDateTime &at);
    void takeRow(const quorvane::FeedRow &row);
    // A point of the site whose value changed (SiteFeed::pointChanged).
    void takePoint(const QString &point, double value, qint64 atMs);
    // Which devices have a fresh point: on a timer, and when a device's state changes.
    void checkDevices();
    // The energy feed computed its figures anew (EnergyFeed::updated).
    void takeEnergy();
    // An alarm changed (AlarmMonitor::changed), or the once a second look at the alarms' snapshot.
    void takeAlarms();
    // Sends what waits within budgetMs, says "offline", disconnects and ends the thread's loop.
    void finish(int budgetMs);

private:
    enum class RowState
    {
        Waiting, // not handed to the library on this connection
        Handed,  // published, its PUBACK not yet in
        Acked
    };
    struct QueuedRow
    {
        QByteArray payload;
        RowState state = RowState::Waiting;
        int mid = 0;
    };

    static void connected(mosquitto *, void *self, int code);
    static void disconnected(mosquitto *, void *self, int code);
    static void published(mosquitto *, void *self, int mid);

    void connectNow();
    // After every call into the library: what its callbacks reported, then the next rows.
    void service(int rc);
    void wentUp();
    void lose(const QString &why);
    void handRows();
    bool publish(const QString &topic, const QByteArray &payload, int qos, bool retain, int *mid = nullptr);
    void publishReading(PolledDevice device);
    void watchSocket();
    void unwatchSocket();
    void keepRow(QByteArray payload);
    void wentUpForSite();
    void handPoints();
    void handEnergy();
    void handAlarms();
    void updateCounters();
    bool allRowsAcked() const;

    MqttSettings m_settings;
    std::shared_ptr<MqttCounterBox> m_counters;
    QByteArray m_clientId;
    std::array<QString, 3> m_readings;

    mosquitto *m_mosq = nullptr;
    QSocketNotifier *m_readable = nullptr;
    QSocketNotifier *m_writable = nullptr;
    QTimer *m_misc = nullptr;  // keep-alive and the CONNACK deadline, once a second
    QTimer *m_retry = nullptr; // the next connection attempt
    QElapsedTimer m_connecting;
    int m_retryMs = kFirstRetryMs;
    bool m_up = false; // CONNACK accepted on this handle
    bool m_finishing = false;

    // What the library's callbacks said during the last call, taken by service().
    std::optional<int> m_connack;
    std::optional<int> m_lost;
    std::vector<int> m_acks;

    // The site's points as they were laid out at the start, what is known of each, and which of
    // them wait to go out: a point has at most one value on its way, so that what the library
    // holds is bounded by the site's points.
    struct PointOut
    {
        std::optional<double> latest;
        bool waiting = false; // latest not yet handed to the broker
        int mid = -1;         // the value handed and not yet acknowledged
    };
    const SiteFeed *m_site = nullptr;
    SiteSnapshot m_layout;
    QList<mqtt::PointSensor> m_sensors;
    QHash<QString, int> m_pointOf;
    std::vector<PointOut> m_points;
    QHash<int, int> m_pointMids;                // mid to point
    std::vector<std::optional<bool>> m_online;  // by device: what was said; none: not yet
    std::vector<std::optional<bool>> m_toldNow; // by device: what this connection was told
    QTimer *m_devices = nullptr;

    // Each meter's consumption today: what the feed said last, and whether it waits to go out.
    struct EnergyOut
    {
        QString meter;
        QByteArray payload; // empty until the first figures
        bool waiting = false;
    };
    const EnergyFeed *m_energy = nullptr;
    std::vector<EnergyOut> m_energyOut;
    QTimer *m_energyAgain = nullptr;

    // Each alarm's state as its snapshot gave it last, and whether it waits to go out; none until
    // the alarms have taken back an earlier run's state, so that an alarm active across a restart
    // is never told inactive for a moment.
    struct AlarmOut
    {
        QString alarm;
        QByteArray payload;
        bool waiting = false;
        bool discovered = false; // its binary sensor told on this connection
    };
    const AlarmMonitor *m_alarms = nullptr;
    std::vector<AlarmOut> m_alarmOut;
    QTimer *m_alarmsAgain = nullptr;

    std::deque<QueuedRow> m_rows; // the oldest first
    qsizetype m_rowBytes = 0;
    size_t m_nextToHand = 0; // rows before it are handed or acknowledged
    int m_inFlight = 0;
    int m_offlineMid = -1;
    bool m_offlineAcked = false;

    qint64 m_sent = 0;
    qint64 m_dropped = 0;
    QString m_lastProblem;
    QString m_lastWarned;
};

} // namespace quorvane

#include "MqttPublisher.h"

#include "AlarmMonitor.h"
#include "EnergyReader.h"
#include "MqttMessages.h"
#include "StationFeed.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QSocketNotifier>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcMqtt, "quorvane.mqtt", QtWarningMsg)

namespace quorvane {

namespace {

constexpr int kMiscIntervalMs = 1000;
constexpr int kFinishStepMs = 50;

// The library's reason for rc; the system's when rc carries errno.
QString reasonOf(int rc, int savedErrno)
{
    if (rc == MOSQ_ERR_ERRNO && savedErrno != 0)
        return QString::fromLocal8Bit(std::strerror(savedErrno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

MqttPublisher::MqttPublisher(MqttSettings settings, std::shared_ptr<MqttCounterBox> counters,
                             const SiteFeed *site, const EnergyFeed *energy, const AlarmMonitor *alarms)
    : m_settings(std::move(settings))
    , m_counters(std::move(counters))
    // The session is clean and per connection, so the id only has to be unique and readable in
    // the broker's log.
    , m_clientId(
          QStringLiteral("quorvane-%1-%2").arg(QSysInfo::machineHostName()).arg(::getpid()).left(64).toUtf8())
    , m_site(site)
    , m_energy(energy)
    , m_alarms(alarms)
{}

MqttPublisher::~MqttPublisher()
{
    unwatchSocket();
    if (m_mosq)
        mosquitto_destroy(m_mosq);
}

void MqttPublisher::begin(const std::array<QString, 3> &readings)
{
    for (size_t i = 0; i < readings.size(); ++i)
        m_readings[i] = readings[i].trimmed();
    m_misc = new QTimer(this);
    m_misc->setInterval(kMiscIntervalMs);
    connect(m_misc, &QTimer::timeout, this, [this] {
        if (!m_mosq)
            return;
        if (!m_up && m_connecting.hasExpired(kConnackTimeoutMs)) {
            lose(QStringLiteral("no answer to the connection within %1 s").arg(kConnackTimeoutMs / 1000));
            return;
        }
        service(mosquitto_loop_misc(m_mosq));
    });
    m_misc->start();
    if (m_site) {
        m_layout = m_site->snapshot(QDateTime::currentMSecsSinceEpoch());
        m_sensors = mqtt::pointSensors(m_settings.address.prefix, m_layout);
        m_points.resize(size_t(m_layout.points.size()));
        for (qsizetype i = 0; i < m_layout.points.size(); ++i) {
            const SitePointState &point = m_layout.points[i];
            // The main window's three keep their own topics, as they were.
            if (point.deviceIndex < int(kPolledDevices.size()))
                continue;
            if (!mqtt::isTopicLevel(point.device) || !mqtt::isTopicLevel(point.quantity)) {
                qCWarning(lcMqtt).noquote()
                    << "mqtt: point" << point.point << "is not published: its name cannot stand in a topic";
                continue;
            }
            m_pointOf.insert(point.point, int(i));
            if (point.hasValue && !point.freshness.stale)
                m_points[size_t(i)] = PointOut{point.value, true, -1};
        }
        m_online.resize(size_t(m_layout.devices.size()));
        m_toldNow.resize(size_t(m_layout.devices.size()));
        m_devices = new QTimer(this);
        m_devices->setInterval(kMiscIntervalMs);
        connect(m_devices, &QTimer::timeout, this, &MqttPublisher::checkDevices);
        m_devices->start();
        checkDevices();
    }
    if (m_energy) {
        for (const QString &meter : energyMeters(*m_energy->site())) {
            if (mqtt::isTopicLevel(meter))
                m_energyOut.push_back(EnergyOut{meter, {}, false});
        }
        // Again now and then, so that a subscriber that lost the retained value has it back soon.
        m_energyAgain = new QTimer(this);
        m_energyAgain->setInterval(kEnergyAgainMs);
        connect(m_energyAgain, &QTimer::timeout, this, [this] {
            for (EnergyOut &out : m_energyOut)
                out.waiting = !out.payload.isEmpty();
            if (m_up)
                service(MOSQ_ERR_SUCCESS);
        });
        m_energyAgain->start();
        takeEnergy();
    }
    if (m_alarms) {
        // A pending alarm tells no change, and the start after the earlier run's state is read
        // back neither: the snapshot is looked at once a second as well.
        m_alarmsAgain = new QTimer(this);
        m_alarmsAgain->setInterval(kMiscIntervalMs);
        connect(m_alarmsAgain, &QTimer::timeout, this, &MqttPublisher::takeAlarms);
        m_alarmsAgain->start();
        takeAlarms();
    }
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &MqttPublisher::connectNow);
    connectNow();
}

void MqttPublisher::takeReading(PolledDevice device, const QString &text, const QDateTime &)
{
    QString &kept = m_readings[static_cast<size_t>(device)];
    const QString shown = text.trimmed();
    if (shown == kept)
        return;
    kept = shown;
    if (m_up) {
        publishReading(device);
        service(MOSQ_ERR_SUCCESS);
    }
}

void MqttPublisher::takePoint(const QString &point, double value, qint64)
{
    const int row = m_pointOf.value(point, -1);
    if (row < 0)
        return;
    PointOut &out = m_points[size_t(row)];
    // Read again after a silence, the same value is the broker's already: only its device's
    // availability has news.
    if (out.latest == value) {
        checkDevices();
        return;
    }
    out.latest = value;
    out.waiting = true;
    // A device whose point came back is told online before its value goes out.
    checkDevices();
    if (m_up)
        service(MOSQ_ERR_SUCCESS);
}

void MqttPublisher::checkDevices()
{
    if (!m_site)
        return;
    const SiteSnapshot now = m_site->snapshot(QDateTime::currentMSecsSinceEpoch());
    std::vector<bool> fresh(size_t(now.devices.size()), false);
    std::vector<bool> any(fresh.size(), false);
    for (const SitePointState &point : now.points) {
        if (point.deviceIndex < 0 || size_t(point.deviceIndex) >= fresh.size())
            continue;
        any[size_t(point.deviceIndex)] = true;
        if (!point.freshness.stale)
            fresh[size_t(point.deviceIndex)] = true;
    }
    bool changed = false;
    for (size_t d = 0; d < fresh.size() && d < m_online.size(); ++d) {
        if (!any[d] || d < kPolledDevices.size() || m_online[d] == fresh[d])
            continue;
        m_online[d] = fresh[d];
        changed = true;
    }
    if (changed && m_up)
        service(MOSQ_ERR_SUCCESS);
}

void MqttPublisher::takeEnergy()
{
    if (!m_energy)
        return;
    const EnergyNow now = m_energy->snapshot();
    if (!now.day.isValid())
        return; // nothing computed yet
    bool changed = false;
    for (EnergyOut &out : m_energyOut) {
        const auto meter = std::find_if(now.meters.cbegin(), now.meters.cend(),
                                        [&](const MeterEnergyNow &m) { return m.meter == out.meter; });
        const QByteArray payload =
            mqtt::energyTodayPayload(meter != now.meters.cend() ? meter->today.kwh : std::nullopt);
        if (payload == out.payload)
            continue;
        out.payload = payload;
        out.waiting = true;
        changed = true;
    }
    if (changed && m_up)
        service(MOSQ_ERR_SUCCESS);
}

void MqttPublisher::takeAlarms()
{
    if (!m_alarms)
        return;
    const AlarmSnapshot now = m_alarms->snapshot();
    if (!now.started)
        return;
    bool changed = false;
    for (const AlarmStatus &status : now.alarms) {
        if (!mqtt::isTopicLevel(status.name))
            continue;
        auto out = std::find_if(m_alarmOut.begin(), m_alarmOut.end(),
                                [&](const AlarmOut &o) { return o.alarm == status.name; });
        if (out == m_alarmOut.end()) {
            m_alarmOut.push_back(AlarmOut{status.name, {}, false, false});
            out = std::prev(m_alarmOut.end());
        }
        const QByteArray payload = mqtt::alarmPayload(status);
        if (payload == out->payload)
            continue;
        out->payload = payload;
        out->waiting = true;
        changed = true;
    }
    if (changed && m_up)
        service(MOSQ_ERR_SUCCESS);
}

void MqttPublisher::handAlarms()
{
    const QString &prefix = m_settings.address.prefix;
    for (AlarmOut &out : m_alarmOut) {
        if (m_lost)
            return;
        // Home Assistant is told of the sensor before its first state.
        if (!out.discovered) {
            if (!publish(mqtt::alarmDiscoveryTopic(prefix, out.alarm),
                         mqtt::alarmDiscoveryPayload(prefix, out.alarm), 1, true))
                return;
            out.discovered = true;
        }
        if (!out.waiting)
            continue;
        if (!publish(mqtt::alarmTopic(prefix, out.alarm), out.payload, 1, true))
            return;
        out.waiting = false;
    }
}

void MqttPublisher::takeRow(const FeedRow &row)
{
    keepRow(m_site ? mqtt::rowPayload(row, m_site->snapshot(row.at.toMSecsSinceEpoch()))
                   : mqtt::rowPayload(row));
    if (m_up)
        service(MOSQ_ERR_SUCCESS);
    else
        updateCounters();
}

void MqttPublisher::keepRow(QByteArray payload)
{
    while (!m_rows.empty() && (m_rows.size() >= size_t(MqttOutput::kMostQueuedRows) ||
                               m_rowBytes + payload.size() > kMostQueuedBytes)) {
        // Only while the broker is away does the queue fill; the oldest row gives way.
        if (m_rows.front().state == RowState::Handed)
            --m_inFlight;
        m_rowBytes -= m_rows.front().payload.size();
        m_rows.pop_front();
        if (m_nextToHand > 0)
            --m_nextToHand;
        ++m_dropped;
    }
    m_rowBytes += payload.size();
    m_rows.push_back(QueuedRow{std::move(payload)});
}

void MqttPublisher::connectNow()
{
    if (m_finishing || m_mosq)
        return;
    m_mosq = mosquitto_new(m_clientId.constData(), true, this);
    if (!m_mosq) {
        lose(QStringLiteral("no MQTT client: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return;
    }
    const MqttAddress &address = m_settings.address;
    mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m_mosq, &MqttPublisher::connected);
    mosquitto_disconnect_callback_set(m_mosq, &MqttPublisher::disconnected);
    mosquitto_publish_callback_set(m_mosq, &MqttPublisher::published);
    int rc = MOSQ_ERR_SUCCESS;
    if (!address.user.isEmpty()) {
        rc = mosquitto_username_pw_set(m_mosq, address.user.toUtf8().constData(),
                                       m_settings.password.isEmpty() ? nullptr
                                                                     : m_settings.password.constData());
    }
    const QByteArray statusTopic = mqtt::statusTopic(address.prefix).toUtf8();
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_will_set(m_mosq, statusTopic.constData(), int(std::strlen(mqtt::kOffline)),
                                mqtt::kOffline, 1, true);
    if (rc == MOSQ_ERR_SUCCESS && address.tls) {
        if (!m_settings.caFile.isEmpty())
            rc = mosquitto_tls_set(m_mosq, QFile::encodeName(m_settings.caFile).constData(), nullptr, nullptr,
                                   nullptr, nullptr);
        else
            rc = mosquitto_int_option(m_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        lose(reasonOf(rc, errno));
        return;
    }
    m_connecting.start();
    errno = 0;
    // The TCP connection is opened without waiting for it; the CONNECT goes out once it stands.
    rc = mosquitto_connect_async(m_mosq, address.host.toUtf8().constData(), address.port, kKeepAliveS);
    const int connectErrno = errno;
    if (rc != MOSQ_ERR_SUCCESS) {
        lose(reasonOf(rc, connectErrno));
        return;
    }
    watchSocket();
    service(MOSQ_ERR_SUCCESS);
}

void MqttPublisher::watchSocket()
{
    const int fd = mosquitto_socket(m_mosq);
    if (fd < 0)
        return;
    m_readable = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, [this] {
        if (m_mosq)
            service(mosquitto_loop_read(m_mosq, 1));
    });
    m_writable = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    connect(m_writable, &QSocketNotifier::activated, this, [this] {
        if (m_mosq)
            service(mosquitto_loop_write(m_mosq, 1));
    });
}

void MqttPublisher::unwatchSocket()
{
    delete m_readable;
    m_readable = nullptr;
    delete m_writable;
    m_writable = nullptr;
}

void MqttPublisher::connected(mosquitto *, void *self, int code)
{
    static_cast<MqttPublisher *>(self)->m_connack = code;
}

void MqttPublisher::disconnected(mosquitto *, void *self, int code)
{
    static_cast<MqttPublisher *>(self)->m_lost = code;
}

void MqttPublisher::published(mosquitto *, void *self, int mid)
{
    static_cast<MqttPublisher *>(self)->m_acks.push_back(mid);
}

void MqttPublisher::service(int rc)
{
    if (!m_mosq)
        return;
    const int savedErrno = errno;
    if (m_connack) {
        const int code = *m_connack;
        m_connack.reset();
        if (code != 0) {
            lose(QStringLiteral("refused by the broker: %1")
                     .arg(QString::fromUtf8(mosquitto_connack_string(code))));
            return;
        }
        wentUp();
    }
    // QoS 0 readings report their mid too once written; only rows and "offline" are looked for.
    for (const int mid : std::exchange(m_acks, {})) {
        if (mid == m_offlineMid)
            m_offlineAcked = true;
        if (const auto point = m_pointMids.constFind(mid); point != m_pointMids.cend()) {
            m_points[size_t(*point)].mid = -1;
            m_pointMids.erase(point);
            continue;
        }
        for (size_t i = 0; i < m_nextToHand && i < m_rows.size(); ++i) {
            QueuedRow &row = m_rows[i];
            if (row.state == RowState::Handed && row.mid == mid) {
                row.state = RowState::Acked;
                --m_inFlight;
                break;
            }
        }
    }
    while (!m_rows.empty() && m_rows.front().state == RowState::Acked) {
        m_rowBytes -= m_rows.front().payload.size();
        m_rows.pop_front();
        if (m_nextToHand > 0)
            --m_nextToHand;
        ++m_sent;
    }
    if (m_lost || rc != MOSQ_ERR_SUCCESS) {
        const QString why = rc != MOSQ_ERR_SUCCESS ? reasonOf(rc, savedErrno)
                            : *m_lost != 0         ? reasonOf(*m_lost, 0)
                                                   : QStringLiteral("disconnected");
        lose(why);
        return;
    }
    if (m_up) {
        handRows();
        handPoints();
        handEnergy();
        handAlarms();
    }
    if (m_lost) {
        // A publish found the connection gone.
        lose(reasonOf(*m_lost, savedErrno));
        return;
    }
    if (m_writable && m_mosq)
        m_writable->setEnabled(mosquitto_want_write(m_mosq));
    updateCounters();
}

void MqttPublisher::wentUp()
{
    m_up = true;
    m_retryMs = kFirstRetryMs;
    m_lastProblem.clear();
    m_lastWarned.clear();
    qCInfo(lcMqtt) << "connected to" << m_settings.address.where();
    const QString &prefix = m_settings.address.prefix;
    publish(mqtt::statusTopic(prefix), mqtt::kOnline, 1, true);
    for (const PolledDevice device : kPolledDevices)
        publish(mqtt::discoveryTopic(prefix, device), mqtt::discoveryPayload(prefix, device), 1, true);
    for (const PolledDevice device : kPolledDevices)
        publishReading(device);
    wentUpForSite();
    for (EnergyOut &out : m_energyOut) {
        publish(mqtt::energyTodayDiscoveryTopic(prefix, out.meter),
                mqtt::energyTodayDiscoveryPayload(prefix, out.meter, m_layout), 1, true);
        // A value handed to an earlier connection may not have reached the broker.
        out.waiting = !out.payload.isEmpty();
    }
    for (AlarmOut &out : m_alarmOut) {
        out.discovered = false;
        out.waiting = !out.payload.isEmpty();
    }
}

void MqttPublisher::handEnergy()
{
    const QString &prefix = m_settings.address.prefix;
    for (EnergyOut &out : m_energyOut) {
        if (m_lost)
            return;
        if (!out.waiting)
            continue;
        if (!publish(mqtt::energyTodayTopic(prefix, out.meter), out.payload, 1, true))
            return;
        out.waiting = false;
    }
}

void MqttPublisher::wentUpForSite()
{
    if (!m_site)
        return;
    const QString &prefix = m_settings.address.prefix;
    for (const mqtt::PointSensor &sensor : std::as_const(m_sensors))
        publish(mqtt::pointDiscoveryTopic(sensor), mqtt::pointDiscoveryPayload(prefix, m_layout, sensor), 1,
                true);
    // The values the broker may not have: those not acknowledged on an earlier connection. The
    // others it keeps retained; they are not news again.
    for (PointOut &out : m_points) {
        if (out.mid >= 0) {
            out.mid = -1;
            out.waiting = out.latest.has_value();
        }
    }
}

void MqttPublisher::handPoints()
{
    const QString &prefix = m_settings.address.prefix;
    for (size_t d = 0; d < m_online.size() && !m_lost; ++d) {
        if (!m_online[d] || m_toldNow[d] == m_online[d])
            continue;
        const SiteDeviceState &device = m_layout.devices[int(d)];
        if (!mqtt::isTopicLevel(device.name))
            continue;
        if (!publish(mqtt::availabilityTopic(prefix, device.name),
                     *m_online[d] ? mqtt::kOnline : mqtt::kOffline, 1, true))
            return;
        m_toldNow[d] = m_online[d];
    }
    for (size_t i = 0; i < m_points.size() && !m_lost; ++i) {
        PointOut &out = m_points[i];
        if (!out.waiting || out.mid >= 0 || !out.latest)
            continue;
        const SitePointState &point = m_layout.points[qsizetype(i)];
        int mid = 0;
        if (!publish(mqtt::pointTopic(prefix, point.device, point.quantity), mqtt::pointPayload(*out.latest),
                     1, true, &mid))
            return;
        out.waiting = false;
        out.mid = mid;
        m_pointMids.insert(mid, int(i));
    }
}

void MqttPublisher::publishReading(PolledDevice device)
{
    const QString &text = m_readings[static_cast<size_t>(device)];
    if (!text.isEmpty())
        publish(mqtt::readingTopic(m_settings.address.prefix, device), text.toUtf8(), 0, true);
}

bool MqttPublisher::publish(const QString &topic, const QByteArray &payload, int qos, bool retain, int *mid)
{
    if (!m_mosq)
        return false;
    const int rc = mosquitto_publish(m_mosq, mid, topic.toUtf8().constData(), int(payload.size()),
                                     payload.constData(), qos, retain);
    if (rc != MOSQ_ERR_SUCCESS && !m_lost)
        m_lost = rc; // taken by the next service()
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttPublisher::handRows()
{
    const QString topic = mqtt::rowTopic(m_settings.address.prefix);
    while (m_inFlight < kRowsInFlight && m_nextToHand < m_rows.size() && !m_lost) {
        QueuedRow &row = m_rows[m_nextToHand];
        if (row.state == RowState::Waiting) {
            int mid = 0;
            if (!publish(topic, row.payload, 1, false, &mid))
                break;
            row.state = RowState::Handed;
            row.mid = mid;
            ++m_inFlight;
        }
        ++m_nextToHand;
    }
}

void MqttPublisher::lose(const QString &why)
{
    unwatchSocket();
    if (m_mosq) {
        mosquitto_destroy(m_mosq);
        m_mosq = nullptr;
    }
    m_up = false;
    m_connack.reset();
    m_lost.reset();
    m_acks.clear();
    // What the broker did not acknowledge goes again, in order, on the next connection.
    for (size_t i = 0; i < m_nextToHand && i < m_rows.size(); ++i) {
        if (m_rows[i].state == RowState::Handed)
            m_rows[i].state = RowState::Waiting;
    }
    m_nextToHand = 0;
    m_inFlight = 0;
    m_offlineMid = -1;
    m_pointMids.clear();
    std::fill(m_toldNow.begin(), m_toldNow.end(), std::nullopt);
    m_lastProblem = why;
    updateCounters();
    if (m_finishing)
        return;
    if (why != m_lastWarned) {
        qCWarning(lcMqtt).noquote() << "mqtt" << m_settings.address.where() << why << "- trying again";
        m_lastWarned = why;
    }
    m_retry->start(m_retryMs);
    m_retryMs = std::min(m_retryMs * 2, kLastRetryMs);
}

bool MqttPublisher::allRowsAcked() const
{
    return m_rows.empty();
}

void MqttPublisher::finish(int budgetMs)
{
    m_finishing = true;
    const QDeadlineTimer deadline(budgetMs);
    if (m_retry)
        m_retry->stop();
    if (m_misc)
        m_misc->stop();
    if (m_devices)
        m_devices->stop();
    if (m_energyAgain)
        m_energyAgain->stop();
    if (m_alarmsAgain)
        m_alarmsAgain->stop();
    // The rows handed over until the stop, as far as the broker takes them in the time given.
    while (m_mosq && !deadline.hasExpired() && !(m_up && allRowsAcked()))
        service(mosquitto_loop(m_mosq, kFinishStepMs, 1));
    if (m_mosq && m_up) {
        m_offlineAcked = false;
        publish(mqtt::statusTopic(m_settings.address.prefix), mqtt::kOffline, 1, true, &m_offlineMid);
        service(MOSQ_ERR_SUCCESS);
        while (m_mosq && !m_offlineAcked && !deadline.hasExpired())
            service(mosquitto_loop(m_mosq, kFinishStepMs, 1));
    }
    if (m_mosq) {
        mosquitto_disconnect(m_mosq);
        mosquitto_loop_write(m_mosq, 1);
    }
    lose(QStringLiteral("stopped"));
    if (!m_rows.empty())
        qCWarning(lcMqtt).noquote() << "mqtt" << m_settings.address.where() << m_rows.size()
                                    << "rows not sent at the stop";
    thread()->quit();
}

void MqttPublisher::updateCounters()
{
    const QMutexLocker lock(&m_counters->mutex);
    MqttCounters &c = m_counters->counters;
    c.connected = m_up;
    c.sent = m_sent;
    c.queued = qint64(m_rows.size());
    c.dropped = m_dropped;
    c.lastProblem = m_lastProblem;
}

} // namespace quorvane

#include "StationFeed.h"

#include "MeasurementLogger.h"
#include "Station.h"

#include <QMutexLocker>

namespace quorvane {

StationFeed::StationFeed(Station *station, MeasurementLogger *logger, QObject *parent)
    : QObject(parent)
    , m_station(station)
    , m_logger(logger)
{
    qRegisterMetaType<quorvane::PolledDevice>();
    qRegisterMetaType<quorvane::FeedRow>();
    if (m_station) {
        connect(m_station, &Station::readingDecoded, this, &StationFeed::takeReading);
        connect(m_station, &Station::logRequested, this,
                [this](const QDateTime &at, const LatestReadings &r) {
                    takeRow(at, r.SmartMeterKwh, r.DigitalMeterKwh, r.TemperatureC);
                });
    }
    if (m_logger) {
        connect(m_logger, &MeasurementLogger::rowWritten, this, [this] {
            {
                const QMutexLocker lock(&m_mutex);
                ++m_snapshot.rowsWritten;
            }
            emit rowStored();
        });
    }
    m_refresh.setInterval(kRefreshMs);
    connect(&m_refresh, &QTimer::timeout, this, &StationFeed::refresh);
    m_refresh.start();
    refresh();
}

FeedSnapshot StationFeed::snapshot() const
{
    const QMutexLocker lock(&m_mutex);
    return m_snapshot;
}

void StationFeed::takeReading(PolledDevice device, const QString &text)
{
    const QDateTime at = QDateTime::currentDateTime();
    bool changed = false;
    {
        const QMutexLocker lock(&m_mutex);
        FeedReading &reading = m_snapshot.readings[static_cast<size_t>(device)];
        changed = reading.text != text;
        reading.text = text;
        reading.at = at;
    }
    if (changed)
        emit readingChanged(device, text, at);
}

void StationFeed::takeRow(const QDateTime &at, const QString &smartKwh, const QString &digitalKwh,
                          const QString &temperatureC)
{
    const FeedRow row{at, smartKwh, digitalKwh, temperatureC};
    {
        const QMutexLocker lock(&m_mutex);
        ++m_snapshot.rowsHandedOver;
        m_snapshot.lastRowAt = at;
    }
    emit rowLogged(row);
}

void StationFeed::refresh()
{
    FeedSnapshot taken = snapshot();
    if (m_station) {
        for (const PolledDevice device : kPolledDevices)
            taken.devices[static_cast<size_t>(device)] = m_station->diagnostics().counters(device);
        taken.device = m_station->device();
        taken.portOpen = m_station->portOpen();
        taken.automatic = m_station->automatic();
    }
    if (m_logger) {
        taken.rowsWaiting = m_logger->pending();
        taken.rowsDropped = m_logger->dropped();
        taken.storeWhere = m_logger->where();
        taken.storeFailing = m_logger->isFailing();
    }
    {
        const QMutexLocker lock(&m_mutex);
        // Readings and rows may have come in meanwhile: only the refreshed parts are replaced.
        m_snapshot.devices = taken.devices;
        m_snapshot.device = taken.device;
        m_snapshot.portOpen = taken.portOpen;
        m_snapshot.automatic = taken.automatic;
        m_snapshot.rowsWaiting = taken.rowsWaiting;
        m_snapshot.rowsDropped = taken.rowsDropped;
        m_snapshot.storeWhere = taken.storeWhere;
        m_snapshot.storeFailing = taken.storeFailing;
    }
    emit refreshed();
}

} // namespace quorvane

#pragma once

// A station polling the simulated bus in automatic mode and logging one row a second to an SQLite
// file, with its feed for the outputs a test puts beside it.

#include "BusSimulator.h"
#include "MeasurementLogger.h"
#include "MeasurementStore.h"
#include "Station.h"
#include "StationFeed.h"

#include <QTemporaryDir>

#include <memory>

namespace quorvane::test {

class StationBeside
{
public:
    StationBeside()
        : m_database(m_dir.filePath("beside.db"))
    {
        m_bus.setMoving(false);
        if (!m_bus.start().ok())
            return;
        auto store = MeasurementStore::create(m_database);
        if (!store)
            return;
        m_logger = std::make_unique<MeasurementLogger>(std::move(store).value());
        QObject::connect(&m_station, &Station::logRequested, m_logger.get(),
                         [this](const QDateTime &at, const LatestReadings &r) {
                             m_logger->log(at, r.SmartMeterKwh, r.DigitalMeterKwh, r.TemperatureC);
                         });
        m_feed = std::make_unique<StationFeed>(&m_station, m_logger.get());
        m_station.configurePort(m_bus.devicePath());
        if (!m_station.openPort().ok())
            return;
        m_station.setAutomatic(true);
        m_ready = true;
    }
    ~StationBeside()
    {
        m_station.setAutomatic(false);
        if (m_logger)
            m_logger->flush(5000);
    }
    StationBeside(const StationBeside &) = delete;
    StationBeside &operator=(const StationBeside &) = delete;

    bool ready() const { return m_ready; }
    const StationFeed *feed() const { return m_feed.get(); }
    const QString &database() const { return m_database; }
    qint64 rowsWritten() const { return m_feed->snapshot().rowsWritten; }

    // New connections to the store, as the history reads take them.
    StoreFactory stores() const
    {
        return [database = m_database]() -> std::unique_ptr<MeasurementStore> {
            auto store = MeasurementStore::create(database);
            return store ? std::move(store).value() : nullptr;
        };
    }

private:
    QTemporaryDir m_dir;
    QString m_database;
    sim::BusSimulator m_bus;
    std::unique_ptr<MeasurementLogger> m_logger;
    Station m_station;
    std::unique_ptr<StationFeed> m_feed;
    bool m_ready = false;
};

} // namespace quorvane::test

#pragma once

#include "DeviceDiagnostics.h"

#include <QDateTime>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTimer>

#include <array>

namespace quorvane {

class Station;
class MeasurementLogger;

// One reading as the station shows it.
struct FeedReading
{
    QString text; // "1234.6", "26.0"; empty until the device's first reply
    QDateTime at; // when it was taken; invalid until then
};

// One row as the station hands it to the logger at a Timer2 tick.
struct FeedRow
{
    QDateTime at;     // the tick's local date and time
    QString smartKwh; // texts as shown; empty for a reading never received
    QString digitalKwh;
    QString temperatureC;
};

// Everything an output may tell about the station, taken at one moment.
struct FeedSnapshot
{
    std::array<FeedReading, 3> readings{};   // by PolledDevice
    std::array<DeviceCounters, 3> devices{}; // by PolledDevice
    qint64 rowsHandedOver = 0;               // rows handed to the logger since the start
    qint64 rowsWritten = 0; // of them (and of an earlier run's spool), rows that reached table data
    qint64 rowsWaiting = 0; // rows waiting for the store: spool, memory, under way
    qint64 rowsDropped = 0; // rows given up because the memory queue was full
    QDateTime lastRowAt;    // the tick of the last row handed over; invalid before the first
    QString storeWhere;     // "文件 /path/text.db" or "服务器 host:5432/db"
    bool storeFailing = false;
    QString device; // the serial device of the line
    bool portOpen = false;
    bool automatic = false;

    const FeedReading &reading(PolledDevice polled) const { return readings[static_cast<size_t>(polled)]; }
    const DeviceCounters &counters(PolledDevice polled) const { return devices[static_cast<size_t>(polled)]; }
};

// What the station's outputs (MQTT, Modbus TCP, HTTP) publish, gathered in the station's own
// thread from the station's and the logger's signals. The feed never waits for an output: its
// signals reach outputs on their own threads as queued calls, and snapshot() is a copy under a
// mutex that any thread may take at any time.
class StationFeed : public QObject
{
    Q_OBJECT
public:
    // Either may be null (a test feeds the feed itself through the slots below).
    StationFeed(Station *station, MeasurementLogger *logger, QObject *parent = nullptr);

    FeedSnapshot snapshot() const;

    // How often the diagnostics and the store's state are taken into the snapshot.
    static constexpr int kRefreshMs = 1000;

public slots:
    void takeReading(quorvane::PolledDevice device, const QString &text);
    void takeRow(const QDateTime &at, const QString &smartKwh, const QString &digitalKwh,
                 const QString &temperatureC);
    // Takes the station's diagnostics and the logger's state now.
    void refresh();

signals:
    // A device's reading text changed (not sent again for the same text).
    void readingChanged(quorvane::PolledDevice device, const QString &text, const QDateTime &at);
    // A row was handed to the logger.
    void rowLogged(const quorvane::FeedRow &row);
    // A row reached table data; the snapshot counts it already.
    void rowStored();
    // The snapshot was refreshed (once a second).
    void refreshed();

private:
    Station *m_station;
    MeasurementLogger *m_logger;
    QTimer m_refresh;
    mutable QMutex m_mutex;
    FeedSnapshot m_snapshot;
};

} // namespace quorvane

Q_DECLARE_METATYPE(quorvane::FeedRow)

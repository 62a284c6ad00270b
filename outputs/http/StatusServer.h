#pragma once

#include "ChartReader.h"
#include "HttpConnection.h"
#include "MeasurementStore.h"
#include "Result.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <memory>

class QTimer;

namespace quorvane {

class AlarmMonitor;
class EnergyFeed;
class SiteFeed;
class StationFeed;

// The HTTP output's server, living on the output's own thread: GET / (the status page from the
// executable's resources in the interface's language, with its style and script), /metrics,
// /api/latest, /api/texts (the script's captions), /api/chart, /api/points, /api/readings, /api/energy,
// /api/energy/today and /api/alarms (the alarms' snapshot; acknowledging is the window's, as nothing
// here may write); any other
// method is answered 405. The readings come from the feed's snapshot, the charts from a ChartReader, so that
// nothing here waits for the station's thread or the store. The connections and what each may send are
// bounded by the limits (ConnectionGate, HttpConnection).
class StatusServer : public QObject
{
    Q_OBJECT
public:
    // A chart read not answered within this is answered 504.
    static constexpr int kChartWaitMs = 15000;

    // site, when given, tells of every point of the site; energy, when given, of the meters'
    // consumption; alarms of the station's alarms.
    StatusServer(const StationFeed *feed, StoreFactory charts, const HttpLimits &limits = {},
                 const SiteFeed *site = nullptr, const EnergyFeed *energy = nullptr,
                 const AlarmMonitor *alarms = nullptr, QObject *parent = nullptr);
    ~StatusServer() override;

    // On the server's thread: starts listening, or says why not.
    Status listenOn(const QHostAddress &address, quint16 port);
    // On the server's thread: stops the chart reads, within ChartReader::kStopWaitMs.
    void stop();

private:
    struct PendingChart
    {
        QPointer<HttpConnection> connection;
        QTimer *timer = nullptr;
    };

    void handleRequest(HttpConnection *connection, const HttpRequest &request);
    // Answers once the store's read is done, off this thread; false when too many wait.
    template <typename Request> bool readInBackground(HttpConnection *connection, const Request &request);
    void chartAnswered(quint64 id, int status, const QByteArray &body);

    const StationFeed *m_feed;
    const SiteFeed *m_site;
    const EnergyFeed *m_energy;
    const AlarmMonitor *m_alarms;
    HttpLimits m_limits;
    std::unique_ptr<ChartReader> m_charts;
    QHash<quint64, PendingChart> m_pending;
    quint64 m_nextChart = 0;
};

} // namespace quorvane

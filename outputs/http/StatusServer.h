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

class SiteFeed;
class StationFeed;

// The HTTP output's server, living on the output's own thread: GET / (the status page from the
// executable's resources, with its style and script), /metrics, /api/latest and /api/chart; any
// other method is answered 405. The readings come from the feed's snapshot, the charts from a
// ChartReader, so that nothing here waits for the station's thread or the store. The connections
// and what each may send are bounded by the limits (ConnectionGate, HttpConnection).
class StatusServer : public QObject
{
    Q_OBJECT
public:
    // A chart read not answered within this is answered 504.
    static constexpr int kChartWaitMs = 15000;

    StatusServer(const StationFeed *feed, StoreFactory charts, const HttpLimits &limits = {},
                 QObject *parent = nullptr);
    ~StatusServer() override;

    // The site's points and devices on /metrics after the main window's; before it listens.
    void setSite(const SiteFeed *site) { m_site = site; }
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
    void chartAnswered(quint64 id, int status, const QByteArray &body);

    const StationFeed *m_feed;
    const SiteFeed *m_site = nullptr;
    HttpLimits m_limits;
    std::unique_ptr<ChartReader> m_charts;
    QHash<quint64, PendingChart> m_pending;
    quint64 m_nextChart = 0;
};

} // namespace quorvane

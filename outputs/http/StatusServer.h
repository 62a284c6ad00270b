#pragma once

#include "ChartReader.h"
#include "MeasurementStore.h"
#include "Result.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QHostAddress>
#include <QPointer>

#include <memory>

class QTcpSocket;
class QTimer;

namespace quorvane {

class StationFeed;

// The HTTP output's server, living on the output's own thread: GET / (the status page from the
// executable's resources), /metrics, /api/latest and /api/chart; any other method is answered 405.
// The readings come from the feed's snapshot, the charts from a ChartReader, so that nothing here
// waits for the station's thread or the store.
class StatusServer : public QAbstractHttpServer
{
    Q_OBJECT
public:
    // A chart read not answered within this is answered 504.
    static constexpr int kChartWaitMs = 15000;
    // A client that leaves more than this unread is cut off rather than buffered without end.
    static constexpr qint64 kMaxUnsentBytes = 1 << 20;

    StatusServer(const StationFeed *feed, StoreFactory charts, QObject *parent = nullptr);
    ~StatusServer() override;

    // On the server's thread: starts listening, or says why not.
    Status listenOn(const QHostAddress &address, quint16 port);
    // On the server's thread: stops the chart reads, within ChartReader::kStopWaitMs.
    void stop();

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct PendingChart
    {
        QPointer<QTcpSocket> socket;
        QTimer *timer = nullptr;
    };

    void answerChart(const QHttpServerRequest &request, QTcpSocket *socket);
    void chartAnswered(quint64 id, int status, const QByteArray &body);

    const StationFeed *m_feed;
    std::unique_ptr<ChartReader> m_charts;
    QHash<quint64, PendingChart> m_pending;
    quint64 m_nextChart = 0;
};

} // namespace quorvane

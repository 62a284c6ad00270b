#pragma once

#include "HttpConnection.h"
#include "MeasurementStore.h"
#include "Result.h"

#include <QString>
#include <QThread>

namespace quorvane {

class AlarmMonitor;
class EnergyFeed;
class SiteFeed;
class StationFeed;
class StatusServer;

// The HTTP output (--http): the status page, /metrics and /api served read-only from a thread of
// its own, so that a slow or stuck client never holds up the polling and the logging. The feeds
// must outlive it.
class HttpOutput
{
public:
    // charts makes the connection the chart reads use, on their own thread; limits bound what the
    // clients may hold; site, when given, tells of every point of the site; energy, when given, of
    // the meters' consumption; alarms, when given, of the station's alarms.
    HttpOutput(const StationFeed *feed, StoreFactory charts, const HttpLimits &limits = {},
               const SiteFeed *site = nullptr, const EnergyFeed *energy = nullptr,
               const AlarmMonitor *alarms = nullptr);
    ~HttpOutput();
    HttpOutput(const HttpOutput &) = delete;
    HttpOutput &operator=(const HttpOutput &) = delete;

    // Listens on host ("localhost" or an address) and port, or says why it cannot.
    Status start(const QString &host, quint16 port);

private:
    QThread m_thread;
    StatusServer *m_server; // lives on m_thread, deleted as it ends
};

} // namespace quorvane

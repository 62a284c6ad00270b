#pragma once

#include "HttpConnection.h"
#include "MeasurementStore.h"
#include "Result.h"

#include <QString>
#include <QThread>

namespace quorvane {

class SiteFeed;
class StationFeed;
class StatusServer;

// The HTTP output (--http): the status page, /metrics and /api served read-only from a thread of
// its own, so that a slow or stuck client never holds up the polling and the logging. The feed
// must outlive it.
class HttpOutput
{
public:
    // charts makes the connection the chart reads use, on their own thread; limits bound what the
    // clients may hold.
    HttpOutput(const StationFeed *feed, StoreFactory charts, const HttpLimits &limits = {});
    ~HttpOutput();
    HttpOutput(const HttpOutput &) = delete;
    HttpOutput &operator=(const HttpOutput &) = delete;

    // The site's points and devices on /metrics as well; the feed must outlive the output. Before start.
    void setSite(const SiteFeed *site);
    // Listens on host ("localhost" or an address) and port, or says why it cannot.
    Status start(const QString &host, quint16 port);

private:
    QThread m_thread;
    StatusServer *m_server; // lives on m_thread, deleted as it ends
};

} // namespace quorvane

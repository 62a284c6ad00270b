#include "HttpOutput.h"

#include "ListenAddress.h"
#include "StatusServer.h"

#include <QHostAddress>

namespace quorvane {

HttpOutput::HttpOutput(const StationFeed *feed, StoreFactory charts, const HttpLimits &limits,
                       const SiteFeed *site, const EnergyFeed *energy, const AlarmMonitor *alarms)
    : m_server(new StatusServer(feed, std::move(charts), limits, site, energy, alarms))
{
    m_thread.setObjectName(QStringLiteral("http output"));
    m_server->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_server, &QObject::deleteLater);
    m_thread.start();
}

HttpOutput::~HttpOutput()
{
    QMetaObject::invokeMethod(
        m_server, [server = m_server] { server->stop(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

Status HttpOutput::start(const QString &host, quint16 port)
{
    const QHostAddress address = hostAddress(host);
    Status listening;
    // Only the binding of a local socket: never a wait on a peer.
    QMetaObject::invokeMethod(
        m_server, [&] { listening = m_server->listenOn(address, port); }, Qt::BlockingQueuedConnection);
    if (!listening)
        return fail(
            QStringLiteral("Cannot serve HTTP on %1: %2").arg(hostAndPort(host, port), listening.error()));
    return listening;
}

} // namespace quorvane

#include "ModbusTcpOutput.h"

#include "LeftBehind.h"
#include "RegisterServer.h"
#include "SiteFeed.h"
#include "StationFeed.h"

#include <QThread>

namespace quorvane {

ModbusTcpOutput::ModbusTcpOutput(const StationFeed *feed, const QString &host, quint16 port,
                                 const modbustcp::ModbusTcpLimits &limits, const modbustcp::PointMap &map,
                                 QObject *parent)
    : QObject(parent)
    , m_thread(new QThread)
    , m_server(new modbustcp::RegisterServer(feed, host, port, limits, map))
{
    m_thread->setObjectName(QStringLiteral("modbus-tcp"));
    m_server->moveToThread(m_thread);
    connect(m_thread, &QThread::started, m_server, &modbustcp::RegisterServer::listen);
    connect(m_thread, &QThread::finished, m_server, &QObject::deleteLater);
    connect(m_server, &modbustcp::RegisterServer::said, this, &ModbusTcpOutput::said);
    // Called on the feed's thread; the server merges the asks and takes the snapshot on its own.
    const auto ask = [server = m_server] { server->requestUpdate(); };
    connect(feed, &StationFeed::readingChanged, this, ask);
    connect(feed, &StationFeed::rowLogged, this, ask);
    // A row is counted when it is written, after it was handed over: without this the count would
    // wait for the next row or refresh, one row behind the table.
    connect(feed, &StationFeed::rowStored, this, ask);
    connect(feed, &StationFeed::refreshed, this, ask);
    if (map.site)
        connect(map.site, &SiteFeed::pointChanged, this, ask);
}

ModbusTcpOutput::~ModbusTcpOutput()
{
    if (!m_started) {
        delete m_server; // never listened: no socket of it waits on a thread's loop
        delete m_thread;
        return;
    }
    m_thread->quit();
    if (m_thread->wait(kStopWaitMs)) {
        delete m_thread;
        return;
    }
    // Still inside one turn of its loop: the thread and the server end with the process.
    noteThreadLeftBehind();
}

void ModbusTcpOutput::start()
{
    m_started = true;
    m_thread->start();
}

} // namespace quorvane

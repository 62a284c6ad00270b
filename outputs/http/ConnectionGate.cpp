#include "ConnectionGate.h"

#include <QLoggingCategory>
#include <QTcpSocket>

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace quorvane {

ConnectionGate::ConnectionGate(const HttpLimits &limits, QObject *parent)
    : QTcpServer(parent)
    , m_limits(limits)
{}

void ConnectionGate::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Room is made before the newcomer is taken in, so the descriptors held never pass the bound.
    while (!m_open.isEmpty() && m_open.size() >= m_limits.maxConnections)
        makeRoom();
    auto *connection = new HttpConnection(socket, m_limits, this);
    m_open.append(connection);
    connect(connection, &HttpConnection::ended, this,
            [this](HttpConnection *ended) { m_open.removeOne(ended); });
    connect(connection, &HttpConnection::requestReady, this, &ConnectionGate::requestReady);
}

void ConnectionGate::makeRoom()
{
    // Those refused or closing go first, then those never answered (a slow or silent client has
    // not shown it is one), then the rest; within each, the one idle longest.
    const auto rank = [](const HttpConnection *connection) {
        return connection->isClosing() ? 0 : connection->wasAnswered() ? 2 : 1;
    };
    HttpConnection *longest = m_open.first();
    for (HttpConnection *connection : std::as_const(m_open)) {
        if (rank(connection) != rank(longest)) {
            if (rank(connection) < rank(longest))
                longest = connection;
        } else if (connection->idleMs() > longest->idleMs()) {
            longest = connection;
        }
    }
    qCInfo(lcHttp) << "all" << m_limits.maxConnections << "connections taken: closing one idle for"
                   << longest->idleMs() << "ms";
    longest->abort(); // ends it, and takes it off the list at once
}

} // namespace quorvane

#pragma once

#include "HttpConnection.h"

#include <QList>
#include <QTcpServer>

namespace quorvane {

// The listening socket of the HTTP output, bounding what clients can hold: at most
// limits.maxConnections at once, so that no number of clients can take the descriptors the serial
// port and the store need. When all are taken, the connection idle longest is closed to make room
// for the newcomer (one already refused or closing first, then one never answered), so a few slow
// or silent clients cannot lock a working one out. Each connection reads its requests within the limits
// (HttpConnection).
class ConnectionGate : public QTcpServer
{
    Q_OBJECT
public:
    explicit ConnectionGate(const HttpLimits &limits, QObject *parent = nullptr);

    int openConnections() const { return int(m_open.size()); }

signals:
    void requestReady(quorvane::HttpConnection *connection, const quorvane::HttpRequest &request);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void makeRoom();

    HttpLimits m_limits;
    QList<HttpConnection *> m_open;
};

} // namespace quorvane

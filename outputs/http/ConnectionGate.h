#pragma once

#include <QTcpServer>

namespace quorvane {

// The listening socket of the HTTP output, bounding what clients can hold: at most kMaxConnections
// at once (a connection beyond is closed as it comes, so no number of clients can take the
// descriptors the serial port and the store need), and a connection that neither sends nor takes
// anything for kIdleMs is closed.
class ConnectionGate : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 32;
    static constexpr int kIdleMs = 30000;

    explicit ConnectionGate(QObject *parent = nullptr);

    int openConnections() const { return m_open; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    int m_open = 0;
};

} // namespace quorvane

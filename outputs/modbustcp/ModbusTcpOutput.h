#pragma once

#include "RegisterServer.h"

#include <QObject>
#include <QString>

class QThread;

namespace quorvane {

class StationFeed;

// --modbus-tcp: the station's readings and rows as Modbus TCP registers for a SCADA. The server
// runs on a thread of its own; the station's thread only asks it to take the feeds' snapshots, so a
// client that is slow, stuck or never reads costs the polling and the logging nothing.
class ModbusTcpOutput : public QObject
{
    Q_OBJECT
public:
    // How long the end of the station waits for the server's thread to end.
    static constexpr int kStopWaitMs = 5000;

    // host is an IP address (IPv4 or IPv6) or localhost; the feed outlives the output; limits bound
    // what the clients may hold.
    ModbusTcpOutput(const StationFeed *feed, const QString &host, quint16 port,
                    const modbustcp::ModbusTcpLimits &limits = {}, const modbustcp::PointMap &map = {},
                    QObject *parent = nullptr);
    // Closes the server and ends its thread.
    ~ModbusTcpOutput() override;

    // Starts the thread and binds the address there, or keeps trying.
    void start();

signals:
    // On the output's thread: the address is listened on, or why it cannot be yet.
    void said(const QString &line);

private:
    QThread *m_thread;                   // left to end with the process should it not end within kStopWaitMs
    modbustcp::RegisterServer *m_server; // lives on m_thread, deleted there when it ends
    bool m_started = false;
};

} // namespace quorvane

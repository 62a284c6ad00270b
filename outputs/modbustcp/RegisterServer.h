#pragma once

#include <QModbusTcpServer>
#include <QString>
#include <QTimer>

#include <atomic>

namespace quorvane {
class StationFeed;
}

namespace quorvane::modbustcp {

// The Modbus TCP server of the station's registers (RegisterImage.h) at unit 1, living on a thread
// of its own. Only functions 03 and 04 are served; every other function, each write among them, is
// answered with exception 01 (illegal function): the registers show the station, nothing sets them.
// A client's requests are taken from its socket a few at a time, so one that sends without pause
// never holds the thread for long; one that leaves kUnsentBytesLimit of its answers unread is
// dropped, and no more than kMaxClients are served at once.
// A listening address that cannot be had is tried again every kRetryMs and said once per distinct
// reason, so an output that cannot start never stops the logging.
class RegisterServer : public QModbusTcpServer
{
    Q_OBJECT
public:
    static constexpr int kUnitId = 1;
    static constexpr int kRetryMs = 5000;
    static constexpr int kMaxClients = 16;
    static constexpr qint64 kReadBufferBytes = 4096; // about 15 of the largest requests
    static constexpr qint64 kUnsentBytesLimit = 64 * 1024;

    RegisterServer(const StationFeed *feed, const QString &host, quint16 port, QObject *parent = nullptr);

    // Asks for one update of the registers from the feed's snapshot; any thread may call it. Asks
    // that arrive before the server's thread took the last one are merged into it, so a busy feed
    // never piles events up on that thread.
    void requestUpdate();

public slots:
    // On the server's thread: binds the address, or starts trying again.
    void listen();

signals:
    // A line for the station's log: listening, or why not.
    void said(const QString &line);

protected:
    QModbusResponse processRequest(const QModbusPdu &request) override;

private:
    void update();

    const StationFeed *m_feed;
    QString m_host;
    quint16 m_port;
    QTimer m_retry;
    QString m_lastFailure;
    std::atomic_bool m_updateAsked{false};
};

} // namespace quorvane::modbustcp

#pragma once

#include "MbapReader.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>

class QTcpServer;
class QTcpSocket;

namespace quorvane {
class SiteFeed;
class StationFeed;
} // namespace quorvane

namespace quorvane::modbustcp {

// What the Modbus TCP clients may hold.
struct ModbusTcpLimits
{
    int maxClients = 16; // at once; a newcomer beyond closes the one idle longest
    int idleMs = 60000;  // a client that sends nothing for this long is closed
};

// The points of the site's map, in order, after the main window's ten registers.
struct PointMap
{
    const SiteFeed *site = nullptr; // none: the ten registers alone
    QStringList points;             // "DEVICE.QUANTITY", two registers each
};

// The Modbus TCP server of the station's registers (RegisterImage.h) at unit 1, living on a thread
// of its own. Many SCADA packages address a Modbus TCP server as unit 0 or 255 (a gateway's own
// id): those are answered as unit 1; any other unit is not answered, as a gateway without that
// device would not. Only functions 03 and 04 are served (RegisterRequests.h).
// A client's frames are read a socket buffer at a time, so one that sends without pause never holds
// the thread for long; one that leaves kUnsentBytesLimit of its answers unread is dropped, and one
// that sends no Modbus TCP frame (protocol id not 0, a length out of 2..254) is closed. When all
// limits.maxClients are taken, the client idle longest is closed to make room for the newcomer (one
// that never asked anything first), so silent clients cannot lock a SCADA out.
// A listening address that cannot be had is tried again every kRetryMs and said once per distinct
// reason, so an output that cannot start never stops the logging.
class RegisterServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int kUnitId = 1;
    static constexpr int kRetryMs = 5000;
    static constexpr qint64 kReadBufferBytes = 4096; // about 340 read requests
    static constexpr qint64 kUnsentBytesLimit = 64 * 1024;

    // host is an IP address or localhost.
    RegisterServer(const StationFeed *feed, const QString &host, quint16 port,
                   const ModbusTcpLimits &limits = {}, const PointMap &map = {}, QObject *parent = nullptr);
    ~RegisterServer() override;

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

private:
    struct Client
    {
        QTcpSocket *socket = nullptr;
        MbapReader frames;
        QElapsedTimer lastRequest; // or since it connected, before its first
        bool asked = false;        // has sent a request
        QTimer *idle = nullptr;
    };

    void update();
    void accept();
    void serve(Client *client);
    void drop(Client *client);
    void makeRoom();

    const StationFeed *m_feed;
    PointMap m_map;
    QList<qsizetype> m_mappedRows; // each mapped point's place in the site feed's snapshot; -1: none
    QString m_host;
    quint16 m_port;
    ModbusTcpLimits m_limits;
    QTcpServer *m_listener;
    QTimer m_retry;
    QString m_lastFailure;
    QList<quint16> m_image;
    QList<Client *> m_clients;
    std::atomic_bool m_updateAsked{false};
};

} // namespace quorvane::modbustcp

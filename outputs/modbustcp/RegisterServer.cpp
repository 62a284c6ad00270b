#include "RegisterServer.h"

#include "RegisterImage.h"
#include "StationFeed.h"

#include <QModbusDataUnitMap>
#include <QTcpSocket>

#include <memory>

namespace quorvane::modbustcp {

namespace {

QString hostAndPort(const QString &host, quint16 port)
{
    // An IPv6 address is written in brackets before its port.
    return (host.contains(':') ? '[' + host + ']' : host) + ':' + QString::number(port);
}

// Sets each client up as it connects; the server owns it.
class ClientGuard : public QModbusTcpConnectionObserver
{
public:
    bool acceptNewConnection(QTcpSocket *client) override
    {
        if (*m_clients >= RegisterServer::kMaxClients)
            return false;
        ++*m_clients;
        QObject::connect(client, &QObject::destroyed, [clients = m_clients] { --*clients; });
        // The server reads all the socket holds and answers each request in turn: a bounded
        // read buffer bounds one turn of the thread's loop.
        client->setReadBufferSize(RegisterServer::kReadBufferBytes);
        // Connected before the server's own handler, so a client's unread answers are weighed
        // before more are made.
        QObject::connect(client, &QTcpSocket::readyRead, client, [client] {
            if (client->bytesToWrite() > RegisterServer::kUnsentBytesLimit)
                client->abort();
        });
        return true;
    }

private:
    std::shared_ptr<int> m_clients = std::make_shared<int>(0); // sockets may outlive the guard
};

} // namespace

RegisterServer::RegisterServer(const StationFeed *feed, const QString &host, quint16 port, QObject *parent)
    : QModbusTcpServer(parent)
    , m_feed(feed)
    , m_host(host)
    , m_port(port)
    , m_retry(this)
{
    setServerAddress(kUnitId);
    QModbusDataUnitMap map;
    map.insert(QModbusDataUnit::InputRegisters,
               QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, kRegisterCount));
    map.insert(QModbusDataUnit::HoldingRegisters,
               QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, kRegisterCount));
    setMap(map);
    setConnectionParameter(QModbusDevice::NetworkAddressParameter, m_host);
    setConnectionParameter(QModbusDevice::NetworkPortParameter, m_port);
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &RegisterServer::listen);
    installConnectionObserver(new ClientGuard);
}

void RegisterServer::requestUpdate()
{
    if (!m_updateAsked.exchange(true))
        QMetaObject::invokeMethod(this, &RegisterServer::update, Qt::QueuedConnection);
}

void RegisterServer::listen()
{
    update();
    if (connectDevice()) {
        emit said(QString("Modbus TCP: unit %1 on %2").arg(kUnitId).arg(hostAndPort(m_host, m_port)));
        m_lastFailure.clear();
        return;
    }
    const QString reason = errorString();
    if (reason != m_lastFailure)
        emit said(QString("Modbus TCP: cannot listen on %1: %2; trying again every %3 s")
                      .arg(hostAndPort(m_host, m_port), reason)
                      .arg(kRetryMs / 1000));
    m_lastFailure = reason;
    m_retry.start();
}

QModbusResponse RegisterServer::processRequest(const QModbusPdu &request)
{
    switch (request.functionCode()) {
    case QModbusPdu::ReadHoldingRegisters:
    case QModbusPdu::ReadInputRegisters:
        return QModbusTcpServer::processRequest(request);
    default:
        return QModbusExceptionResponse(request.functionCode(), QModbusExceptionResponse::IllegalFunction);
    }
}

void RegisterServer::update()
{
    // Cleared before the snapshot is taken: a change after this point asks for the next update.
    m_updateAsked.store(false);
    const QList<quint16> image = registerImage(m_feed->snapshot());
    setData(QModbusDataUnit(QModbusDataUnit::InputRegisters, 0, image));
    setData(QModbusDataUnit(QModbusDataUnit::HoldingRegisters, 0, image));
}

} // namespace quorvane::modbustcp

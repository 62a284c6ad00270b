#include "RegisterServer.h"

#include "ListenAddress.h"
#include "RegisterImage.h"
#include "RegisterRequests.h"
#include "SiteFeed.h"
#include "StationFeed.h"

#include <QDateTime>
#include <QHash>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(lcModbusTcp, "quorvane.modbustcp", QtWarningMsg)

namespace quorvane::modbustcp {

namespace {

// The units a request may address to be answered with the station's registers: its own, 0 and
// 255 (which SCADA packages use for the server itself behind one IP address).
bool isServedUnit(quint8 unit)
{
    return unit == RegisterServer::kUnitId || unit == 0 || unit == 0xFF;
}

} // namespace

RegisterServer::RegisterServer(const StationFeed *feed, const QString &host, quint16 port,
                               const ModbusTcpLimits &limits, const PointMap &map, QObject *parent)
    : QObject(parent)
    , m_feed(feed)
    , m_map(map)
    , m_host(host)
    , m_port(port)
    , m_limits(limits)
    , m_listener(new QTcpServer(this))
    , m_retry(this)
    , m_image(kRegisterCount + 2 * map.points.size(), 0)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &RegisterServer::listen);
    connect(m_listener, &QTcpServer::newConnection, this, &RegisterServer::accept);
}

RegisterServer::~RegisterServer()
{
    for (Client *client : std::as_const(m_clients)) {
        client->socket->disconnect(this);
        delete client;
    }
}

void RegisterServer::requestUpdate()
{
    if (!m_updateAsked.exchange(true))
        QMetaObject::invokeMethod(this, &RegisterServer::update, Qt::QueuedConnection);
}

void RegisterServer::listen()
{
    update();
    if (m_listener->listen(hostAddress(m_host), m_port)) {
        emit said(QString("Modbus TCP: unit %1 on %2").arg(kUnitId).arg(hostAndPort(m_host, m_port)));
        m_lastFailure.clear();
        return;
    }
    const QString reason = m_listener->errorString();
    if (reason != m_lastFailure)
        emit said(QString("Modbus TCP: cannot listen on %1: %2; trying again every %3 s")
                      .arg(hostAndPort(m_host, m_port), reason)
                      .arg(kRetryMs / 1000));
    m_lastFailure = reason;
    m_retry.start();
}

void RegisterServer::update()
{
    // Cleared before the snapshot is taken: a change after this point asks for the next update.
    m_updateAsked.store(false);
    QList<std::optional<double>> mapped;
    if (m_map.site && !m_map.points.isEmpty()) {
        // Freshness is told against the clock of this update: the feed's once-a-second refresh asks
        // for one, so a point that stops answering turns NaN within a second of going stale.
        const SiteSnapshot site = m_map.site->snapshot(QDateTime::currentMSecsSinceEpoch());
        // The feed keeps its points in one order: where each mapped point stands is found once, so
        // that an update of a map of thousands of points costs one pass.
        if (m_mappedRows.isEmpty()) {
            QHash<QString, qsizetype> rowOf;
            for (qsizetype row = 0; row < site.points.size(); ++row)
                rowOf.insert(site.points[row].point, row);
            for (const QString &name : std::as_const(m_map.points))
                m_mappedRows << rowOf.value(name, -1);
        }
        mapped.reserve(m_mappedRows.size());
        for (const qsizetype row : std::as_const(m_mappedRows)) {
            const SitePointState *point = row >= 0 && row < site.points.size() ? &site.points[row] : nullptr;
            mapped << (point && point->hasValue && !point->freshness.stale ? std::optional(point->value)
                                                                           : std::nullopt);
        }
    }
    m_image = registerImage(m_feed->snapshot(), mapped);
}

void RegisterServer::accept()
{
    while (QTcpSocket *socket = m_listener->nextPendingConnection()) {
        // Room is made before the newcomer is taken in, so the descriptors held never pass the bound.
        while (!m_clients.isEmpty() && m_clients.size() >= m_limits.maxClients)
            makeRoom();
        auto *client = new Client;
        client->socket = socket;
        client->lastRequest.start();
        client->idle = new QTimer(socket);
        client->idle->setSingleShot(true);
        client->idle->setInterval(m_limits.idleMs);
        // The server reads what the socket holds and answers each request in turn: a bounded read
        // buffer bounds one turn of the thread's loop and what a client makes it hold.
        socket->setReadBufferSize(kReadBufferBytes);
        m_clients.append(client);
        connect(client->idle, &QTimer::timeout, this, [this, client] {
            qCInfo(lcModbusTcp) << "closing a client idle for" << m_limits.idleMs << "ms";
            drop(client);
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, client] { serve(client); });
        connect(socket, &QTcpSocket::disconnected, this, [this, client] { drop(client); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, client] {
            if (client->socket->state() != QAbstractSocket::ConnectedState)
                drop(client);
        });
        client->idle->start();
        if (socket->bytesAvailable() > 0)
            serve(client);
    }
}

void RegisterServer::serve(Client *client)
{
    QTcpSocket *socket = client->socket;
    // A client's unread answers are weighed before more are made.
    if (socket->bytesToWrite() > kUnsentBytesLimit) {
        qCInfo(lcModbusTcp) << "dropping a client that leaves its answers unread";
        drop(client);
        return;
    }
    client->lastRequest.start();
    client->asked = true;
    client->idle->start();
    QByteArray answers;
    for (MbapReader::Outcome outcome = client->frames.feed(socket->readAll());;
         outcome = client->frames.feed({})) {
        if (outcome == MbapReader::Outcome::Incomplete)
            break;
        if (outcome == MbapReader::Outcome::Broken) {
            qCInfo(lcModbusTcp) << "closing a client that sent no Modbus TCP frame";
            drop(client);
            return;
        }
        const MbapFrame &request = client->frames.frame();
        if (!isServedUnit(request.unit))
            continue;
        const QByteArray answer = answerRequest(request.pdu, m_image);
        if (!answer.isEmpty())
            answers += mbapFrame(request, answer);
    }
    if (!answers.isEmpty())
        socket->write(answers);
}

void RegisterServer::drop(Client *client)
{
    if (!m_clients.removeOne(client))
        return;           // dropped already
    client->idle->stop(); // goes with the socket, later
    client->socket->disconnect(this);
    client->socket->abort();
    client->socket->deleteLater();
    delete client;
}

void RegisterServer::makeRoom()
{
    Client *longest = m_clients.first();
    // A client that never asked is taken before one that did, however recent: a SCADA polling
    // is never pushed out by connections that only sit there.
    for (Client *client : std::as_const(m_clients)) {
        if (client->asked != longest->asked) {
            if (!client->asked)
                longest = client;
        } else if (client->lastRequest.elapsed() > longest->lastRequest.elapsed()) {
            longest = client;
        }
    }
    qCInfo(lcModbusTcp) << "all" << m_limits.maxClients << "clients taken: closing one idle for"
                        << longest->lastRequest.elapsed() << "ms";
    drop(longest);
}

} // namespace quorvane::modbustcp

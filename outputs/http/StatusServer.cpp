#include "StatusServer.h"

#include "ConnectionGate.h"
#include "FeedDocuments.h"
#include "StationFeed.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

using StatusCode = QHttpServerResponder::StatusCode;

const QByteArray kJson = "application/json"_ba;
const QByteArray kMetrics = "text/plain; version=0.0.4; charset=utf-8"_ba;
const QByteArray kHtml = "text/html; charset=utf-8"_ba;

QByteArray problem(const QString &why)
{
    return QJsonDocument(QJsonObject{{u"error"_s, why}}).toJson(QJsonDocument::Compact);
}

QByteArray statusPage()
{
    QFile page(u":/quorvane/http/index.html"_s);
    return page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray();
}

const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Internal Server Error";
    }
}

} // namespace

StatusServer::StatusServer(const StationFeed *feed, StoreFactory charts, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_feed(feed)
{
    // The reader hands its answers to this object's thread; stop() silences it before this goes.
    m_charts =
        std::make_unique<ChartReader>(std::move(charts), [this](quint64 id, ChartReader::Answer answer) {
            QMetaObject::invokeMethod(
                this, [this, id, answer] { chartAnswered(id, answer.status, answer.body); },
                Qt::QueuedConnection);
        });
}

StatusServer::~StatusServer()
{
    stop();
}

Status StatusServer::listenOn(const QHostAddress &address, quint16 port)
{
    auto *gate = new ConnectionGate(this);
    if (!gate->listen(address, port)) {
        const QString why = gate->errorString();
        delete gate;
        return fail(why);
    }
    bind(gate);
    return Status();
}

void StatusServer::stop()
{
    if (m_charts)
        m_charts->stop(ChartReader::kStopWaitMs);
}

bool StatusServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // A client that sends and never reads is cut off before its answers fill the memory.
    if (socket->bytesToWrite() > kMaxUnsentBytes) {
        socket->abort();
        return true;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    if (request.method() != QHttpServerRequest::Method::Get) {
        responder.write(problem(u"only GET is served here"_s),
                        {{"Content-Type"_ba, kJson}, {"Allow"_ba, "GET"_ba}}, StatusCode::MethodNotAllowed);
        return true;
    }
    const QString path = request.url().path();
    if (path == u"/"_s || path == u"/index.html"_s) {
        responder.write(statusPage(), kHtml);
    } else if (path == u"/metrics"_s) {
        responder.write(metricsText(m_feed->snapshot()), kMetrics);
    } else if (path == u"/api/latest"_s) {
        const QJsonObject latest = latestJson(m_feed->snapshot(), QDateTime::currentDateTime());
        responder.write(QJsonDocument(latest).toJson(QJsonDocument::Compact),
                        {{"Content-Type"_ba, kJson}, {"Cache-Control"_ba, "no-store"_ba}});
    } else if (path == u"/api/chart"_s) {
        const Result<ChartRequest> chart = parseChartRequest(QUrlQuery(request.url()));
        if (!chart) {
            responder.write(problem(chart.error()), kJson, StatusCode::BadRequest);
            return true;
        }
        const quint64 id = ++m_nextChart;
        if (!m_charts->read(id, *chart)) {
            responder.write(problem(u"too many chart reads wait for the store; try again in a while"_s),
                            kJson, StatusCode::ServiceUnavailable);
            return true;
        }
        // Answered when the read ends: the responder does not outlive this call, the socket
        // may go meanwhile.
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, id] {
            chartAnswered(id, 504,
                          problem(u"the store did not answer within %1 s"_s.arg(kChartWaitMs / 1000)));
        });
        timer->start(kChartWaitMs);
        m_pending.insert(id, PendingChart{socket, timer});
    } else {
        return false;
    }
    return true;
}

void StatusServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    QHttpServerResponder responder = makeResponder(request, socket);
    if (request.method() != QHttpServerRequest::Method::Get) {
        responder.write(problem(u"only GET is served here"_s),
                        {{"Content-Type"_ba, kJson}, {"Allow"_ba, "GET"_ba}}, StatusCode::MethodNotAllowed);
        return;
    }
    responder.write(problem(u"nothing is served at %1; try /, /metrics, /api/latest or /api/chart"_s.arg(
                        request.url().path())),
                    kJson, StatusCode::NotFound);
}

void StatusServer::chartAnswered(quint64 id, int status, const QByteArray &body)
{
    const auto pending = m_pending.find(id);
    if (pending == m_pending.end())
        return; // answered already (by the time limit), or its read ended after the stop
    const QPointer<QTcpSocket> socket = pending->socket;
    pending->timer->deleteLater();
    m_pending.erase(pending);
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray head = "HTTP/1.1 "_ba + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    head += "Content-Type: "_ba + kJson + "\r\n";
    head += "Content-Length: "_ba + QByteArray::number(body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\n\r\n"_ba;
    socket->write(head + body);
}

} // namespace quorvane

#include "HttpConnection.h"

#include <QLoggingCategory>
#include <QTcpSocket>

#include <sys/socket.h>

Q_LOGGING_CATEGORY(lcHttp, "quorvane.http", QtWarningMsg)

namespace quorvane {

namespace {

// What a refused client may still send, and for how long, before the connection is cut: enough for
// its answer to arrive before a reset, too little to be worth holding.
constexpr int kLingerMs = 2000;
constexpr qint64 kLingerBytes = 256 * 1024;
// The most the socket itself holds of what a client sent.
constexpr qint64 kSocketBufferBytes = 16 * 1024;

const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Internal Server Error";
    }
}

// Sent with every answer: the page and its files come from this station alone, and no other
// site may frame it or have a browser take its JSON for something else.
const HttpHeaders &protectionHeaders()
{
    static const HttpHeaders headers{
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy",
         "default-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
    };
    return headers;
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, const HttpLimits &limits, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_limits(limits)
    , m_reader(limits.maxHeadBytes)
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(kSocketBufferBytes);
    m_lastActivity.start();
    m_idle.setSingleShot(true);
    m_idle.setInterval(m_limits.idleMs);
    connect(&m_idle, &QTimer::timeout, this, &HttpConnection::abort);
    m_idle.start();
    m_request.setSingleShot(true);
    m_request.setInterval(m_limits.requestMs);
    connect(&m_request, &QTimer::timeout, this, [this] {
        if (m_state == State::Reading)
            refuse(408, "the request was not complete within " +
                            QByteArray::number(m_limits.requestMs / 1000) + " s of its first byte");
    });
    m_linger.setSingleShot(true);
    m_linger.setInterval(kLingerMs);
    connect(&m_linger, &QTimer::timeout, this, &HttpConnection::abort);

    connect(m_socket, &QTcpSocket::readyRead, this, [this] {
        touch();
        if (m_state == State::Reading)
            readRequests();
        else if (m_state == State::Closing)
            drain();
    });
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        touch();
        if (m_state == State::Closing && m_socket->bytesToWrite() == 0)
            closeAfterAnswer();
    });
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::end);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            end();
    });
}

HttpConnection::~HttpConnection()
{
    m_socket->disconnect(this);
    m_socket->abort();
}

void HttpConnection::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_idle.stop();
    m_request.stop();
    m_linger.stop();
    emit ended(this);
    deleteLater();
}

void HttpConnection::touch()
{
    m_lastActivity.start();
    m_idle.start();
}

void HttpConnection::readRequests()
{
    while (m_state == State::Reading) {
        // Never more from the socket than the head still has room for.
        const QByteArray bytes = m_socket->read(m_reader.room());
        const HttpRequestReader::Outcome outcome = m_reader.feed(bytes);
        if (outcome == HttpRequestReader::Outcome::Refused) {
            refuse(m_reader.refusedStatus(), m_reader.refusedReason());
            return;
        }
        if (outcome == HttpRequestReader::Outcome::Incomplete) {
            // The time of a request counts from its first byte.
            if (m_reader.holdsBytes() && !m_request.isActive())
                m_request.start();
            if (bytes.isEmpty() || m_socket->bytesAvailable() == 0)
                return;
            continue;
        }
        m_request.stop();
        const HttpRequest request = m_reader.request();
        m_reader.next();
        m_keepAlive = request.keepAlive;
        m_headOnly = request.method == "HEAD";
        m_state = State::Answering;
        emit requestReady(this, request);
    }
}

void HttpConnection::respond(int status, const QByteArray &body, const HttpHeaders &headers)
{
    if (m_state != State::Answering)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    for (const auto &[name, value] : protectionHeaders())
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    if (!m_keepAlive)
        head += "Connection: close\r\n";
    head += "\r\n";
    m_socket->write(m_headOnly ? head : head + body);
    m_answered = true;
    if (!m_keepAlive) {
        m_state = State::Closing;
        m_reader = HttpRequestReader(m_limits.maxHeadBytes);
        if (m_socket->bytesToWrite() == 0)
            closeAfterAnswer();
        drain();
        return;
    }
    m_state = State::Reading;
    // The next request may be held already: looked at once this answer is on its way.
    QMetaObject::invokeMethod(this, &HttpConnection::readRequests, Qt::QueuedConnection);
}

void HttpConnection::refuse(int status, const QByteArray &why)
{
    qCInfo(lcHttp) << "refused with" << status << "from" << m_socket->peerAddress().toString() << ":" << why;
    m_request.stop();
    m_state = State::Answering;
    m_keepAlive = false;
    m_headOnly = false;
    respond(status, "{\"error\":\"" + why + "\"}",
            {{"Content-Type", "application/json"}, {"Cache-Control", "no-store"}});
}

void HttpConnection::closeAfterAnswer()
{
    if (m_linger.isActive())
        return;
    // The answer is out: the client reads it to the end and sees the connection end, while what it
    // still sends is dropped until the linger ends.
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    m_linger.start();
}

void HttpConnection::drain()
{
    char dropped[4096];
    while (m_socket->bytesAvailable() > 0) {
        const qint64 read = m_socket->read(dropped, sizeof dropped);
        if (read <= 0)
            break;
        m_drained += read;
        if (m_drained > kLingerBytes) {
            abort();
            return;
        }
    }
}

void HttpConnection::abort()
{
    m_socket->disconnect(this);
    m_socket->abort();
    end();
}

qint64 HttpConnection::bytesToWrite() const
{
    return m_socket->bytesToWrite();
}

} // namespace quorvane

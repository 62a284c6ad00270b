#pragma once

#include "HttpRequestReader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTimer>

class QTcpSocket;

namespace quorvane {

// What a status server's connections may hold, and for how long.
struct HttpLimits
{
    int maxConnections = 32; // at once; a newcomer beyond closes the one idle longest
    int idleMs = 30000;      // a connection that neither sends nor takes anything is closed
    int requestMs = 10000;   // from a request's first byte to the end of its head, else 408
    qsizetype maxHeadBytes = HttpRequestReader::kMaxHeadBytes; // request line and headers, else 431
    qint64 maxUnsentBytes = 1 << 20; // answers left unread beyond this cut the client off
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One client's connection to the status server: reads one request head at a time within the
// limits, hands it on with requestReady and reads the next only once it is answered, so answers
// go out in the order asked and a client never makes the server hold more than one head of its
// bytes. A request that breaks a limit is answered (400, 408, 413, 431, 505) and the connection
// closed; what the client still sends meanwhile is read and dropped for a moment, so that the
// answer is not lost to a reset.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    // Takes the socket over.
    HttpConnection(QTcpSocket *socket, const HttpLimits &limits, QObject *parent = nullptr);
    ~HttpConnection() override;

    // Answers the request handed on last; the body goes out unless it was a HEAD request.
    void respond(int status, const QByteArray &body, const HttpHeaders &headers);
    // Cuts the connection off at once.
    void abort();

    qint64 bytesToWrite() const;
    // How long since a byte went either way.
    qint64 idleMs() const { return m_lastActivity.elapsed(); }
    // True once it no longer takes requests (refused, or closing).
    bool isClosing() const { return m_state == State::Closing; }
    // True once a request of it was answered.
    bool wasAnswered() const { return m_answered; }

signals:
    void requestReady(quorvane::HttpConnection *connection, const quorvane::HttpRequest &request);
    // Once, as the socket closes; the connection deletes itself after.
    void ended(quorvane::HttpConnection *connection);

private:
    enum class State
    {
        Reading,   // a request's head, or waiting for one
        Answering, // a request was handed on and is not answered yet
        Closing    // the last answer goes out; what comes in is dropped
    };

    void readRequests();
    void refuse(int status, const QByteArray &why);
    void closeAfterAnswer();
    void drain();
    void touch();
    void end();

    QTcpSocket *m_socket;
    HttpLimits m_limits;
    HttpRequestReader m_reader;
    State m_state = State::Reading;
    bool m_keepAlive = true;
    bool m_headOnly = false;
    QElapsedTimer m_lastActivity;
    QTimer m_idle;
    QTimer m_request;
    QTimer m_linger;
    qint64 m_drained = 0;
    bool m_ended = false;
    bool m_answered = false;
};

} // namespace quorvane

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QUrl>

namespace quorvane {

// One request as the status server takes it: its head only, since nothing served here takes a body.
struct HttpRequest
{
    QByteArray method; // as sent, "GET"
    QByteArray target; // "/api/chart?series=smart&…", or an absolute http:// address
    bool keepAlive = true;

    // The path and query of the target.
    QUrl url() const;
};

// The head of HTTP/1.x requests read from a connection's bytes, bounded in size: the request line
// and header lines together take at most maxHeadBytes, or the request is refused 431 without
// another byte taken; a request announcing a body (Content-Length above 0, any Transfer-Encoding)
// is refused 413, since GET and HEAD take none and the body is never read. A plain class over
// bytes: the connection feeds it and answers what it says.
class HttpRequestReader
{
public:
    enum class Outcome
    {
        Incomplete, // waits for more bytes
        Complete,   // request() holds the request
        Refused     // refusedStatus() and refusedReason() say why; the connection is to be closed
    };

    static constexpr qsizetype kMaxHeadBytes = 16 * 1024;

    explicit HttpRequestReader(qsizetype maxHeadBytes = kMaxHeadBytes);

    // How many bytes it takes before the current head is complete or refused: the most a
    // connection reads from its socket at a time.
    qsizetype room() const;
    // Takes bytes (at most room() of them are used; feed nothing to look again at bytes held).
    Outcome feed(QByteArrayView bytes);
    // Drops the complete request, keeping the bytes sent after it (the next request's).
    void next();
    // True while bytes of a request not yet complete are held.
    bool holdsBytes() const { return !m_bytes.isEmpty(); }

    const HttpRequest &request() const { return m_request; }
    int refusedStatus() const { return m_refusedStatus; }
    const QByteArray &refusedReason() const { return m_refusedReason; }

private:
    Outcome refuse(int status, const QByteArray &why);
    Outcome parseHead(qsizetype headBytes);

    qsizetype m_maxHeadBytes;
    QByteArray m_bytes;      // the head so far, and what followed a complete one
    qsizetype m_scanned = 0; // bytes already searched for the empty line
    qsizetype m_headBytes = 0;
    Outcome m_outcome = Outcome::Incomplete;
    HttpRequest m_request;
    int m_refusedStatus = 0;
    QByteArray m_refusedReason;
};

} // namespace quorvane

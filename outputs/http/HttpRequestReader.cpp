#include "HttpRequestReader.h"

#include <algorithm>

namespace quorvane {

namespace {

// Longer than any method: OPTIONS, CONNECT and the WebDAV ones.
constexpr qsizetype kMaxMethodBytes = 16;

// The characters of a method or header name (a token of RFC 9110).
bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    static constexpr QByteArrayView kSpecials = "!#$%&'*+-.^_`|~";
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               kSpecials.contains(c);
    });
}

QByteArrayView withoutCarriageReturn(QByteArrayView line)
{
    return line.endsWith('\r') ? line.chopped(1) : line;
}

} // namespace

QUrl HttpRequest::url() const
{
    QUrl url = QUrl::fromEncoded(target);
    // An absolute target names the host; the station serves the same whatever it names.
    return url.isRelative() ? url
                            : QUrl::fromEncoded(url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority));
}

HttpRequestReader::HttpRequestReader(qsizetype maxHeadBytes)
    : m_maxHeadBytes(maxHeadBytes)
{}

qsizetype HttpRequestReader::room() const
{
    return m_outcome == Outcome::Incomplete ? std::max<qsizetype>(0, m_maxHeadBytes - m_bytes.size()) : 0;
}

HttpRequestReader::Outcome HttpRequestReader::feed(QByteArrayView bytes)
{
    if (m_outcome != Outcome::Incomplete)
        return m_outcome;
    m_bytes.append(bytes.first(std::min(bytes.size(), room())));
    // Empty lines before a request line are skipped, as a client may send them after a request.
    while (m_bytes.startsWith("\r\n") || m_bytes.startsWith('\n')) {
        m_bytes.remove(0, m_bytes.startsWith('\n') ? 1 : 2);
        m_scanned = 0;
    }
    if (m_bytes == "\r")
        return Outcome::Incomplete; // the rest of an empty line
    // A request line starts with its method: anything else (a TLS hello on the wrong port, say)
    // is refused at once rather than held until the bounds.
    const qsizetype space = m_bytes.indexOf(' ');
    const QByteArrayView method = QByteArrayView(m_bytes).first(
        space < 0 ? std::min<qsizetype>(m_bytes.size(), kMaxMethodBytes + 1) : space);
    if (!method.isEmpty() && (!isToken(method) || method.size() > kMaxMethodBytes))
        return refuse(400, "the request line is not METHOD TARGET HTTP/1.1");
    // The head ends with an empty line; a line may end with a bare LF, as some clients send.
    for (qsizetype at = m_bytes.indexOf('\n', std::max<qsizetype>(0, m_scanned)); at >= 0;
         at = m_bytes.indexOf('\n', at + 1)) {
        const qsizetype next = at + 1;
        if (next < m_bytes.size() && m_bytes[next] == '\n')
            return parseHead(next + 1);
        if (next + 1 < m_bytes.size() && m_bytes[next] == '\r' && m_bytes[next + 1] == '\n')
            return parseHead(next + 2);
    }
    m_scanned = std::max<qsizetype>(0, m_bytes.size() - 2);
    if (m_bytes.size() >= m_maxHeadBytes)
        return refuse(431,
                      "the request line and headers exceed " + QByteArray::number(m_maxHeadBytes) + " bytes");
    return Outcome::Incomplete;
}

HttpRequestReader::Outcome HttpRequestReader::parseHead(qsizetype headBytes)
{
    m_headBytes = headBytes;
    const QByteArrayView head = QByteArrayView(m_bytes).first(headBytes);
    const QList<QByteArrayView> lines = [&] {
        QList<QByteArrayView> split;
        for (qsizetype from = 0; from < head.size();) {
            const qsizetype end = head.indexOf('\n', from);
            split << withoutCarriageReturn(head.sliced(from, end - from));
            from = end + 1;
        }
        return split;
    }();

    const QByteArrayView requestLine = lines.first();
    const qsizetype firstSpace = requestLine.indexOf(' ');
    const qsizetype lastSpace = requestLine.lastIndexOf(' ');
    if (firstSpace <= 0 || lastSpace <= firstSpace + 1)
        return refuse(400, "the request line is not METHOD TARGET HTTP/1.1");
    const QByteArrayView method = requestLine.first(firstSpace);
    const QByteArrayView target = requestLine.sliced(firstSpace + 1, lastSpace - firstSpace - 1);
    const QByteArrayView version = requestLine.sliced(lastSpace + 1);
    if (!isToken(method) || target.contains(' '))
        return refuse(400, "the request line is not METHOD TARGET HTTP/1.1");
    if (!target.startsWith('/') && !target.startsWith("http://"))
        return refuse(400, "the target is a path, such as /api/latest");
    if (!version.startsWith("HTTP/1.") || version.size() != 8 || version[7] < '0' || version[7] > '9')
        return refuse(version.startsWith("HTTP/") ? 505 : 400, "only HTTP/1.0 and HTTP/1.1 are served");

    bool keepAlive = version != "HTTP/1.0";
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        // A folded line (leading space) and a space before the colon are refused, as RFC 9112 asks.
        if (colon <= 0 || !isToken(line.first(colon)))
            return refuse(400, "a header line is not NAME: VALUE");
        const QByteArray name = line.first(colon).toByteArray().toLower();
        const QByteArray value = line.sliced(colon + 1).toByteArray().trimmed();
        if (name == "content-length") {
            bool isNumber = !value.isEmpty() && std::all_of(value.begin(), value.end(),
                                                            [](char c) { return c >= '0' && c <= '9'; });
            if (!isNumber)
                return refuse(400, "Content-Length is not a number");
            if (value.count('0') != value.size())
                return refuse(413, "a request here takes no body");
        } else if (name == "transfer-encoding") {
            return refuse(413, "a request here takes no body");
        } else if (name == "connection") {
            for (const QByteArray &option : value.toLower().split(',')) {
                if (option.trimmed() == "close")
                    keepAlive = false;
                else if (option.trimmed() == "keep-alive")
                    keepAlive = true;
            }
        }
    }
    m_request = HttpRequest{method.toByteArray(), target.toByteArray(), keepAlive};
    m_outcome = Outcome::Complete;
    return m_outcome;
}

void HttpRequestReader::next()
{
    if (m_outcome != Outcome::Complete)
        return;
    m_bytes.remove(0, m_headBytes);
    m_headBytes = 0;
    m_scanned = 0;
    m_request = HttpRequest();
    m_outcome = Outcome::Incomplete;
}

HttpRequestReader::Outcome HttpRequestReader::refuse(int status, const QByteArray &why)
{
    m_refusedStatus = status;
    m_refusedReason = why;
    // Nothing of a refused request is kept: the connection closes.
    m_bytes = QByteArray();
    m_outcome = Outcome::Refused;
    return m_outcome;
}

} // namespace quorvane

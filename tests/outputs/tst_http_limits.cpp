// What HTTP clients can make the status server hold, on raw sockets against the HTTP output of a
// station polling the simulated bus and logging one row a second beside it: an oversized head is
// answered 431 and closed, a request with a body 413, a request not complete in time 408; when
// slow or silent clients hold every connection, a newcomer is served and the one idle longest is
// closed; the bytes of refused heads are not kept; every answer carries the page's protection
// headers; and a working client is answered throughout while the rows go on landing.

#include "HttpOutput.h"
#include "LoopbackPeers.h"
#include "RawSocket.h"
#include "StationBeside.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <vector>

using namespace quorvane;
using quorvane::test::RawSocket;

namespace {

constexpr int kWaitMs = 30000;
const QByteArray kLatest = "GET /api/latest HTTP/1.1\r\nHost: station\r\n\r\n";

// The status code of the answer at the start of bytes; 0 before a whole status line.
int statusOf(const QByteArray &bytes)
{
    static const QRegularExpression statusLine(QStringLiteral("^HTTP/1\\.1 (\\d{3}) [^\\r\\n]*\\r\\n"));
    const QRegularExpressionMatch m = statusLine.match(QString::fromLatin1(bytes.left(64)));
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The value of a header of the answer's head, empty when it has none.
QByteArray headerOf(const QByteArray &answer, const QByteArray &name)
{
    const QByteArray head = answer.left(answer.indexOf("\r\n\r\n"));
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// True once the bytes hold one whole answer (its head and the body of its Content-Length).
bool isWholeAnswer(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    return end >= 0 && bytes.size() >= end + 4 + headerOf(bytes, "Content-Length").toLongLong();
}

// One request on a connection of its own, as a working client asks: the whole answer, or nothing.
QByteArray fetch(int port, const QByteArray &request = kLatest)
{
    RawSocket client(port);
    if (!client.connected() || client.send(request) != request.size())
        return {};
    const bool answered =
        QTest::qWaitFor([&] { return !client.receive() || isWholeAnswer(client.received()); }, kWaitMs);
    return answered && isWholeAnswer(client.received()) ? client.received() : QByteArray();
}

// The resident memory of this process, which holds the server, in bytes.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Bounds short enough for a test to wait them out in seconds.
HttpLimits quickLimits()
{
    HttpLimits limits;
    limits.maxConnections = 8;
    limits.idleMs = 4000;
    limits.requestMs = 1500;
    return limits;
}

// A station logging beside the HTTP output under test, on a port of its own.
class StationWithHttp
{
public:
    explicit StationWithHttp(const HttpLimits &limits)
    {
        if (!m_station.ready())
            return;
        m_http = std::make_unique<HttpOutput>(m_station.feed(), m_station.stores(), limits);
        m_port = quorvane::test::freePort();
        m_ready = m_http->start(QStringLiteral("127.0.0.1"), quint16(m_port)).ok();
    }

    bool ready() const { return m_ready; }
    int port() const { return m_port; }
    qint64 rowsWritten() const { return m_station.rowsWritten(); }

private:
    quorvane::test::StationBeside m_station;
    std::unique_ptr<HttpOutput> m_http; // ends before the station
    int m_port = 0;
    bool m_ready = false;
};

} // namespace

class HttpLimitsTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldRefuseAnOversizedHeadAndClose_data();
    void shouldRefuseAnOversizedHeadAndClose();
    void shouldRefuseARequestWithABodyAndClose_data();
    void shouldRefuseARequestWithABodyAndClose();
    void shouldCloseARequestNotCompleteInTime();
    void shouldServeANewcomerWhenSlowClientsHoldEveryConnection();
    void shouldKeepNothingOfRefusedHeads();
    void shouldProtectEveryAnswer_data();
    void shouldProtectEveryAnswer();
    void shouldServeAWorkingClientWhileEveryAttackRuns();
};

void HttpLimitsTest::shouldRefuseAnOversizedHeadAndClose_data()
{
    QTest::addColumn<QByteArray>("head");

    QTest::newRow("request line") << "GET /api/latest?" + QByteArray(20000, 'a') + " HTTP/1.1\r\n\r\n";
    QByteArray headers = "GET / HTTP/1.1\r\nHost: station\r\n";
    for (int i = 0; i < 500; ++i)
        headers += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(30, 'b') + "\r\n";
    QTest::newRow("many headers") << headers + "\r\n";
    QTest::newRow("one header that never ends") << "GET / HTTP/1.1\r\nCookie: " + QByteArray(64 * 1024, 'c');
}

void HttpLimitsTest::shouldRefuseAnOversizedHeadAndClose()
{
    QFETCH(QByteArray, head);
    StationWithHttp station(quickLimits());
    QVERIFY(station.ready());

    RawSocket client(station.port());
    QVERIFY(client.connected());
    qint64 sent = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const qint64 now = client.send(head.mid(sent));
            sent += std::max<qint64>(now, 0);
            return now < 0 || sent == head.size() || !client.receive();
        },
        kWaitMs));
    QVERIFY2(client.waitForClose(kWaitMs), "the connection stays open");
    QCOMPARE(statusOf(client.received()), 431);
    QCOMPARE(headerOf(client.received(), "Connection"), QByteArray("close"));
    // Others are served as before.
    QCOMPARE(statusOf(fetch(station.port())), 200);
}

void HttpLimitsTest::shouldRefuseARequestWithABodyAndClose_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closed");

    QTest::newRow("GET with a length")
        << QByteArray("GET /api/latest HTTP/1.1\r\nHost: s\r\nContent-Length: 5\r\n\r\nhello") << 413 << true;
    QTest::newRow("GET chunked") << QByteArray("GET /api/latest HTTP/1.1\r\nHost: s\r\nTransfer-Encoding: "
                                               "chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
                                 << 413 << true;
    QTest::newRow("HEAD with a length")
        << QByteArray("HEAD / HTTP/1.1\r\nHost: s\r\nContent-Length: 100000000\r\n\r\n") << 413 << true;
    QTest::newRow("POST with a length")
        << QByteArray("POST /metrics HTTP/1.1\r\nHost: s\r\nContent-Length: 3\r\n\r\nabc") << 413 << true;
    // A length of nothing is no body: answered, and the connection kept.
    QTest::newRow("GET with length 0")
        << QByteArray("GET /api/latest HTTP/1.1\r\nHost: s\r\nContent-Length: 0\r\n\r\n") << 200 << false;
    QTest::newRow("POST without a body")
        << QByteArray("POST /metrics HTTP/1.1\r\nHost: s\r\nContent-Length: 0\r\n\r\n") << 405 << false;
}

void HttpLimitsTest::shouldRefuseARequestWithABodyAndClose()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(bool, closed);
    StationWithHttp station(quickLimits());
    QVERIFY(station.ready());

    RawSocket client(station.port());
    QVERIFY(client.connected());
    QCOMPARE(client.send(request), request.size());
    QVERIFY(QTest::qWaitFor([&] { return !client.receive() || isWholeAnswer(client.received()); }, kWaitMs));
    QCOMPARE(statusOf(client.received()), status);
    if (closed) {
        QVERIFY2(client.waitForClose(kWaitMs), "the connection stays open");
        return;
    }
    // Kept: the next request on it is answered.
    const qsizetype first = client.received().size();
    QCOMPARE(client.send(kLatest), kLatest.size());
    QVERIFY(client.waitForBytes(first + 1, kWaitMs));
    QCOMPARE(statusOf(client.received().mid(first)), 200);
}

void HttpLimitsTest::shouldCloseARequestNotCompleteInTime()
{
    const HttpLimits limits = quickLimits();
    StationWithHttp station(limits);
    QVERIFY(station.ready());

    // A byte at a time, each well within the idle time: only the request's own bound ends it.
    RawSocket slow(station.port());
    QVERIFY(slow.connected());
    const QByteArray request = kLatest;
    QElapsedTimer since;
    since.start();
    qsizetype sent = 0;
    QElapsedTimer lastByte;
    lastByte.start();
    QVERIFY(slow.send(request.left(1)) == 1);
    ++sent;
    const bool closed = QTest::qWaitFor(
        [&] {
            if (lastByte.elapsed() >= 250 && sent < request.size() - 1) {
                if (slow.send(request.mid(sent, 1)) == 1)
                    ++sent;
                lastByte.start();
            }
            return !slow.receive();
        },
        kWaitMs);
    QVERIFY2(closed, "the slow request is never closed");
    QCOMPARE(statusOf(slow.received()), 408);
    QVERIFY2(since.elapsed() >= limits.requestMs * 3 / 4,
             qPrintable(QStringLiteral("closed after %1 ms").arg(since.elapsed())));
    QVERIFY(sent < request.size());
}

void HttpLimitsTest::shouldServeANewcomerWhenSlowClientsHoldEveryConnection()
{
    // All the connections a server takes, and bounds a slow client never reaches here: only the
    // making of room closes one.
    HttpLimits limits;
    limits.idleMs = 60000;
    limits.requestMs = 60000;
    StationWithHttp station(limits);
    QVERIFY(station.ready());

    // Every connection taken. The first is answered a request and then stays silent; the others,
    // answered after it, then trickle a request that never ends, a byte at a time.
    std::vector<std::unique_ptr<RawSocket>> held;
    for (int i = 0; i < limits.maxConnections; ++i) {
        held.push_back(std::make_unique<RawSocket>(station.port()));
        QVERIFY(held.back()->connected());
        QCOMPARE(held.back()->send(kLatest), kLatest.size());
        QVERIFY(QTest::qWaitFor(
            [&] { return isWholeAnswer(held.back()->received()) || !held.back()->receive(); }, kWaitMs));
        QCOMPARE(statusOf(held.back()->received()), 200);
    }
    const QByteArray never = "GET /metrics HTTP/1.1\r\nHost: station\r\nX-Slow: ";
    qsizetype trickled = 0;
    const auto trickle = [&] {
        for (size_t i = 1; i < held.size(); ++i)
            held[i]->send(never.mid(trickled % never.size(), 1));
        ++trickled;
    };
    QElapsedTimer tick;
    tick.start();
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (tick.elapsed() >= 100) {
                trickle();
                tick.start();
            }
            return trickled >= 10;
        },
        kWaitMs));

    // The newcomer is served, and the silent one makes room for it; the slow ones stay.
    QByteArray answer;
    RawSocket newcomer(station.port());
    QVERIFY(newcomer.connected());
    QCOMPARE(newcomer.send(kLatest), kLatest.size());
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (tick.elapsed() >= 100) {
                trickle();
                tick.start();
            }
            return !newcomer.receive() || isWholeAnswer(newcomer.received());
        },
        kWaitMs));
    QCOMPARE(statusOf(newcomer.received()), 200);
    QVERIFY2(held[0]->waitForClose(kWaitMs), "the connection idle longest is kept");
    for (size_t i = 1; i < held.size(); ++i)
        QVERIFY2(held[i]->receive(), qPrintable(QStringLiteral("slow client %1 closed").arg(i)));
}

void HttpLimitsTest::shouldKeepNothingOfRefusedHeads()
{
    StationWithHttp station(HttpLimits{});
    QVERIFY(station.ready());
    QCOMPARE(statusOf(fetch(station.port())), 200);
    const qint64 before = residentBytes();
    QVERIFY(before > 0);

    // Sixteen clients, each sending up to 64 MiB of a head that never ends as fast as the line
    // takes it, until the server closes on it.
    constexpr int kClients = 16;
    constexpr qint64 kEach = 64ll << 20;
    const QByteArray start = "GET / HTTP/1.1\r\nHost: station\r\nCookie: ";
    const QByteArray filler(1 << 20, 'x');
    std::vector<std::unique_ptr<RawSocket>> attackers;
    std::vector<qint64> sent(kClients, 0);
    for (int i = 0; i < kClients; ++i) {
        attackers.push_back(std::make_unique<RawSocket>(station.port()));
        QVERIFY(attackers.back()->connected());
        QCOMPARE(attackers.back()->send(start), start.size());
    }
    qint64 most = before;
    const bool over = QTest::qWaitFor(
        [&] {
            bool allDone = true;
            for (int i = 0; i < kClients; ++i) {
                if (sent[i] < 0 || sent[i] >= kEach)
                    continue;
                const qint64 now = attackers[i]->send(filler);
                sent[i] = now < 0 || !attackers[i]->receive() ? -1 : sent[i] + now;
                allDone = allDone && (sent[i] < 0 || sent[i] >= kEach);
            }
            most = std::max(most, residentBytes());
            return allDone;
        },
        120000);
    QVERIFY(over);
    for (auto &attacker : attackers) {
        QVERIFY(attacker->waitForClose(kWaitMs));
        QCOMPARE(statusOf(attacker->received()), 431);
    }
    const qint64 after = residentBytes();
    constexpr qint64 kBound = 100ll << 20;
    QVERIFY2(most - before < kBound, qPrintable(QStringLiteral("%1 MiB before, up to %2 MiB under the attack")
                                                    .arg(before >> 20)
                                                    .arg(most >> 20)));
    QVERIFY2(after - before < kBound,
             qPrintable(QStringLiteral("%1 MiB before, %2 MiB after").arg(before >> 20).arg(after >> 20)));
    QCOMPARE(statusOf(fetch(station.port())), 200);
}

void HttpLimitsTest::shouldProtectEveryAnswer_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");

    QTest::newRow("the page") << QByteArray("/") << 200 << QByteArray("text/html");
    QTest::newRow("its style") << QByteArray("/status.css") << 200 << QByteArray("text/css");
    QTest::newRow("its script") << QByteArray("/status.js") << 200 << QByteArray("text/javascript");
    QTest::newRow("latest") << QByteArray("/api/latest") << 200 << QByteArray("application/json");
    QTest::newRow("metrics") << QByteArray("/metrics") << 200 << QByteArray("text/plain");
    QTest::newRow("nothing there") << QByteArray("/elsewhere") << 404 << QByteArray("application/json");
}

void HttpLimitsTest::shouldProtectEveryAnswer()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    StationWithHttp station(quickLimits());
    QVERIFY(station.ready());

    const QByteArray answer = fetch(station.port(), "GET " + path + " HTTP/1.1\r\nHost: station\r\n\r\n");
    QCOMPARE(statusOf(answer), status);
    QVERIFY2(headerOf(answer, "Content-Type").startsWith(contentType), headerOf(answer, "Content-Type"));
    QCOMPARE(headerOf(answer, "X-Content-Type-Options"), QByteArray("nosniff"));
    QCOMPARE(headerOf(answer, "X-Frame-Options"), QByteArray("DENY"));
    // Only the station's own origin, for everything the page loads and for who may frame it.
    const QByteArray policy = headerOf(answer, "Content-Security-Policy");
    QVERIFY2(policy.contains("default-src 'self'") && policy.contains("frame-ancestors 'none'"), policy);
    QVERIFY2(!policy.contains("unsafe-inline") && !policy.contains('*'), policy);
    if (path == "/") {
        // So the page has nothing inline for the policy to block.
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        QVERIFY(!body.contains("<style") && !body.contains(" style=") && !body.contains("<script>"));
        QVERIFY(body.contains("<script src=\"/status.js\"></script>"));
    }
}

void HttpLimitsTest::shouldServeAWorkingClientWhileEveryAttackRuns()
{
    // As many slow clients as the server takes connections, a request's bound short enough to see
    // them closed and renewed.
    HttpLimits limits;
    limits.requestMs = 1500;
    StationWithHttp station(limits);
    QVERIFY(station.ready());
    QTRY_VERIFY_WITH_TIMEOUT(station.rowsWritten() >= 2, kWaitMs);

    // Slow clients on every connection, a byte a second each and renewed as they are closed, and
    // floods of bodies that are refused as they come.
    std::vector<std::unique_ptr<RawSocket>> slow;
    std::vector<std::unique_ptr<RawSocket>> floods;
    const QByteArray filler(64 * 1024, 'x');
    QElapsedTimer second;
    const auto attack = [&] {
        if (!second.isValid() || second.elapsed() >= 1000) {
            second.start();
            std::erase_if(slow, [](const auto &client) { return !client->receive(); });
            while (int(slow.size()) < limits.maxConnections) {
                slow.push_back(std::make_unique<RawSocket>(station.port()));
                slow.back()->send("GET / HTTP/1.1\r\nHost: station\r\n");
            }
            for (auto &client : slow)
                client->send("X");
        }
        std::erase_if(floods, [](const auto &client) { return !client->receive(); });
        while (floods.size() < 2) {
            floods.push_back(std::make_unique<RawSocket>(station.port()));
            floods.back()->send("GET / HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n");
        }
        for (auto &client : floods)
            client->send(filler);
    };

    const qint64 rowsBefore = station.rowsWritten();
    QElapsedTimer during;
    during.start();
    int answered = 0;
    while (during.elapsed() < 8000) {
        attack();
        RawSocket working(station.port());
        QVERIFY(working.connected());
        QCOMPARE(working.send(kLatest), kLatest.size());
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         attack();
                         return !working.receive() || isWholeAnswer(working.received());
                     },
                     kWaitMs),
                 "the working client waits");
        QCOMPARE(statusOf(working.received()), 200);
        ++answered;
    }
    QVERIFY(answered >= 4);
    // The rows went on landing, one a second.
    const qint64 seconds = during.elapsed() / 1000;
    QTRY_VERIFY_WITH_TIMEOUT(station.rowsWritten() - rowsBefore >= seconds - 2, kWaitMs);
}

QTEST_GUILESS_MAIN(HttpLimitsTest)
#include "tst_http_limits.moc"

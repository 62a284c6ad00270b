// The status server's reader of request heads over plain bytes: what it takes, however the bytes
// are cut into reads, what it refuses and with which status, and the bound on what it holds.

#include "HttpRequestReader.h"

#include <QTest>

using quorvane::HttpRequestReader;
using Outcome = quorvane::HttpRequestReader::Outcome;

namespace {

// Feeds bytes in reads of step bytes (0: all at once) and says how it ended.
Outcome feedInSteps(HttpRequestReader &reader, const QByteArray &bytes, qsizetype step)
{
    // Step 0 needs its own branch: in the loop below it would not advance, and an Incomplete
    // reader would be fed empty slices forever.
    if (step == 0)
        return reader.feed(bytes);
    Outcome outcome = Outcome::Incomplete;
    for (qsizetype at = 0; at < bytes.size() && outcome == Outcome::Incomplete; at += step)
        outcome = reader.feed(QByteArrayView(bytes).sliced(at, std::min(step, bytes.size() - at)));
    return outcome;
}

} // namespace

// Qt Test calls each slot ending in _data first, then runs the slot of the same name once for
// every row. The last two tests have no rows, as they follow one reader through several feeds.
class HttpRequestReaderTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldReadAHeadHoweverItIsCut_data();
    void shouldReadAHeadHoweverItIsCut();
    void shouldRefuse_data();
    void shouldRefuse();
    void shouldTakeNoMoreThanTheBound();
    void shouldKeepTheNextRequestOfAConnection();
};

void HttpRequestReaderTest::shouldReadAHeadHoweverItIsCut_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("keepAlive");

    QTest::newRow("browser") << QByteArray(
                                    "GET /api/latest HTTP/1.1\r\nHost: station:8080\r\nAccept: */*\r\n\r\n")
                             << QByteArray("GET") << "/api/latest" << QString() << true;
    // The query is compared in its encoded form, so %2B has to come through as it was sent and not
    // as a plus sign.
    QTest::newRow("query")
        << QByteArray("GET /api/chart?series=smart&from=2026-12-01T00:00:00%2B08:00 HTTP/1.1\r\n\r\n")
        << QByteArray("GET") << "/api/chart"
        << "series=smart&from=2026-12-01T00:00:00%2B08:00" << true;
    QTest::newRow("closing") << QByteArray("GET /metrics HTTP/1.1\r\nConnection: close\r\n\r\n")
                             << QByteArray("GET") << "/metrics" << QString() << false;
    // The default depends on the version: without a Connection header HTTP/1.1 stays open and
    // HTTP/1.0 closes. The rows on either side reverse each default with a header.
    QTest::newRow("HTTP/1.0") << QByteArray("GET / HTTP/1.0\r\n\r\n") << QByteArray("GET") << "/" << QString()
                              << false;
    QTest::newRow("HTTP/1.0 kept alive") << QByteArray("GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n")
                                         << QByteArray("GET") << "/" << QString() << true;
    QTest::newRow("bare line feeds") << QByteArray("GET /metrics HTTP/1.1\nHost: s\n\n") << QByteArray("GET")
                                     << "/metrics" << QString() << true;
    // Blank lines ahead of the request line are skipped; they must not be taken for the end of an
    // empty head.
    QTest::newRow("empty lines before")
        << QByteArray("\r\n\r\nHEAD / HTTP/1.1\r\n\r\n") << QByteArray("HEAD") << "/" << QString() << true;
    QTest::newRow("absolute target") << QByteArray("GET http://station:8080/api/latest?x=1 HTTP/1.1\r\n\r\n")
                                     << QByteArray("GET") << "/api/latest"
                                     << "x=1" << true;
    // A length of 0 announces no body, so even a POST is complete at the blank line.
    QTest::newRow("length 0") << QByteArray("POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
                              << QByteArray("POST") << "/metrics" << QString() << true;
}

void HttpRequestReaderTest::shouldReadAHeadHoweverItIsCut()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, query);
    QFETCH(bool, keepAlive);

    // Step 1 puts a cut between every pair of bytes, inside each line ending too. Each step gets a
    // fresh reader, so no bytes carry over from the last round.
    for (const qsizetype step : {0, 1, 2, 3, 7}) {
        HttpRequestReader reader;
        QCOMPARE(feedInSteps(reader, bytes, step), Outcome::Complete);
        QCOMPARE(reader.request().method, method);
        QCOMPARE(reader.request().url().path(), path);
        QCOMPARE(reader.request().url().query(QUrl::FullyEncoded), query);
        QCOMPARE(reader.request().keepAlive, keepAlive);
    }
}

void HttpRequestReaderTest::shouldRefuse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("status");

    // The header alone decides: no body byte follows the head here, yet the answer is 413.
    QTest::newRow("a body by length") << QByteArray("GET / HTTP/1.1\r\nContent-Length: 12\r\n\r\n") << 413;
    QTest::newRow("a body in chunks")
        << QByteArray("GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") << 413;
    QTest::newRow("a length in capitals")
        << QByteArray("HEAD / HTTP/1.1\r\nCONTENT-LENGTH: 1\r\n\r\n") << 413;
    // A malformed length is a bad request, 400, and not a body that is too large, 413.
    QTest::newRow("a length not a number")
        << QByteArray("GET / HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << 400;
    QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << 400;
    QTest::newRow("not a path") << QByteArray("GET api HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("a space in the target") << QByteArray("GET /a b HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("HTTP/2") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 505;
    // These twelve bytes hold no line feed, so the refusal has to come without a finished request
    // line. The row of 100 letters below asks the same.
    QTest::newRow("a TLS hello") << QByteArray::fromHex("160301020001000100fc0303") << 400;
    QTest::newRow("no method") << QByteArray(" / HTTP/1.1\r\n\r\n") << 400;
    QTest::newRow("a method too long") << QByteArray(100, 'G') << 400;
    QTest::newRow("folded header") << QByteArray("GET / HTTP/1.1\r\nX-A: 1\r\n  2\r\n\r\n") << 400;
    QTest::newRow("space before the colon") << QByteArray("GET / HTTP/1.1\r\nHost : s\r\n\r\n") << 400;
    QTest::newRow("line too long") << "GET /" + QByteArray(20000, 'a') + " HTTP/1.1\r\n\r\n" << 431;
    // The start takes 19 bytes, so the whole is 19 over the bound and still has no blank line.
    QTest::newRow("never ends") << "GET / HTTP/1.1\r\nX: " + QByteArray(HttpRequestReader::kMaxHeadBytes, 'x')
                                << 431;
}

void HttpRequestReaderTest::shouldRefuse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, status);

    for (const qsizetype step : {0, 1, 5}) {
        HttpRequestReader reader;
        QCOMPARE(feedInSteps(reader, bytes, step), Outcome::Refused);
        QCOMPARE(reader.refusedStatus(), status);
        QVERIFY(!reader.refusedReason().isEmpty());
        // A refusal is final: the reader offers no room for more bytes and has let go of those it
        // held.
        QCOMPARE(reader.room(), 0);
        QVERIFY(!reader.holdsBytes());
    }
}

void HttpRequestReaderTest::shouldTakeNoMoreThanTheBound()
{
    HttpRequestReader reader(100);
    QCOMPARE(reader.room(), 100);
    QCOMPARE(reader.feed("GET / HTTP/1.1\r\nX: "), Outcome::Incomplete);
    // The room is the bound less the bytes held: 14 for the request line, 2 for its line ending
    // and 3 for "X: " make 19, which leaves 81.
    QCOMPARE(reader.room(), 100 - 19);
    // More than the room in one read: only the room is taken, and the head is refused.
    QCOMPARE(reader.feed(QByteArray(1 << 20, 'x')), Outcome::Refused);
    QCOMPARE(reader.refusedStatus(), 431);
    // A head of exactly the bound is taken.
    HttpRequestReader exact(100);
    // The filler is 77 bytes, because 19 go to the start and 4 to the closing line endings.
    const QByteArray head = "GET / HTTP/1.1\r\nX: " + QByteArray(100 - 19 - 4, 'x') + "\r\n\r\n";
    QCOMPARE(head.size(), 100);
    QCOMPARE(exact.feed(head), Outcome::Complete);
}

void HttpRequestReaderTest::shouldKeepTheNextRequestOfAConnection()
{
    HttpRequestReader reader;
    // One read brings two whole requests and the first five bytes of a third.
    const QByteArray two = "GET /metrics HTTP/1.1\r\n\r\nGET /api/latest HTTP/1.1\r\nHost: s\r\n\r\nGET /";
    QCOMPARE(reader.feed(two), Outcome::Complete);
    QCOMPARE(reader.request().url().path(), QString("/metrics"));
    // The finished head has to be released with next() before the following one is read; the bytes
    // behind it stay in the reader.
    reader.next();
    // An empty feed adds nothing but makes the reader look at what it already holds. Without it a
    // request that came along with the previous one would wait for more traffic.
    QCOMPARE(reader.feed({}), Outcome::Complete);
    QCOMPARE(reader.request().url().path(), QString("/api/latest"));
    reader.next();
    QCOMPARE(reader.feed({}), Outcome::Incomplete);
    // Here holdsBytes() tells a request that has begun, "GET /", from a connection with nothing
    // pending.
    QVERIFY(reader.holdsBytes());
    QCOMPARE(reader.feed(" HTTP/1.1\r\n\r\n"), Outcome::Complete);
    QCOMPARE(reader.request().url().path(), QString("/"));
}

QTEST_GUILESS_MAIN(HttpRequestReaderTest)
#include "tst_http_request_reader.moc"

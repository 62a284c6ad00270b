// Where --modbus-tcp and --http listen, read by the one reader both use: the forms of an address
// taken, what each means, and the ones refused with what is wrong in them.

#include "ListenAddress.h"

#include <QHostAddress>
#include <QTest>

using quorvane::ListenAddress;
using quorvane::parseListenAddress;

// The two tables cover parseListenAddress; the last test covers hostAddress, which turns the host
// text into the address to bind.
class ListenAddressTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldReadAnAddress_data();
    void shouldReadAnAddress();
    void shouldRefuseABadAddress_data();
    void shouldRefuseABadAddress();
    void shouldBindLocalhostToTheIpv4Loopback();
};

// The written column is what hostAndPort makes of the parsed host and port, so it shows the full
// form even where the text left the host out.
void ListenAddressTest::shouldReadAnAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("written");

    QTest::newRow("port only") << "502"
                               << "127.0.0.1" << 502 << "127.0.0.1:502";
    QTest::newRow("colon and port") << ":502"
                                    << "127.0.0.1" << 502 << "127.0.0.1:502";
    QTest::newRow("loopback") << "127.0.0.1:502"
                              << "127.0.0.1" << 502 << "127.0.0.1:502";
    QTest::newRow("every interface") << "0.0.0.0:80"
                                     << "0.0.0.0" << 80 << "0.0.0.0:80";
    QTest::newRow("one interface") << "192.168.1.20:1502"
                                   << "192.168.1.20" << 1502 << "192.168.1.20:1502";
    QTest::newRow("localhost") << "localhost:8080"
                               << "localhost" << 8080 << "localhost:8080";
    // The host is put in lower case, so later comparisons with "localhost" need only one spelling.
    QTest::newRow("localhost in capitals") << "LocalHost:8080"
                                           << "localhost" << 8080 << "localhost:8080";
    // The brackets belong to the written form only: the host is kept as ::1, and hostAndPort puts
    // them back.
    QTest::newRow("ipv6 loopback") << "[::1]:8080"
                                   << "::1" << 8080 << "[::1]:8080";
    QTest::newRow("ipv6 every interface") << "[::]:502"
                                          << "::" << 502 << "[::]:502";
    QTest::newRow("lowest port") << "1"
                                 << "127.0.0.1" << 1 << "127.0.0.1:1";
    QTest::newRow("highest port") << "65535"
                                  << "127.0.0.1" << 65535 << "127.0.0.1:65535";
    QTest::newRow("spaces around") << " 8080 "
                                   << "127.0.0.1" << 8080 << "127.0.0.1:8080";
}

void ListenAddressTest::shouldReadAnAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, written);

    // The second argument is the option's name, which the error text starts with, as the refusal
    // test checks.
    const auto read = parseListenAddress(text, "--http");
    // A failed check returns from the test here, so the result is not dereferenced below when it
    // holds an error.
    QVERIFY2(read.ok(), qPrintable(read.error()));
    QCOMPARE(read->host, host);
    QCOMPARE(int(read->port), port);
    QCOMPARE(quorvane::hostAndPort(read->host, read->port), written);
    // Every host that is accepted must also convert to a real address, "localhost" included.
    QVERIFY(!quorvane::hostAddress(read->host).isNull());
}

// The mentions column is a fragment of the error: either the allowed range, the offending text in
// quotes, or what is wrong with the form.
void ListenAddressTest::shouldRefuseABadAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("nothing") << ""
                             << "1 to 65535";
    QTest::newRow("port 0") << "0"
                            << "1 to 65535";
    QTest::newRow("port too high") << "65536"
                                   << "\"65536\"";
    // This is 2 to the power of 32, plus 1. Cut down to 32 bits it would become port 1, so the
    // range has to be checked on the full value.
    QTest::newRow("port far too high") << "127.0.0.1:4294967297"
                                       << "1 to 65535";
    QTest::newRow("negative port") << "-1"
                                   << "1 to 65535";
    // A sign is refused even though +80 would convert to a number within the range.
    QTest::newRow("port with a sign") << "+80"
                                      << "1 to 65535";
    QTest::newRow("port with letters") << "80a"
                                       << "\"80a\"";
    QTest::newRow("port a name") << "http"
                                 << "\"http\"";
    // A colon with nothing behind it is an error; there is a default host but no default port.
    QTest::newRow("host without port") << "127.0.0.1:"
                                       << "1 to 65535";
    // Names are not looked up: apart from localhost the host must be a numeric address.
    QTest::newRow("host a name") << "scada.local:1502"
                                 << "\"scada.local\" is not an IP address";
    QTest::newRow("address out of range") << "256.1.1.1:80"
                                          << "\"256.1.1.1\" is not an IP address";
    QTest::newRow("address too short") << "10.1.1:80"
                                       << "\"10.1.1\" is not an IP address";
    // Without brackets this is ambiguous, since ::1:8080 is itself a valid IPv6 address.
    QTest::newRow("ipv6 without brackets") << "::1:8080"
                                           << "brackets";
    QTest::newRow("bracket not closed") << "[::1:8080"
                                        << "brackets";
    QTest::newRow("ipv6 without port") << "[::1]"
                                       << "no port";
    QTest::newRow("ipv4 in brackets") << "[127.0.0.1]:80"
                                      << "not an IPv6 address";
    QTest::newRow("localhost in brackets") << "[localhost]:80"
                                           << "not an IPv6 address";
    // More than one colon outside brackets is treated like a bare IPv6 address, hence the hint
    // about brackets.
    QTest::newRow("two ports") << "127.0.0.1:80:81"
                               << "brackets";
}

void ListenAddressTest::shouldRefuseABadAddress()
{
    QFETCH(QString, text);
    QFETCH(QString, mentions);

    const auto read = parseListenAddress(text, "--modbus-tcp");
    QVERIFY(!read.ok());
    // The start is the same for each refusal and names the option, so the user sees which argument
    // to correct.
    QVERIFY2(read.error().startsWith("--modbus-tcp needs [HOST:]PORT"), qPrintable(read.error()));
    QVERIFY2(read.error().contains(mentions), qPrintable(read.error()));
}

void ListenAddressTest::shouldBindLocalhostToTheIpv4Loopback()
{
    QCOMPARE(quorvane::hostAddress("localhost"), QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(quorvane::hostAddress("::1"), QHostAddress(QHostAddress::LocalHostIPv6));
    // The expected value is the IPv4 wildcard, not QHostAddress::Any, which would stand for IPv6
    // as well.
    QCOMPARE(quorvane::hostAddress("0.0.0.0"), QHostAddress(QHostAddress::AnyIPv4));
}

QTEST_GUILESS_MAIN(ListenAddressTest)
#include "tst_listen_address.moc"

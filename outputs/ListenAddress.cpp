#include "ListenAddress.h"

#include <QHostAddress>

#include <arpa/inet.h>

namespace quorvane {

namespace {

bool isAddressOf(int family, const QString &text)
{
    const QByteArray latin = text.toLatin1();
    unsigned char address[sizeof(in6_addr)];
    return !text.isEmpty() && ::inet_pton(family, latin.constData(), address) == 1;
}

} // namespace

Result<ListenAddress> parseListenAddress(const QString &text, const QString &option)
{
    const auto refused = [&](const QString &why) {
        return fail(QString("%1 needs [HOST:]PORT, such as 1502, 0.0.0.0:502 or [::1]:8080, not \"%2\": %3")
                        .arg(option, text, why));
    };
    const QString written = text.trimmed();
    QString host;
    QString portText = written;
    bool bracketed = false;
    if (written.startsWith('[')) {
        const qsizetype close = written.indexOf(']');
        if (close < 0)
            return refused("an IPv6 address goes in brackets, closed before the port, as in [::1]:8080");
        if (!written.mid(close + 1).startsWith(':'))
            return refused("there is no port after the bracketed address");
        host = written.mid(1, close - 1);
        portText = written.mid(close + 2);
        bracketed = true;
    } else if (const qsizetype colons = written.count(':'); colons == 1) {
        host = written.section(':', 0, 0);
        portText = written.section(':', 1);
    } else if (colons > 1) {
        return refused("an IPv6 address goes in brackets, as [::1]:8080");
    }

    // Digits only: toUInt() would also take a sign or spaces.
    bool digits = !portText.isEmpty() && portText.size() <= 5;
    for (const QChar c : portText)
        digits = digits && c >= '0' && c <= '9';
    const uint port = digits ? portText.toUInt() : 0;
    if (port < 1 || port > 65535)
        return refused(QString("the port must be 1 to 65535, not \"%1\"").arg(portText));

    ListenAddress address{kDefaultListenHost, quint16(port)};
    if (bracketed) {
        if (!isAddressOf(AF_INET6, host))
            return refused(QString("\"%1\" is not an IPv6 address").arg(host));
        address.host = host;
    } else if (host.compare("localhost", Qt::CaseInsensitive) == 0) {
        address.host = "localhost";
    } else if (!host.isEmpty()) {
        if (!isAddressOf(AF_INET, host))
            return refused(QString("\"%1\" is not an IP address").arg(host));
        address.host = host;
    }
    return address;
}

QHostAddress hostAddress(const QString &host)
{
    return host == QLatin1String("localhost") ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(host);
}

QString hostAndPort(const QString &host, quint16 port)
{
    return (host.contains(':') ? '[' + host + ']' : host) + ':' + QString::number(port);
}

} // namespace quorvane

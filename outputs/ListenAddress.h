#pragma once

#include "Result.h"

#include <QString>

class QHostAddress;

namespace quorvane {

// Where an output (--modbus-tcp, --http) listens.
struct ListenAddress
{
    QString host; // an IPv4 or IPv6 address as written, or "localhost"
    quint16 port = 0;
};

// The host an output listens on when the address names only the port: this machine only.
inline constexpr char kDefaultListenHost[] = "127.0.0.1";

// Reads "PORT", ":PORT", "HOST:PORT" or "[IPv6]:PORT": HOST an IPv4 address or localhost (any case),
// an IPv6 address only in brackets, the port 1..65535. Without a host, kDefaultListenHost. A refusal
// names the option and what is wrong.
Result<ListenAddress> parseListenAddress(const QString &text, const QString &option);

// The address to bind: localhost is the IPv4 loopback, as the station has always served it.
QHostAddress hostAddress(const QString &host);

// "127.0.0.1:502", "[::1]:502": the address as the station's messages write it.
QString hostAndPort(const QString &host, quint16 port);

} // namespace quorvane

#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

namespace quorvane {

// Where the station publishes: mqtt://[user@]host[:port][/prefix], or mqtts:// for TLS.
struct MqttAddress
{
    bool tls = false;
    QString user; // empty: no user name is sent
    QString host;
    int port = 1883;
    QString prefix = QStringLiteral("quorvane"); // the first levels of every topic of the station

    // "host:port", as the diagnostics name the broker.
    QString where() const;
};

inline constexpr int kMqttPort = 1883;
inline constexpr int kMqttTlsPort = 8883;
inline constexpr char kMqttPasswordVariable[] = "QUORVANE_MQTT_PASSWORD";

// Reads the text of --mqtt, or says why it is refused. A password in the address is refused, and
// the reason never repeats the address, so the password is not shown again.
Result<MqttAddress> parseMqttAddress(const QString &text);

// The broker's password: the first line of passwordFile when one is named, else
// QUORVANE_MQTT_PASSWORD, else none (an empty array). The reasons name the file, never its text.
Result<QByteArray> readMqttPassword(const QString &passwordFile);

} // namespace quorvane

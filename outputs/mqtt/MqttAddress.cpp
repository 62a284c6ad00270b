#include "MqttAddress.h"

#include "AddressText.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace quorvane {

namespace {

constexpr qint64 kMostPasswordBytes = 4096;

const QString kShape = QStringLiteral("mqtt://[user@]host[:port][/prefix]");

// A broker may close the connection of a client that publishes under a topic holding control
// characters or Unicode noncharacters; U+FFFD stands for bytes of the address that were no UTF-8.
bool isUnfitInTopic(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || QChar::isNonCharacter(c) ||
           c == QChar::ReplacementCharacter;
}

} // namespace

QString MqttAddress::where() const
{
    // One arg() for both: an IPv6 host's zone ("fe80::1%1") must not take the port's place.
    return QString("%1:%2").arg(host.contains(':') ? '[' + host + ']' : host, QString::number(port));
}

Result<MqttAddress> parseMqttAddress(const QString &text)
{
    // The user part is looked at before anything else, so that a refused address with a password
    // is never quoted back.
    const qsizetype schemeEnd = text.indexOf(QStringLiteral("://"));
    const QString rest = schemeEnd < 0 ? text : text.mid(schemeEnd + 3);
    const QString authority = rest.left(rest.indexOf('/'));
    const qsizetype at = authority.lastIndexOf('@');
    if (at >= 0 && authority.left(at).contains(':'))
        return fail(QString("--mqtt takes no password in the address: give it in %1 or in a file named by "
                            "--mqtt-password-file")
                        .arg(kMqttPasswordVariable));

    MqttAddress address;
    const QString scheme = schemeEnd < 0 ? QString() : text.left(schemeEnd).toLower();
    if (scheme != "mqtt" && scheme != "mqtts")
        return fail(QString("--mqtt needs an address such as %1 or mqtts://…, not \"%2\"")
                        .arg(kShape, withoutPassword(text)));
    address.tls = scheme == "mqtts";
    address.port = address.tls ? kMqttTlsPort : kMqttPort;

    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return fail(
            QString("--mqtt needs an address such as %1, not \"%2\"").arg(kShape, withoutPassword(text)));
    if (url.hasQuery() || url.hasFragment())
        return fail(QString("--mqtt takes no query or fragment: \"%1\"").arg(withoutPassword(text)));
    address.host = url.host();
    address.user = url.userName(QUrl::FullyDecoded);
    if (at >= 0 && address.user.isEmpty())
        return fail(QString("--mqtt has an empty user name before '@': \"%1\"").arg(withoutPassword(text)));
    if (url.port() == 0)
        return fail(QString("--mqtt needs a port from 1 to 65535: \"%1\"").arg(withoutPassword(text)));
    address.port = url.port(address.port);

    QString prefix = url.path(QUrl::FullyDecoded);
    while (prefix.startsWith('/'))
        prefix.remove(0, 1);
    while (prefix.endsWith('/'))
        prefix.chop(1);
    if (!prefix.isEmpty()) {
        // Wildcards have no place in a topic that is published to, nor has an empty level.
        if (prefix.contains('+') || prefix.contains('#') || prefix.contains(QStringLiteral("//")) ||
            prefix.contains(QChar(0)))
            return fail(QString("--mqtt: the prefix \"%1\" must not hold '+', '#' or an empty level")
                            .arg(withoutPassword(prefix)));
        const QList<uint> codePoints = prefix.toUcs4();
        if (std::any_of(codePoints.cbegin(), codePoints.cend(), isUnfitInTopic))
            return fail(QString("--mqtt: the prefix \"%1\" must be UTF-8 text without control characters or "
                                "noncharacters")
                            .arg(withoutPassword(prefix)));
        address.prefix = prefix;
    }
    return address;
}

Result<QByteArray> readMqttPassword(const QString &passwordFile)
{
    if (passwordFile.isEmpty())
        return qgetenv(kMqttPasswordVariable);
    QFile file(passwordFile);
    if (!QFileInfo(passwordFile).isFile())
        return fail(QString("--mqtt-password-file %1 is not a readable file").arg(passwordFile));
    if (!file.open(QIODevice::ReadOnly))
        return fail(QString("Cannot read --mqtt-password-file %1: %2").arg(passwordFile, file.errorString()));
    QByteArray password = file.read(kMostPasswordBytes);
    const qsizetype lineEnd = password.indexOf('\n');
    if (lineEnd >= 0)
        password.truncate(lineEnd);
    if (password.endsWith('\r'))
        password.chop(1);
    if (password.isEmpty())
        return fail(QString("--mqtt-password-file %1 holds no password on its first line").arg(passwordFile));
    return password;
}

} // namespace quorvane

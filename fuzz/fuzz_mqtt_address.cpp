// libFuzzer target: arbitrary text as the --mqtt address. An address taken names a host, a port in
// range and a prefix that can be published under; one with a password is refused without showing
// it; and written out again an address reads back the same.
#include "FuzzCheck.h"
#include "MqttAddress.h"

#include <QUrl>

#include <algorithm>

using namespace quorvane;
using quorvane::fuzz::check;

namespace {

// The address written out by QUrl, which quotes whatever a part needs.
QString uriOf(const MqttAddress &address)
{
    QUrl url;
    url.setScheme(address.tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"));
    url.setUserName(address.user, QUrl::DecodedMode);
    url.setHost(address.host, QUrl::DecodedMode);
    url.setPort(address.port);
    url.setPath(u'/' + address.prefix, QUrl::DecodedMode);
    return url.toString(QUrl::FullyEncoded);
}

// Where the password of text stands as a reader of the address would take it: between the first
// ':' after the scheme and the last '@' before the path; an empty span when there is none.
std::pair<qsizetype, qsizetype> passwordSpan(const QString &text)
{
    const qsizetype schemeEnd = text.indexOf(QStringLiteral("://"));
    const qsizetype from = schemeEnd < 0 ? 0 : schemeEnd + 3;
    const qsizetype slash = text.indexOf(u'/', from);
    const QString authority = text.mid(from, slash < 0 ? -1 : slash - from);
    const qsizetype at = authority.lastIndexOf(u'@');
    const qsizetype colon = authority.indexOf(u':');
    if (at < 0 || colon < 0 || colon > at)
        return {0, -1};
    return {from + colon + 1, at - colon - 1};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString uri = QString::fromUtf8(fuzz::bytesOf(data, size));
    const Result<MqttAddress> address = parseMqttAddress(uri);
    const auto [passwordAt, passwordSize] = passwordSpan(uri);
    if (!address) {
        check(!address.error().isEmpty());
        // The refusal of an address with a password does not depend on the password: it never
        // shows it.
        if (passwordSize >= 0) {
            const QString other =
                QString(uri).replace(passwordAt, passwordSize, QStringLiteral("\u2603\u2603"));
            check(parseMqttAddress(other).error() == address.error());
        }
        return 0;
    }
    check(passwordSize < 0);
    check(!address->host.isEmpty());
    check(address->port >= 1 && address->port <= 65535);
    check(address->tls ? uri.startsWith(u"mqtts", Qt::CaseInsensitive)
                       : uri.startsWith(u"mqtt:", Qt::CaseInsensitive));
    check(!address->prefix.isEmpty() && !address->prefix.startsWith(u'/') && !address->prefix.endsWith(u'/'));
    check(!address->prefix.contains(u'+') && !address->prefix.contains(u'#') &&
          !address->prefix.contains(QStringLiteral("//")) && !address->prefix.contains(QChar(0)));
    check(address->where().endsWith(u':' + QString::number(address->port)));

    // QUrl gives an IPv6 zone ("[fe80::1%25eth0]") back decoded once more than it took it, so a
    // zone that holds a '%' or a character past ASCII would not come back the same: a host with a
    // zone, which names an interface of this machine, is not taken round.
    if (address->host.contains(u'%'))
        return 0;
    // A prefix taken is text a broker takes as a topic.
    const QList<uint> prefixCodes = address->prefix.toUcs4();
    check(std::none_of(prefixCodes.cbegin(), prefixCodes.cend(), [](uint c) {
        return c < 0x20 || QChar::isNonCharacter(c) || c == QChar::ReplacementCharacter;
    }));
    // Nor does a user made of bytes that were no UTF-8 (U+FFFD in their place) or holding a
    // noncharacter (U+FFFF, U+3FFFF and the like) come back the same: QUrl writes such text out as
    // other text.
    const QList<uint> userCodes = address->user.toUcs4();
    if (std::any_of(userCodes.cbegin(), userCodes.cend(),
                    [](uint c) { return QChar::isNonCharacter(c) || c == QChar::ReplacementCharacter; }))
        return 0;
    const Result<MqttAddress> again = parseMqttAddress(uriOf(*address));
    check(again.ok());
    check(again->tls == address->tls && again->user == address->user && again->host == address->host &&
          again->port == address->port && again->prefix == address->prefix);
    return 0;
}

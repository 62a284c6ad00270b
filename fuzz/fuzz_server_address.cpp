// libFuzzer target: arbitrary text as a postgresql:// store address. An address taken holds a
// port in range and a database, carries no password, and written out again reads back the same.
#include "FuzzCheck.h"
#include "ServerAddress.h"

#include <QUrl>

using namespace quorvane;
using quorvane::fuzz::check;

namespace {

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Every part in the query form, percent-encoded, so that none of them is read as another.
QString uriOf(const ServerAddress &address)
{
    // One arg() call: an encoded part's "%3A" must not be taken for a place of the next one.
    QString uri = QStringLiteral("postgresql:///?host=%1&port=%2&dbname=%3")
                      .arg(encoded(address.host), QString::number(address.port), encoded(address.database));
    if (!address.user.isEmpty())
        uri += QStringLiteral("&user=") + encoded(address.user);
    for (const auto &[key, value] : address.parameters)
        uri += u'&' + encoded(key) + u'=' + encoded(value);
    return uri;
}

// The value back from one "key='value'" of the driver's options, undoing its escapes.
QString unquoted(const QString &option, qsizetype *pos)
{
    QString value;
    check(option.at(*pos) == u'\'');
    for (++*pos; *pos < option.size(); ++*pos) {
        const QChar c = option.at(*pos);
        if (c == u'\\') {
            ++*pos;
            check(*pos < option.size());
            value += option.at(*pos);
        } else if (c == u'\'') {
            ++*pos;
            return value;
        } else {
            value += c;
        }
    }
    check(false); // no closing quote
    return value;
}

void checkConnectOptions(const ServerAddress &address)
{
    const QString options = address.connectOptions();
    qsizetype pos = 0;
    for (qsizetype i = 0; i < address.parameters.size(); ++i) {
        const auto &[key, value] = address.parameters.at(i);
        if (i > 0) {
            check(options.at(pos) == u';');
            ++pos;
        }
        check(options.mid(pos, key.size() + 1) == key + u'=');
        pos += key.size() + 1;
        check(unquoted(options, &pos) == value);
    }
    check(pos == options.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString uri = QString::fromUtf8(fuzz::bytesOf(data, size));
    const Result<ServerAddress> address = ServerAddress::parse(uri);
    if (!address) {
        check(!address.error().isEmpty());
        return 0;
    }
    check(ServerAddress::looksLikeServer(uri));
    check(address->port >= 1 && address->port <= 65535);
    check(!address->database.isEmpty());
    for (const auto &[key, value] : address->parameters) {
        check(!key.isEmpty() && key != u"password");
        for (const QChar c : key)
            check((c >= u'a' && c <= u'z') || c == u'_');
    }
    check(address->display().endsWith(u'/' + address->database));
    checkConnectOptions(*address);

    const Result<ServerAddress> again = ServerAddress::parse(uriOf(*address));
    check(again.ok());
    check(again->host == address->host && again->port == address->port && again->user == address->user &&
          again->database == address->database && again->parameters == address->parameters);
    return 0;
}

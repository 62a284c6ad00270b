#include "ServerAddress.h"
#include "AddressText.h"
#include "StoreLog.h"

#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

QString passwordRefused()
{
    return StoreTr::tr("数据库地址中不能写密码：请用环境变量 PGPASSWORD 或文件 ~/.pgpass 提供密码");
}

QString decoded(const QString &part)
{
    return QUrl::fromPercentEncoding(part.toUtf8());
}

} // namespace

QString ServerAddress::display() const
{
    return u"%1:%2/%3"_s.arg(host.isEmpty() ? u"localhost"_s : host).arg(port).arg(database);
}

QString ServerAddress::connectOptions() const
{
    QStringList options;
    for (const auto &[key, value] : parameters) {
        QString quoted = value;
        quoted.replace(u"\\"_s, u"\\\\"_s).replace(u"'"_s, u"\\'"_s);
        options << u"%1='%2'"_s.arg(key, quoted);
    }
    return options.join(u';');
}

bool ServerAddress::looksLikeServer(const QString &text)
{
    return text.startsWith(u"postgresql://"_s) || text.startsWith(u"postgres://"_s);
}

bool ServerAddress::looksLikeServerWithoutScheme(const QString &text)
{
    if (text.startsWith(u'/') || text.startsWith(u'.') || text.startsWith(u'~') || text.contains(u"://"_s))
        return false;
    const qsizetype at = text.lastIndexOf(u'@');
    if (at < 0)
        return false;
    if (const qsizetype colon = text.indexOf(u':'); colon >= 0 && colon < at)
        return true; // user:password@
    static const QRegularExpression hostAndPort(u"^[^/:]+:[0-9]+(/|$)"_s);
    return hostAndPort.match(QStringView(text).mid(at + 1)).hasMatch();
}

Result<ServerAddress> ServerAddress::parse(const QString &uri)
{
    if (!looksLikeServer(uri))
        return fail(StoreTr::tr("不是 postgresql:// 地址：%1").arg(withoutPassword(uri)));
    QString rest = uri.mid(uri.indexOf(u"://"_s) + 3);

    ServerAddress address;
    QString query;
    if (const qsizetype q = rest.indexOf(u'?'); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    QString authority = rest;
    if (const qsizetype slash = rest.indexOf(u'/'); slash >= 0) {
        authority = rest.left(slash);
        address.database = decoded(rest.mid(slash + 1));
    }
    if (const qsizetype at = authority.lastIndexOf(u'@'); at >= 0) {
        const QString userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        if (userInfo.contains(u':'))
            return fail(passwordRefused());
        address.user = decoded(userInfo);
    }

    QString portText;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return fail(StoreTr::tr("数据库地址的主机部分不完整：%1").arg(authority));
        address.host = authority.mid(1, close - 1);
        if (authority.size() > close + 1) {
            if (authority.at(close + 1) != u':')
                return fail(StoreTr::tr("数据库地址的主机部分不完整：%1").arg(authority));
            portText = authority.mid(close + 2);
        }
    } else if (const qsizetype colon = authority.lastIndexOf(u':'); colon >= 0) {
        address.host = decoded(authority.left(colon));
        portText = authority.mid(colon + 1);
    } else {
        address.host = decoded(authority);
    }

    static const QRegularExpression keyPattern(u"^[a-z_]+$"_s);
    for (const QString &pair : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(u'=');
        const QString key = decoded(pair.left(eq));
        const QString value = eq < 0 ? QString() : decoded(pair.mid(eq + 1));
        if (key == u"password")
            return fail(passwordRefused());
        if (!keyPattern.match(key).hasMatch())
            return fail(StoreTr::tr("数据库地址中的参数无效：%1").arg(key));
        if (key == u"host")
            address.host = value;
        else if (key == u"port")
            portText = value;
        else if (key == u"user")
            address.user = value;
        else if (key == u"dbname")
            address.database = value;
        else
            address.parameters.append({key, value});
    }

    if (!portText.isEmpty()) {
        bool ok = false;
        address.port = portText.toInt(&ok);
        if (!ok || address.port < 1 || address.port > 65535)
            return fail(StoreTr::tr("数据库地址中的端口无效：%1").arg(portText));
    }
    if (address.database.isEmpty())
        return fail(StoreTr::tr("数据库地址缺少数据库名：postgresql://用户@主机:端口/数据库名"));
    return address;
}

} // namespace quorvane

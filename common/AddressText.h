#pragma once

#include <QString>

namespace quorvane {

// What stands where a password was, in every message and printed setting.
inline constexpr char kPasswordMask[] = "********";

// An address as it may be shown: "scheme://user:password@host..." with the password masked, and
// so every "password=" parameter's value. Made for any text a user gave as an address, also a
// malformed one or one without a scheme (qs:pw@host:5432/db), so it masks rather too much than too
// little: the user information runs from the first ':' after the scheme to the last '@', since a
// password may hold '/', '?' or '@'.
inline QString withoutPassword(const QString &address)
{
    QString shown = address;
    const qsizetype scheme = shown.indexOf(QLatin1String("://"));
    const qsizetype start = scheme < 0 ? 0 : scheme + 3;
    const qsizetype at = shown.lastIndexOf(QLatin1Char('@'));
    const qsizetype colon = shown.indexOf(QLatin1Char(':'), start);
    if (at > start && colon >= 0 && colon < at)
        shown.replace(colon + 1, at - colon - 1, QLatin1String(kPasswordMask));

    const QLatin1String key("password=");
    for (qsizetype from = 0; (from = shown.indexOf(key, from, Qt::CaseInsensitive)) >= 0;) {
        const qsizetype value = from + key.size();
        qsizetype end = value;
        while (end < shown.size() && shown.at(end) != QLatin1Char('&') && shown.at(end) != QLatin1Char(';') &&
               !shown.at(end).isSpace())
            ++end;
        shown.replace(value, end - value, QLatin1String(kPasswordMask));
        from = value + qsizetype(sizeof(kPasswordMask) - 1);
    }
    return shown;
}

} // namespace quorvane

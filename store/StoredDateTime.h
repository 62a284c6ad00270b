#pragma once

#include <QDate>
#include <QTime>

namespace quorvane {

// The date and time texts table data stores, "yyyy-MM-dd" and "HH:mm:ss", read without
// QDate::fromString: every row read parses both, and a format string costs several times the rest
// of the row. Over any character type (QChar texts from Qt, UTF-8 bytes straight from SQLite);
// anything else, or a date or time that does not exist, gives an invalid value.
namespace storedText {

// The number the digits text[from, from + count) spell, or -1 when one is not a digit.
template <typename Char> int digits(const Char *text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const auto c = static_cast<char32_t>(text[i]);
        if (c < U'0' || c > U'9')
            return -1;
        value = value * 10 + int(c - U'0');
    }
    return value;
}

template <typename Char> QDate date(const Char *text, qsizetype size)
{
    if (!text || size != 10 || static_cast<char32_t>(text[4]) != U'-' ||
        static_cast<char32_t>(text[7]) != U'-')
        return {};
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    if (year < 0 || month < 0 || day < 0)
        return {};
    return QDate(year, month, day);
}

template <typename Char> QTime time(const Char *text, qsizetype size)
{
    if (!text || size != 8 || static_cast<char32_t>(text[2]) != U':' ||
        static_cast<char32_t>(text[5]) != U':')
        return {};
    const int hour = digits(text, 0, 2), minute = digits(text, 3, 2), second = digits(text, 6, 2);
    if (hour < 0 || minute < 0 || second < 0)
        return {};
    return QTime(hour, minute, second);
}

} // namespace storedText

} // namespace quorvane

#include "ExportedRows.h"

#include "SqlDialect.h"

#include <QDate>
#include <QTime>

#include <optional>

namespace quorvane {

namespace {

constexpr qsizetype kReadChunk = 64 * 1024;
// A reading's text longer than this is no reading of the old program's.
constexpr qsizetype kMostReadingChars = 32;

// A date or a time of day, or both, as mdb-export prints an Access date-time.
struct DateTimeText
{
    std::optional<QDate> date;
    bool accessDayZero = false; // 1899-12-30, or 12/30/99 of the two-digit form
    std::optional<QTime> time;
};

// Digits only, 1 to maxDigits of them.
std::optional<int> number(QByteArrayView text, qsizetype maxDigits)
{
    if (text.isEmpty() || text.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// MM/DD/YY (mdb-export's %x of the C locale; also MM/DD/YYYY) or YYYY-MM-DD.
std::optional<QDate> readDate(QByteArrayView text, bool *accessDayZero)
{
    const bool us = text.contains('/');
    const QList<QByteArrayView> parts = [&] {
        QList<QByteArrayView> out;
        const char separator = us ? '/' : '-';
        qsizetype from = 0;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            if (i == text.size() || text[i] == separator) {
                out << text.sliced(from, i - from);
                from = i + 1;
            }
        }
        return out;
    }();
    if (parts.size() != 3)
        return std::nullopt;
    const auto year = number(us ? parts[2] : parts[0], 4);
    const auto month = number(us ? parts[0] : parts[1], 2);
    const auto day = number(us ? parts[1] : parts[2], 2);
    if (!year || !month || !day)
        return std::nullopt;
    int fullYear = *year;
    if (us && parts[2].size() == 2) {
        // strptime's %y: 69 to 99 the twentieth century, 00 to 68 the twenty-first.
        fullYear += *year >= 69 ? 1900 : 2000;
        *accessDayZero = *year == 99 && *month == 12 && *day == 30;
    } else if ((us ? parts[2] : parts[0]).size() != 4) {
        return std::nullopt;
    }
    const QDate date(fullYear, *month, *day);
    if (!date.isValid())
        return std::nullopt;
    *accessDayZero = *accessDayZero || date == QDate(1899, 12, 30);
    return date;
}

// HH:MM:SS, the hour also with one digit.
std::optional<QTime> readTime(QByteArrayView text)
{
    const qsizetype first = text.indexOf(':');
    const qsizetype second = first < 0 ? -1 : text.sliced(first + 1).indexOf(':');
    if (first < 0 || second < 0)
        return std::nullopt;
    const auto hour = number(text.first(first), 2);
    const QByteArrayView minuteText = text.sliced(first + 1, second);
    const QByteArrayView secondText = text.sliced(first + 1 + second + 1);
    const auto minute = minuteText.size() == 2 ? number(minuteText, 2) : std::nullopt;
    const auto seconds = secondText.size() == 2 ? number(secondText, 2) : std::nullopt;
    if (!hour || !minute || !seconds)
        return std::nullopt;
    const QTime time(*hour, *minute, *seconds);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

std::optional<DateTimeText> readDateTime(QByteArrayView text)
{
    text = text.trimmed();
    DateTimeText read;
    const qsizetype space = text.indexOf(' ');
    const QByteArrayView first = space < 0 ? text : text.first(space);
    const QByteArrayView rest = space < 0 ? QByteArrayView() : text.sliced(space + 1).trimmed();
    if (first.contains(':')) {
        if (!rest.isEmpty())
            return std::nullopt;
        read.time = readTime(first);
        return read.time ? std::optional(read) : std::nullopt;
    }
    read.date = readDate(first, &read.accessDayZero);
    if (!read.date)
        return std::nullopt;
    if (!rest.isEmpty()) {
        read.time = readTime(rest);
        if (!read.time)
            return std::nullopt;
    }
    return read;
}

// A reading as the old program logged it: empty (never received), or a decimal number, the
// temperature's with a space before it.
bool isReadingText(QByteArrayView text)
{
    if (text.size() > kMostReadingChars)
        return false;
    // Spaces only around it, as the logging wrote them: no tab or line end goes into a reading.
    while (!text.isEmpty() && text.front() == ' ')
        text = text.sliced(1);
    while (!text.isEmpty() && text.back() == ' ')
        text.chop(1);
    if (text.isEmpty())
        return true;
    qsizetype i = 0;
    if (text[0] == '-' || text[0] == '+')
        ++i;
    qsizetype digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9')
            ++digits;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits > 0;
}

QString shown(QByteArrayView text)
{
    return QString::fromUtf8(text.first(std::min<qsizetype>(text.size(), 40)));
}

} // namespace

Result<QList<QByteArray>> splitCsvLine(QByteArrayView line)
{
    QList<QByteArray> fields;
    qsizetype i = 0;
    while (true) {
        QByteArray field;
        if (i < line.size() && line[i] == '"') {
            ++i;
            while (true) {
                if (i >= line.size())
                    return fail(QStringLiteral("a quote is left open"));
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
            if (i < line.size() && line[i] != ',')
                return fail(QString("text after the closing quote of field %1").arg(fields.size() + 1));
        } else {
            const qsizetype comma = line.sliced(i).indexOf(',');
            const QByteArrayView bare = comma < 0 ? line.sliced(i) : line.sliced(i, comma);
            if (bare.contains('"'))
                return fail(QString("a quote inside the unquoted field %1").arg(fields.size() + 1));
            field = bare.toByteArray();
            i += bare.size();
        }
        fields << field;
        if (i >= line.size())
            return fields;
        ++i; // the comma
    }
}

Status checkExportedHeader(QByteArrayView line)
{
    // A byte order mark, if a tool on the way put one in.
    if (line.startsWith("\xEF\xBB\xBF"))
        line = line.sliced(3);
    QStringList expected;
    for (const char16_t *name : kDataColumns)
        expected << QString::fromUtf16(name);
    const Result<QList<QByteArray>> fields = splitCsvLine(line);
    QStringList found;
    if (fields) {
        for (const QByteArray &field : *fields)
            found << QString::fromUtf8(field).trimmed();
    }
    const bool same =
        fields && found.size() == expected.size() &&
        std::equal(found.cbegin(), found.cend(), expected.cbegin(),
                   [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; });
    if (same)
        return {};
    return fail(
        QString("line 1 is not the header of table data: it should name the columns %1 in this "
                "order, as mdb-export text.mdb data writes them, not \"%2\"")
            .arg(expected.join(','), QString::fromUtf8(line.first(std::min<qsizetype>(line.size(), 200)))));
}

Result<MeasurementRow> readExportedRow(QByteArrayView line)
{
    const Result<QList<QByteArray>> split = splitCsvLine(line);
    if (!split)
        return split.failure();
    const QList<QByteArray> &fields = *split;
    if (fields.size() != 5)
        return fail(QString("%1 fields, not the 5 of table data").arg(fields.size()));
    const std::optional<DateTimeText> date = readDateTime(fields[0]);
    if (!date || !date->date)
        return fail(QString("日期 \"%1\" is no date (MM/DD/YY or YYYY-MM-DD, with or without 00:00:00)")
                        .arg(shown(fields[0])));
    if (date->time && *date->time != QTime(0, 0))
        return fail(QString("日期 \"%1\" carries a time of day").arg(shown(fields[0])));
    const std::optional<DateTimeText> time = readDateTime(fields[1]);
    if (!time || !time->time)
        return fail(QString("时间 \"%1\" is no time of day (HH:MM:SS, alone or on 12/30/99 or 1899-12-30)")
                        .arg(shown(fields[1])));
    if (time->date && !time->accessDayZero && *time->date != *date->date)
        return fail(QString("时间 \"%1\" carries another day than 日期").arg(shown(fields[1])));
    MeasurementRow row;
    row.date = *date->date;
    row.time = *time->time;
    QString *readings[] = {&row.smartMeterKwh, &row.digitalMeterKwh, &row.temperatureC};
    for (int i = 0; i < 3; ++i) {
        const QByteArray &text = fields[2 + i];
        if (!isReadingText(text))
            return fail(
                QString("%1 \"%2\" is no number").arg(QString::fromUtf16(kDataColumns[2 + i]), shown(text)));
        // As logged: the temperature's leading space kept.
        *readings[i] = QString::fromLatin1(text);
    }
    return row;
}

Result<bool> ExportedLines::fill()
{
    if (m_ended)
        return false;
    if (m_at > 0) {
        m_buffer.remove(0, m_at);
        m_at = 0;
    }
    const qsizetype had = m_buffer.size();
    m_buffer.resize(had + kReadChunk);
    const qint64 got = m_input->read(m_buffer.data() + had, kReadChunk);
    if (got < 0) {
        m_buffer.resize(had);
        return fail(m_input->errorString());
    }
    m_buffer.resize(had + got);
    // The reads block (a file, or a pipe on standard input): nothing read is the end.
    if (got == 0) {
        m_ended = true;
        return false;
    }
    return true;
}

Result<std::optional<ExportedLines::Line>> ExportedLines::next()
{
    Line line;
    line.number = m_line + 1;
    bool quoted = false;
    bool any = false;
    while (true) {
        if (m_at >= m_buffer.size()) {
            const Result<bool> more = fill();
            if (!more)
                return more.failure();
            if (!*more) {
                if (!any)
                    return std::optional<Line>();
                ++m_line;
                if (line.text.endsWith('\r'))
                    line.text.chop(1);
                return std::optional(line);
            }
            continue;
        }
        any = true;
        // The bytes of this record in the buffer, up to its end or the buffer's.
        const qsizetype from = m_at;
        bool ended = false;
        while (m_at < m_buffer.size()) {
            const char c = m_buffer[m_at++];
            if (c == '\n') {
                // A record too long ends with its line, whatever its quotes.
                const bool over = line.tooLong || line.text.size() + (m_at - from) > kMostLineBytes;
                if (!quoted || over) {
                    ended = true;
                    break;
                }
                ++m_line;
            } else if (c == '"') {
                quoted = !quoted;
            }
        }
        if (!line.tooLong) {
            const qsizetype taken = m_at - from - (ended ? 1 : 0);
            if (line.text.size() + taken > kMostLineBytes) {
                line.tooLong = true;
                line.text.clear();
            } else {
                line.text.append(m_buffer.constData() + from, taken);
            }
        }
        if (ended) {
            ++m_line;
            if (line.text.endsWith('\r'))
                line.text.chop(1);
            return std::optional(line);
        }
    }
}

} // namespace quorvane

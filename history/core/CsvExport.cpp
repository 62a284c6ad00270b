#include "CsvExport.h"

#include "HistoryText.h"
#include "StoredDateTime.h"

#include <QIODevice>

#include <cstring>

namespace quorvane {

namespace {
constexpr qint64 kProgressEvery = 4096;
constexpr qsizetype kFlushBytes = 1 << 16;

// What the rows go through on their way out: every row's texts, and how many of the range's days
// are done whenever that grows.
struct RowSink
{
    std::function<bool(const RowTexts &)> row;
    std::function<bool(qint64 daysDone)> dayDone;
};
// Streams rows to the sink until it returns false; a failure on a store error only.
using RowSource = std::function<Status(const RowSink &sink)>;

RowSource rangeRows(ReadingStore &store, const TimeRange &range)
{
    return [&store, range](const RowSink &sink) -> Status { return store.forEachRowText(range, sink.row); };
}

// Of each day its first rows up to its count; then, when rest is valid, every row of the range
// from that day on.
RowSource dayRows(ReadingStore &store, const TimeRange &range, const DayCounts &days, const QDate &rest = {})
{
    return [&store, range, days, rest](const RowSink &sink) -> Status {
        bool stopped = false;
        for (const auto &[day, count] : days) {
            qint64 left = count;
            if (left > 0) {
                const TimeRange oneDay{day, day, range.startTime, range.endTime};
                const Status read = store.forEachRowText(oneDay, [&](const RowTexts &row) {
                    if (!sink.row(row)) {
                        stopped = true;
                        return false;
                    }
                    return --left > 0;
                });
                if (!read)
                    return read;
            }
            if (stopped || (sink.dayDone && !sink.dayDone(range.startDate.daysTo(day) + 1)))
                return {};
        }
        if (!rest.isValid() || rest > range.endDate)
            return {};
        // The days not counted yet: the day of each row tells how far the read has come.
        QByteArray dayText;
        const TimeRange later{rest, range.endDate, range.startTime, range.endTime};
        return store.forEachRowText(later, [&](const RowTexts &row) {
            if (sink.dayDone && row.date != QByteArrayView(dayText)) {
                dayText = row.date.toByteArray();
                const QDate day = storedText::date(row.date.data(), row.date.size());
                if (day.isValid() && !sink.dayDone(range.startDate.daysTo(day)))
                    return false;
            }
            return sink.row(row);
        });
    };
}

// The bytes of one CSV line, written into a buffer that grows by whole blocks. A field that needs
// no quotes goes over as it is; one that does is quoted here as csvField() would, except one
// starting or ending with a character past ASCII, which csvField() itself decides on.
class LineWriter
{
public:
    QByteArray &buffer() { return m_buffer; }

    void header(const QStringList &fields, ByteOrderMark mark)
    {
        if (mark == ByteOrderMark::With)
            m_buffer += "\xEF\xBB\xBF";
        QStringList quoted;
        for (const QString &field : fields)
            quoted << csvField(field);
        m_buffer += quoted.join(QLatin1Char(',')).toUtf8();
        m_buffer += "\r\n";
    }

    void row(const RowTexts &row)
    {
        // Date and time are digits, "-" and ":" or empty: never quoted.
        const qsizetype most = row.date.size() + row.time.size() + 2 * row.smartMeterKwh.size() +
                               2 * row.digitalMeterKwh.size() + 2 * row.temperatureC.size() + 12;
        char *at = reserve(most);
        at = copy(at, row.date);
        *at++ = ',';
        at = copy(at, row.time);
        *at++ = ',';
        at = field(at, row.smartMeterKwh);
        *at++ = ',';
        at = field(at, row.digitalMeterKwh);
        *at++ = ',';
        at = field(at, row.temperatureC);
        *at++ = '\r';
        *at++ = '\n';
        m_buffer.resize(at - m_buffer.data());
    }

private:
    char *reserve(qsizetype bytes)
    {
        const qsizetype used = m_buffer.size();
        if (m_buffer.capacity() < used + bytes)
            m_buffer.reserve(std::max<qsizetype>(2 * (used + bytes), kFlushBytes + 4096));
        m_buffer.resize(used + bytes);
        return m_buffer.data() + used;
    }

    static char *copy(char *at, QByteArrayView text)
    {
        if (!text.isEmpty())
            std::memcpy(at, text.data(), size_t(text.size()));
        return at + text.size();
    }

    static bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    char *field(char *at, QByteArrayView text)
    {
        if (text.isEmpty())
            return at;
        const char first = text.front(), last = text.back();
        if (static_cast<unsigned char>(first) >= 0x80 || static_cast<unsigned char>(last) >= 0x80) {
            // A space past ASCII (U+00A0, U+3000...) at either end also wants quotes.
            // The quoted text is at most twice the text and two quotes: reserved already.
            return copy(at, csvField(QString::fromUtf8(text)).toUtf8());
        }
        bool quote = isAsciiSpace(first) || isAsciiSpace(last);
        for (qsizetype i = 0; !quote && i < text.size(); ++i) {
            const char c = text[i];
            quote = c == ',' || c == '"' || c == '\n' || c == '\r';
        }
        if (!quote)
            return copy(at, text);
        *at++ = '"';
        for (const char c : text) {
            *at++ = c;
            if (c == '"')
                *at++ = '"';
        }
        *at++ = '"';
        return at;
    }

    QByteArray m_buffer;
};

Status writeCsv(const RowSource &source, QIODevice &out, const CsvDayProgress &progress, qint64 days,
                ByteOrderMark mark)
{
    LineWriter lines;
    QByteArray &buffer = lines.buffer();
    auto flush = [&]() -> Status {
        if (out.write(buffer) != buffer.size())
            return fail(HistoryTr::tr("写入失败：%1").arg(out.errorString()));
        buffer.resize(0);
        return {};
    };

    lines.header(measurementColumns(), mark);
    CsvDays done{0, 0, days};
    Status written;
    bool stopped = false;
    RowSink sink;
    sink.row = [&](const RowTexts &row) {
        lines.row(row);
        ++done.rows;
        if (buffer.size() >= kFlushBytes) {
            written = flush();
            if (!written)
                return false;
        }
        if (progress && done.rows % kProgressEvery == 0 && !progress(done)) {
            stopped = true;
            return false;
        }
        return true;
    };
    if (progress && days > 0) {
        sink.dayDone = [&](qint64 dayNumber) {
            done.done = std::max(done.done, std::min(dayNumber, days));
            if (!progress(done)) {
                stopped = true;
                return false;
            }
            return true;
        };
    }
    const Status read = source(sink);
    if (!read)
        return read;
    if (!written)
        return written;
    if (stopped)
        return fail(HistoryTr::tr("已取消"));
    if (written = flush(); !written)
        return written;
    if (progress) {
        done.done = days;
        progress(done);
    }
    return {};
}

CsvDayProgress rowsOnly(const CsvProgress &progress)
{
    if (!progress)
        return {};
    return [progress](const CsvDays &done) { return progress(done.rows); };
}

Status writeCsvFile(const ReadingStore &store, const RowSource &source, const QString &path,
                    const CsvDayProgress &progress, qint64 days, OutputFile::Reader reader,
                    ByteOrderMark mark)
{
    OutputFile file(path, reader);
    keepOffStore(file, store);
    if (Status opened = file.open(); !opened)
        return opened;
    if (Status written = writeCsv(source, *file.device(), progress, days, mark); !written) {
        file.cancel();
        return written;
    }
    return file.commit();
}
} // namespace

QString csvField(const QString &text)
{
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"')) ||
                       text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
                       (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()));
    if (!quote)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

Status exportCsv(ReadingStore &store, const TimeRange &range, QIODevice &out, const CsvProgress &progress,
                 ByteOrderMark mark)
{
    return writeCsv(rangeRows(store, range), out, rowsOnly(progress), 0, mark);
}

Status exportCsv(ReadingStore &store, const TimeRange &range, const QString &path,
                 const CsvProgress &progress, OutputFile::Reader reader, ByteOrderMark mark)
{
    return writeCsvFile(store, rangeRows(store, range), path, rowsOnly(progress), 0, reader, mark);
}

Status exportCsv(ReadingStore &store, const TimeRange &range, const DayCounts &days, QIODevice &out,
                 const CsvProgress &progress)
{
    return writeCsv(dayRows(store, range, days), out, rowsOnly(progress), 0, ByteOrderMark::Without);
}

Status exportCsv(ReadingStore &store, const TimeRange &range, const DayCounts &days, const QString &path,
                 const CsvProgress &progress, OutputFile::Reader reader, ByteOrderMark mark)
{
    return writeCsvFile(store, dayRows(store, range, days), path, rowsOnly(progress), 0, reader, mark);
}

Status exportCsv(ReadingStore &store, const TimeRange &range, const DayCounts &counted, bool countedToTheEnd,
                 const QString &path, const CsvDayProgress &progress, OutputFile::Reader reader,
                 ByteOrderMark mark)
{
    const qint64 days = range.selectsNothing() ? 0 : range.startDate.daysTo(range.endDate) + 1;
    QDate rest;
    if (!countedToTheEnd && !range.selectsNothing())
        rest = counted.isEmpty() ? range.startDate : counted.last().first.addDays(1);
    return writeCsvFile(store, dayRows(store, range, counted, rest), path, progress, days, reader, mark);
}

} // namespace quorvane

#pragma once

// Every row of table data in a store file as the store reads it back, for the suites that run the
// station's process and then look at what it logged. A suite that includes this links the store.

#include "MeasurementStore.h"

#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QSet>
#include <QString>

#include <algorithm>

namespace quorvane::test {

// The rows of every date and time, in the store's order; none (and a warning) when it cannot be read.
inline QList<MeasurementRow> storedRows(const QString &file)
{
    QList<MeasurementRow> rows;
    auto store = MeasurementStore::create(file, StoreAccess::Reading);
    const Status opened = store ? (*store)->open() : Status(store.failure());
    if (!opened) {
        qWarning() << "cannot open" << file << opened.error();
        return rows;
    }
    const TimeRange all{QDate(2000, 1, 1), QDate(2100, 1, 1), QTime(0, 0, 0), QTime(23, 59, 59)};
    const Status read = (*store)->forEachRow(all, [&rows](const MeasurementRow &row) {
        rows << row;
        return true;
    });
    if (!read)
        qWarning() << "cannot read" << file << read.error();
    return rows;
}

// Whether the last row must come within two seconds of the end of the span looked at: a station
// still logging at that end, not one stopped before it.
enum class LastRow
{
    Anywhere,
    NearUntil,
};

// The rows dated from since (an invalid since: from the first row) through until hold one row a
// second from the first to the last of them: none lost, none doubled. A tick may fall either side
// of a second's edge, so a second or two may have two rows or none, but no neighbours are more
// than two seconds apart. The seconds they span, or -1 with the reason in *why.
inline qint64 oneRowASecond(const QList<MeasurementRow> &rows, const QDateTime &since, const QDateTime &until,
                            LastRow last, QString *why)
{
    QList<QDateTime> times;
    for (const MeasurementRow &row : rows) {
        const QDateTime at(row.date, row.time);
        if ((!since.isValid() || at >= since) && at <= until)
            times << at;
    }
    if (times.isEmpty()) {
        *why = QStringLiteral("no row");
        return -1;
    }
    std::sort(times.begin(), times.end());
    for (qsizetype i = 1; i < times.size(); ++i) {
        if (times[i - 1].secsTo(times[i]) > 2) {
            *why = QStringLiteral("a gap after ") + times[i - 1].toString(Qt::ISODate);
            return -1;
        }
    }
    if (last == LastRow::NearUntil && times.last().secsTo(until) > 2) {
        *why = QStringLiteral("the last row at ") + times.last().toString(Qt::ISODate);
        return -1;
    }
    const qint64 span = times.first().secsTo(times.last()) + 1;
    const QSet<QDateTime> distinct(times.cbegin(), times.cend());
    if (times.size() < span - 2 || times.size() > span + 2 || distinct.size() < span - 2) {
        *why = QStringLiteral("%1 rows in %2 seconds over %3 s")
                   .arg(times.size())
                   .arg(distinct.size())
                   .arg(span);
        return -1;
    }
    return span;
}

} // namespace quorvane::test

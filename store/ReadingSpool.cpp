#include "ReadingSpool.h"

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace quorvane {

ReadingSpool::ReadingSpool(QString path)
    : SqliteSpool(std::move(path), "spooled_reading",
                  "station TEXT NOT NULL, point TEXT NOT NULL, at INTEGER NOT NULL, value REAL NOT NULL")
{}

QString ReadingSpool::besideRows(const QString &rowSpoolPath)
{
    QString base = rowSpoolPath;
    if (base.endsWith(u".spool"_s))
        base.chop(6);
    return base + u".readings.spool"_s;
}

Status ReadingSpool::add(const QList<StationReading> &readings)
{
    return addEach("INSERT INTO spooled_reading (station, point, at, value) VALUES (?, ?, ?, ?)",
                   readings.size(), [&readings](SqliteStatement &insert, qsizetype i) {
                       const StationReading &reading = readings.at(i);
                       insert.bindText(1, reading.station);
                       insert.bindText(2, reading.reading.point);
                       sqlite3_bind_int64(insert.get(), 3, reading.reading.atMs);
                       sqlite3_bind_double(insert.get(), 4, reading.reading.value);
                   });
}

Result<std::pair<qint64, QList<StationReading>>> ReadingSpool::oldest(int limit)
{
    std::pair<qint64, QList<StationReading>> batch{0, {}};
    const Status read =
        eachOldest("SELECT place, station, point, at, value FROM spooled_reading ORDER BY place LIMIT ?",
                   limit, [&batch](const SqliteStatement &select) {
                       batch.first = sqlite3_column_int64(select.get(), 0);
                       batch.second.append(StationReading{
                           select.text(1), Reading{select.text(2), sqlite3_column_int64(select.get(), 3),
                                                   sqlite3_column_double(select.get(), 4)}});
                   });
    if (!read)
        return read.failure();
    return batch;
}

} // namespace quorvane

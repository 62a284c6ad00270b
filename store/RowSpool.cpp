#include "RowSpool.h"

#include "SqlDialect.h"

#include <sqlite3.h>

namespace quorvane {

RowSpool::RowSpool(QString path)
    : SqliteSpool(std::move(path), "spooled",
                  "session TEXT NOT NULL, number INTEGER NOT NULL, day TEXT NOT NULL, time TEXT NOT NULL, "
                  "smart TEXT NOT NULL, digital TEXT NOT NULL, temperature TEXT NOT NULL")
{}

Status RowSpool::add(const QList<SpooledRow> &rows)
{
    return addEach("INSERT INTO spooled (session, number, day, time, smart, digital, temperature) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?)",
                   rows.size(), [&rows](SqliteStatement &insert, qsizetype i) {
                       const SpooledRow &spooled = rows.at(i);
                       insert.bindText(1, spooled.session);
                       sqlite3_bind_int64(insert.get(), 2, spooled.number);
                       insert.bindText(3, SqlDialect::dateValue(spooled.row.date).toString());
                       insert.bindText(4, SqlDialect::timeValue(spooled.row.time).toString());
                       insert.bindText(5, spooled.row.smartMeterKwh);
                       insert.bindText(6, spooled.row.digitalMeterKwh);
                       insert.bindText(7, spooled.row.temperatureC);
                   });
}

Result<QList<std::pair<qint64, SpooledRow>>> RowSpool::oldest(int limit)
{
    QList<std::pair<qint64, SpooledRow>> rows;
    const Status read = eachOldest("SELECT place, session, number, day, time, smart, digital, temperature "
                                   "FROM spooled ORDER BY place LIMIT ?",
                                   limit, [&rows](const SqliteStatement &select) {
                                       SpooledRow spooled;
                                       spooled.session = select.text(1);
                                       spooled.number = sqlite3_column_int64(select.get(), 2);
                                       spooled.row.date = SqlDialect::toDate(select.text(3));
                                       spooled.row.time = SqlDialect::toTime(select.text(4));
                                       spooled.row.smartMeterKwh = select.text(5);
                                       spooled.row.digitalMeterKwh = select.text(6);
                                       spooled.row.temperatureC = select.text(7);
                                       rows.append({sqlite3_column_int64(select.get(), 0), spooled});
                                   });
    if (!read)
        return read.failure();
    return rows;
}

} // namespace quorvane

#include "AlarmEventSpool.h"

#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace quorvane {

AlarmEventSpool::AlarmEventSpool(QString path)
    : SqliteSpool(std::move(path), "spooled_alarm_event",
                  "station TEXT NOT NULL, alarm TEXT NOT NULL, at INTEGER NOT NULL, state TEXT NOT NULL, "
                  "value REAL, text TEXT NOT NULL")
{}

QString AlarmEventSpool::besideRows(const QString &rowSpoolPath)
{
    QString base = rowSpoolPath;
    if (base.endsWith(u".spool"_s))
        base.chop(6);
    return base + u".alarms.spool"_s;
}

Status AlarmEventSpool::add(const QList<AlarmEvent> &events)
{
    return addEach(
        "INSERT INTO spooled_alarm_event (station, alarm, at, state, value, text) VALUES (?, ?, ?, ?, "
        "?, ?)",
        events.size(), [&events](SqliteStatement &insert, qsizetype i) {
            const AlarmEvent &event = events.at(i);
            insert.bindText(1, event.station);
            insert.bindText(2, event.alarm);
            sqlite3_bind_int64(insert.get(), 3, event.atMs);
            insert.bindText(4, alarmChangeName(event.state));
            if (event.value)
                sqlite3_bind_double(insert.get(), 5, *event.value);
            else
                sqlite3_bind_null(insert.get(), 5);
            insert.bindText(6, event.text);
        });
}

Result<std::pair<qint64, QList<AlarmEvent>>> AlarmEventSpool::oldest(int limit)
{
    std::pair<qint64, QList<AlarmEvent>> batch{0, {}};
    const Status read =
        eachOldest("SELECT place, station, alarm, at, state, value, text FROM spooled_alarm_event ORDER BY "
                   "place LIMIT ?",
                   limit, [&batch](const SqliteStatement &select) {
                       batch.first = sqlite3_column_int64(select.get(), 0);
                       const std::optional<AlarmChange> state = alarmChangeNamed(select.text(4));
                       if (!state)
                           return;
                       AlarmEvent event{select.text(1), select.text(2), sqlite3_column_int64(select.get(), 3),
                                        *state,         std::nullopt,   select.text(6)};
                       if (sqlite3_column_type(select.get(), 5) != SQLITE_NULL)
                           event.value = sqlite3_column_double(select.get(), 5);
                       batch.second.append(event);
                   });
    if (!read)
        return read.failure();
    return batch;
}

} // namespace quorvane

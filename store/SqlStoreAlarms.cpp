// Table alarm_event on the store's connection: each change of an alarm a row beside the readings,
// made by a logging connection when missing, appended in one transaction, read back for a restart
// and for the outputs. Times are Unix milliseconds on SQLite and timestamptz on PostgreSQL, as in
// table reading.
#include "SqlMeasurementStore.h"
#include "StoreLog.h"

#include <QSqlError>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quorvane {

namespace {

struct AlarmStatements
{
    QStringList create;
    QString insert;
    // station, alarm, limit: an alarm's last events, newest first.
    QString lastOfAlarm;
    // station, limit: the latest of all.
    QString latest;
    // station: the alarms the table names.
    QString alarms;
    // At the start of each transaction: its waits bounded, and named in the server's activity view
    // apart from the logger's connection.
    QString bound;
};

const AlarmStatements &alarmStatements(StoreEngine engine)
{
    static const AlarmStatements kSqlite{
        {u"CREATE TABLE IF NOT EXISTS alarm_event (station TEXT NOT NULL, alarm TEXT NOT NULL, at INTEGER "
         u"NOT "
         "NULL, state TEXT NOT NULL, value REAL, text TEXT NOT NULL, PRIMARY KEY (station, alarm, at, state))"_s,
         u"CREATE INDEX IF NOT EXISTS alarm_event_at ON alarm_event (station, at)"_s},
        u"INSERT OR IGNORE INTO alarm_event (station, alarm, at, state, value, text) VALUES (?, ?, ?, ?, ?, ?)"_s,
        u"SELECT station, alarm, at, state, value, text FROM alarm_event WHERE station = ? AND alarm = ? "
        "ORDER BY at DESC LIMIT ?"_s,
        u"SELECT station, alarm, at, state, value, text FROM alarm_event WHERE station = ? ORDER BY at DESC "
        "LIMIT ?"_s,
        u"SELECT DISTINCT alarm FROM alarm_event WHERE station = ?"_s,
        {},
    };
    static const QString kAt = u"CAST(extract(epoch FROM at) * 1000 AS bigint)"_s;
    static const AlarmStatements kPostgres{
        {u"CREATE TABLE IF NOT EXISTS alarm_event (station text NOT NULL, alarm text NOT NULL, at "
         u"timestamptz "
         "NOT NULL, state text NOT NULL, value double precision, text text NOT NULL, PRIMARY KEY (station, "
         "alarm, at, state))"_s,
         u"CREATE INDEX IF NOT EXISTS alarm_event_at ON alarm_event (station, at)"_s},
        u"INSERT INTO alarm_event (station, alarm, at, state, value, text) VALUES (?, ?, timestamptz 'epoch' "
        u"+ "
        "CAST(? AS bigint) * interval '1 millisecond', ?, ?, ?) ON CONFLICT DO NOTHING"_s,
        u"SELECT station, alarm, %1, state, value, text FROM alarm_event WHERE station = ? AND alarm = ? "
        "ORDER BY at DESC LIMIT ?"_s.arg(kAt),
        u"SELECT station, alarm, %1, state, value, text FROM alarm_event WHERE station = ? ORDER BY at DESC "
        "LIMIT ?"_s.arg(kAt),
        u"SELECT DISTINCT alarm FROM alarm_event WHERE station = ?"_s,
        u"SET LOCAL statement_timeout = 5000; SET LOCAL lock_timeout = 3000; "
        "SET LOCAL application_name = 'quorvane-station alarms'"_s,
    };
    return engine == StoreEngine::Postgres ? kPostgres : kSqlite;
}

// The most events one read hands back, whatever it is asked for.
constexpr int kMostEventsRead = 10000;
// The most alarms whose last events one read looks at.
constexpr int kMostAlarmsRead = 1000;

bool storableEvent(const AlarmEvent &event)
{
    const auto named = [](const QString &name) {
        return !name.isEmpty() && name.size() <= kMostNameChars && !name.contains(QChar(0));
    };
    return named(event.station) && named(event.alarm) && event.atMs >= kEarliestReadingMs &&
           event.atMs <= kLatestReadingMs && !event.text.contains(QChar(0)) &&
           (!event.value || std::isfinite(*event.value));
}

} // namespace

Result<qsizetype> SqlMeasurementStore::appendAlarmEvents(const QList<AlarmEvent> &events)
{
    if (m_access == StoreAccess::Reading)
        return fail(StoreTr::tr("为读取打开的数据库不能写入：%1").arg(location()));
    if (events.isEmpty())
        return qsizetype(0);
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    const AlarmStatements &sql = alarmStatements(m_dialect.engine);
    QSqlQuery query(m_db);
    if (!m_tablesFound.contains(u"alarm_event"_s)) {
        for (const QString &statement : sql.create) {
            if (Status made = exec(query, statement); !made)
                return made.failure();
        }
        m_tablesFound << u"alarm_event"_s;
    }
    if (!m_db.transaction())
        return dropConnection(sqlErrorText(m_db.lastError())).failure();
    if (!sql.bound.isEmpty() && !query.exec(sql.bound)) {
        const QString why = sqlErrorText(query.lastError());
        m_db.rollback();
        return dropConnection(why).failure();
    }
    if (!query.prepare(sql.insert)) {
        const QString why = sqlErrorText(query.lastError());
        m_db.rollback();
        return dropConnection(why).failure();
    }
    qsizetype stored = 0;
    for (const AlarmEvent &event : events) {
        // One the engines cannot take would fail the whole batch again at every attempt.
        if (!storableEvent(event))
            continue;
        query.addBindValue(event.station);
        query.addBindValue(event.alarm);
        query.addBindValue(event.atMs);
        query.addBindValue(alarmChangeName(event.state));
        query.addBindValue(event.value ? QVariant(*event.value) : QVariant(QMetaType::fromType<double>()));
        query.addBindValue(event.text);
        if (!query.exec()) {
            const QString why = sqlErrorText(query.lastError());
            query = QSqlQuery();
            m_db.rollback();
            return dropConnection(why).failure();
        }
        stored += std::max(0, query.numRowsAffected());
    }
    query = QSqlQuery();
    if (!m_db.commit()) {
        const QString why = sqlErrorText(m_db.lastError());
        m_db.rollback();
        return dropConnection(why).failure();
    }
    return stored;
}

Result<QList<AlarmEvent>> SqlMeasurementStore::alarmEvents(const QString &station, int perAlarm, int latest)
{
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    const Result<bool> found = hasTable(u"alarm_event"_s);
    if (!found)
        return found.failure();
    if (!*found)
        return QList<AlarmEvent>();
    const AlarmStatements &sql = alarmStatements(m_dialect.engine);
    QList<AlarmEvent> events;
    const auto read = [&](const QString &text, const QVariantList &values) -> Status {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.prepare(text))
            return dropConnection(sqlErrorText(query.lastError()));
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec())
            return dropConnection(sqlErrorText(query.lastError()));
        while (query.next()) {
            const std::optional<AlarmChange> state = alarmChangeNamed(query.value(3).toString());
            if (!state)
                continue;
            AlarmEvent event{query.value(0).toString(),
                             query.value(1).toString(),
                             query.value(2).toLongLong(),
                             *state,
                             std::nullopt,
                             query.value(5).toString()};
            if (!query.value(4).isNull())
                event.value = query.value(4).toDouble();
            if (!events.contains(event))
                events << event;
        }
        return {};
    };
    // One transaction, so that its waits are bounded as the appends' are.
    if (!m_db.transaction())
        return dropConnection(sqlErrorText(m_db.lastError())).failure();
    if (!sql.bound.isEmpty()) {
        QSqlQuery query(m_db);
        if (!query.exec(sql.bound)) {
            const QString why = sqlErrorText(query.lastError());
            m_db.rollback();
            return dropConnection(why).failure();
        }
    }
    const auto failed = [this](const Status &status) -> Result<QList<AlarmEvent>> {
        m_db.rollback();
        return status.failure();
    };
    QStringList alarms;
    {
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.prepare(sql.alarms))
            return failed(dropConnection(sqlErrorText(query.lastError())));
        query.addBindValue(station);
        if (!query.exec())
            return failed(dropConnection(sqlErrorText(query.lastError())));
        while (query.next() && alarms.size() < kMostAlarmsRead)
            alarms << query.value(0).toString();
    }
    for (const QString &alarm : std::as_const(alarms)) {
        if (Status done = read(sql.lastOfAlarm, {station, alarm, std::clamp(perAlarm, 0, kMostEventsRead)});
            !done)
            return failed(done);
    }
    if (Status done = read(sql.latest, {station, std::clamp(latest, 0, kMostEventsRead)}); !done)
        return failed(done);
    if (!m_db.commit()) {
        const QString why = sqlErrorText(m_db.lastError());
        m_db.rollback();
        return dropConnection(why).failure();
    }
    std::sort(events.begin(), events.end(),
              [](const AlarmEvent &a, const AlarmEvent &b) { return a.atMs > b.atMs; });
    return events;
}

} // namespace quorvane

// The two engines' dialects: their drivers, how a connection is pointed at the store and its
// session set up, the statements of table data and of the logger's spool marks, and the forms in
// which dates and times are bound and read back. The summary's statements and PostgreSQL's
// pipelined append have files of their own (SummaryStatements.cpp, PipelinedAppendStatements.cpp).
#include "SqlDialect.h"

#include "SqlStatements.h"

#include "StoreLog.h"
#include "StoredDateTime.h"

#include "MinuteSummary.h"
#include "ServerAddress.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <tuple>

using namespace Qt::StringLiterals;

namespace quorvane {

QString dataColumnList()
{
    QStringList quoted;
    for (const char16_t *name : kDataColumns)
        quoted << QLatin1Char('"') + QString::fromUtf16(name) + QLatin1Char('"');
    return quoted.join(u", ");
}

QString withColumns(const char *text)
{
    return QString::fromUtf8(text).replace(u"%COLUMNS%"_s, dataColumnList());
}

namespace {

// The mark of a session, its row made if missing: on a server the row stays locked to the end of
// the transaction, so a second writer of the same session waits and then sees the new mark.
const QString spoolMark = u"INSERT INTO data_spool (session, last_row) VALUES (?, 0) "
                          "ON CONFLICT (session) DO UPDATE SET last_row = data_spool.last_row "
                          "RETURNING last_row"_s;

// libpq's bounds on the waits of a server connection, in seconds (tcp_user_timeout in ms).
const std::pair<QString, QString> kServerWaitBounds[] = {
    {u"connect_timeout"_s, u"3"_s},     {u"keepalives"_s, u"1"_s},       {u"keepalives_idle"_s, u"5"_s},
    {u"keepalives_interval"_s, u"2"_s}, {u"keepalives_count"_s, u"3"_s}, {u"tcp_user_timeout"_s, u"9000"_s},
};

// What both engines say alike, and what names the engine.
SqlDialect commonDialect(StoreEngine engine, const QString &driver, const QString &kind)
{
    SqlDialect d;
    d.engine = engine;
    d.driver = driver;
    d.kind = kind;
    d.spoolMark = spoolMark;
    d.setSpoolMark = u"INSERT INTO data_spool (session, last_row) VALUES (?, ?) "
                     "ON CONFLICT (session) DO UPDATE SET last_row = excluded.last_row"_s;
    d.createIndex =
        QString::fromUtf8("CREATE INDEX IF NOT EXISTS data_date_time ON data (\"日期\", \"时间\")");
    d.commit = u"COMMIT"_s;
    d.rollback = u"ROLLBACK"_s;
    return d;
}

SqlDialect makeSqlite()
{
    SqlDialect d = commonDialect(StoreEngine::Sqlite, u"QSQLITE"_s, u"文件"_s);
    d.tableColumns = u"SELECT name, type FROM pragma_table_info('data') ORDER BY cid"_s;
    d.createTable = QString::fromUtf8("CREATE TABLE IF NOT EXISTS data (\"日期\" TEXT, \"时间\" TEXT, "
                                      "\"智能表电能kwh\" TEXT, \"数字表电能kwh\" TEXT, \"温度℃\" TEXT)");
    // A partial index, or one with another collation, does not serve every range.
    d.indexExists = QString::fromUtf8(
        "SELECT 1 FROM pragma_index_list('data') AS l WHERE l.partial = 0 "
        "AND (SELECT count(*) FROM pragma_index_xinfo(l.name) WHERE key = 1) = 2 "
        "AND (SELECT name FROM pragma_index_xinfo(l.name) WHERE key = 1 AND seqno = 0) = '日期' "
        "AND (SELECT name FROM pragma_index_xinfo(l.name) WHERE key = 1 AND seqno = 1) = '时间' "
        "AND NOT EXISTS (SELECT 1 FROM pragma_index_xinfo(l.name) WHERE key = 1 "
        "AND upper(coll) <> 'BINARY')");
    d.insert = withColumns("INSERT INTO data (%COLUMNS%) VALUES (?, ?, ?, ?, ?)");
    d.returningKey = QString::fromUtf8(" RETURNING rowid, \"日期\", \"时间\"");
    d.createSpoolMarks =
        u"CREATE TABLE IF NOT EXISTS data_spool (session TEXT PRIMARY KEY, last_row INTEGER NOT NULL)"_s;
    // The index on (日期, 时间) ends in the rowid, so this order is read straight off the index.
    // WAL with full synchronous commits: a killed process or a power cut loses at most the row
    // being written, and readers never block the logging.
    // A file made here can give the space of removed rows back in small steps (incremental
    // vacuum): the mode is taken only before the first table, and before the switch to WAL.
    d.loggingSession = {u"PRAGMA auto_vacuum=INCREMENTAL"_s, u"PRAGMA journal_mode=WAL"_s,
                        u"PRAGMA synchronous=FULL"_s};
    d.pollingWriteLock = true;
    d.beginWrite = u"BEGIN IMMEDIATE"_s;
    d.beginSnapshot = u"BEGIN"_s;
    d.insertionOrder = u"rowid"_s;
    d.dateParam = u"?"_s;
    d.timeParam = u"?"_s;
    d.daysOfRange = u"RECURSIVE days(d) AS (SELECT ? UNION ALL SELECT date(d, '+1 day') FROM days "
                    "WHERE d < ?)"_s;
    d.summary = sqliteSummary();
    d.retention = sqliteRetention();
    return d;
}

SqlDialect makePostgres()
{
    SqlDialect d = commonDialect(StoreEngine::Postgres, u"QPSQL"_s, u"服务器"_s);
    d.tableColumns = u"SELECT column_name, data_type FROM information_schema.columns "
                     "WHERE table_schema = current_schema() AND table_name = 'data' "
                     "ORDER BY ordinal_position"_s;
    d.createTable = QString::fromUtf8("CREATE TABLE IF NOT EXISTS data (\"日期\" DATE, \"时间\" TIME(0), "
                                      "\"智能表电能kwh\" TEXT, \"数字表电能kwh\" TEXT, \"温度℃\" TEXT)");
    // A B-tree on the two columns themselves, neither partial nor on expressions.
    d.indexExists =
        QString::fromUtf8("SELECT 1 FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
                          "JOIN pg_am am ON am.oid = c.relam "
                          "WHERE i.indrelid = to_regclass('data') AND am.amname = 'btree' AND i.indisvalid "
                          "AND i.indpred IS NULL AND i.indexprs IS NULL AND i.indnkeyatts = 2 "
                          "AND i.indkey[0] = (SELECT attnum FROM pg_attribute WHERE attrelid = i.indrelid "
                          "AND attname = '日期') "
                          "AND i.indkey[1] = (SELECT attnum FROM pg_attribute WHERE attrelid = i.indrelid "
                          "AND attname = '时间')");
    d.readOnlySession = u"SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"_s;
    // The store reads a day, an hour or a minute a statement. Above a planned cost of 100,000 (a
    // day of rows) the server compiles the statement to machine code first, which takes longer than
    // the day's read gains by it: 4 ms of a day's 40 in a CSV export. A server too old to know jit
    // is left as it is.
    d.everySession = {
        u"SELECT set_config('jit', 'off', false) WHERE current_setting('jit', true) IS NOT NULL"_s};
    d.insert = withColumns("INSERT INTO data (%COLUMNS%) "
                           "VALUES (CAST(? AS DATE), CAST(? AS TIME(0)), ?, ?, ?)");
    d.returningKey = QString::fromUtf8(" RETURNING 0, \"日期\", \"时间\"");
    d.createSpoolMarks =
        u"CREATE TABLE IF NOT EXISTS data_spool (session TEXT PRIMARY KEY, last_row BIGINT NOT NULL)"_s;
    // A statement or a lock the server does not finish in a few seconds is cancelled by the server,
    // so the logger's connection is free again for the rows that wait.
    // One text, so that the four cost one round trip to a distant server.
    d.boundedSession = {u"SET statement_timeout = 5000; SET lock_timeout = 3000; "
                        "SET idle_in_transaction_session_timeout = 10000; "
                        "SET application_name = 'quorvane-station logger'"_s};
    // A table of exactly the five logged columns has no key of its own. ctid, the row's place in
    // the heap, follows insertion order while the table is only appended to; it can differ only
    // for rows of the same second after space of rolled-back inserts was reused by VACUUM.
    d.insertionOrder = u"ctid"_s;
    d.beginWrite = u"BEGIN"_s;
    d.beginSnapshot = u"BEGIN ISOLATION LEVEL REPEATABLE READ"_s;
    d.dateParam = u"CAST(? AS DATE)"_s;
    d.timeParam = u"CAST(? AS TIME)"_s;
    d.daysOfRange = u"days(d) AS (SELECT CAST(g AS DATE) FROM generate_series("
                    "CAST(CAST(? AS DATE) AS TIMESTAMP), CAST(CAST(? AS DATE) AS TIMESTAMP), "
                    "INTERVAL '1 day') AS g)"_s;
    d.summary = postgresSummary();
    d.retention = postgresRetention();
    d.pipelined = pipelinedAppend();
    d.lockDay = u"SELECT "_s + summaryDayLock(u"CAST(? AS DATE)"_s);
    return d;
}

} // namespace

bool SqlDialect::acceptsColumnType(int column, const QString &declaredType) const
{
    // SQLite keeps whatever is written whatever the declared type; the stored texts decide.
    if (engine == StoreEngine::Sqlite)
        return true;
    const QString type = declaredType.toLower();
    switch (column) {
    case 0:
        return type == u"date";
    case 1:
        return type == u"time without time zone";
    default:
        return type == u"text" || type == u"character varying";
    }
}

Status SqlDialect::checkBeforeOpen(const QString &path, const SessionSettings &settings) const
{
    if (engine != StoreEngine::Sqlite || !settings.reading)
        return {};
    // Only looked at, never opened: SQLite alone opens the file, or its locks would not hold.
    const QFileInfo file(path);
    if (!file.exists())
        return fail(StoreTr::tr("数据库文件不存在：%1").arg(path));
    if (!file.isFile())
        return fail(StoreTr::tr("数据库路径不是一个文件：%1").arg(path));
    if (file.size() == 0)
        return fail(StoreTr::tr("数据库文件是空的，没有表 data：%1").arg(path));
    return {};
}

void SqlDialect::configure(QSqlDatabase &db, const QString &path, const ServerAddress &address,
                           const SessionSettings &settings) const
{
    if (engine == StoreEngine::Sqlite) {
        db.setDatabaseName(path);
        QString options = u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(settings.busyTimeoutMs);
        // Without SQLite's create flag too: a file removed meanwhile is not made anew.
        if (settings.reading)
            options += u";QSQLITE_OPEN_READONLY"_s;
        db.setConnectOptions(options);
        return;
    }
    db.setHostName(address.host);
    db.setPort(address.port);
    db.setUserName(address.user);
    db.setDatabaseName(address.database);
    // A server that does not answer must not hold a connection for a TCP time-out: the connect,
    // an idle connection whose peer vanished (keepalives) and data the peer never acknowledges
    // (tcp_user_timeout) are all bounded, unless the address says otherwise.
    QStringList options;
    if (const QString given = address.connectOptions(); !given.isEmpty())
        options << given;
    for (const auto &bound : kServerWaitBounds) {
        const bool given = std::any_of(address.parameters.cbegin(), address.parameters.cend(),
                                       [&bound](const auto &p) { return p.first == bound.first; });
        if (!given)
            options << bound.first + u'=' + bound.second;
    }
    db.setConnectOptions(options.join(u';'));
}

QStringList SqlDialect::sessionStatements(const SessionSettings &settings) const
{
    QStringList statements = everySession;
    if (settings.reading && !readOnlySession.isEmpty())
        statements << readOnlySession;
    if (settings.boundedWaits)
        statements << boundedSession;
    if (!settings.reading)
        statements << loggingSession;
    return statements;
}

bool SqlDialect::lockedOut(const QSqlError &error) const
{
    if (engine != StoreEngine::Sqlite)
        return false;
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

const SqlDialect &SqlDialect::of(StoreEngine engine)
{
    static const SqlDialect sqlite = makeSqlite();
    static const SqlDialect postgres = makePostgres();
    return engine == StoreEngine::Sqlite ? sqlite : postgres;
}

QVariant SqlDialect::dateValue(const QDate &date)
{
    return date.toString(u"yyyy-MM-dd");
}

QVariant SqlDialect::timeValue(const QTime &time)
{
    return time.toString(u"HH:mm:ss");
}

QDate SqlDialect::toDate(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate();
    const QString text = value.toString();
    return storedText::date(reinterpret_cast<const char16_t *>(text.constData()), text.size());
}

QTime SqlDialect::toTime(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QTime)
        return value.toTime();
    const QString text = value.toString();
    return storedText::time(reinterpret_cast<const char16_t *>(text.constData()), text.size());
}

QByteArray SqlDialect::numberedParameters(const QString &text)
{
    QByteArray out;
    int next = 1;
    for (const char c : text.toUtf8()) {
        if (c == '?')
            out += '$' + QByteArray::number(next++);
        else
            out += c;
    }
    return out;
}

} // namespace quorvane

#include "BigTable.h"

#include "ServerAddress.h"
#include "SqlDialect.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace quorvane::bench {

namespace {

bool fail(const char *what, const QSqlError &error)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(error.text()));
    return false;
}

QString noTable(const char *what, const QSqlError &error)
{
    fail(what, error);
    return {};
}

// A plain Qt connection to one database of the server, for what the store does not do
// (creating databases, filling and vacuuming its table).
class ServerConnection
{
public:
    ServerConnection(const QString &uri, const QString &name)
        : m_name(name)
    {
        const auto address = ServerAddress::parse(uri);
        if (!address) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(uri), qPrintable(address.error()));
            return;
        }
        m_db = QSqlDatabase::addDatabase(u"QPSQL"_s, m_name);
        m_db.setHostName(address->host);
        m_db.setPort(address->port);
        m_db.setUserName(address->user);
        m_db.setDatabaseName(address->database);
        m_db.setConnectOptions(address->connectOptions());
        if (!m_db.open())
            fail("connect", m_db.lastError());
    }
    ~ServerConnection()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_db.isOpen(); }
    QSqlDatabase &db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

QString quotedName(const QString &name)
{
    return u"\"%1\""_s.arg(QString(name).replace(u"\""_s, u"\"\""_s));
}

} // namespace

QString tableFile(int days)
{
    return QDir(QStringLiteral(QUORVANE_BENCH_CACHE_DIR)).filePath(u"bench-store-%1-days.db"_s.arg(days));
}

// Readings that grow slowly, a temperature with its leading space as logged.
bool buildTable(const QString &path, int days)
{
    const qint64 rows = days * kRowsPerDay;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"bench-build"_s);
        db.setDatabaseName(path);
        if (!db.open())
            return fail("open", db.lastError());
        QSqlQuery query(db);
        if (query.exec(u"SELECT max(rowid) FROM data"_s) && query.next() &&
            query.value(0).toLongLong() == rows) {
            std::fprintf(stderr, "using the table of %lld rows in %s\n", rows, qPrintable(path));
        } else {
            std::fprintf(stderr, "building a table of %lld rows in %s ...\n", rows, qPrintable(path));
            QElapsedTimer elapsed;
            elapsed.start();
            query.finish();
            query.exec(u"DROP TABLE IF EXISTS data"_s);
            query.exec(u"PRAGMA journal_mode=OFF"_s);
            query.exec(u"PRAGMA synchronous=OFF"_s);
            if (!query.exec(QString::fromUtf8(
                    "CREATE TABLE data (\"日期\" TEXT, \"时间\" TEXT, \"智能表电能kwh\" TEXT, "
                    "\"数字表电能kwh\" TEXT, \"温度℃\" TEXT)")))
                return fail("create", query.lastError());
            query.prepare(
                u"INSERT INTO data WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s "
                "WHERE i + 1 < ?) SELECT date(?, '+' || (i / 86400) || ' days'), time(i % 86400, "
                "'unixepoch'), printf('%.1f', 1000 + i / 36000.0), printf('%.1f', 2000 + i / 72000.0), "
                "printf(' %.1f', 20 + (i % 600) / 60.0) FROM s"_s);
            query.addBindValue(rows);
            query.addBindValue(kFirstDay.toString(u"yyyy-MM-dd"));
            if (!query.exec())
                return fail("fill", query.lastError());
            std::fprintf(stderr, "filled in %.1f s\n", elapsed.elapsed() / 1000.0);
        }
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(u"bench-build"_s);
    return true;
}

QString benchServer()
{
    return qEnvironmentVariable("QUORVANE_BENCH_PG");
}

QString withDatabase(const QString &uri, const QString &database)
{
    QUrl url(uri);
    url.setPath(u"/"_s + database);
    return url.toString();
}

bool createServerDatabase(const QString &server, const QString &database)
{
    ServerConnection connection(server, u"bench-server"_s);
    if (!connection.isOpen())
        return false;
    QSqlQuery query(connection.db());
    query.prepare(u"SELECT 1 FROM pg_database WHERE datname = ?"_s);
    query.addBindValue(database);
    if (!query.exec())
        return fail("look up the database", query.lastError());
    if (query.next())
        return true;
    query.finish();
    if (!query.exec(u"CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'"_s.arg(quotedName(database))))
        return fail("create the database", query.lastError());
    return true;
}

bool dropServerDatabase(const QString &server, const QString &database)
{
    ServerConnection connection(server, u"bench-server"_s);
    if (!connection.isOpen())
        return false;
    QSqlQuery query(connection.db());
    if (!query.exec(u"DROP DATABASE IF EXISTS %1"_s.arg(quotedName(database))))
        return fail("drop the database", query.lastError());
    return true;
}

bool copyServerDatabase(const QString &server, const QString &from, const QString &to)
{
    ServerConnection connection(server, u"bench-server"_s);
    if (!connection.isOpen())
        return false;
    QSqlQuery query(connection.db());
    // FILE_COPY copies the files and checkpoints, where the default from version 15 on would
    // write the whole database through the WAL.
    const bool fileCopy =
        query.exec(u"SHOW server_version_num"_s) && query.next() && query.value(0).toInt() >= 150000;
    query.finish();
    if (!query.exec(u"CREATE DATABASE %1 TEMPLATE %2%3"_s.arg(
            quotedName(to), quotedName(from), fileCopy ? u" STRATEGY FILE_COPY"_s : QString())))
        return fail("copy the database", query.lastError());
    return true;
}

// The readings of the file's table, generated by the server: the same dates, times and texts.
std::optional<ServerTable> serverTable(const QString &server, int days)
{
    const QString uri = buildServerTable(server, days);
    if (uri.isEmpty())
        return std::nullopt;
    Result<ServerAddress> address = ServerAddress::parse(uri);
    if (!address) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(uri), qPrintable(address.error()));
        return std::nullopt;
    }
    return ServerTable{uri, std::move(address).value()};
}

QString buildServerTable(const QString &server, int days)
{
    const QString database = u"quorvane_bench_%1_days"_s.arg(days);
    if (!createServerDatabase(server, database))
        return {};
    const QString uri = withDatabase(server, database);
    const qint64 rows = days * kRowsPerDay;
    ServerConnection connection(uri, u"bench-build"_s);
    if (!connection.isOpen())
        return {};
    QSqlQuery query(connection.db());
    if (!query.exec(u"SELECT to_regclass('data') IS NOT NULL"_s) || !query.next())
        return noTable("look up table data", query.lastError());
    if (query.value(0).toBool()) {
        std::fprintf(stderr, "using the table of %lld rows in %s\n", rows, qPrintable(uri));
        return uri;
    }
    query.finish();
    std::fprintf(stderr, "building a table of %lld rows in %s ...\n", rows, qPrintable(uri));
    QElapsedTimer elapsed;
    elapsed.start();
    if (!connection.db().transaction())
        return noTable("begin", connection.db().lastError());
    if (!query.exec(SqlDialect::of(StoreEngine::Postgres).createTable))
        return noTable("create", query.lastError());
    query.prepare(u"INSERT INTO data SELECT CAST(? AS DATE) + CAST(i / 86400 AS INTEGER), "
                  "TIME '00:00:00' + (i % 86400) * INTERVAL '1 second', "
                  "to_char(1000 + i / 36000.0, 'FM999990.0'), to_char(2000 + i / 72000.0, 'FM999990.0'), "
                  "' ' || to_char(20 + (i % 600) / 60.0, 'FM990.0') "
                  "FROM generate_series(CAST(0 AS BIGINT), CAST(? AS BIGINT) - 1) AS i"_s);
    query.addBindValue(kFirstDay.toString(u"yyyy-MM-dd"));
    query.addBindValue(rows);
    if (!query.exec())
        return noTable("fill", query.lastError());
    query.finish();
    if (!connection.db().commit())
        return noTable("commit", connection.db().lastError());
    if (!query.exec(u"VACUUM (FREEZE, ANALYZE) data"_s))
        return noTable("vacuum", query.lastError());
    std::fprintf(stderr, "filled in %.1f s\n", elapsed.elapsed() / 1000.0);
    return uri;
}

bool completeThroughStore(MeasurementStore &store)
{
    QElapsedTimer elapsed;
    elapsed.start();
    if (Status opened = store.open(); !opened) {
        std::fprintf(stderr, "open %s: %s\n", qPrintable(store.location()), qPrintable(opened.error()));
        return false;
    }
    std::fprintf(stderr, "%s opened through the store in %.1f s\n", qPrintable(store.location()),
                 elapsed.elapsed() / 1000.0);
    elapsed.restart();
    int shown = -10;
    const Result<bool> current = store.catchUpSummary([&](qint64 done, qint64 total) {
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        if (percent / 10 != shown / 10) {
            std::fprintf(stderr, "  summary: %d %%\n", percent);
            shown = percent;
        }
        return true;
    });
    store.close();
    if (!current.ok() || !*current) {
        std::fprintf(stderr, "summary of %s: %s\n", qPrintable(store.location()),
                     qPrintable(current.error()));
        return false;
    }
    std::fprintf(stderr, "summary current in %.1f s\n", elapsed.elapsed() / 1000.0);
    return true;
}

TimeRange days(int first, int count, QTime from, QTime to)
{
    return {kFirstDay.addDays(first), kFirstDay.addDays(first + count - 1), from, to};
}

} // namespace quorvane::bench

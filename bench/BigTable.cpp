#include "BigTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace quorvane::bench {

namespace {

bool fail(const char *what, const QSqlError &error)
{
    std::fprintf(stderr, "%s: %s\n", what, qPrintable(error.text()));
    return false;
}

} // namespace

int takeDaysOption(int &argc, char **argv)
{
    int days = 30;
    if (const QByteArray fromEnvironment = qgetenv("QUORVANE_BENCH_DAYS"); !fromEnvironment.isEmpty())
        days = fromEnvironment.toInt();
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--days") == 0 && i + 1 < argc)
            days = std::atoi(argv[++i]);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (days < 1) {
        std::fprintf(stderr, "--days needs a number of days of at least 1\n");
        return 0;
    }
    return days;
}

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

TimeRange days(int first, int count, QTime from, QTime to)
{
    return {kFirstDay.addDays(first), kFirstDay.addDays(first + count - 1), from, to};
}

} // namespace quorvane::bench

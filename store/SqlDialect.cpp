#include "SqlDialect.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace quorvane {

QString dataColumnList()
{
    QStringList quoted;
    for (const char16_t *name : kDataColumns)
        quoted << QLatin1Char('"') + QString::fromUtf16(name) + QLatin1Char('"');
    return quoted.join(u", ");
}

namespace {

QString withColumns(const char *text)
{
    return QString::fromUtf8(text).replace(u"%COLUMNS%"_s, dataColumnList());
}

SqlDialect makeSqlite()
{
    SqlDialect d;
    d.engine = StoreEngine::Sqlite;
    d.driver = u"QSQLITE"_s;
    d.kind = u"文件"_s;
    d.tableColumns = u"SELECT name, type FROM pragma_table_info('data') ORDER BY cid"_s;
    d.createTable = QString::fromUtf8("CREATE TABLE IF NOT EXISTS data (\"日期\" TEXT, \"时间\" TEXT, "
                                      "\"智能表电能kwh\" TEXT, \"数字表电能kwh\" TEXT, \"温度℃\" TEXT)");
    d.indexExists = u"SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'data_date_time'"_s;
    d.createIndex =
        QString::fromUtf8("CREATE INDEX IF NOT EXISTS data_date_time ON data (\"日期\", \"时间\")");
    // date() and time() with 'now' read the clock once per statement, so both halves of a row
    // come from the same instant, truncated to the second.
    d.insertNow = withColumns("INSERT INTO data (%COLUMNS%) "
                              "VALUES (date('now', 'localtime'), time('now', 'localtime'), ?, ?, ?)");
    d.insertStamped = withColumns("INSERT INTO data (%COLUMNS%) VALUES (?, ?, ?, ?, ?)");
    // The index on (日期, 时间) ends in the rowid, so this order is read straight off the index.
    d.insertionOrder = u"rowid"_s;
    d.dateParam = u"?"_s;
    d.timeParam = u"?"_s;
    d.daysOfRange = u"RECURSIVE days(d) AS (SELECT ? UNION ALL SELECT date(d, '+1 day') FROM days "
                    "WHERE d < ?)"_s;
    return d;
}

SqlDialect makePostgres()
{
    SqlDialect d;
    d.engine = StoreEngine::Postgres;
    d.driver = u"QPSQL"_s;
    d.kind = u"服务器"_s;
    d.tableColumns = u"SELECT column_name, data_type FROM information_schema.columns "
                     "WHERE table_schema = current_schema() AND table_name = 'data' "
                     "ORDER BY ordinal_position"_s;
    d.createTable = QString::fromUtf8("CREATE TABLE IF NOT EXISTS data (\"日期\" DATE, \"时间\" TIME(0), "
                                      "\"智能表电能kwh\" TEXT, \"数字表电能kwh\" TEXT, \"温度℃\" TEXT)");
    d.indexExists = u"SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() "
                    "AND tablename = 'data' AND indexname = 'data_date_time'"_s;
    d.createIndex =
        QString::fromUtf8("CREATE INDEX IF NOT EXISTS data_date_time ON data (\"日期\", \"时间\")");
    // The local time truncated to the second, as SQLite gives it: LOCALTIME(0) would round, and
    // half a second before midnight round up to 24:00:00 of the ending day.
    d.insertNow = withColumns("INSERT INTO data (%COLUMNS%) VALUES (CAST(LOCALTIMESTAMP AS DATE), "
                              "CAST(date_trunc('second', LOCALTIMESTAMP) AS TIME(0)), ?, ?, ?)");
    d.insertStamped = withColumns("INSERT INTO data (%COLUMNS%) "
                                  "VALUES (CAST(? AS DATE), CAST(? AS TIME(0)), ?, ?, ?)");
    // A table of exactly the five logged columns has no key of its own. ctid, the row's place in
    // the heap, follows insertion order while the table is only appended to; it can differ only
    // for rows of the same second after space of rolled-back inserts was reused by VACUUM.
    d.insertionOrder = u"ctid"_s;
    d.dateParam = u"CAST(? AS DATE)"_s;
    d.timeParam = u"CAST(? AS TIME)"_s;
    d.daysOfRange = u"days(d) AS (SELECT CAST(g AS DATE) FROM generate_series("
                    "CAST(CAST(? AS DATE) AS TIMESTAMP), CAST(CAST(? AS DATE) AS TIMESTAMP), "
                    "INTERVAL '1 day') AS g)"_s;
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

namespace {

// Reads the digits text[from, from + count), or -1 when one is not a digit. Every row read
// parses a date and a time, and QDate::fromString with a format costs several times the rest
// of the row.
int digits(QStringView text, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

} // namespace

QDate SqlDialect::toDate(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QDate)
        return value.toDate();
    const QString text = value.toString();
    if (text.size() != 10 || text[4] != u'-' || text[7] != u'-')
        return {};
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    if (year < 0 || month < 0 || day < 0)
        return {};
    return QDate(year, month, day);
}

QTime SqlDialect::toTime(const QVariant &value)
{
    if (value.metaType().id() == QMetaType::QTime)
        return value.toTime();
    const QString text = value.toString();
    if (text.size() != 8 || text[2] != u':' || text[5] != u':')
        return {};
    const int hour = digits(text, 0, 2), minute = digits(text, 3, 2), second = digits(text, 6, 2);
    if (hour < 0 || minute < 0 || second < 0)
        return {};
    return QTime(hour, minute, second);
}

} // namespace quorvane

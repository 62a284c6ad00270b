#include "SqlMeasurementStore.h"

#include "RangeQuery.h"
#include "StoreLog.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QStandardPaths>

#include <sqlite3.h>

#include <atomic>

using namespace Qt::StringLiterals;

namespace quorvane {

QString sqlErrorText(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

namespace {

QString nextConnectionName()
{
    static std::atomic<quint64> counter{0};
    return u"quorvane.store.%1"_s.arg(counter.fetch_add(1));
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// libpq's bounds on the waits of a server connection, in seconds (tcp_user_timeout in ms).
const std::pair<QString, QString> kServerWaitBounds[] = {
    {u"connect_timeout"_s, u"3"_s},     {u"keepalives"_s, u"1"_s},       {u"keepalives_idle"_s, u"5"_s},
    {u"keepalives_interval"_s, u"2"_s}, {u"keepalives_count"_s, u"3"_s}, {u"tcp_user_timeout"_s, u"9000"_s},
};

MeasurementRow rowFrom(const QSqlQuery &query)
{
    MeasurementRow row;
    row.date = SqlDialect::toDate(query.value(0));
    row.time = SqlDialect::toTime(query.value(1));
    row.smartMeterKwh = query.value(2).toString();
    row.digitalMeterKwh = query.value(3).toString();
    row.temperatureC = query.value(4).toString();
    return row;
}

void bindAll(QSqlQuery &query, const QVariantList &values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
}

QString expectedColumns()
{
    QStringList names;
    for (const char16_t *name : kDataColumns)
        names << QString::fromUtf16(name);
    return names.join(u", ");
}

} // namespace

SqlMeasurementStore::SqlMeasurementStore(StoreEngine engine, const QString &path,
                                         const ServerAddress &address, StoreAccess access)
    : m_dialect(SqlDialect::of(engine))
    , m_access(access)
    , m_path(path)
    , m_address(address)
    , m_connectionName(nextConnectionName())
    , m_summary(m_dialect)
{}

std::unique_ptr<SqlMeasurementStore> SqlMeasurementStore::file(const QString &path, StoreAccess access)
{
    return std::unique_ptr<SqlMeasurementStore>(
        new SqlMeasurementStore(StoreEngine::Sqlite, path, {}, access));
}

std::unique_ptr<SqlMeasurementStore> SqlMeasurementStore::server(const ServerAddress &address,
                                                                 StoreAccess access)
{
    return std::unique_ptr<SqlMeasurementStore>(
        new SqlMeasurementStore(StoreEngine::Postgres, {}, address, access));
}

SqlMeasurementStore::~SqlMeasurementStore()
{
    close();
}

bool SqlMeasurementStore::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

QString SqlMeasurementStore::location() const
{
    return m_dialect.engine == StoreEngine::Sqlite ? m_path : m_address.display();
}

QString SqlMeasurementStore::kind() const
{
    return m_dialect.kind;
}

std::unique_ptr<MeasurementStore> SqlMeasurementStore::clone() const
{
    auto copy = std::unique_ptr<SqlMeasurementStore>(
        new SqlMeasurementStore(m_dialect.engine, m_path, m_address, m_access));
    copy->m_sessionStatements = m_sessionStatements;
    copy->m_busyTimeoutMs = m_busyTimeoutMs;
    copy->m_boundedWaits = m_boundedWaits;
    return copy;
}

bool SqlMeasurementStore::checkFileToRead(QString *error) const
{
    // Only looked at, never opened: SQLite alone opens the file, or its locks would not hold.
    const QFileInfo file(m_path);
    if (!file.exists()) {
        setError(error, u"数据库文件不存在：%1"_s.arg(m_path));
        return false;
    }
    if (!file.isFile()) {
        setError(error, u"数据库路径不是一个文件：%1"_s.arg(m_path));
        return false;
    }
    if (file.size() == 0) {
        setError(error, u"数据库文件是空的，没有表 data：%1"_s.arg(m_path));
        return false;
    }
    return true;
}

bool SqlMeasurementStore::open(QString *error)
{
    close();
    const bool reading = m_access == StoreAccess::Reading;
    if (reading && m_dialect.engine == StoreEngine::Sqlite && !checkFileToRead(error))
        return false;
    m_db = QSqlDatabase::addDatabase(m_dialect.driver, m_connectionName);
    if (!m_db.isValid()) {
        setError(error, u"Qt 数据库驱动 %1 不可用"_s.arg(m_dialect.driver));
        close();
        return false;
    }
    if (m_dialect.engine == StoreEngine::Sqlite) {
        m_db.setDatabaseName(m_path);
        QString options = u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(m_busyTimeoutMs);
        // Without SQLite's create flag too: a file removed meanwhile is not made anew.
        if (reading)
            options += u";QSQLITE_OPEN_READONLY"_s;
        m_db.setConnectOptions(options);
    } else {
        m_db.setHostName(m_address.host);
        m_db.setPort(m_address.port);
        m_db.setUserName(m_address.user);
        m_db.setDatabaseName(m_address.database);
        // A server that does not answer must not hold a connection for a TCP time-out: the connect,
        // an idle connection whose peer vanished (keepalives) and data the peer never acknowledges
        // (tcp_user_timeout) are all bounded, unless the address says otherwise.
        QStringList options;
        if (const QString given = m_address.connectOptions(); !given.isEmpty())
            options << given;
        for (const auto &bound : kServerWaitBounds) {
            const bool given = std::any_of(m_address.parameters.cbegin(), m_address.parameters.cend(),
                                           [&bound](const auto &p) { return p.first == bound.first; });
            if (!given)
                options << bound.first + u'=' + bound.second;
        }
        m_db.setConnectOptions(options.join(u';'));
    }
    if (!m_db.open()) {
        setError(error, sqlErrorText(m_db.lastError()));
        close();
        return false;
    }

    QSqlQuery query(m_db);
    for (const QString &statement : std::as_const(m_sessionStatements)) {
        if (!exec(query, statement, error))
            return false;
    }
    if (reading && !m_dialect.readOnlySession.isEmpty() && !exec(query, m_dialect.readOnlySession, error))
        return false;
    if (m_boundedWaits) {
        for (const QString &statement : m_dialect.boundedSession) {
            if (!exec(query, statement, error))
                return false;
        }
    }
    // A file is read in the journal mode it was left in: switching it to WAL would write it.
    if (m_dialect.engine == StoreEngine::Sqlite && !reading) {
        // WAL with full synchronous commits: a killed process or a power cut loses at most the
        // row being written, and readers never block the logging.
        if (!exec(query, u"PRAGMA journal_mode=WAL"_s, error) ||
            !exec(query, u"PRAGMA synchronous=FULL"_s, error))
            return false;
        query.finish();
    }
    if (!checkSchema(error))
        return false;
    // A reading connection neither makes the summary nor brings it up to date, so it never
    // reads it either (see catchUpSummary()).
    if (!reading)
        m_summary.attach(m_db);
    qCDebug(lcStore) << "opened" << kind() << location();
    return true;
}

void SqlMeasurementStore::close()
{
    m_insertNow.reset();
    m_insertStamped.reset();
    m_readSpoolMark.reset();
    m_writeSpoolMark.reset();
    m_dayRows.reset();
    // Before the connection closes: SQLite refuses to close one with a statement left open.
    sqlite3_finalize(m_sqliteDayRows);
    m_sqliteDayRows = nullptr;
    m_summary.detach();
    m_inSnapshot = false;
    m_spoolMarksReady = false;
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
    }
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

bool SqlMeasurementStore::ensureOpen(QString *error)
{
    return isOpen() || open(error);
}

bool SqlMeasurementStore::exec(QSqlQuery &query, const QString &text, QString *error)
{
    if (query.exec(text))
        return true;
    setError(error, sqlErrorText(query.lastError()));
    // Whatever broke (a lock, a full disk, a lost server), the next call starts from a fresh
    // connection.
    query = QSqlQuery();
    close();
    return false;
}

bool SqlMeasurementStore::checkSchema(QString *error)
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!exec(query, m_dialect.tableColumns, error))
        return false;
    QStringList names;
    bool typesMatch = true;
    while (query.next()) {
        names << query.value(0).toString();
        typesMatch =
            typesMatch && m_dialect.acceptsColumnType(int(names.size() - 1), query.value(1).toString());
    }
    query.finish();
    const bool reading = m_access == StoreAccess::Reading;
    if (names.isEmpty() && reading) {
        setError(error, u"数据库%1中没有表 data：%2"_s.arg(m_dialect.kind, location()));
        close();
        return false;
    }
    if (names.isEmpty()) {
        if (!exec(query, m_dialect.createTable, error))
            return false;
    } else if (names.join(u", ") != expectedColumns() || !typesMatch) {
        setError(error, u"表 data 的列与记录的列不符，未作改动：现有 %1；应为 %2"_s.arg(names.join(u", "),
                                                                                        expectedColumns()));
        close();
        return false;
    }
    if (reading)
        return true; // reads go slower without the index, but a reader adds none
    if (!exec(query, m_dialect.indexExists, error))
        return false;
    const bool indexed = query.next();
    query.finish();
    if (!indexed && !exec(query, m_dialect.createIndex, error))
        return false;
    return true;
}

bool SqlMeasurementStore::insert(const MeasurementRow &row, bool stamped, QList<AppendedRow> *appended,
                                 QString *error)
{
    std::optional<QSqlQuery> &cached = stamped ? m_insertStamped : m_insertNow;
    if (!cached) {
        cached.emplace(m_db);
        cached->setForwardOnly(true);
        if (!cached->prepare((stamped ? m_dialect.insertStamped : m_dialect.insertNow) +
                             m_dialect.returningKey)) {
            setError(error, sqlErrorText(cached->lastError()));
            cached.reset();
            return false;
        }
    }
    int i = 0;
    if (stamped) {
        cached->bindValue(i++, SqlDialect::dateValue(row.date));
        cached->bindValue(i++, SqlDialect::timeValue(row.time));
    }
    // A reading never received is an empty text in the row, never NULL: a null QString would bind
    // as NULL, which readers of the table comparing with '' would not find.
    const auto text = [](const QString &reading) { return reading.isNull() ? u""_s : reading; };
    cached->bindValue(i++, text(row.smartMeterKwh));
    cached->bindValue(i++, text(row.digitalMeterKwh));
    cached->bindValue(i++, text(row.temperatureC));
    if (!cached->exec()) {
        setError(error, sqlErrorText(cached->lastError()));
        return false;
    }
    if (cached->next()) {
        appended->append({cached->value(0).toLongLong(), SqlDialect::toDate(cached->value(1)),
                          SqlDialect::toTime(cached->value(2))});
    }
    cached->finish();
    return true;
}

bool SqlMeasurementStore::insertAll(const QList<MeasurementRow> &rows, bool stamped, QString *error)
{
    if (rows.isEmpty())
        return true;
    if (!ensureOpen(error))
        return false;
    // One transaction: the rows are all written or none, and their minutes' summary with them
    // at the cost of the one commit the row needs anyway.
    const bool transaction = rows.size() > 1 || m_summary.available();
    if (transaction && !m_db.transaction()) {
        setError(error, sqlErrorText(m_db.lastError()));
        close();
        return false;
    }
    QList<AppendedRow> appended;
    appended.reserve(rows.size());
    for (const MeasurementRow &row : rows) {
        if (!insert(row, stamped, &appended, error)) {
            if (transaction)
                m_db.rollback();
            close();
            return false;
        }
    }
    if (!transaction)
        return true;
    m_summary.rowsAppended(appended);
    if (!m_db.commit()) {
        setError(error, sqlErrorText(m_db.lastError()));
        m_db.rollback();
        close();
        return false;
    }
    return true;
}

bool SqlMeasurementStore::append(const MeasurementRow &readings, const std::optional<QDateTime> &stamp,
                                 QString *error)
{
    MeasurementRow row = readings;
    if (stamp) {
        row.date = stamp->date();
        row.time = stamp->time();
    }
    return insertAll({row}, stamp.has_value(), error);
}

bool SqlMeasurementStore::appendWaiting(const QList<MeasurementRow> &rows, QString *error)
{
    return insertAll(rows, true, error);
}

std::optional<qsizetype> SqlMeasurementStore::appendNumbered(const QList<SpooledRow> &rows, bool engineTime,
                                                             QString *error)
{
    if (rows.isEmpty())
        return 0;
    if (!ensureOpen(error))
        return std::nullopt;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // The write lock from the start: the marks read below stay true until the commit.
    if (!exec(query, m_dialect.summary.beginWrite, error))
        return std::nullopt;
    auto failed = [&](const QSqlError &sqlError) -> std::optional<qsizetype> {
        if (sqlError.isValid())
            setError(error, sqlErrorText(sqlError));
        // Before the statements are freed: a server refuses all but the rollback in a failed
        // transaction.
        m_db.rollback();
        query = QSqlQuery();
        close();
        return std::nullopt;
    };
    if (!m_spoolMarksReady) {
        if (!query.exec(m_dialect.createSpoolMarks))
            return failed(query.lastError());
        m_spoolMarksReady = true;
    }
    // Prepared once per connection, as the inserts are: the logger runs them for every row.
    for (auto [cached, text] : {std::pair{&m_readSpoolMark, &m_dialect.spoolMark},
                                std::pair{&m_writeSpoolMark, &m_dialect.setSpoolMark}}) {
        if (*cached)
            continue;
        cached->emplace(m_db);
        (*cached)->setForwardOnly(true);
        if (!(*cached)->prepare(*text)) {
            const QSqlError prepareError = (*cached)->lastError();
            cached->reset();
            return failed(prepareError);
        }
    }
    // The highest number data holds, per session: the stored mark, then each row appended here.
    QHash<QString, qint64> held;
    QHash<QString, qint64> marked;
    for (const SpooledRow &spooled : rows) {
        if (held.contains(spooled.session))
            continue;
        QSqlQuery &read = *m_readSpoolMark;
        read.bindValue(0, spooled.session);
        if (!read.exec())
            return failed(read.lastError());
        held.insert(spooled.session, read.next() ? read.value(0).toLongLong() : 0);
        read.finish();
    }
    QList<AppendedRow> appended;
    qsizetype count = 0;
    for (const SpooledRow &spooled : rows) {
        qint64 &last = held[spooled.session];
        if (spooled.number <= last)
            continue;
        if (!insert(spooled.row, !engineTime, &appended, error))
            return failed({});
        last = spooled.number;
        marked.insert(spooled.session, last);
        ++count;
    }
    for (auto it = marked.cbegin(); it != marked.cend(); ++it) {
        QSqlQuery &write = *m_writeSpoolMark;
        write.bindValue(0, it.key());
        write.bindValue(1, it.value());
        if (!write.exec())
            return failed(write.lastError());
        write.finish();
    }
    m_summary.rowsAppended(appended);
    if (!m_db.commit())
        return failed(m_db.lastError());
    return count;
}

QString SqlMeasurementStore::spoolPath() const
{
    if (m_dialect.engine == StoreEngine::Sqlite)
        return m_path + u".spool"_s;
    // A name of its own per server and database, of characters any file system takes.
    QString name = u"%1-%2-%3"_s.arg(m_address.host.isEmpty() ? u"localhost"_s : m_address.host)
                       .arg(m_address.port)
                       .arg(m_address.database);
    static const QRegularExpression unsafe(u"[^A-Za-z0-9._-]"_s);
    name.replace(unsafe, u"_"_s);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return QDir(folder).filePath(u"spool/"_s + name + u".spool"_s);
}

bool SqlMeasurementStore::run(QSqlQuery &query, const BoundStatement &statement, QString *error)
{
    query.setForwardOnly(true);
    if (query.prepare(statement.text)) {
        bindAll(query, statement.values);
        if (query.exec())
            return true;
    }
    setError(error, sqlErrorText(query.lastError()));
    query = QSqlQuery();
    close();
    return false;
}

std::optional<std::pair<QDate, QDate>> SqlMeasurementStore::daysToRead(const RangeQuery &range,
                                                                       QString *error)
{
    setError(error, QString());
    if (range.selectsNothing())
        return std::nullopt;
    if (!ensureOpen(error))
        return std::nullopt;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const BoundStatement statement = range.storedDates();
    if (!exec(query, statement.text, error))
        return std::nullopt;
    if (!query.next())
        return std::nullopt;
    const QDate first = SqlDialect::toDate(query.value(0));
    const QDate last = SqlDialect::toDate(query.value(1));
    query.finish();
    return range.daysToRead(first, last);
}

std::optional<QList<QPair<QDate, qint64>>> SqlMeasurementStore::countPerDay(const TimeRange &range,
                                                                            QString *error)
{
    const RangeQuery rangeQuery(m_dialect, range);
    QString why;
    const auto days = daysToRead(rangeQuery, &why);
    if (!days) {
        if (!why.isEmpty()) {
            setError(error, why);
            return std::nullopt;
        }
        return QList<QPair<QDate, qint64>>();
    }
    const BoundStatement statement = rangeQuery.countPerDay(days->first, days->second);
    QSqlQuery query(m_db);
    if (!run(query, statement, error))
        return std::nullopt;
    QList<QPair<QDate, qint64>> counts;
    while (query.next()) {
        const qint64 n = query.value(1).toLongLong();
        if (n > 0)
            counts.append({SqlDialect::toDate(query.value(0)), n});
    }
    return counts;
}

std::optional<qint64> SqlMeasurementStore::countRows(const TimeRange &range, QString *error)
{
    const auto counts = countPerDay(range, error);
    if (!counts)
        return std::nullopt;
    qint64 total = 0;
    for (const auto &day : *counts)
        total += day.second;
    return total;
}

std::optional<QList<MeasurementRow>> SqlMeasurementStore::fetchDay(const TimeRange &range, const QDate &day,
                                                                   qint64 offset, int limit, QString *error)
{
    QList<MeasurementRow> rows;
    if (range.selectsNothing() || day < range.startDate || day > range.endDate || limit <= 0)
        return rows;
    if (!ensureOpen(error))
        return std::nullopt;
    const BoundStatement statement =
        RangeQuery(m_dialect, range).dayPage(day, std::max<qint64>(offset, 0), limit);
    QSqlQuery query(m_db);
    if (!run(query, statement, error))
        return std::nullopt;
    rows.reserve(limit);
    while (query.next())
        rows.append(rowFrom(query));
    return rows;
}

bool SqlMeasurementStore::forEachRow(const TimeRange &range,
                                     const std::function<bool(const MeasurementRow &)> &visit, QString *error)
{
    const RangeQuery rangeQuery(m_dialect, range);
    std::optional<std::pair<QDate, QDate>> days;
    if (range.startDate == range.endDate && !range.selectsNothing()) {
        // One day (a chart reads minutes of a day by the hundred): its seek alone finds whether
        // it holds rows.
        if (!ensureOpen(error))
            return false;
        days = std::make_pair(range.startDate, range.endDate);
    } else {
        QString why;
        days = daysToRead(rangeQuery, &why);
        if (!days) {
            setError(error, why);
            return why.isEmpty();
        }
    }
    if (m_dialect.engine == StoreEngine::Sqlite) {
        if (sqlite3 *handle = sqliteHandle())
            return forEachSqliteRow(handle, rangeQuery, *days, visit, error);
    }
    // One prepared statement, one index seek per day, rows streamed forward only: memory stays
    // at one row whatever the range. The statement's text is the same for every range.
    if (!m_dayRows) {
        m_dayRows.emplace(m_db);
        m_dayRows->setForwardOnly(true);
        if (!m_dayRows->prepare(rangeQuery.day(days->first).text)) {
            setError(error, sqlErrorText(m_dayRows->lastError()));
            close();
            return false;
        }
    }
    QSqlQuery &query = *m_dayRows;
    for (QDate day = days->first; day <= days->second; day = day.addDays(1)) {
        bindAll(query, rangeQuery.day(day).values);
        if (!query.exec()) {
            setError(error, sqlErrorText(query.lastError()));
            close();
            return false;
        }
        while (query.next()) {
            if (!visit(rowFrom(query))) {
                query.finish();
                return true;
            }
        }
        query.finish();
    }
    return true;
}

sqlite3 *SqlMeasurementStore::sqliteHandle() const
{
    if (!isOpen())
        return nullptr;
    const QVariant handle = m_db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

namespace {

// "HH:MM:SS" as SQLite hands the stored text over, UTF-8 and not terminated.
QTime timeOfText(const unsigned char *text, int size)
{
    if (!text || size != 8 || text[2] != ':' || text[5] != ':')
        return {};
    int parts[3];
    for (int p = 0; p < 3; ++p) {
        const unsigned char a = text[3 * p], b = text[3 * p + 1];
        if (a < '0' || a > '9' || b < '0' || b > '9')
            return {};
        parts[p] = (a - '0') * 10 + (b - '0');
    }
    return QTime(parts[0], parts[1], parts[2]);
}

QString textOf(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

} // namespace

bool SqlMeasurementStore::forEachSqliteRow(sqlite3 *handle, const RangeQuery &rangeQuery,
                                           const std::pair<QDate, QDate> &days,
                                           const std::function<bool(const MeasurementRow &)> &visit,
                                           QString *error)
{
    // The same statement as through Qt SQL, stepped on the connection's own handle: each text
    // comes as the UTF-8 it is stored in, without a conversion to UTF-16 and a QVariant for each
    // value, which cost the reads of a year twice what the engine itself spends.
    auto fail = [&] {
        setError(error, QString::fromUtf8(sqlite3_errmsg(handle)));
        close();
        return false;
    };
    if (!m_sqliteDayRows) {
        const QByteArray text = rangeQuery.day(days.first).text.toUtf8();
        if (sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &m_sqliteDayRows, nullptr) !=
            SQLITE_OK)
            return fail();
    }
    sqlite3_stmt *statement = m_sqliteDayRows;
    MeasurementRow row;
    for (QDate day = days.first; day <= days.second; day = day.addDays(1)) {
        const QVariantList values = rangeQuery.day(day).values;
        sqlite3_reset(statement);
        for (int i = 0; i < int(values.size()); ++i) {
            const QByteArray value = values.at(i).toString().toUtf8();
            if (sqlite3_bind_text(statement, i + 1, value.constData(), int(value.size()), SQLITE_TRANSIENT) !=
                SQLITE_OK)
                return fail();
        }
        // Every row selected has 日期 equal to the day bound.
        row.date = day;
        for (;;) {
            const int step = sqlite3_step(statement);
            if (step == SQLITE_DONE)
                break;
            if (step != SQLITE_ROW) {
                sqlite3_reset(statement);
                return fail();
            }
            row.time = timeOfText(sqlite3_column_text(statement, 1), sqlite3_column_bytes(statement, 1));
            row.smartMeterKwh = textOf(statement, 2);
            row.digitalMeterKwh = textOf(statement, 3);
            row.temperatureC = textOf(statement, 4);
            if (!visit(row)) {
                sqlite3_reset(statement);
                return true;
            }
        }
    }
    sqlite3_reset(statement);
    return true;
}

bool SqlMeasurementStore::catchUpSummary(const std::function<bool(qint64, qint64)> &progress, QString *error)
{
    if (m_access == StoreAccess::Reading) {
        setError(error, u"只读取的连接不整理分钟汇总"_s);
        return false;
    }
    if (!ensureOpen(error))
        return false;
    if (m_inSnapshot) {
        setError(error, u"读取快照中不能整理分钟汇总"_s);
        return false;
    }
    return m_summary.catchUp(progress, error);
}

std::optional<qint64> SqlMeasurementStore::summaryRowCount(const TimeRange &whole, SummarySeries series,
                                                           SummaryLevel level, QString *error)
{
    if (whole.selectsNothing())
        return 0;
    if (!ensureOpen(error))
        return std::nullopt;
    return m_summary.rowCount(whole, series, level, error);
}

std::optional<QList<MinuteRun>> SqlMeasurementStore::summaryOfDay(const QDate &day, const QTime &first,
                                                                  const QTime &last, SummarySeries series,
                                                                  SummaryLevel level, QString *error)
{
    if (!ensureOpen(error))
        return std::nullopt;
    return m_summary.seriesOfDay(day, first, last, series, level, error);
}

bool SqlMeasurementStore::beginSnapshot(QString *error)
{
    if (!ensureOpen(error))
        return false;
    QSqlQuery query(m_db);
    if (!exec(query, m_dialect.summary.beginSnapshot, error))
        return false;
    m_inSnapshot = true;
    return true;
}

void SqlMeasurementStore::endSnapshot()
{
    if (!m_inSnapshot || !isOpen())
        return;
    m_inSnapshot = false;
    QSqlQuery query(m_db);
    // Nothing was written: ending the read transaction either way releases its snapshot.
    query.exec(u"ROLLBACK"_s);
}

} // namespace quorvane

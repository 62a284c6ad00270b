#include "SqlMeasurementStore.h"

#include "RangeQuery.h"
#include "StoreLog.h"

#include <QDir>
#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>
#include <QStandardPaths>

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

// The spool of a server's logger: a name of its own per server and database, of characters any
// file system takes, in the station's state folder.
QString serverSpoolPath(const ServerAddress &address)
{
    QString name = u"%1-%2-%3"_s.arg(address.host.isEmpty() ? u"localhost"_s : address.host)
                       .arg(address.port)
                       .arg(address.database);
    static const QRegularExpression unsafe(u"[^A-Za-z0-9._-]"_s);
    name.replace(unsafe, u"_"_s);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return QDir(folder).filePath(u"spool/"_s + name + u".spool"_s);
}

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
                                         const ServerAddress &address, StoreAccess access,
                                         const QString &location, const QString &spoolPath)
    : m_dialect(SqlDialect::of(engine))
    , m_access(access)
    , m_path(path)
    , m_address(address)
    , m_location(location)
    , m_spoolPath(spoolPath)
    , m_connectionName(nextConnectionName())
    , m_summary(m_dialect)
{}

std::unique_ptr<SqlMeasurementStore> SqlMeasurementStore::file(const QString &path, StoreAccess access)
{
    return std::unique_ptr<SqlMeasurementStore>(
        new SqlMeasurementStore(StoreEngine::Sqlite, path, {}, access, path, path + u".spool"_s));
}

std::unique_ptr<SqlMeasurementStore> SqlMeasurementStore::server(const ServerAddress &address,
                                                                 StoreAccess access)
{
    return std::unique_ptr<SqlMeasurementStore>(new SqlMeasurementStore(
        StoreEngine::Postgres, {}, address, access, address.display(), serverSpoolPath(address)));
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
    return m_location;
}

QString SqlMeasurementStore::kind() const
{
    return m_dialect.kind;
}

std::unique_ptr<MeasurementStore> SqlMeasurementStore::clone() const
{
    auto copy = std::unique_ptr<SqlMeasurementStore>(
        new SqlMeasurementStore(m_dialect.engine, m_path, m_address, m_access, m_location, m_spoolPath));
    copy->m_sessionStatements = m_sessionStatements;
    copy->m_busyTimeoutMs = m_busyTimeoutMs;
    copy->m_boundedWaits = m_boundedWaits;
    return copy;
}

bool SqlMeasurementStore::open(QString *error)
{
    close();
    const bool reading = m_access == StoreAccess::Reading;
    const SessionSettings settings{reading, m_busyTimeoutMs, m_boundedWaits};
    if (Status ready = m_dialect.checkBeforeOpen(m_path, settings); !ready) {
        setError(error, ready.error());
        return false;
    }
    m_db = QSqlDatabase::addDatabase(m_dialect.driver, m_connectionName);
    if (!m_db.isValid()) {
        setError(error, u"Qt 数据库驱动 %1 不可用"_s.arg(m_dialect.driver));
        close();
        return false;
    }
    m_dialect.configure(m_db, m_path, m_address, settings);
    if (!m_db.open()) {
        setError(error, sqlErrorText(m_db.lastError()));
        close();
        return false;
    }

    QSqlQuery query(m_db);
    for (const QString &statement : m_sessionStatements + m_dialect.sessionStatements(settings)) {
        if (!exec(query, statement, error))
            return false;
    }
    query.finish();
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
    m_sqliteRows.finalize();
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
    return m_spoolPath;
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
    // SQLite's rows are read straight off its own handle.
    if (sqlite3 *handle = SqliteRowReader::handleOf(m_db)) {
        const Status read = m_sqliteRows.forEachRow(handle, rangeQuery, *days, visit);
        if (!read) {
            setError(error, read.error());
            close();
        }
        return read.ok();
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
    const Result<bool> current = m_summary.catchUp(progress);
    if (!current) {
        setError(error, current.error());
        return false;
    }
    return *current;
}

std::optional<qint64> SqlMeasurementStore::summaryRowCount(const TimeRange &whole, SummarySeries series,
                                                           SummaryLevel level, QString *error)
{
    if (whole.selectsNothing())
        return 0;
    if (!ensureOpen(error))
        return std::nullopt;
    const Result<qint64> count = m_summary.rowCount(whole, series, level);
    if (!count) {
        setError(error, count.error());
        return std::nullopt;
    }
    return *count;
}

std::optional<QList<MinuteRun>> SqlMeasurementStore::summaryOfDay(const QDate &day, const QTime &first,
                                                                  const QTime &last, SummarySeries series,
                                                                  SummaryLevel level, QString *error)
{
    if (!ensureOpen(error))
        return std::nullopt;
    Result<QList<MinuteRun>> runs = m_summary.seriesOfDay(day, first, last, series, level);
    if (!runs) {
        setError(error, runs.error());
        return std::nullopt;
    }
    return std::move(runs).value();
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
    query.exec(m_dialect.rollback);
}

} // namespace quorvane

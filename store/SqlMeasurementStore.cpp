#include "SqlMeasurementStore.h"

#include "RangeQuery.h"
#include "StoreLog.h"

#include <QDir>
#include <QFileInfo>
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

QString spoolFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(u"spool"_s);
}

QString safeName(QString name)
{
    static const QRegularExpression unsafe(u"[^A-Za-z0-9._@-]"_s);
    return name.replace(unsafe, u"_"_s);
}

QString serverHost(const ServerAddress &address)
{
    return address.host.isEmpty() ? u"localhost"_s : address.host.toLower();
}

// The spool of a server's logger: a name of its own per server, database and user, of characters
// any file system takes, in the station's state folder. The address is named as libpq reads it
// (the host in lower case, the port with its default), so that rows spooled under one spelling of
// it are written under any other.
QString serverSpoolPath(const ServerAddress &address)
{
    const QString name = u"postgresql-%1@%2-%3-%4"_s.arg(address.user, serverHost(address))
                             .arg(address.port)
                             .arg(address.database);
    return QDir(spoolFolder()).filePath(safeName(name) + u".spool"_s);
}

// The spools an earlier version named after the address as written (host, port and database):
// whatever the host's spelling.
QStringList earlierServerSpools(const ServerAddress &address)
{
    const QString name = u"%1-%2-%3.spool"_s.arg(serverHost(address)).arg(address.port).arg(address.database);
    static const QRegularExpression unsafe(u"[^A-Za-z0-9._-]"_s);
    const QString wanted = QString(name).replace(unsafe, u"_"_s).toLower();
    QStringList found;
    const QDir folder(spoolFolder());
    for (const QString &file : folder.entryList({u"*.spool"_s}, QDir::Files)) {
        if (file.toLower() == wanted)
            found << folder.filePath(file);
    }
    return found;
}

// The spool of a file's logger: beside the file, where its folder takes one; else, as for a
// server, in the station's state folder, named after the file's path.
QString fileSpoolPath(const QString &path)
{
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (folder.isDir() && folder.isWritable())
        return path + u".spool"_s;
    return QDir(spoolFolder())
        .filePath(u"file"_s + safeName(QFileInfo(path).absoluteFilePath()) + u".spool"_s);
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
    , m_pgWriter(m_dialect)
    , m_summary(m_dialect)
{}

std::unique_ptr<SqlMeasurementStore> SqlMeasurementStore::file(const QString &path, StoreAccess access)
{
    return std::unique_ptr<SqlMeasurementStore>(
        new SqlMeasurementStore(StoreEngine::Sqlite, path, {}, access, path, fileSpoolPath(path)));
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

Status SqlMeasurementStore::open()
{
    Status opened = openConnection();
    if (opened || m_dialect.engine != StoreEngine::Sqlite)
        return opened;
    // SQLite's own words ("attempt to write a readonly database", "unable to open database file")
    // do not say that a store left in WAL mode needs its folder writable even to be read: the
    // shared-memory file beside it must be made or written.
    const QString why = opened.error();
    const QFileInfo folder(QFileInfo(m_path).absolutePath());
    const bool cannotWriteFolder = folder.isDir() && !folder.isWritable();
    if (cannotWriteFolder && (why.contains(u"readonly"_s) || why.contains(u"unable to open"_s))) {
        return fail(
            StoreTr::tr("无法打开数据库 %1：它处于 WAL 模式（记录它的工作站仍在运行，或上次被强行结束），"
                        "读取它也要在它的文件夹中写入，而你对文件夹 %2 没有写权限。请让数据库的所有者运行一次"
                        "工作站或打开一次该数据库，或把数据库文件（连同 -wal "
                        "文件）复制到你能写入的文件夹再读取。（%3）")
                .arg(m_path, folder.absoluteFilePath(), why));
    }
    return opened;
}

Status SqlMeasurementStore::openConnection()
{
    close();
    const bool reading = m_access == StoreAccess::Reading;
    const SessionSettings settings{reading, m_busyTimeoutMs, m_boundedWaits};
    if (Status ready = m_dialect.checkBeforeOpen(m_path, settings); !ready)
        return ready;
    m_db = QSqlDatabase::addDatabase(m_dialect.driver, m_connectionName);
    if (!m_db.isValid()) {
        close();
        return fail(StoreTr::tr("Qt 数据库驱动 %1 不可用").arg(m_dialect.driver));
    }
    m_dialect.configure(m_db, m_path, m_address, settings);
    if (!m_db.open()) {
        const QString why = sqlErrorText(m_db.lastError());
        close();
        return fail(why);
    }

    QSqlQuery query(m_db);
    for (const QString &statement : m_sessionStatements + m_dialect.sessionStatements(settings)) {
        if (Status done = exec(query, statement); !done)
            return done;
    }
    query.finish();
    if (Status checked = checkSchema(); !checked)
        return checked;
    // A reading connection neither makes the summary nor brings it up to date, so it never
    // reads it either (see catchUpSummary()).
    if (!reading)
        m_summary.attach(m_db);
    qCDebug(lcStore) << "opened" << kind() << location();
    return {};
}

void SqlMeasurementStore::close()
{
    m_insert.reset();
    m_readSpoolMark.reset();
    m_writeSpoolMark.reset();
    m_dayRows.reset();
    // Before the connection closes: SQLite refuses to close one with a statement left open.
    m_sqliteRows.finalize();
    m_pgRows.forget();
    m_pgWriter.forget();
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

Status SqlMeasurementStore::ensureOpen()
{
    if (isOpen())
        return {};
    return open();
}

Status SqlMeasurementStore::dropConnection(const QString &why)
{
    // Whatever broke (a lock, a full disk, a lost server), the next call starts from a fresh
    // connection.
    close();
    return fail(why);
}

Status SqlMeasurementStore::exec(QSqlQuery &query, const QString &text)
{
    if (query.exec(text))
        return {};
    const QString why = sqlErrorText(query.lastError());
    query = QSqlQuery();
    return dropConnection(why);
}

Status SqlMeasurementStore::checkSchema()
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (Status done = exec(query, m_dialect.tableColumns); !done)
        return done;
    QStringList names;
    bool typesMatch = true;
    while (query.next()) {
        names << query.value(0).toString();
        typesMatch =
            typesMatch && m_dialect.acceptsColumnType(int(names.size() - 1), query.value(1).toString());
    }
    query.finish();
    const bool reading = m_access == StoreAccess::Reading;
    if (names.isEmpty() && reading)
        return dropConnection(StoreTr::tr("数据库中没有表 data：%1").arg(location()));
    if (names.isEmpty()) {
        if (Status done = exec(query, m_dialect.createTable); !done)
            return done;
    } else if (names.join(u", ") != expectedColumns() || !typesMatch) {
        return dropConnection(StoreTr::tr("表 data 的列与记录的列不符，未作改动：现有 %1；应为 %2")
                                  .arg(names.join(u", "), expectedColumns()));
    }
    if (reading)
        return {}; // reads go slower without the index, but a reader adds none
    if (Status done = exec(query, m_dialect.indexExists); !done)
        return done;
    const bool indexed = query.next();
    query.finish();
    if (!indexed)
        return exec(query, m_dialect.createIndex);
    return {};
}

Status SqlMeasurementStore::insert(const MeasurementRow &row, QList<AppendedRow> *appended)
{
    std::optional<QSqlQuery> &cached = m_insert;
    if (!cached) {
        cached.emplace(m_db);
        cached->setForwardOnly(true);
        if (!cached->prepare(m_dialect.insert + m_dialect.returningKey)) {
            const QString why = sqlErrorText(cached->lastError());
            cached.reset();
            return fail(why);
        }
    }
    int i = 0;
    cached->bindValue(i++, SqlDialect::dateValue(row.date));
    cached->bindValue(i++, SqlDialect::timeValue(row.time));
    // A reading never received is an empty text in the row, never NULL: a null QString would bind
    // as NULL, which readers of the table comparing with '' would not find.
    const auto text = [](const QString &reading) { return reading.isNull() ? u""_s : reading; };
    cached->bindValue(i++, text(row.smartMeterKwh));
    cached->bindValue(i++, text(row.digitalMeterKwh));
    cached->bindValue(i++, text(row.temperatureC));
    if (!cached->exec())
        return fail(sqlErrorText(cached->lastError()));
    if (cached->next()) {
        appended->append({cached->value(0).toLongLong(), SqlDialect::toDate(cached->value(1)),
                          SqlDialect::toTime(cached->value(2))});
    }
    cached->finish();
    return {};
}

Status SqlMeasurementStore::insertAll(const QList<MeasurementRow> &rows)
{
    if (rows.isEmpty())
        return {};
    if (Status opened = ensureOpen(); !opened)
        return opened;
    // One transaction: the rows are all written or none, and their minutes' summary with them
    // at the cost of the one commit the row needs anyway.
    const bool transaction = rows.size() > 1 || m_summary.available();
    if (transaction && !m_db.transaction())
        return dropConnection(sqlErrorText(m_db.lastError()));
    QList<AppendedRow> appended;
    appended.reserve(rows.size());
    for (const MeasurementRow &row : rows) {
        if (Status inserted = insert(row, &appended); !inserted) {
            if (transaction)
                m_db.rollback();
            return dropConnection(inserted.error());
        }
    }
    if (!transaction)
        return {};
    m_summary.rowsAppended(appended);
    if (!m_db.commit()) {
        const QString why = sqlErrorText(m_db.lastError());
        m_db.rollback();
        return dropConnection(why);
    }
    return {};
}

Status SqlMeasurementStore::append(const MeasurementRow &row)
{
    return insertAll({row});
}

Status SqlMeasurementStore::appendWaiting(const QList<MeasurementRow> &rows)
{
    return insertAll(rows);
}

Result<qsizetype> SqlMeasurementStore::appendNumbered(const QList<SpooledRow> &rows)
{
    if (rows.isEmpty())
        return qsizetype(0);
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    if (pg_conn *handle = PgRowReader::handleOf(m_db)) {
        // A server: the whole transaction in one round trip.
        const Result<PgAppendOutcome> outcome = m_pgWriter.append(handle, rows, m_summary.available());
        if (!outcome)
            return dropConnection(outcome.error()).failure();
        if (m_summary.available() && !outcome->summaryKept && !outcome->appended.isEmpty()) {
            qCDebug(lcStore) << "summary of" << outcome->appended.size() << "rows computed apart";
            keepSummaryApart(outcome->appended);
        }
        return outcome->written;
    }
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // The write lock from the start: the marks read below stay true until the commit.
    if (Status begun = exec(query, m_dialect.beginWrite); !begun)
        return begun.failure();
    auto failed = [&](const QString &why) -> Failure {
        // Before the statements are freed: a server refuses all but the rollback in a failed
        // transaction.
        m_db.rollback();
        query = QSqlQuery();
        return dropConnection(why).failure();
    };
    if (!m_spoolMarksReady) {
        if (!query.exec(m_dialect.createSpoolMarks))
            return failed(sqlErrorText(query.lastError()));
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
            const QString why = sqlErrorText((*cached)->lastError());
            cached->reset();
            return failed(why);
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
            return failed(sqlErrorText(read.lastError()));
        held.insert(spooled.session, read.next() ? read.value(0).toLongLong() : 0);
        read.finish();
    }
    QList<AppendedRow> appended;
    qsizetype count = 0;
    for (const SpooledRow &spooled : rows) {
        qint64 &last = held[spooled.session];
        if (spooled.number <= last)
            continue;
        if (Status inserted = insert(spooled.row, &appended); !inserted)
            return failed(inserted.error());
        last = spooled.number;
        marked.insert(spooled.session, last);
        ++count;
    }
    for (auto it = marked.cbegin(); it != marked.cend(); ++it) {
        QSqlQuery &write = *m_writeSpoolMark;
        write.bindValue(0, it.key());
        write.bindValue(1, it.value());
        if (!write.exec())
            return failed(sqlErrorText(write.lastError()));
        write.finish();
    }
    m_summary.rowsAppended(appended);
    if (!m_db.commit())
        return failed(sqlErrorText(m_db.lastError()));
    return count;
}

void SqlMeasurementStore::keepSummaryApart(const QList<AppendedRow> &appended)
{
    if (!m_db.transaction()) {
        qCDebug(lcStore) << "summary left to the catch-up:" << sqlErrorText(m_db.lastError());
        return;
    }
    QSqlQuery lock(m_db);
    lock.setForwardOnly(true);
    QDate locked;
    bool ok = lock.prepare(m_dialect.lockDay);
    // A step of the rebuild holds one day at a time, so the order of these cannot deadlock with it.
    for (const AppendedRow &row : appended) {
        if (!ok || !row.date.isValid() || row.date == locked)
            continue;
        lock.bindValue(0, SqlDialect::dateValue(row.date));
        ok = lock.exec();
        lock.finish();
        locked = row.date;
    }
    if (!ok) {
        qCDebug(lcStore) << "summary left to the catch-up:" << sqlErrorText(lock.lastError());
        lock = QSqlQuery();
        m_db.rollback();
        return;
    }
    lock = QSqlQuery();
    m_summary.rowsAppended(appended);
    if (!m_db.commit()) {
        qCDebug(lcStore) << "summary left to the catch-up:" << sqlErrorText(m_db.lastError());
        m_db.rollback();
    }
}

QString SqlMeasurementStore::spoolPath() const
{
    return m_spoolPath;
}

QStringList SqlMeasurementStore::otherSpoolPaths() const
{
    QStringList paths;
    if (m_dialect.engine == StoreEngine::Postgres) {
        paths = earlierServerSpools(m_address);
    } else {
        // The folder may have taken a spool, or refused one, in another run.
        const QString beside = m_path + u".spool"_s;
        const QString kept =
            QDir(spoolFolder())
                .filePath(u"file"_s + safeName(QFileInfo(m_path).absoluteFilePath()) + u".spool"_s);
        for (const QString &path : {beside, kept}) {
            if (QFileInfo(path).isFile())
                paths << path;
        }
    }
    paths.removeAll(m_spoolPath);
    return paths;
}

Status SqlMeasurementStore::run(QSqlQuery &query, const BoundStatement &statement)
{
    query.setForwardOnly(true);
    if (query.prepare(statement.text)) {
        bindAll(query, statement.values);
        if (query.exec())
            return {};
    }
    const QString why = sqlErrorText(query.lastError());
    query = QSqlQuery();
    return dropConnection(why);
}

Result<std::optional<std::pair<QDate, QDate>>> SqlMeasurementStore::daysToRead(const RangeQuery &range)
{
    using Days = std::optional<std::pair<QDate, QDate>>;
    if (range.selectsNothing())
        return Days();
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const BoundStatement statement = range.storedDates();
    if (Status done = exec(query, statement.text); !done)
        return done.failure();
    if (!query.next())
        return Days();
    const QDate first = SqlDialect::toDate(query.value(0));
    const QDate last = SqlDialect::toDate(query.value(1));
    query.finish();
    return Days(range.daysToRead(first, last));
}

Result<QList<QPair<QDate, qint64>>> SqlMeasurementStore::countPerDay(const TimeRange &range)
{
    const RangeQuery rangeQuery(m_dialect, range);
    const auto days = daysToRead(rangeQuery);
    if (!days)
        return days.failure();
    QList<QPair<QDate, qint64>> counts;
    if (!*days)
        return counts;
    const BoundStatement statement = rangeQuery.countPerDay((*days)->first, (*days)->second);
    QSqlQuery query(m_db);
    if (Status done = run(query, statement); !done)
        return done.failure();
    while (query.next()) {
        const qint64 n = query.value(1).toLongLong();
        if (n > 0)
            counts.append({SqlDialect::toDate(query.value(0)), n});
    }
    return counts;
}

Result<qint64> SqlMeasurementStore::countRows(const TimeRange &range)
{
    const auto counts = countPerDay(range);
    if (!counts)
        return counts.failure();
    qint64 total = 0;
    for (const auto &day : *counts)
        total += day.second;
    return total;
}

Result<QList<MeasurementRow>> SqlMeasurementStore::fetchDay(const TimeRange &range, const QDate &day,
                                                            qint64 offset, int limit)
{
    QList<MeasurementRow> rows;
    if (range.selectsNothing() || day < range.startDate || day > range.endDate || limit <= 0)
        return rows;
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    const BoundStatement statement =
        RangeQuery(m_dialect, range).dayPage(day, std::max<qint64>(offset, 0), limit);
    QSqlQuery query(m_db);
    if (Status done = run(query, statement); !done)
        return done.failure();
    rows.reserve(limit);
    while (query.next())
        rows.append(rowFrom(query));
    return rows;
}

Result<std::optional<std::pair<QDate, QDate>>> SqlMeasurementStore::daysOfRows(const RangeQuery &rangeQuery)
{
    using Days = std::optional<std::pair<QDate, QDate>>;
    const TimeRange &range = rangeQuery.range();
    if (range.startDate == range.endDate && !range.selectsNothing()) {
        // One day (a chart reads minutes of a day by the hundred): its seek alone finds whether
        // it holds rows.
        if (Status opened = ensureOpen(); !opened)
            return opened.failure();
        return Days(std::make_pair(range.startDate, range.endDate));
    }
    return daysToRead(rangeQuery);
}

Status SqlMeasurementStore::forEachRow(const TimeRange &range,
                                       const std::function<bool(const MeasurementRow &)> &visit)
{
    const RangeQuery rangeQuery(m_dialect, range);
    const auto toRead = daysOfRows(rangeQuery);
    if (!toRead)
        return toRead.failure();
    if (!*toRead)
        return {};
    const std::pair<QDate, QDate> days = **toRead;
    // Each engine's rows are read straight off its own handle.
    if (sqlite3 *handle = SqliteRowReader::handleOf(m_db)) {
        if (Status read = m_sqliteRows.forEachRow(handle, rangeQuery, days, visit); !read)
            return dropConnection(read.error());
        return {};
    }
    if (pg_conn *handle = PgRowReader::handleOf(m_db)) {
        if (Status read = m_pgRows.forEachRow(handle, rangeQuery, days, visit); !read)
            return dropConnection(read.error());
        return {};
    }
    // Another driver: one prepared statement, one index seek per day, rows streamed forward only,
    // so memory stays at one row whatever the range. The statement's text is the same for every
    // range.
    if (!m_dayRows) {
        m_dayRows.emplace(m_db);
        m_dayRows->setForwardOnly(true);
        if (!m_dayRows->prepare(rangeQuery.day(days.first).text))
            return dropConnection(sqlErrorText(m_dayRows->lastError()));
    }
    QSqlQuery &query = *m_dayRows;
    for (QDate day = days.first; day <= days.second; day = day.addDays(1)) {
        bindAll(query, rangeQuery.day(day).values);
        if (!query.exec())
            return dropConnection(sqlErrorText(query.lastError()));
        while (query.next()) {
            if (!visit(rowFrom(query))) {
                query.finish();
                return {};
            }
        }
        query.finish();
    }
    return {};
}

Status SqlMeasurementStore::forEachRowText(const TimeRange &range,
                                           const std::function<bool(const RowTexts &)> &visit)
{
    const RangeQuery rangeQuery(m_dialect, range);
    const auto toRead = daysOfRows(rangeQuery);
    if (!toRead)
        return toRead.failure();
    if (!*toRead)
        return {};
    const std::pair<QDate, QDate> days = **toRead;
    if (sqlite3 *handle = SqliteRowReader::handleOf(m_db)) {
        if (Status read = m_sqliteRows.forEachRowText(handle, rangeQuery, days, visit); !read)
            return dropConnection(read.error());
        return {};
    }
    if (pg_conn *handle = PgRowReader::handleOf(m_db)) {
        if (Status read = m_pgRows.forEachRowText(handle, rangeQuery, days, visit); !read)
            return dropConnection(read.error());
        return {};
    }
    return MeasurementStore::forEachRowText(range, visit);
}

Result<bool> SqlMeasurementStore::catchUpSummary(const std::function<bool(qint64, qint64)> &progress)
{
    if (m_access == StoreAccess::Reading)
        return fail(StoreTr::tr("只读取的连接不整理分钟汇总"));
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    if (m_inSnapshot)
        return fail(StoreTr::tr("读取快照中不能整理分钟汇总"));
    return m_summary.catchUp(progress);
}

Result<qint64> SqlMeasurementStore::summaryRowCount(const TimeRange &whole, SummarySeries series,
                                                    SummaryLevel level)
{
    if (whole.selectsNothing())
        return qint64(0);
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    return m_summary.rowCount(whole, series, level);
}

Result<QList<QPair<QDate, qint64>>> SqlMeasurementStore::summaryRowsPerDay(const TimeRange &whole,
                                                                           SummaryLevel level)
{
    if (whole.selectsNothing())
        return QList<QPair<QDate, qint64>>();
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    return m_summary.rowsPerDay(whole, level);
}

Result<QList<MinuteRun>> SqlMeasurementStore::summaryOfDay(const QDate &day, const QTime &first,
                                                           const QTime &last, SummarySeries series,
                                                           SummaryLevel level)
{
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    return m_summary.seriesOfDay(day, first, last, series, level);
}

Result<QList<DayRun>> SqlMeasurementStore::summaryOfRange(const QDate &firstDay, const QTime &first,
                                                          const QDate &lastDay, const QTime &last,
                                                          SummarySeries series, SummaryLevel level)
{
    if (Status opened = ensureOpen(); !opened)
        return opened.failure();
    return m_summary.seriesOfRange(firstDay, first, lastDay, last, series, level);
}

Status SqlMeasurementStore::beginSnapshot()
{
    if (Status opened = ensureOpen(); !opened)
        return opened;
    QSqlQuery query(m_db);
    if (Status begun = exec(query, m_dialect.beginSnapshot); !begun)
        return begun;
    m_inSnapshot = true;
    return {};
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

// The store's connection: made per object and per clone, opened with its session set up, its
// table data checked (and, for logging, made), closed after a failure so the next call starts
// afresh; and where the logger's spool of this store lies.
#include "SqlMeasurementStore.h"
#include "ReadingSpool.h"
#include "ReadingSummary.h"

#include "StoreLog.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QStandardPaths>

#include <atomic>

using namespace Qt::StringLiterals;

namespace quorvane {

// Prefers the database's own message and falls back to Qt's combined text when that is blank. Call
// it before the query or connection is reset, since the error goes with them.
QString sqlErrorText(const QSqlError &error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

namespace {

// Qt keeps connections in one process-wide registry keyed by name, so the counter is static and
// atomic: stores made on different threads still get different names. The first is
// quorvane.store.0.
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

// The spool of a file's logger kept in the station's state folder, named after the file's path.
QString keptFileSpool(const QString &path)
{
    return QDir(spoolFolder())
        .filePath(u"file"_s + safeName(QFileInfo(path).absoluteFilePath()) + u".spool"_s);
}

// The spool of a file's logger: beside the file, where its folder takes one; else, as for a
// server, in the station's state folder, named after the file's path.
QString fileSpoolPath(const QString &path)
{
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (folder.isDir() && folder.isWritable())
        return path + u".spool"_s;
    return keptFileSpool(path);
}

// Joined exactly as checkSchema() joins the names it finds, so one string comparison covers the
// count, the names and the order of the columns.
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
    , m_readingSummary(std::make_unique<ReadingSummary>(m_dialect))
{}

std::unique_ptr<SqlMeasurementStore> SqlMeasurementStore::file(const QString &path, StoreAccess access)
{
    return std::unique_ptr<SqlMeasurementStore>(
        new SqlMeasurementStore(StoreEngine::Sqlite, path, {}, access, path, fileSpoolPath(path)));
}

// A server has no local file to put a spool beside, so the path stays empty and the spool's name
// is derived from the address.
std::unique_ptr<SqlMeasurementStore> SqlMeasurementStore::server(const ServerAddress &address,
                                                                 StoreAccess access)
{
    return std::unique_ptr<SqlMeasurementStore>(new SqlMeasurementStore(
        StoreEngine::Postgres, {}, address, access, address.display(), serverSpoolPath(address)));
}

// The connection is unregistered here, while the cached statements and m_db still exist to be
// released in the right order.
SqlMeasurementStore::~SqlMeasurementStore()
{
    close();
}

// Tells whether this side holds an open connection, not whether a server still answers; a lost
// server shows up as a failure of the next statement.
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

// Copies settings, never the connection: the constructor gives the clone a connection name of its
// own, and it opens on its own first use. That suits Qt's rule that a connection belongs to the
// thread that made it.
std::unique_ptr<MeasurementStore> SqlMeasurementStore::clone() const
{
    auto copy = std::unique_ptr<SqlMeasurementStore>(
        new SqlMeasurementStore(m_dialect.engine, m_path, m_address, m_access, m_location, m_spoolPath));
    // These are set after construction, so the constructor does not carry them. A new setting of
    // this kind has to be copied here as well, or clones would run with its default.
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
    m_rows = RowReader::of(m_dialect, m_db);
    // A reading connection neither makes the summary nor brings it up to date, so it never
    // reads it either (see catchUpSummary()).
    if (!reading) {
        m_summary.attach(m_db);
        m_readingSummary->attach(m_db);
    }
    qCDebug(lcStore) << "opened" << kind() << location();
    return {};
}

void SqlMeasurementStore::close()
{
    m_insert.reset();
    m_readSpoolMark.reset();
    m_writeSpoolMark.reset();
    // Before the connection closes: SQLite refuses to close one with a statement left open.
    m_rows.reset();
    m_pgWriter.forget();
    m_summary.detach();
    m_readingSummary->detach();
    m_inSnapshot = false;
    m_spoolMarksReady = false;
    m_tablesFound.clear();
    m_readingTablesReady = false;
    m_retentionSession = false;
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
    }
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

// Public calls go through here before touching m_db, which is how a store recovers after
// dropConnection(): the next call runs the whole of open() again, session statements included.
Status SqlMeasurementStore::ensureOpen()
{
    if (isOpen())
        return {};
    return open();
}

// Returns the failure so that callers can write "return dropConnection(...)". An open snapshot and
// the cached statements go with the connection, so no reference to them may be used afterwards.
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
    // The order counts: take the text, free the caller's statement, then close. The query lives in
    // the caller and would otherwise still hold a result on the connection being removed.
    const QString why = sqlErrorText(query.lastError());
    query = QSqlQuery();
    return dropConnection(why);
}

// Accepts the table as it is, creates it when absent, or refuses; an existing table is never
// altered. Each failure drops the connection, so open() can return it directly.
Status SqlMeasurementStore::checkSchema()
{
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (Status done = exec(query, m_dialect.tableColumns); !done)
        return done;
    QStringList names;
    // Once false it stays false. The type is checked against the column's position, which is the
    // number of names read so far less one: 0 for the first row.
    bool typesMatch = true;
    while (query.next()) {
        names << query.value(0).toString();
        typesMatch =
            typesMatch && m_dialect.acceptsColumnType(int(names.size() - 1), query.value(1).toString());
    }
    // The column listing must be finished before the same query is used to create the table.
    query.finish();
    const bool reading = m_access == StoreAccess::Reading;
    if (names.isEmpty() && reading)
        return dropConnection(StoreTr::tr("数据库中没有表 data：%1").arg(location()));
    // No columns at all means there is no table. One with the right columns in another order, or
    // with one column more, fails the comparison below instead.
    if (names.isEmpty()) {
        if (Status done = exec(query, m_dialect.createTable); !done)
            return done;
    } else if (names.join(u", ") != expectedColumns() || !typesMatch) {
        return dropConnection(StoreTr::tr("表 data 的列与记录的列不符，未作改动：现有 %1；应为 %2")
                                  .arg(names.join(u", "), expectedColumns()));
    }
    if (reading)
        return {}; // reads go slower without the index, but a reader adds none
    // Asked first and created only when missing, so an ordinary reopening writes nothing here.
    if (Status done = exec(query, m_dialect.indexExists); !done)
        return done;
    const bool indexed = query.next();
    query.finish();
    if (!indexed)
        return exec(query, m_dialect.createIndex);
    return {};
}

QString SqlMeasurementStore::spoolPath() const
{
    return m_spoolPath;
}

QStringList SqlMeasurementStore::spoolPlaces() const
{
    if (m_dialect.engine == StoreEngine::Postgres)
        return earlierServerSpools(m_address);
    // The folder may have taken a spool, or refused one, in another run.
    return {m_path + u".spool"_s, keptFileSpool(m_path)};
}

QStringList SqlMeasurementStore::otherSpoolPaths() const
{
    QStringList paths;
    for (const QString &path : spoolPlaces()) {
        if (path != m_spoolPath && QFileInfo(path).isFile())
            paths << path;
    }
    return paths;
}

QStringList SqlMeasurementStore::otherReadingSpoolPaths() const
{
    const QString own = ReadingSpool::besideRows(m_spoolPath);
    QStringList paths;
    for (const QString &place : spoolPlaces()) {
        const QString path = ReadingSpool::besideRows(place);
        if (path != own && QFileInfo(path).isFile())
            paths << path;
    }
    return paths;
}

} // namespace quorvane

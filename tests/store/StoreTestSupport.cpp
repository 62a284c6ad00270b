#include "StoreTestSupport.h"

#include <map>

#include "ServerAddress.h"

#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quorvane::test {

namespace {

QString serverUri()
{
    return qEnvironmentVariable("QUORVANE_TEST_PG");
}

QString uriWithDatabase(const QString &uri, const QString &database)
{
    const qsizetype query = uri.indexOf(u'?');
    const QString base = query < 0 ? uri : uri.left(query);
    const QString rest = query < 0 ? QString() : uri.mid(query);
    return base.left(base.lastIndexOf(u'/') + 1) + database + rest;
}

QSqlDatabase openServer(const QString &name, const QString &uri, QString *error)
{
    const auto address = ServerAddress::parse(uri);
    if (!address) {
        *error = address.error();
        return {};
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, name);
    db.setHostName(address->host);
    db.setPort(address->port);
    db.setUserName(address->user);
    db.setDatabaseName(address->database);
    db.setConnectOptions(address->connectOptions());
    if (!db.open())
        *error = db.lastError().text();
    return db;
}

} // namespace

void addEngineRows()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << u"sqlite"_s;
    QTest::newRow("postgresql") << u"postgresql"_s;
}

QString rowText(const MeasurementRow &row)
{
    return QStringList{row.date.toString(u"yyyy-MM-dd"), row.time.toString(u"HH:mm:ss"), row.smartMeterKwh,
                       row.digitalMeterKwh, row.temperatureC}
        .join(u'|');
}

StoreFixture::StoreFixture(const QString &suite)
    : m_suite(suite)
    , m_rawName(u"raw-check-"_s + suite)
{}

StoreFixture::~StoreFixture()
{
    tearDown();
}

bool StoreFixture::setUp(const QString &engine, QString *skip)
{
    tearDown();
    m_dir = std::make_unique<QTemporaryDir>();
    if (engine == u"sqlite") {
        m_engine = StoreEngine::Sqlite;
        m_database = m_dir->filePath(u"text.db"_s);
        return true;
    }
    m_engine = StoreEngine::Postgres;
    const QString uri = serverUri();
    if (uri.isEmpty()) {
        *skip = u"QUORVANE_TEST_PG is not set: no PostgreSQL server for this test "
                "(scripts/pg-test-cluster.sh start provides one)"_s;
        return false;
    }
    // Each suite works in a database of its own, made once per run.
    static QStringList made;
    const QString database = u"quorvane_"_s + m_suite.toLower();
    if (!made.contains(database)) {
        QString error;
        {
            QSqlDatabase admin = openServer(u"admin-"_s + m_suite, uri, &error);
            if (error.isEmpty()) {
                QSqlQuery query(admin);
                query.exec(u"DROP DATABASE IF EXISTS %1 WITH (FORCE)"_s.arg(database));
                if (!query.exec(u"CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0"_s.arg(database)))
                    error = query.lastError().text();
            }
            admin.close();
        }
        QSqlDatabase::removeDatabase(u"admin-"_s + m_suite);
        if (!error.isEmpty()) {
            *skip = u"PostgreSQL at QUORVANE_TEST_PG not usable: "_s + error;
            return false;
        }
        made << database;
    }
    m_database = uriWithDatabase(uri, database);
    // The database outlives the test function: nothing of the last one's store stays.
    return execRaw(u"DROP TABLE IF EXISTS data, data_minute_smart, data_minute_digital, "
                   "data_minute_temperature, data_hour_smart, data_hour_digital, data_hour_temperature, "
                   "data_minute_state, data_minute_dirty, data_spool, reading, reading_minute, reading_hour, "
                   "reading_hour_dirty, reading_summary_state"_s) &&
           execRaw(u"DROP FUNCTION IF EXISTS data_minute_mark()"_s) &&
           execRaw(u"DROP FUNCTION IF EXISTS reading_summary_mark()"_s);
}

void StoreFixture::tearDown()
{
    dropRaw();
    m_dir.reset();
}

void StoreFixture::dropRaw()
{
    if (QSqlDatabase::contains(m_rawName)) {
        QSqlDatabase::database(m_rawName, false).close();
        QSqlDatabase::removeDatabase(m_rawName);
    }
}

std::unique_ptr<SqlMeasurementStore> StoreFixture::makeStore() const
{
    auto store = MeasurementStore::create(m_database);
    if (!store)
        qFatal("store for %s: %s", qPrintable(m_database), qPrintable(store.error()));
    return std::unique_ptr<SqlMeasurementStore>(static_cast<SqlMeasurementStore *>(store->release()));
}

QString StoreFixture::spoolPath() const
{
    return m_engine == StoreEngine::Sqlite ? m_database + u".spool"_s : m_dir->filePath(u"server.spool"_s);
}

QSqlDatabase StoreFixture::raw()
{
    if (QSqlDatabase::contains(m_rawName)) {
        QSqlDatabase db = QSqlDatabase::database(m_rawName);
        if (db.isOpen())
            return db;
    }
    if (m_engine == StoreEngine::Sqlite) {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_rawName);
        db.setDatabaseName(m_database);
        db.open();
        return db;
    }
    QString error;
    QSqlDatabase db = openServer(m_rawName, m_database, &error);
    if (!error.isEmpty())
        qWarning("raw connection: %s", qPrintable(error));
    return db;
}

bool StoreFixture::execRaw(const QString &statement)
{
    QSqlQuery query(raw());
    if (!query.exec(statement)) {
        qWarning("raw statement failed: %s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        return false;
    }
    return true;
}

QStringList StoreFixture::rawRows()
{
    QSqlQuery query(raw());
    const QString order = m_engine == StoreEngine::Sqlite ? u"rowid"_s : u"ctid"_s;
    QStringList rows;
    if (!query.exec(u"SELECT * FROM data ORDER BY "_s + order)) {
        qWarning("raw rows: %s", qPrintable(query.lastError().text()));
        return rows;
    }
    while (query.next()) {
        QStringList fields;
        for (int i = 0; i < 5; ++i) {
            const QVariant v = query.value(i);
            if (query.isNull(i))
                fields << u"<NULL>"_s; // never logged: a reading not received is an empty text
            else if (v.metaType().id() == QMetaType::QDate)
                fields << v.toDate().toString(u"yyyy-MM-dd");
            else if (v.metaType().id() == QMetaType::QTime)
                fields << v.toTime().toString(u"HH:mm:ss");
            else
                fields << v.toString();
        }
        rows << fields.join(u'|');
    }
    return rows;
}

QStringList StoreFixture::rawSmartReadings()
{
    QStringList readings;
    for (const QString &row : rawRows())
        readings << row.section(u'|', 2, 2);
    return readings;
}

bool StoreFixture::refuseInserts(const QString &smartReading)
{
    const QString match = u"NEW.\"智能表电能kwh\" = '%1'"_s.arg(smartReading);
    if (m_engine == StoreEngine::Sqlite) {
        return execRaw(u"CREATE TRIGGER refuse BEFORE INSERT ON data %1 "
                       "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"_s.arg(
                           smartReading.isEmpty() ? QString() : u"WHEN "_s + match));
    }
    return execRaw(u"CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                   "IF %1 THEN RAISE EXCEPTION 'refused by the test'; END IF; RETURN NEW; END $$"_s.arg(
                       smartReading.isEmpty() ? u"true"_s : match)) &&
           execRaw(u"CREATE TRIGGER refuse BEFORE INSERT ON data FOR EACH ROW EXECUTE FUNCTION refuse()"_s);
}

bool StoreFixture::allowInserts()
{
    return execRaw(m_engine == StoreEngine::Sqlite ? u"DROP TRIGGER refuse"_s
                                                   : u"DROP TRIGGER refuse ON data"_s);
}

QStringList StoreFixture::rawColumns()
{
    QSqlQuery query(raw());
    QStringList names;
    query.exec(u"SELECT * FROM data WHERE 1 = 0"_s);
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    return names;
}

EngineSuite::EngineSuite(const QString &suite)
    : m_fixture(suite)
{}

EngineSuite::~EngineSuite() = default;

bool EngineSuite::openStore()
{
    m_store = m_fixture.makeStore();
    const Status opened = m_store->open();
    return QTest::qVerify(opened.ok(), "m_store->open()", qPrintable(opened.error()), __FILE__, __LINE__);
}

void EngineSuite::initTestCase_data()
{
    addEngineRows();
}

void EngineSuite::init()
{
    QFETCH_GLOBAL(QString, engine);
    QString skip;
    if (!m_fixture.setUp(engine, &skip))
        QSKIP(qPrintable(skip));
    prepare();
}

void EngineSuite::cleanup()
{
    release();
    m_store.reset();
    m_fixture.tearDown();
}

QList<ReadingRun> expectedSummary(const QList<Reading> &readings, qint64 stepMs)
{
    std::map<qint64, Reading> unique;
    for (const Reading &reading : readings)
        unique.emplace(reading.atMs, reading);
    std::map<qint64, ReadingRun> steps;
    for (const auto &[at, reading] : unique) {
        const qint64 start = (at >= 0 ? at / stepMs : (at - stepMs + 1) / stepMs) * stepMs;
        auto [place, isNew] = steps.try_emplace(
            start, ReadingRun{start, 0, reading.value, reading.value, reading.value, reading.value, at, at});
        ReadingRun &run = place->second;
        ++run.count;
        run.low = std::min(run.low, reading.value);
        run.high = std::max(run.high, reading.value);
        run.last = reading.value; // the map walks the times in order
        run.lastAtMs = at;
    }
    QList<ReadingRun> runs;
    for (const auto &[start, run] : steps)
        runs.append(run);
    return runs;
}

QStringList shown(const QList<ReadingRun> &runs)
{
    QStringList texts;
    for (const ReadingRun &run : runs) {
        texts << u"%1 n=%2 low=%3 high=%4 first=%5 at %7 last=%6 at %8"_s.arg(run.startMs)
                     .arg(run.count)
                     .arg(run.low, 0, 'g', 17)
                     .arg(run.high, 0, 'g', 17)
                     .arg(run.first, 0, 'g', 17)
                     .arg(run.last, 0, 'g', 17)
                     .arg(run.firstAtMs)
                     .arg(run.lastAtMs);
    }
    return texts;
}

bool setFolderReadOnly(const QString &folder, bool readOnly)
{
    if (geteuid() == 0)
        return QProcess::execute(QStringLiteral("chattr"),
                                 {readOnly ? QStringLiteral("+i") : QStringLiteral("-i"), folder}) == 0;
    return QFile::setPermissions(folder, readOnly ? QFile::ReadOwner | QFile::ExeOwner
                                                  : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace quorvane::test

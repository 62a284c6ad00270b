// --export-csv and --report-pdf only read: a store that is not there (a mistyped path, an empty
// file, no table data) is refused with a clear message and exit code 1, and a store that is there
// is read as it stands, nothing added to it: no table, no index, no summary, no journal change.
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

const QString kFrom = u"2024-05-01 00:00:00"_s;
const QString kTo = u"2024-05-31 23:59:59"_s;

struct Run
{
    bool finished = false;
    int exitCode = -1;
    QString output; // standard output and error
};

Run runStation(const QStringList &args)
{
    QProcess station;
    station.start(QUORVANE_STATION_BIN, args);
    Run run;
    run.finished = station.waitForFinished(120000) && station.exitStatus() == QProcess::NormalExit;
    run.exitCode = station.exitCode();
    run.output = QString::fromUtf8(station.readAllStandardOutput() + station.readAllStandardError());
    return run;
}

QStringList readCommand(const QString &command, const QString &database, const QString &out)
{
    return {command, out, u"--from"_s, kFrom, u"--to"_s, kTo, u"--database"_s, database};
}

// The lines of a CSV file but its header.
QStringList csvRows(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

} // namespace

class ReadingCommands : public test::EngineSuite
{
    Q_OBJECT

public:
    ReadingCommands()
        : EngineSuite(u"commands"_s)
    {}

private:
    bool sqlite() const { return m_fixture.engine() == StoreEngine::Sqlite; }

    // Everything the engine keeps about the schema of the store: tables, indexes, triggers and,
    // for a file, its journal mode.
    QStringList schema()
    {
        QSqlQuery query(m_fixture.raw());
        QStringList items;
        if (sqlite()) {
            query.exec(u"SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master "
                       "ORDER BY type, name"_s);
            while (query.next())
                items << query.value(0).toString();
            query.exec(u"PRAGMA journal_mode"_s);
            if (query.next())
                items << u"journal "_s + query.value(0).toString();
        } else {
            query.exec(
                u"SELECT CAST(c.relkind AS TEXT) || ' ' || c.relname FROM pg_class c JOIN pg_namespace n "
                "ON n.oid = c.relnamespace WHERE n.nspname = current_schema() ORDER BY 1"_s);
            while (query.next())
                items << query.value(0).toString();
            query.exec(u"SELECT tgname FROM pg_trigger WHERE NOT tgisinternal ORDER BY 1"_s);
            while (query.next())
                items << u"trigger "_s + query.value(0).toString();
            query.exec(u"SELECT proname FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace "
                       "WHERE n.nspname = current_schema() ORDER BY 1"_s);
            while (query.next())
                items << u"function "_s + query.value(0).toString();
        }
        return items;
    }

    bool tableDataExists()
    {
        QSqlQuery query(m_fixture.raw());
        query.exec(sqlite() ? u"SELECT 1 FROM sqlite_master WHERE name = 'data'"_s
                            : u"SELECT 1 WHERE to_regclass('data') IS NOT NULL"_s);
        return query.next();
    }

    // Table data as another program makes it: the logged columns, rows of May 2024 and an index
    // on (日期, 时间) of its own name.
    bool makeStoreOfAnotherProgram()
    {
        const QString types = sqlite() ? u"TEXT, \"时间\" TEXT"_s : u"DATE, \"时间\" TIME(0)"_s;
        return m_fixture.execRaw(u"CREATE TABLE data (\"日期\" %1, \"智能表电能kwh\" TEXT, "
                                 "\"数字表电能kwh\" TEXT, \"温度℃\" TEXT)"_s.arg(types)) &&
               m_fixture.execRaw(u"CREATE INDEX by_day_and_time ON data (\"日期\", \"时间\")"_s) &&
               m_fixture.execRaw(u"INSERT INTO data VALUES ('2024-05-01', '08:00:00', '1.0', '2.0', ' 3.0'), "
                                 "('2024-05-01', '08:00:01', '1.1', '2.1', ' 3.1'), "
                                 "('2024-05-02', '09:30:00', '1.2', '2.2', ' 3.2')"_s);
    }

private slots:
    void shouldRefuseAStoreThatIsNotThere_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("store");
        for (const QString &command : {u"--export-csv"_s, u"--report-pdf"_s}) {
            for (const QString &store : {u"missing file"_s, u"empty file"_s, u"no table data"_s})
                QTest::addRow("%s, %s", qPrintable(command), qPrintable(store)) << command << store;
        }
    }

    void shouldRefuseAStoreThatIsNotThere()
    {
        QFETCH(QString, command);
        QFETCH(QString, store);
        if (!sqlite() && store != u"no table data")
            QSKIP("a server has no file");
        QString database = m_fixture.database();
        QString says = sqlite() ? database : u"data"_s;
        if (store == u"missing file") {
            // A mistyped name beside a store that is there.
            QVERIFY(makeStoreOfAnotherProgram());
            m_fixture.dropRaw();
            database = QFileInfo(database).dir().filePath(u"txet.db"_s);
            says = database;
        } else if (store == u"empty file") {
            QFile empty(database);
            QVERIFY(empty.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(m_fixture.execRaw(u"DROP TABLE IF EXISTS notes"_s) &&
                    m_fixture.execRaw(u"CREATE TABLE notes (line TEXT)"_s));
            m_fixture.dropRaw();
        }
        const QTemporaryDir outDir;
        const QString out = outDir.filePath(u"out"_s);

        const Run run = runStation(readCommand(command, database, out));
        QVERIFY2(run.finished, qPrintable(run.output));
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.contains(u"Cannot open the store"_s) && run.output.contains(says),
                 qPrintable(run.output));
        QVERIFY(!QFileInfo::exists(out));

        if (store == u"missing file") {
            QVERIFY(!QFileInfo::exists(database));
        } else if (store == u"empty file") {
            QCOMPARE(QFileInfo(database).size(), 0);
        } else {
            QVERIFY(!tableDataExists());
        }
    }

    void shouldReadTheStoreAsItIsAndAddNothing_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("walWriterOpen");
        QTest::newRow("csv") << u"--export-csv"_s << false;
        QTest::newRow("pdf") << u"--report-pdf"_s << false;
        // The other program still runs, its rows in the WAL beside the file.
        QTest::newRow("csv, WAL of a running writer") << u"--export-csv"_s << true;
    }

    void shouldReadTheStoreAsItIsAndAddNothing()
    {
        QFETCH(QString, command);
        QFETCH(bool, walWriterOpen);
        if (walWriterOpen && !sqlite())
            QSKIP("the WAL is SQLite's");
        if (walWriterOpen)
            QVERIFY(m_fixture.execRaw(u"PRAGMA journal_mode=WAL"_s));
        QVERIFY(makeStoreOfAnotherProgram());
        const QStringList before = schema();
        QVERIFY2(before.join(u'\n').contains(u"by_day_and_time"_s), qPrintable(before.join(u'\n')));
        if (walWriterOpen)
            QVERIFY(QFileInfo(m_fixture.database() + u"-wal"_s).size() > 0);
        else
            m_fixture.dropRaw();
        const QTemporaryDir outDir;
        const QString out = outDir.filePath(u"out"_s);

        const Run run = runStation(readCommand(command, m_fixture.database(), out));
        QVERIFY2(run.finished, qPrintable(run.output));
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        if (command == u"--export-csv") {
            const QStringList rows = csvRows(out);
            QCOMPARE(rows.size(), 3);
            QVERIFY2(rows.first().contains(u"08:00:00"_s) && rows.last().contains(u"09:30:00"_s),
                     qPrintable(rows.join(u'\n')));
        } else {
            QVERIFY(QFileInfo(out).size() > 0);
        }
        QCOMPARE(schema(), before);
    }

    void shouldReadTheRowsAKilledStationLeftInItsWalAndLeaveThem()
    {
        if (!sqlite())
            QSKIP("the WAL is SQLite's");
        const QString db = m_fixture.database();
        QProcess station;
        station.start(QUORVANE_STATION_BIN, {u"--headless"_s, u"--simulate"_s, u"--database"_s, db});
        QVERIFY(station.waitForStarted());
        // Rows are logged a second apart once all three devices answered.
        QByteArray printed;
        QTRY_VERIFY_WITH_TIMEOUT((printed += station.readAllStandardOutput()).count("°C") >= 4, 60000);
        ::kill(pid_t(station.processId()), SIGKILL);
        QVERIFY(station.waitForFinished(30000));
        const qint64 walSize = QFileInfo(db + u"-wal"_s).size();
        const qint64 fileSize = QFileInfo(db).size();
        QVERIFY(walSize > 0);

        const QString today = QDate::currentDate().toString(u"yyyy-MM-dd"_s);
        const QString out = QFileInfo(db).dir().filePath(u"rows.csv"_s);
        const Run run = runStation({u"--export-csv"_s, out, u"--from"_s, today + u" 00:00:00"_s, u"--to"_s,
                                    today + u" 23:59:59"_s, u"--database"_s, db});
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.output));
        const QStringList rows = csvRows(out);
        QVERIFY2(rows.size() >= 2, qPrintable(QString::number(rows.size())));
        // Read, not written: the WAL is not checkpointed into the file by a reader.
        QCOMPARE(QFileInfo(db + u"-wal"_s).size(), walSize);
        QCOMPARE(QFileInfo(db).size(), fileSize);
        // Every row the station committed before it was killed, as a writer recovering the WAL
        // finds them.
        QCOMPARE(m_fixture.rawRows().size(), rows.size());
    }
};

QTEST_GUILESS_MAIN(ReadingCommands)
#include "tst_reading_commands.moc"

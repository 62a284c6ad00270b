// --backup, --check-store and --backup-every of the built station on SQLite files: a copy taken
// while a station logs into the store every second holds every row up to its moment and passes
// the integrity check; a copy killed half-way leaves the target as it was; what is not a regular
// file is never replaced; a damaged store fails its check.
#include "StoreTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The defaults describe a run that never ended properly, so a test has to see finished as true
// before the exit code means anything.
struct Run
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the station to its end and gathers both output streams. It blocks the test, so it suits the
// one-shot options; the tests that need a station logging in the background hold a QProcess of
// their own.
Run runStation(const QStringList &arguments)
{
    QProcess station;
    station.start(QUORVANE_STATION_BIN, arguments);
    Run run;
    // A run counts as finished only if it ended within four minutes and by itself. A crash or a
    // timeout gives false, whatever exitCode then returns.
    run.finished = station.waitForFinished(240000) && station.exitStatus() == QProcess::NormalExit;
    run.exitCode = station.exitCode();
    run.out = QString::fromUtf8(station.readAllStandardOutput());
    run.err = QString::fromUtf8(station.readAllStandardError());
    return run;
}

// A connection of the test's own to a file, through SQLite.
class Sqlite
{
public:
    // Qt keeps connections in a registry by name, and adding a name again replaces the connection
    // already there. The counter gives each object its own name, because a test's watch connection
    // stays open while checkPrefix opens another.
    explicit Sqlite(const QString &path)
        : m_name(u"test.%1"_s.arg(++s_count))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_name);
        db.setDatabaseName(path);
        // Waits up to ten seconds for a lock instead of failing at once, since the station may be
        // writing to the same file.
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=10000"_s);
        m_open = db.open();
    }
    ~Sqlite()
    {
        // The false keeps database() from reopening a closed connection. No handle or query may
        // still use the connection when removeDatabase runs, which is why the class stores only
        // the name and its other methods fetch the handle afresh.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool open() const { return m_open; }
    bool exec(const QString &statement)
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        if (query.exec(statement))
            return true;
        qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
        return false;
    }
    // Gives the first column of each row. A failed statement gives the single entry <failed>,
    // which differs both from an empty result and from the "ok" of an integrity check.
    QStringList values(const QString &statement)
    {
        QSqlQuery query(QSqlDatabase::database(m_name));
        QStringList out;
        if (!query.exec(statement)) {
            qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
            return {u"<failed>"_s};
        }
        while (query.next())
            out << query.value(0).toString();
        return out;
    }
    // No row, NULL and a failed statement all come out as 0: max(rowid) of an empty table, for
    // example, is NULL and reads as 0. The waits that poll a count therefore simply try again
    // after a failed read.
    qint64 number(const QString &statement) { return values(statement).value(0).toLongLong(); }

private:
    static inline int s_count = 0;
    QString m_name;
    bool m_open = false;
};

// Table data with rows the way the station makes it, and ballast beside it so that a copy takes
// a while.
bool makeStore(const QString &path, int rows, int ballastMegabytes)
{
    // The connection closes on return. As the last one on the file it brings the write-ahead log
    // back into the main file, so hashOf can then judge the store by that file alone.
    Sqlite db(path);
    // The chain stops at the first statement that fails. Row i gets rowid i + 1 and the moment i
    // seconds after 2020-01-01 00:00:00, so i = 86400 is 2020-01-02 00:00:00. The recursion yields
    // i = 0 before it tests its bound, so a ballast of 0 still inserts one blob of 1 MiB.
    return db.open() && db.exec(u"PRAGMA journal_mode=WAL"_s) &&
           db.exec(
               QString::fromUtf8("CREATE TABLE data (\"日期\" TEXT, \"时间\" TEXT, \"智能表电能kwh\" TEXT, "
                                 "\"数字表电能kwh\" TEXT, \"温度℃\" TEXT)")) &&
           db.exec(QString::fromUtf8("CREATE INDEX data_date_time ON data (\"日期\", \"时间\")")) &&
           db.exec(u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) "
                   "INSERT INTO data SELECT date('2020-01-01', '+' || (i / 86400) || ' days'), "
                   "time(i % 86400, 'unixepoch'), i || '.0', '2.0', ' 3.0' FROM n"_s.arg(rows)) &&
           db.exec(u"CREATE TABLE ballast (b BLOB)"_s) &&
           db.exec(u"WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < %1) "
                   "INSERT INTO ballast SELECT randomblob(1048576) FROM n"_s.arg(ballastMegabytes));
}

// The copy's rows are the source's first rows, every one of them, unchanged: the source as it was
// at one moment.
qint64 checkPrefix(const QString &copy, const QString &source)
{
    // Returns the number of rows when the copy is good, otherwise a negative number for the step
    // that failed: -1 opening or integrity, -2 a gap in the rowids, -3 attaching the source, -4 a
    // row that differs. Callers compare the result with a positive count, so a failure can never
    // pass.
    Sqlite db(copy);
    if (!db.open() || db.values(u"PRAGMA integrity_check"_s) != QStringList{u"ok"_s})
        return -1;
    // Rowids start at 1 here, so the count equals the highest rowid only if none is missing:
    // rowids 1, 2 and 4 give a count of 3 but a maximum of 4.
    const qint64 rows = db.number(u"SELECT count(*) FROM data"_s);
    if (db.number(u"SELECT max(rowid) FROM data"_s) != rows)
        return -2;
    if (!db.exec(u"ATTACH DATABASE '%1' AS source"_s.arg(source)))
        return -3;
    // A row that is missing from the source or has any changed column drops out of the join and
    // makes the count fall short. IS is used because it treats two NULLs as equal, which = does
    // not.
    const qint64 same = db.number(
        QString::fromUtf8("SELECT count(*) FROM main.data c JOIN source.data s ON s.rowid = c.rowid AND "
                          "s.\"日期\" IS c.\"日期\" "
                          "AND s.\"时间\" IS c.\"时间\" AND s.\"智能表电能kwh\" IS c.\"智能表电能kwh\" AND "
                          "s.\"数字表电能kwh\" IS c.\"数字表电能kwh\" AND s.\"温度℃\" IS c.\"温度℃\""));
    return same == rows ? rows : -4;
}

// An empty result means the file could not be opened; a real SHA-256 digest always has 32 bytes.
QByteArray hashOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result();
}

} // namespace

class StoreBackupTest : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole run. cleanup() empties it and makes it again under the same
    // path, so each test and each data row starts without files.
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void cleanup()
    {
        // A test that fails while the folder is read-only returns before it can undo that, and the
        // removal below would then fail too.
        quorvane::test::setFolderReadOnly(m_dir.path(), false);
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
    }

    void shouldCopyEveryRowUpToItsMomentWhileAStationLogs()
    {
        const QString store = path(u"text.db"_s);
        // The made rows end at rowid 200000, so whatever lies above was logged by the station.
        QVERIFY(makeStore(store, 200000, 16));
        QProcess station;
        station.setStandardOutputFile(QProcess::nullDevice());
        station.start(QUORVANE_STATION_BIN, {u"--headless"_s, u"--simulate"_s, u"--database"_s, store});
        QVERIFY(station.waitForStarted(30000));
        Sqlite watch(store);
        QVERIFY(watch.open());
        // Three rows beyond the made ones show that logging is under way before the first copy is
        // taken.
        QTRY_VERIFY_WITH_TIMEOUT(watch.number(u"SELECT count(*) FROM data"_s) >= 200003, 60000);
        qint64 lastCopied = 0;
        for (int i = 0; i < 3; ++i) {
            // Read before the backup starts, so it is the least the copy must hold. With 200005
            // here, a copy of 200004 rows would have lost one.
            const qint64 before = watch.number(u"SELECT max(rowid) FROM data"_s);
            const QString copy = path(u"copy%1.db"_s.arg(i));
            const Run run = runStation({u"--backup"_s, copy, u"--database"_s, store});
            QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.out + run.err));
            const qint64 rows = checkPrefix(copy, store);
            QVERIFY2(rows >= before,
                     qPrintable(u"copy %1: %2 rows, %3 before it"_s.arg(i).arg(rows).arg(before)));
            QVERIFY(rows >= lastCopied);
            lastCopied = rows;
            // It stands alone: no log beside it.
            QVERIFY(!QFile::exists(copy + u"-wal"_s));
            // Longer than the one-second logging period, so the next copy has new rows to catch.
            QTest::qWait(1200);
        }
        // The station went on logging meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(watch.number(u"SELECT count(*) FROM data"_s) > lastCopied + 1, 30000);
        // The station must take the request to terminate as an orderly end: death by the signal
        // would not give a normal exit code of 0.
        station.terminate();
        QVERIFY(station.waitForFinished(60000));
        QCOMPARE(station.exitCode(), 0);
    }

    // The copy killed while it is being written: the target keeps its earlier copy, whole, and
    // the next copy takes its place.
    void shouldLeaveTheTargetWholeWhenKilled()
    {
        const QString store = path(u"text.db"_s);
        // The 300 MiB of ballast keep the copy busy long enough to be caught in the middle. The
        // 1000 rows here against the 10 of the small store tell which copy the target holds.
        QVERIFY(makeStore(store, 1000, 300));
        const QString target = path(u"backup.db"_s);
        const QString small = path(u"small.db"_s);
        QVERIFY(makeStore(small, 10, 0));
        QVERIFY(runStation({u"--backup"_s, target, u"--database"_s, small}).exitCode == 0);
        const QByteArray earlier = hashOf(target);
        QVERIFY(!earlier.isEmpty());

        QProcess backup;
        backup.start(QUORVANE_STATION_BIN, {u"--backup"_s, target, u"--database"_s, store});
        QVERIFY(backup.waitForStarted(30000));
        // Killed as soon as its temporary file is there, while pages are being copied.
        QString partial;
        QElapsedTimer waited;
        waited.start();
        // Polls without a pause so as not to miss the short time in which the temporary file
        // exists.
        while (partial.isEmpty() && backup.state() == QProcess::Running && waited.elapsed() < 60000) {
            // The temporary file's name starts with a dot, so entryList finds it only with the
            // Hidden filter.
            const QStringList found =
                QDir(m_dir.path()).entryList({u".backup.db.*"_s}, QDir::Files | QDir::Hidden);
            if (!found.isEmpty())
                partial = found.first();
        }
        QVERIFY2(!partial.isEmpty(), "the copy ended before it could be killed");
        ::kill(pid_t(backup.processId()), SIGKILL);
        QVERIFY(backup.waitForFinished(30000));
        // CrashExit is how QProcess reports an end by signal, so this proves that the kill came
        // before the copy was done.
        QCOMPARE(backup.exitStatus(), QProcess::CrashExit);
        QCOMPARE(hashOf(target), earlier);
        QCOMPARE(checkPrefix(target, small), qint64(10));

        // Whatever the killed run left in the folder must not hinder this one.
        const Run again = runStation({u"--backup"_s, target, u"--database"_s, store});
        QVERIFY2(again.finished && again.exitCode == 0, qPrintable(again.err));
        QCOMPARE(checkPrefix(target, store), qint64(1000));
    }

    void shouldNeverReplaceWhatIsNotARegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("fifo") << u"fifo"_s;
        QTest::newRow("folder") << u"folder"_s;
        QTest::newRow("link") << u"link"_s;
        QTest::newRow("the store") << u"store"_s;
    }
    void shouldNeverReplaceWhatIsNotARegularFile()
    {
        QFETCH(QString, kind);
        const QString store = path(u"text.db"_s);
        QVERIFY(makeStore(store, 100, 0));
        QString target = path(u"target"_s);
        // The link points to elsewhere.db, which is never created. A check that followed the link
        // would find nothing there and could take the target as free.
        if (kind == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        else if (kind == u"folder")
            QVERIFY(QDir().mkpath(target));
        else if (kind == u"link")
            QVERIFY(QFile::link(path(u"elsewhere.db"_s), target));
        else
            target = store;
        const QByteArray storeBefore = hashOf(store);
        const Run run = runStation({u"--backup"_s, target, u"--database"_s, store});
        QVERIFY(run.finished);
        // Refusal means exit code 1 and a message that names the target.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(target), qPrintable(run.err));
        struct stat after = {};
        // lstat looks at the link itself; stat would follow it to the absent file and fail.
        QCOMPARE(::lstat(QFile::encodeName(target).constData(), &after), 0);
        if (kind == u"fifo")
            QVERIFY(S_ISFIFO(after.st_mode));
        else if (kind == u"folder")
            QVERIFY(S_ISDIR(after.st_mode));
        else if (kind == u"link")
            QVERIFY(S_ISLNK(after.st_mode));
        // For the row "the store" this is the check that counts, since the target and the source
        // are the same file there.
        QCOMPARE(hashOf(store), storeBefore);
        // Nothing left behind.
        QCOMPARE(QDir(m_dir.path()).entryList({u".*partial*"_s}, QDir::Files | QDir::Hidden), QStringList());
    }

    void shouldGiveThePgDumpLineForAServer()
    {
        const Run run = runStation({u"--backup"_s, path(u"b.dump"_s), u"--database"_s,
                                    u"postgresql://quorvane@db.example:5432/station"_s});
        QVERIFY(run.finished);
        // A server address ends with 2, unlike the 1 of a refused target, and the error text must
        // carry the whole command with file and address in quotes.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(
            run.err.contains(
                u"pg_dump --format=custom --file='%1' 'postgresql://quorvane@db.example:5432/station'"_s.arg(
                    path(u"b.dump"_s))),
            qPrintable(run.err));
    }

    void shouldCheckAStoreAndFailADamagedOne()
    {
        const QString store = path(u"text.db"_s);
        // 172800 is two days of 86400 seconds, so the last row, i = 172799, falls on 2020-01-02
        // 23:59:59.
        QVERIFY(makeStore(store, 172800, 0));
        Run run = runStation({u"--check-store"_s, u"--database"_s, store});
        QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.out + run.err));
        // Only the first three lines are compared. makeStore creates no table named reading, yet
        // the report must still list it, with no rows.
        QCOMPARE(run.out.split(u'\n').mid(0, 3),
                 (QStringList{u"%1: integrity check ok"_s.arg(store),
                              u"data: 172800 rows, 2020-01-01 00:00:00 to 2020-01-02 23:59:59"_s,
                              u"reading: 0 rows, no rows"_s}));

        // A copy damaged by bytes written over pages of its table: the fixture only.
        const QString damaged = path(u"damaged.db"_s);
        QVERIFY(runStation({u"--backup"_s, damaged, u"--database"_s, store}).exitCode == 0);
        {
            QFile file(damaged);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Starts in the middle of the file, well past the header, and writes 16 KiB, more than
            // one page at SQLite's default size of 4096 bytes. The block closes the file, so the
            // bytes are written out before the station reads them.
            QVERIFY(file.seek(file.size() / 2));
            QVERIFY(file.write(QByteArray(16384, '\x5a')) == 16384);
        }
        run = runStation({u"--check-store"_s, u"--database"_s, damaged});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2((run.out + run.err).contains(u"integrity check failed"_s), qPrintable(run.out + run.err));
    }

    // --backup-every in a logging station: copies named with their time, the newest kept, each whole.
    void shouldBackUpOnItsOwnWhileLogging()
    {
        const QString store = path(u"text.db"_s);
        QVERIFY(makeStore(store, 50000, 4));
        QProcess station;
        station.setStandardOutputFile(QProcess::nullDevice());
        station.start(QUORVANE_STATION_BIN, {u"--headless"_s, u"--simulate"_s, u"--database"_s, store,
                                             u"--backup-every"_s, u"2s"_s, u"--backup-keep"_s, u"2"_s});
        QVERIFY(station.waitForStarted(30000));
        QString errors;
        // The macro evaluates its condition again and again, so each pass adds the newly read text
        // to what came before, and a message split over two reads still counts. Waiting for four
        // mentions with two copies to keep gives the station cause to remove older ones.
        QTRY_VERIFY_WITH_TIMEOUT(
            (errors += QString::fromUtf8(station.readAllStandardError())).count(u"text-backup-"_s) >= 4,
            90000);
        station.terminate();
        QVERIFY(station.waitForFinished(60000));
        QCOMPARE(station.exitCode(), 0);
        const QStringList copies =
            QDir(m_dir.path()).entryList({u"text-backup-*.db"_s}, QDir::Files, QDir::Name);
        QCOMPARE(copies.size(), 2);
        // Date and time have a fixed number of digits, so sorting by name is also sorting by time.
        QVERIFY(
            QRegularExpression(u"^text-backup-[0-9]{8}-[0-9]{6}\\.db$"_s).match(copies.first()).hasMatch());
        for (const QString &copy : copies) {
            // More than 50000 rows means that the copy holds rows logged by this station, not just
            // the made ones.
            const qint64 rows = checkPrefix(path(copy), store);
            QVERIFY2(rows > 50000, qPrintable(u"%1: %2"_s.arg(copy).arg(rows)));
        }
        QCOMPARE(QDir(m_dir.path()).entryList({u".*partial*"_s}, QDir::Files | QDir::Hidden), QStringList());
    }

    // A copy that cannot be made is told on standard error, the logging goes on, and the next
    // period's copy is made once it can be; a copy killed half-way in an earlier run leaves
    // nothing that the next start does not clear.
    void shouldTellAFailedBackupAndGoOnLogging()
    {
        const QString store = path(u"text.db"_s);
        QVERIFY(makeStore(store, 1000, 0));
        // Stands for what a killed copy leaves behind: a hidden partial file named after a backup
        // of this same store.
        const QString stale = path(u".text-backup-20240501-083000.db.0123456789abcdef.partial"_s);
        {
            QFile file(stale);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QProcess station;
        station.setStandardOutputFile(QProcess::nullDevice());
        station.start(QUORVANE_STATION_BIN, {u"--headless"_s, u"--simulate"_s, u"--database"_s, store,
                                             u"--backup-every"_s, u"2s"_s, u"--backup-keep"_s, u"5"_s});
        QVERIFY(station.waitForStarted(30000));
        QString errors;
        // Once the first copy is mentioned, the start is over and the stale file must be gone.
        QTRY_VERIFY_WITH_TIMEOUT(
            (errors += QString::fromUtf8(station.readAllStandardError())).contains(u"text-backup-"_s), 60000);
        QVERIFY(!QFile::exists(stale));
        Sqlite watch(store);
        QVERIFY(watch.open());
        const qint64 rowsBefore = watch.number(u"SELECT count(*) FROM data"_s);
        // A read-only folder stops new files from being created, while the store and its log,
        // which exist already, can still be written. That makes the backup fail without disturbing
        // the logging.
        QVERIFY(quorvane::test::setFolderReadOnly(m_dir.path(), true));
        // Cleared so that only messages from now on can satisfy the next wait.
        errors.clear();
        QTRY_VERIFY_WITH_TIMEOUT(
            (errors += QString::fromUtf8(station.readAllStandardError())).contains(u"失败"_s), 60000);
        QVERIFY2(errors.contains(u"数据库备份 %1/text-backup-"_s.arg(m_dir.path())), qPrintable(errors));
        // Checked while the folder is still read-only: three more rows show that the failed backup
        // did not stop the logging.
        QTRY_VERIFY_WITH_TIMEOUT(watch.number(u"SELECT count(*) FROM data"_s) >= rowsBefore + 3, 30000);
        QVERIFY(quorvane::test::setFolderReadOnly(m_dir.path(), false));
        // With the old text gone, the success message can only come from a copy made after the
        // failure.
        errors.clear();
        QTRY_VERIFY_WITH_TIMEOUT(
            (errors += QString::fromUtf8(station.readAllStandardError())).contains(u"数据库已备份到"_s),
            60000);
        // The station is stopped before the folder is listed, so a copy still in progress cannot
        // be mistaken for a leftover.
        station.terminate();
        QVERIFY(station.waitForFinished(60000));
        QCOMPARE(station.exitCode(), 0);
        QCOMPARE(QDir(m_dir.path()).entryList({u".*partial*"_s}, QDir::Files | QDir::Hidden), QStringList());
    }
};

// The tests need an event loop for QProcess and the timed waits but no window, so the main
// function sets up a core application and runs without a display.
QTEST_GUILESS_MAIN(StoreBackupTest)
#include "tst_store_backup.moc"

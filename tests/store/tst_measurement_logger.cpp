// The logging of the ticks loses no row and doubles none while the store fails: refused
// inserts, an unreachable store, a locked file, a read-only file, a full disk; the rows that wait
// are in the spool file, which the next run drains first, and only in memory when the spool
// itself cannot be written.
#include "MeasurementLogger.h"
#include "StoreTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quorvane;

class MeasurementLoggerTest : public test::EngineSuite
{
    Q_OBJECT

public:
    // The suite name is also part of the server database's name, quorvane_logger, which
    // shouldOpenTheStoreOnceItCanBeReached replaces in the address.
    MeasurementLoggerTest()
        : EngineSuite(u"logger"_s)
    {}

private:
    // A logger with spies on the two signals every fault test watches.
    struct WatchedLogger
    {
        // Has to stay the first member: members are initialised in the order of declaration, and
        // both spies take their pointer from it. In reverse order, the spies are destroyed before
        // the logger they watch.
        std::unique_ptr<MeasurementLogger> logger;
        QSignalSpy failed{logger.get(), &MeasurementLogger::failed};
        QSignalSpy recovered{logger.get(), &MeasurementLogger::recovered};
    };

    // The store is passed on unopened. Each logger made in one test function gets the same spool
    // path, which is how a second one stands for the next run and finds the rows of the first.
    std::unique_ptr<MeasurementLogger> makeLogger(qsizetype capacity = MeasurementLogger::kDefaultCapacity)
    {
        return std::make_unique<MeasurementLogger>(m_fixture.makeStore(), m_fixture.spoolPath(), capacity);
    }

    // The spies cannot be copied or moved; the braces build the struct directly in the caller's
    // variable.
    WatchedLogger watchedLogger() { return {makeLogger()}; }

    // The second tick n stands for: far from the test's own clock, so a row that took a clock
    // of its own (the engine's, the writer's) instead of its tick's shows.
    static QDateTime secondOfTick(int n) { return QDateTime(QDate(2026, 12, 22), QTime(7, 0, 0)).addSecs(n); }

    // The date and time each stored row carries, in the order of the table.
    QList<QDateTime> storedSeconds()
    {
        QList<QDateTime> seconds;
        for (const QString &row : m_fixture.rawRows())
            seconds << QDateTime::fromString(row.section(u'|', 0, 1), u"yyyy-MM-dd|HH:mm:ss"_s);
        return seconds;
    }

    static QList<QDateTime> secondsOfTicks(int from, int to)
    {
        QList<QDateTime> seconds;
        for (int n = from; n <= to; ++n)
            seconds << secondOfTick(n);
        return seconds;
    }

    // One tick, and its outcome taken: the writer thread has done what the tick handed over.
    static void tick(MeasurementLogger &logger, int n)
    {
        logger.log(secondOfTick(n), QString::number(n), u"0.0"_s, u"20.0"_s);
        // The writer's outcome arrives as an event: wait for events, not for a slice of time.
        const QDeadlineTimer deadline(30000);
        while (!logger.isIdle() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QVERIFY(logger.isIdle());
    }

    // Statements on an SQLite file through a connection of SQLite's own, closed at once.
    static bool sqliteExec(const QString &file, const QString &statements)
    {
        bool ok = false;
        {
            // Handle and query are confined to this block so that neither is left when
            // removeDatabase() drops the name.
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"spool-check"_s);
            db.setDatabaseName(file);
            ok = db.open();
            QSqlQuery query(db);
            // The statements run one at a time, split at "; ", so none may contain that pair
            // inside a literal or a path. They share one connection because an ATTACH lasts no
            // longer than the connection that made it. After the first failure the rest are passed
            // over.
            for (const QString &statement : statements.split(u"; "_s)) {
                if (ok && !query.exec(statement)) {
                    qWarning() << statement << query.lastError().text();
                    ok = false;
                }
            }
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(u"spool-check"_s);
        return ok;
    }

    // Both ends are included: numbers(2, 4) gives "2", "3", "4".
    static QStringList numbers(int from, int to)
    {
        QStringList list;
        for (int i = from; i <= to; ++i)
            list << QString::number(i);
        return list;
    }

    void prepare() override
    {
        // Table data exists before the first tick, so that faults can be set up on it.
        QVERIFY_OK(m_fixture.makeStore()->open());
    }

private slots:
    void shouldBuildTheRowTextsOfATick_data()
    {
        QTest::addColumn<QString>("smart");
        QTest::addColumn<QString>("digital");
        QTest::addColumn<QString>("temperature");
        QTest::addColumn<QString>("stored");
        // The temperature is stored with a space in front, so "25.0" becomes " 25.0" and a missing
        // one is a single space, while a missing meter reading is an empty text.
        QTest::newRow("readings") << u"12.3"_s << u"45.6"_s << u"25.0"_s << u"12.3|45.6| 25.0"_s;
        QTest::newRow("before any reply") << u""_s << u""_s << u""_s << u"|| "_s;
        QTest::newRow("only the meters answered") << u"1.0"_s << u"2.0"_s << u""_s << u"1.0|2.0| "_s;
        QTest::newRow("only the temperature answered") << u""_s << u""_s << u"-3.5"_s << u"|| -3.5"_s;
    }

    void shouldBuildTheRowTextsOfATick()
    {
        QFETCH(QString, smart);
        QFETCH(QString, digital);
        QFETCH(QString, temperature);
        QFETCH(QString, stored);
        auto logger = makeLogger();
        QSignalSpy written(logger.get(), &MeasurementLogger::rowWritten);
        logger->log(secondOfTick(1), smart, digital, temperature);
        QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 30000);
        QVERIFY(logger->isIdle());
        QCOMPARE(logger->pending(), 0);
        const QStringList rows = m_fixture.rawRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().section(u'|', 2), stored);
        // Written at once, the row carries the second of its tick.
        QCOMPARE(storedSeconds(), secondsOfTicks(1, 1));
    }

    void shouldKeepRowsWhileInsertsAreRefusedAndWriteEachOnce()
    {
        auto logger = makeLogger();
        QSignalSpy failed(logger.get(), &MeasurementLogger::failed);
        QSignalSpy recovered(logger.get(), &MeasurementLogger::recovered);
        QSignalSpy written(logger.get(), &MeasurementLogger::rowWritten);
        for (int n = 1; n <= 3; ++n)
            tick(*logger, n);
        QVERIFY(m_fixture.refuseInserts());

        for (int n = 4; n <= 8; ++n)
            tick(*logger, n);
        QCOMPARE(logger->pending(), 5);
        QVERIFY(logger->isFailing());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().at(0).toString(), logger->where());
        QCOMPARE(logger->where(), m_fixture.makeStore()->kind() + u' ' + m_fixture.makeStore()->location());
        QCOMPARE(logger->inMemory(), 0);
        QVERIFY2(failed.first().at(1).toString().contains(u"refused by the test"_s),
                 qPrintable(failed.first().at(1).toString()));
        QCOMPARE(recovered.size(), 0);
        QCOMPARE(m_fixture.rawSmartReadings(), numbers(1, 3));

        QVERIFY(m_fixture.allowInserts());
        tick(*logger, 9);
        QCOMPARE(logger->pending(), 0);
        QCOMPARE(recovered.size(), 1);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(written.size(), 9);
        QCOMPARE(m_fixture.rawSmartReadings(), numbers(1, 9));

        // The rows written at once and those that waited alike carry the second of their own tick.
        QCOMPARE(storedSeconds(), secondsOfTicks(1, 9));
    }

    void shouldGiveUpTheOldestRowsWhenTheQueueIsFull()
    {
        // The spool cannot be made (its folder would be below a plain file): rows wait in memory.
        QFile blocker(QDir(m_fixture.folder()).filePath(u"blocker"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Room for three waiting rows, so that five refused ticks overflow it.
        auto logger = std::make_unique<MeasurementLogger>(m_fixture.makeStore(),
                                                          blocker.fileName() + u"/rows.spool"_s, 3);
        QSignalSpy dropped(logger.get(), &MeasurementLogger::rowsDropped);
        QSignalSpy spoolFailed(logger.get(), &MeasurementLogger::spoolFailed);
        tick(*logger, 0);
        QVERIFY(m_fixture.refuseInserts());
        for (int n = 1; n <= 5; ++n)
            tick(*logger, n);
        // Of ticks 1 to 5 the first two are given up, as the fourth and the fifth each push out
        // the oldest; 3, 4 and 5 remain.
        QCOMPARE(logger->pending(), 3);
        QCOMPARE(logger->inMemory(), 3);
        // Told once, although each of the five rows failed to reach the spool.
        QCOMPARE(spoolFailed.size(), 1);
        QCOMPARE(spoolFailed.first().at(0).toString(), logger->spoolPath());
        QCOMPARE(logger->dropped(), 2);
        QCOMPARE(dropped.size(), 2);
        // The signal carries the running total: 1 for the first row lost, 2 for the second.
        QCOMPARE(dropped.last().at(0).toLongLong(), 2);

        QVERIFY(m_fixture.allowInserts());
        QVERIFY(logger->flush());
        // The gap after 0 is the two rows given up. Tick 0 was in the table before the fault.
        QCOMPARE(m_fixture.rawSmartReadings(), (QStringList{u"0"_s, u"3"_s, u"4"_s, u"5"_s}));
    }

    void shouldWriteWaitingRowsOnFlush()
    {
        auto logger = makeLogger();
        QSignalSpy recovered(logger.get(), &MeasurementLogger::recovered);
        tick(*logger, 1);
        QVERIFY(m_fixture.refuseInserts());
        tick(*logger, 2);
        tick(*logger, 3);
        // A flush that cannot write reports false and keeps its rows.
        QVERIFY(!logger->flush());
        QCOMPARE(logger->pending(), 2);

        QVERIFY(m_fixture.allowInserts());
        QVERIFY(logger->flush());
        QCOMPARE(logger->pending(), 0);
        QCOMPARE(recovered.size(), 1);
        // With nothing waiting, a flush succeeds and adds no row, as the comparison below
        // confirms.
        QVERIFY(logger->flush());
        QCOMPARE(m_fixture.rawSmartReadings(), numbers(1, 3));
    }

    void shouldKeepWaitingRowsInTheSpoolForTheNextRun()
    {
        QVERIFY(m_fixture.refuseInserts());
        {
            auto logger = makeLogger();
            for (int n = 1; n <= 5; ++n)
                tick(*logger, n);
            QCOMPARE(logger->pending(), 5);
            QCOMPARE(logger->inMemory(), 0);
            QVERIFY(!logger->flush());
        }
        QVERIFY(QFileInfo::exists(m_fixture.spoolPath()));
        QVERIFY(m_fixture.rawSmartReadings().isEmpty());

        QVERIFY(m_fixture.allowInserts());
        auto logger = makeLogger();
        QSignalSpy written(logger.get(), &MeasurementLogger::rowWritten);
        // The earlier run's rows go first, before any tick of this one.
        QTRY_COMPARE_WITH_TIMEOUT(m_fixture.rawSmartReadings(), numbers(1, 5), 30000);
        tick(*logger, 6);
        QTRY_COMPARE_WITH_TIMEOUT(logger->pending(), 0, 30000);
        QCOMPARE(written.size(), 6);
        QCOMPARE(m_fixture.rawSmartReadings(), numbers(1, 6));
        QCOMPARE(storedSeconds(), secondsOfTicks(1, 6));
    }

    void shouldNotWriteASpooledRowTheStoreAlreadyHolds()
    {
        // Rows spooled while inserts are refused; a copy of the spool as it was before it drained
        // stands for a run that ended after the store's commit and before the spool's removal (a
        // kill, or a server whose reply to the commit was lost).
        const QString spool = m_fixture.spoolPath();
        const QString copy = QDir(m_fixture.folder()).filePath(u"before-drain.spool"_s);
        QVERIFY(m_fixture.refuseInserts());
        {
            auto logger = makeLogger();
            for (int n = 1; n <= 4; ++n)
                tick(*logger, n);
            QCOMPARE(logger->pending(), 4);
            QVERIFY(!logger->flush());
        }
        // VACUUM INTO writes one complete file from the committed content, including what a
        // write-ahead log may still hold, which copying the file alone could miss.
        QVERIFY(sqliteExec(spool, u"VACUUM INTO '%1'"_s.arg(copy)));
        QVERIFY(m_fixture.allowInserts());
        {
            auto logger = makeLogger();
            QTRY_COMPARE_WITH_TIMEOUT(logger->pending(), 0, 30000);
            QTRY_VERIFY(logger->isIdle());
        }
        QCOMPARE(m_fixture.rawSmartReadings(), numbers(1, 4));

        // After this both the store and the spool hold rows 1 to 4, as if the drain had committed
        // but not cleaned up.
        QVERIFY(sqliteExec(spool, u"ATTACH '%1' AS copy; DELETE FROM spooled; "
                                  "INSERT INTO spooled SELECT * FROM copy.spooled"_s.arg(copy)));
        auto logger = makeLogger();
        QSignalSpy written(logger.get(), &MeasurementLogger::rowWritten);
        // The rows found in the spool count as pending from construction, before any event is
        // processed.
        QCOMPARE(logger->pending(), 4);
        QTRY_COMPARE_WITH_TIMEOUT(logger->pending(), 0, 30000);
        tick(*logger, 5);
        QTRY_COMPARE_WITH_TIMEOUT(logger->pending(), 0, 30000);
        // Only tick 5 is reported as written. The four rows the store already held leave the spool
        // without a signal and without a second copy.
        QCOMPARE(written.size(), 1);
        QCOMPARE(m_fixture.rawSmartReadings(), numbers(1, 5));
    }

    void shouldOpenTheStoreOnceItCanBeReached()
    {
        // A file in a folder that does not exist yet, or a database not yet created.
        std::unique_ptr<MeasurementStore> store;
        QString serverDatabase;
        QTemporaryDir dir;
        const QString folder = dir.filePath(u"later"_s);
        if (m_fixture.engine() == StoreEngine::Sqlite) {
            store = SqlMeasurementStore::file(QDir(folder).filePath(u"text.db"_s));
        } else {
            serverDatabase = u"quorvane_logger_later"_s;
            QVERIFY(m_fixture.execRaw(u"DROP DATABASE IF EXISTS %1"_s.arg(serverDatabase)));
            const QString uri = m_fixture.database().replace(u"/quorvane_logger"_s, u"/"_s + serverDatabase);
            auto made = MeasurementStore::create(uri);
            QVERIFY2(made, qPrintable(made.error()));
            store = std::move(made).value();
        }
        // The spool in a folder of its own: beside the file it would make the missing folder.
        MeasurementLogger logger(std::move(store), m_fixture.spoolPath() + u".later"_s);
        QSignalSpy failed(&logger, &MeasurementLogger::failed);
        QSignalSpy recovered(&logger, &MeasurementLogger::recovered);
        tick(logger, 1);
        tick(logger, 2);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(logger.pending(), 2);

        if (m_fixture.engine() == StoreEngine::Sqlite)
            QVERIFY(QDir().mkpath(folder));
        else
            QVERIFY(m_fixture.execRaw(
                u"CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0"_s.arg(serverDatabase)));
        tick(logger, 3);
        QCOMPARE(logger.pending(), 0);
        QCOMPARE(recovered.size(), 1);

        QStringList logged;
        bool read = false;
        logger.withStore([&](LoggingStore &written) {
            read = static_cast<SqlMeasurementStore &>(written)
                       .forEachRow({QDate(2000, 1, 1), QDate(2999, 1, 1), QTime(0, 0), QTime(23, 59, 59)},
                                   [&](const MeasurementRow &row) {
                                       logged << row.smartMeterKwh;
                                       return true;
                                   })
                       .ok();
            written.close();
        });
        QVERIFY(read);
        QCOMPARE(logged, numbers(1, 3));
        if (!serverDatabase.isEmpty())
            m_fixture.execRaw(u"DROP DATABASE %1 WITH (FORCE)"_s.arg(serverDatabase));
    }

    void shouldKeepRowsWhileTheFileIsLockedByAnotherWriter()
    {
        if (m_fixture.engine() != StoreEngine::Sqlite)
            QSKIP("a fault of the SQLite file");
        auto [logger, failed, recovered] = watchedLogger();
        tick(*logger, 1);

        // Another process's writer holds the file in an exclusive transaction until told to
        // commit.
        QProcess holder;
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A separate process, so that the lock is another writer's and not one within this
        // program.
        holder.start(QStringLiteral(QUORVANE_STORE_HELPER), {u"hold"_s, m_fixture.database()});
        QVERIFY(holder.waitForStarted(30000));
        // The helper prints "locked" once it holds the file. Ticking before that could slip a row
        // in ahead of the lock.
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("locked"));

        for (int n = 2; n <= 5; ++n)
            tick(*logger, n);
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.first().at(1).toString().contains(u"locked"_s),
                 qPrintable(failed.first().at(1).toString()));
        QCOMPARE(logger->pending(), 4);

        holder.write("commit\n");
        QVERIFY(holder.waitForFinished(30000));
        QCOMPARE(holder.exitCode(), 0);
        tick(*logger, 6);
        QCOMPARE(logger->pending(), 0);
        QCOMPARE(recovered.size(), 1);
        // The row "held" is the helper's own, committed while 2 to 5 were waiting, so it stands
        // between 1 and 2.
        QCOMPARE(m_fixture.rawSmartReadings(), QStringList{u"1"_s} + QStringList{u"held"_s} + numbers(2, 6));
    }

    void shouldKeepRowsWhileTheFileIsReadOnly()
    {
        if (m_fixture.engine() != StoreEngine::Sqlite)
            QSKIP("a fault of the SQLite file");
        auto [logger, failed, recovered] = watchedLogger();
        tick(*logger, 1);

        const QStringList files{m_fixture.database(), m_fixture.database() + u"-wal"_s};
        // Permission bits do not stop root; the immutable attribute does, on the file and on
        // the descriptors already open, where the filesystem supports it.
        const bool asRoot = geteuid() == 0;
        auto setReadOnly = [&](bool readOnly) {
            if (asRoot)
                return QProcess::execute(u"chattr"_s, QStringList{readOnly ? u"+i"_s : u"-i"_s} + files) == 0;
            for (const QString &file : files) {
                if (!QFile::setPermissions(file, readOnly
                                                     ? QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther
                                                     : QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ReadGroup | QFile::ReadOther))
                    return false;
            }
            return true;
        };
        if (!setReadOnly(true))
            QSKIP("running as root and chattr +i is not available on this filesystem: root writes any file "
                  "whose "
                  "permission bits say read-only, so no read-only file can be made here");
        auto restore = qScopeGuard([&] { setReadOnly(false); });
        // A descriptor opened before the change keeps its write access under plain permission
        // bits; the next connection is the one that meets the read-only file.
        if (!asRoot)
            logger->withStore([](LoggingStore &store) { store.close(); });

        for (int n = 2; n <= 4; ++n)
            tick(*logger, n);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(logger->pending(), 3);

        QVERIFY(setReadOnly(false));
        restore.dismiss();
        tick(*logger, 5);
        QCOMPARE(logger->pending(), 0);
        QCOMPARE(recovered.size(), 1);
        QCOMPARE(m_fixture.rawSmartReadings(), numbers(1, 5));
        QSqlQuery check(m_fixture.raw());
        QVERIFY(check.exec(u"PRAGMA integrity_check"_s) && check.next());
        QCOMPARE(check.value(0).toString(), u"ok"_s);
    }

    // A file whose folder cannot be written has its waiting rows spooled in the station's state
    // folder, so a kill loses none, and the next run takes them once the folder takes its spool.
    void shouldSpoolInTheStateFolderWhileTheFilesFolderCannotBeWritten()
    {
        if (m_fixture.engine() != StoreEngine::Sqlite)
            QSKIP("a fault of the SQLite file's folder");
        qputenv("XDG_DATA_HOME", QDir(m_fixture.folder()).filePath(u"state"_s).toUtf8());
        auto resetState = qScopeGuard([] { qunsetenv("XDG_DATA_HOME"); });
        const QString folder = QDir(m_fixture.folder()).filePath(u"store"_s);
        QVERIFY(QDir().mkpath(folder));
        const QString file = QDir(folder).filePath(u"text.db"_s);
        QVERIFY_OK((*MeasurementStore::create(file))->open());
        auto setReadOnly = [&](bool readOnly) { return test::setFolderReadOnly(folder, readOnly); };
        if (!setReadOnly(true))
            QSKIP("running as root and chattr +i is not available on this filesystem");
        auto restore = qScopeGuard([&] { setReadOnly(false); });
        {
            MeasurementLogger logger(std::move(MeasurementStore::create(file).value()));
            QVERIFY2(logger.spoolPath().startsWith(QDir(m_fixture.folder()).filePath(u"state/"_s)),
                     qPrintable(logger.spoolPath()));
            for (int n = 1; n <= 3; ++n)
                tick(logger, n);
            QVERIFY(logger.isFailing());
            QCOMPARE(logger.inMemory(), 0);
            QCOMPARE(logger.pending(), 3);
            QVERIFY(QFileInfo(logger.spoolPath()).isFile());
        }
        QVERIFY(setReadOnly(false));
        restore.dismiss();
        MeasurementLogger logger(std::move(MeasurementStore::create(file).value()));
        QCOMPARE(logger.spoolPath(), file + u".spool"_s);
        tick(logger, 4);
        QTRY_COMPARE_WITH_TIMEOUT(logger.pending(), 0, 30000);
        QTRY_VERIFY(logger.isIdle());
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"folder-check"_s);
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QStringList readings;
        {
            QSqlQuery query(db);
            QVERIFY(query.exec(QString::fromUtf8("SELECT \"智能表电能kwh\" FROM data ORDER BY rowid")));
            while (query.next())
                readings << query.value(0).toString();
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"folder-check"_s);
        QCOMPARE(readings, numbers(1, 4));
    }

    void shouldKeepRowsWhileTheDiskIsFull()
    {
        if (m_fixture.engine() != StoreEngine::Sqlite)
            QSKIP("a fault of the SQLite file");
        auto [logger, failed, recovered] = watchedLogger();
        tick(*logger, 1);

        // The page limit of SQLite stands for a full disk: the file cannot grow by a page.
        QSqlQuery pages(m_fixture.raw());
        QVERIFY(pages.exec(u"PRAGMA page_count"_s) && pages.next());
        const int pageCount = pages.value(0).toInt();
        pages.finish();
        logger->withStore([pageCount](LoggingStore &store) {
            auto &file = static_cast<SqlMeasurementStore &>(store);
            file.setSessionStatements({u"PRAGMA max_page_count = %1"_s.arg(pageCount)});
            file.close();
        });

        int n = 1;
        while (failed.isEmpty() && n < 5000)
            tick(*logger, ++n);
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.first().at(1).toString().contains(u"full"_s),
                 qPrintable(failed.first().at(1).toString()));
        const int firstRefused = n;
        tick(*logger, ++n);
        tick(*logger, ++n);
        QCOMPARE(logger->pending(), 3);
        QCOMPARE(m_fixture.rawSmartReadings(), numbers(1, firstRefused - 1));

        logger->withStore(
            [](LoggingStore &store) { static_cast<SqlMeasurementStore &>(store).setSessionStatements({}); });
        tick(*logger, ++n);
        QCOMPARE(logger->pending(), 0);
        QCOMPARE(recovered.size(), 1);
        QCOMPARE(m_fixture.rawSmartReadings(), numbers(1, n));
    }

    void shouldWriteManyWaitingRowsInBatchesBeforeNewOnes()
    {
        if (m_fixture.engine() != StoreEngine::Sqlite)
            QSKIP("a fault of the SQLite file");
        auto logger = makeLogger();
        QSignalSpy recovered(logger.get(), &MeasurementLogger::recovered);
        QVERIFY(m_fixture.refuseInserts());
        // More than one transaction's batch, the last one partial.
        const int waiting = 2500;
        for (int n = 1; n <= waiting; ++n)
            tick(*logger, n);
        QCOMPARE(logger->pending(), waiting);
        QVERIFY(m_fixture.allowInserts());

        // New ticks keep coming while the backlog drains, each adding a row behind those waiting.
        // The bound of 1000 further ticks ends the loop if the backlog does not shrink to nothing.
        int n = waiting;
        while (logger->pending() > 0 && n < waiting + 1000)
            tick(*logger, ++n);
        QCOMPARE(logger->pending(), 0);
        QCOMPARE(recovered.size(), 1);
        // Any new row that overtook the backlog, or a batch written twice, would break this
        // sequence.
        QCOMPARE(m_fixture.rawSmartReadings(), numbers(1, n));
    }
};

// Provides the QCoreApplication whose events tick() waits for, without needing a display. The moc
// include after it is required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(MeasurementLoggerTest)
#include "tst_measurement_logger.moc"

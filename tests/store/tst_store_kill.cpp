// A logging process killed with SIGKILL leaves an SQLite file that passes its integrity check
// and holds every row committed before the kill, each once; killed while the store refuses
// writes, it loses no tick: the next run writes every waiting row, once.
#include "StoreTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorvane;

class StoreKill : public QObject
{
    Q_OBJECT

private:
    test::StoreFixture m_fixture{u"kill"_s};

private slots:
    void initTestCase_data() { test::addEngineRows(); }

    void init()
    {
        QFETCH_GLOBAL(QString, engine);
        QString skip;
        if (!m_fixture.setUp(engine, &skip))
            QSKIP(qPrintable(skip));
    }

    // The helper as a station is started: its state folder (where a server's spool lives) in the
    // test's folder.
    void startHelper(QProcess &helper, const QStringList &arguments, const QString &stateFolder = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"XDG_DATA_HOME"_s, stateFolder.isEmpty() ? m_fixture.folder() : stateFolder);
        helper.setProcessEnvironment(environment);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QStringLiteral(QUORVANE_STORE_HELPER), arguments);
    }

    void cleanup() { m_fixture.tearDown(); }

    void shouldKeepEveryCommittedRowAfterSigkill_data()
    {
        QTest::addColumn<int>("killAfter");
        QTest::newRow("first rows") << 5;
        QTest::newRow("after a few hundred") << 300;
    }

    void shouldKeepEveryCommittedRowAfterSigkill()
    {
        if (m_fixture.engine() != StoreEngine::Sqlite)
            QSKIP("the file left by a killed process is SQLite's; a server keeps its own journal");
        QFETCH(int, killAfter);
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QStringLiteral(QUORVANE_STORE_HELPER), {u"log"_s, m_fixture.database()});
        QVERIFY(writer.waitForStarted(30000));

        QByteArray printed;
        auto lastCommitted = [&] {
            const QList<QByteArray> lines = printed.split('\n');
            // The last element is an unfinished line (or empty after a newline).
            return lines.size() >= 2 ? lines.at(lines.size() - 2).toInt() : 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT((printed += writer.readAllStandardOutput(), lastCommitted() >= killAfter),
                                 120000);
        writer.kill();
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
        printed += writer.readAllStandardOutput();
        const int committed = lastCommitted();

        QSqlQuery query(m_fixture.raw());
        QVERIFY(query.exec(u"PRAGMA integrity_check"_s) && query.next());
        QCOMPARE(query.value(0).toString(), u"ok"_s);
        query.finish();

        const QStringList rows = m_fixture.rawRows();
        // Every printed row is there; at most the one whose commit returned just before the
        // kill went unprinted.
        QVERIFY2(rows.size() == committed || rows.size() == committed + 1,
                 qPrintable(u"%1 rows, %2 printed"_s.arg(rows.size()).arg(committed)));
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows.at(i).section(u'|', 2, 2), QString::number(i + 1));
    }

    void shouldLoseNoTickWhenKilledWhileTheStoreRefusesWrites()
    {
        {
            QVERIFY_OK(m_fixture.makeStore()->open());
        }
        QVERIFY(m_fixture.refuseInserts());
        QProcess ticking;
        startHelper(ticking, {u"tick"_s, m_fixture.database(), u"1"_s});
        QVERIFY(ticking.waitForStarted(30000));
        QByteArray printed;
        auto lastLogged = [&] {
            const QList<QByteArray> lines = printed.split('\n');
            return lines.size() >= 2 ? lines.at(lines.size() - 2).toInt() : 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT((printed += ticking.readAllStandardOutput(), lastLogged() >= 30), 120000);
        ticking.kill();
        QVERIFY(ticking.waitForFinished(30000));
        QCOMPARE(ticking.exitStatus(), QProcess::CrashExit);
        printed += ticking.readAllStandardOutput();
        const int logged = lastLogged();
        QVERIFY(m_fixture.rawSmartReadings().isEmpty());

        // The next run, on a store that takes rows again, first writes what the killed one left.
        QVERIFY(m_fixture.allowInserts());
        QProcess next;
        startHelper(next, {u"tick"_s, m_fixture.database(), u"1001"_s, u"5"_s});
        QVERIFY(next.waitForFinished(120000));
        QCOMPARE(next.exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.exitCode(), 0);

        const QStringList readings = m_fixture.rawSmartReadings();
        QStringList expected;
        // Every tick up to the last one reported logged, and at most the one logged as the kill
        // came, each once and in order; then the ticks of the next run.
        const qsizetype killedRun = readings.size() - 5;
        QVERIFY2(killedRun >= logged && killedRun <= logged + 1,
                 qPrintable(u"%1 rows of the killed run, %2 ticks logged"_s.arg(killedRun).arg(logged)));
        for (int n = 1; n <= killedRun; ++n)
            expected << QString::number(n);
        for (int n = 1001; n <= 1005; ++n)
            expected << QString::number(n);
        QCOMPARE(readings, expected);
    }

    // Readings logged as fast as the spool takes them, the process killed in the middle: the next
    // run stores every reading the spool had taken (and any taken after the last print), each
    // once, with its own time and value, and nothing else.
    void shouldKeepEveryReadingTheSpoolTookAfterSigkill()
    {
        QProcess logging;
        startHelper(logging, {u"readings"_s, m_fixture.database()});
        QVERIFY(logging.waitForStarted(30000));
        QByteArray printed;
        auto lastSpooled = [&] {
            const QList<QByteArray> lines = printed.split('\n');
            return lines.size() >= 2 ? lines.at(lines.size() - 2).toLongLong() : 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT((printed += logging.readAllStandardOutput(), lastSpooled() >= 20000),
                                 120000);
        logging.kill();
        QVERIFY(logging.waitForFinished(30000));
        QCOMPARE(logging.exitStatus(), QProcess::CrashExit);
        printed += logging.readAllStandardOutput();
        const qint64 spooled = lastSpooled();

        QProcess next;
        startHelper(next, {u"drain"_s, m_fixture.database()});
        QVERIFY(next.waitForFinished(120000));
        QCOMPARE(next.exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.exitCode(), 0);

        QSqlQuery query(m_fixture.raw());
        const QString at = m_fixture.engine() == StoreEngine::Sqlite
                               ? u"at"_s
                               : u"CAST(extract(epoch FROM at) * 1000 AS bigint)"_s;
        QVERIFY(query.exec(
            u"SELECT %1 - 1700000000000, value, station, point FROM reading ORDER BY at"_s.arg(at)));
        qint64 n = 0;
        while (query.next()) {
            ++n;
            QCOMPARE(query.value(0).toLongLong(), n);
            QCOMPARE(query.value(1).toDouble(), double(n));
            QCOMPARE(query.value(2).toString(), u"kill"_s);
            QCOMPARE(query.value(3).toString(), u"p"_s);
        }
        QVERIFY2(n >= spooled, qPrintable(u"%1 readings stored, %2 spooled"_s.arg(n).arg(spooled)));
    }

    // A readings' spool left by a run in the station's state folder (the file's folder could not
    // be written then): the next run, spooling beside the file again, stores its readings before
    // its own. Killed in the middle of that, and run once more, it has stored each reading once,
    // in the table and in its summary, and left the spool empty.
    void shouldTakeInALeftBehindReadingsSpoolOnceThoughKilledMidway()
    {
        if (m_fixture.engine() != StoreEngine::Sqlite)
            QSKIP("a file's spool has two places; a server's one");
        const QString folder = QFileInfo(m_fixture.database()).absolutePath();
        // Inside the file's folder, made before that stops taking new files.
        const QString state = QDir(m_fixture.folder()).filePath(u"state"_s);
        QVERIFY(QDir().mkpath(state));
        {
            QVERIFY_OK(m_fixture.makeStore()->open());
        }
        if (!test::setFolderReadOnly(folder, true))
            QSKIP("chattr +i is not available on this filesystem");
        auto restore = qScopeGuard([&] { test::setFolderReadOnly(folder, false); });
        QProcess logging;
        startHelper(logging, {u"readings"_s, m_fixture.database()}, state);
        QVERIFY(logging.waitForStarted(30000));
        QByteArray printed;
        const auto last = [&] {
            const QList<QByteArray> lines = printed.split('\n');
            return lines.size() >= 2 ? lines.at(lines.size() - 2).toLongLong() : -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT((printed += logging.readAllStandardOutput(), last() >= 150000), 120000);
        logging.kill();
        QVERIFY(logging.waitForFinished(30000));
        printed += logging.readAllStandardOutput();
        const qint64 spooled = last();
        QVERIFY(test::setFolderReadOnly(folder, false));
        restore.dismiss();
        const QStringList leftBehind =
            QDir(m_fixture.folder()).entryList({u"*.readings.spool"_s}, QDir::Files | QDir::NoDotAndDotDot);
        QVERIFY2(leftBehind.isEmpty(), "the spool lies in the state folder, not beside the file");

        // Killed once some batches of the spool left behind are stored, before the last.
        QProcess draining;
        startHelper(draining, {u"drain"_s, m_fixture.database()}, state);
        QVERIFY(draining.waitForStarted(30000));
        printed.clear();
        QTRY_VERIFY_WITH_TIMEOUT((printed += draining.readAllStandardOutput(), last() >= 0), 120000);
        const qint64 first = last();
        QVERIFY2(first > 0, "the next run finds none of the readings left behind waiting");
        QTRY_VERIFY_WITH_TIMEOUT((printed += draining.readAllStandardOutput(), last() < first), 120000);
        draining.kill();
        QVERIFY(draining.waitForFinished(30000));
        QCOMPARE(draining.exitStatus(), QProcess::CrashExit);
        printed += draining.readAllStandardOutput();
        QVERIFY2(last() > 0, "the spool was taken in whole before the kill");

        QProcess next;
        startHelper(next, {u"drain"_s, m_fixture.database()}, state);
        QVERIFY(next.waitForFinished(120000));
        QCOMPARE(next.exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.exitCode(), 0);

        QSqlQuery query(m_fixture.raw());
        QVERIFY(query.exec(u"SELECT at - 1700000000000, value FROM reading ORDER BY at"_s));
        qint64 n = 0;
        while (query.next()) {
            ++n;
            QCOMPARE(query.value(0).toLongLong(), n);
            QCOMPARE(query.value(1).toDouble(), double(n));
        }
        QVERIFY2(n >= spooled, qPrintable(u"%1 readings stored, %2 spooled"_s.arg(n).arg(spooled)));
        // No reading offered again was counted again.
        for (const QString &table : {u"reading_minute"_s, u"reading_hour"_s}) {
            QVERIFY(query.exec(u"SELECT sum(count) FROM %1"_s.arg(table)) && query.next());
            QCOMPARE(query.value(0).toLongLong(), n);
        }
        query.finish();
        QStringList spools;
        QDirIterator found(state, {u"*.readings.spool"_s}, QDir::Files, QDirIterator::Subdirectories);
        while (found.hasNext())
            spools << found.next();
        QCOMPARE(spools.size(), 1);
        QSqlDatabase spool = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"left-behind"_s);
        spool.setDatabaseName(spools.first());
        QVERIFY(spool.open());
        {
            QSqlQuery left(spool);
            QVERIFY(left.exec(u"SELECT count(*) FROM spooled_reading"_s) && left.next());
            QCOMPARE(left.value(0).toLongLong(), 0);
        }
        spool.close();
        spool = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"left-behind"_s);
    }
};

QTEST_GUILESS_MAIN(StoreKill)
#include "tst_store_kill.moc"

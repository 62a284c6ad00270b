// The PostgreSQL server stopped and started again under a running logger and a reading store:
// rows wait and are written once, in order; reads fail while it is down and work again after.
#include "MeasurementLogger.h"
#include "StoreTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorvane;

class StoreServerRestart : public QObject
{
    Q_OBJECT

private:
    test::StoreFixture m_fixture{u"restart"_s};

    static bool cluster(const QString &command)
    {
        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QUORVANE_PG_DIR"_s,
                           QFileInfo(qEnvironmentVariable("QUORVANE_TEST_PG_DATA")).absolutePath());
        script.setProcessEnvironment(environment);
        script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        script.start(QStringLiteral(QUORVANE_PG_SCRIPT), {command});
        return script.waitForFinished(120000) && script.exitStatus() == QProcess::NormalExit &&
               script.exitCode() == 0;
    }

private slots:
    void init()
    {
        if (qEnvironmentVariableIsEmpty("QUORVANE_TEST_PG_DATA"))
            QSKIP("QUORVANE_TEST_PG_DATA is not set: the test cannot stop and start the server "
                  "(eval \"$(scripts/pg-test-cluster.sh env)\" sets it)");
        QString skip;
        if (!m_fixture.setUp(u"postgresql"_s, &skip))
            QSKIP(qPrintable(skip));
    }

    void cleanup() { m_fixture.tearDown(); }

    // One tick, and its outcome taken from the writer thread.
    static void tick(MeasurementLogger &logger, int n)
    {
        logger.log(QDateTime::currentDateTime(), QString::number(n), u"0.0"_s, u"20.0"_s);
        const QDeadlineTimer deadline(60000);
        while (!logger.isIdle() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QVERIFY(logger.isIdle());
    }

    void shouldKeepRowsWhileTheServerIsDownAndWriteEachOnce()
    {
        MeasurementLogger logger(m_fixture.makeStore(), m_fixture.spoolPath());
        QSignalSpy failed(&logger, &MeasurementLogger::failed);
        QSignalSpy recovered(&logger, &MeasurementLogger::recovered);
        auto reader = m_fixture.makeStore();
        QString error;
        QVERIFY_OK(reader->open());
        const TimeRange everything{QDate(2000, 1, 1), QDate(2999, 12, 31), QTime(0, 0), QTime(23, 59, 59)};

        for (int n = 1; n <= 2; ++n)
            tick(logger, n);
        QCOMPARE(reader->countRows(everything).valueOr(-1), qint64(2));

        QVERIFY(cluster(u"stop"_s));
        auto restart = qScopeGuard([] { cluster(u"start"_s); });
        for (int n = 3; n <= 5; ++n)
            tick(logger, n);
        QCOMPARE(failed.size(), 1);
        QVERIFY(failed.first().at(0).toString().startsWith(u"服务器 127.0.0.1:"_s));
        QCOMPARE(logger.pending(), 3);
        QCOMPARE(logger.inMemory(), 0);
        const auto refused = reader->countRows(everything);
        QVERIFY(!refused.ok());
        QVERIFY(!refused.error().isEmpty());

        QVERIFY(cluster(u"start"_s));
        restart.dismiss();
        tick(logger, 6);
        QTRY_COMPARE_WITH_TIMEOUT(logger.pending(), 0, 60000);
        QTRY_VERIFY(logger.isIdle());
        QCOMPARE(recovered.size(), 1);
        QCOMPARE(reader->countRows(everything).valueOr(-1), qint64(6));

        m_fixture.dropRaw();
        QCOMPARE(m_fixture.rawSmartReadings(), (QStringList{u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s}));
    }
};

QTEST_GUILESS_MAIN(StoreServerRestart)
#include "tst_store_server_restart.moc"

// A logging process killed with SIGKILL leaves an SQLite file that passes its integrity check
// and holds every row committed before the kill, each once.
#include "StoreTestSupport.h"

#include <QProcess>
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
        if (engine != u"sqlite")
            QSKIP("the file left by a killed process is SQLite's; a server keeps its own journal");
        QString skip;
        QVERIFY(m_fixture.setUp(engine, &skip));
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
};

QTEST_GUILESS_MAIN(StoreKill)
#include "tst_store_kill.moc"

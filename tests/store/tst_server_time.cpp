// A row on a server carries the second of its tick in the station's local time, whatever the
// server's clock and time zone say and however late the server answers: one row per tick, each
// with its own second and its own reading, over a server in another time zone, one that froze for
// longer than a tick, and one a distant network away.
#include "DelayingProxy.h"
#include "MeasurementLogger.h"
#include "RowSpool.h"
#include "StoreTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace quorvane;

class ServerTime : public QObject
{
    Q_OBJECT

private:
    test::StoreFixture m_fixture{u"servertime"_s};

    // A tick's reading and the second it stood for (the row must carry exactly that one).
    struct Tick
    {
        QString reading;
        QDateTime earliest;
        QDateTime latest;
    };

    static QDateTime toSecond(const QDateTime &at) { return at.addMSecs(-at.time().msec()); }

    // One tick: its second, taken once, goes with the row.
    static Tick tick(MeasurementLogger &logger, int n)
    {
        const QDateTime at = toSecond(QDateTime::currentDateTime());
        logger.log(at, QString::number(n), u"0.0"_s, u"20.0"_s);
        return {QString::number(n), at, at};
    }

    // The store's address with the server's port replaced by another (a proxy's).
    QString throughPort(int port) const
    {
        QString uri = m_fixture.database();
        const auto address = ServerAddress::parse(uri);
        return uri.replace(u":%1/"_s.arg(address->port), u":%1/"_s.arg(port));
    }

    std::unique_ptr<MeasurementStore> storeAt(const QString &database) const
    {
        auto store = MeasurementStore::create(database);
        if (!store)
            qFatal("store: %s", qPrintable(store.error()));
        return std::move(*store);
    }

    // Ticks once a second, as Timer2 does, calling during() before each; the ticks' seconds.
    static QList<Tick> tickEverySecond(MeasurementLogger &logger, int ticks,
                                       const std::function<void(int n)> &during = {})
    {
        QList<Tick> done;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        int n = 0;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++n;
            if (during)
                during(n);
            done << tick(logger, n);
            if (n == ticks)
                timer.stop();
        });
        timer.start(1000);
        const QDeadlineTimer deadline(ticks * 1000 + 60000);
        while (timer.isActive() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        return done;
    }

    // Every tick's row, once, in order, with its reading and a second of its own tick; ticks a
    // second apart each in a second of its own.
    void verifyRowPerTick(const QList<Tick> &ticks, bool secondApart = true)
    {
        m_fixture.dropRaw();
        const QStringList rows = m_fixture.rawRows();
        QCOMPARE(rows.size(), ticks.size());
        QDateTime previous;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const QStringList fields = rows[i].split(u'|');
            const QDateTime stored =
                QDateTime::fromString(fields[0] + u' ' + fields[1], u"yyyy-MM-dd HH:mm:ss"_s);
            QCOMPARE(fields[2], ticks[i].reading);
            QVERIFY2(stored >= ticks[i].earliest && stored <= ticks[i].latest,
                     qPrintable(u"row %1 stored at %2, ticked %3 .. %4"_s.arg(
                         fields[2], stored.toString(Qt::ISODate), ticks[i].earliest.toString(Qt::ISODate),
                         ticks[i].latest.toString(Qt::ISODate))));
            QVERIFY2(!secondApart || !previous.isValid() || stored > previous, qPrintable(rows.join(u'\n')));
            previous = stored;
        }
    }

    static bool waitForIdle(MeasurementLogger &logger, int ms)
    {
        const QDeadlineTimer deadline(ms);
        while ((!logger.isIdle() || logger.pending() > 0) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        return logger.isIdle() && logger.pending() == 0;
    }

private slots:
    void init()
    {
        QString skip;
        if (!m_fixture.setUp(u"postgresql"_s, &skip))
            QSKIP(qPrintable(skip));
        QVERIFY_OK(m_fixture.makeStore()->open());
    }

    void cleanup() { m_fixture.tearDown(); }

    void shouldStoreTheStationsLocalTimeWhateverTheServersTimeZone()
    {
        // A zone whose clock differs from the station's by hours, now.
        const QDateTime now = QDateTime::currentDateTime();
        const QString zone = now.offsetFromUtc() == 9 * 3600 ? u"America/New_York"_s : u"Asia/Tokyo"_s;
        const QString database = m_fixture.database().section(u'/', -1).section(u'?', 0, 0);
        QVERIFY(m_fixture.execRaw(u"ALTER DATABASE %1 SET timezone = '%2'"_s.arg(database, zone)));
        auto resetZone =
            qScopeGuard([&] { m_fixture.execRaw(u"ALTER DATABASE %1 RESET timezone"_s.arg(database)); });
        m_fixture.dropRaw();
        {
            // The server's own local time is indeed hours away from the station's.
            QSqlQuery query(m_fixture.raw());
            QVERIFY(query.exec(u"SELECT CAST(LOCALTIMESTAMP AS TEXT)"_s) && query.next());
            const QDateTime server = QDateTime::fromString(query.value(0).toString().left(19), Qt::ISODate);
            QVERIFY2(qAbs(server.secsTo(QDateTime::currentDateTime())) > 1800,
                     qPrintable(query.value(0).toString()));
        }

        MeasurementLogger logger(m_fixture.makeStore(), m_fixture.spoolPath());
        QList<Tick> ticks;
        for (int n = 1; n <= 3; ++n) {
            ticks << tick(logger, n);
            QVERIFY(waitForIdle(logger, 30000));
        }
        verifyRowPerTick(ticks, false);
    }

    // Rows an earlier version spooled under the name it gave the server's spool are written too.
    void shouldTakeTheRowsSpooledUnderTheEarlierName()
    {
        QTemporaryDir state;
        qputenv("XDG_DATA_HOME", state.path().toUtf8());
        auto resetState = qScopeGuard([] { qunsetenv("XDG_DATA_HOME"); });
        const auto address = ServerAddress::parse(m_fixture.database());
        const QString earlier =
            QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
                .filePath(
                    u"spool/%1-%2-%3.spool"_s.arg(address->host).arg(address->port).arg(address->database));
        {
            RowSpool spool(earlier);
            QVERIFY_OK(spool.open());
            QList<SpooledRow> rows;
            for (int n = 1; n <= 3; ++n)
                rows.append({u"earlier run"_s,
                             n,
                             {QDate(2024, 5, 1), QTime(8, 0, n), QString::number(n), u""_s, u" "_s}});
            QVERIFY_OK(spool.add(rows));
        }
        MeasurementLogger logger(m_fixture.makeStore());
        QVERIFY(logger.spoolPath() != earlier);
        QVERIFY(waitForIdle(logger, 30000));
        m_fixture.dropRaw();
        QCOMPARE(m_fixture.rawSmartReadings(), (QStringList{u"1"_s, u"2"_s, u"3"_s}));
        RowSpool left(earlier);
        QVERIFY_OK(left.open());
        QCOMPARE(left.size(), 0);
    }

    void shouldGiveEachSecondOneRowWhenTheServerFreezesForLongerThanATick()
    {
        test::DelayingProxy proxy(ServerAddress::parse(m_fixture.database())->port);
        QVERIFY(proxy.ok());
        MeasurementLogger logger(storeAt(throughPort(proxy.port())), m_fixture.spoolPath());
        // Frozen for three ticks and a half from the third tick on, then answering again.
        const QList<Tick> ticks = tickEverySecond(logger, 9, [&proxy](int n) {
            if (n == 3)
                proxy.hold();
            if (n == 3)
                QTimer::singleShot(3500, [&proxy] { proxy.resume(); });
        });
        QVERIFY(waitForIdle(logger, 60000));
        verifyRowPerTick(ticks);
    }

    void shouldKeepUpWithATickASecondOverADistantNetwork()
    {
        // 300 ms each way: a round trip of 0.6 s, so a row may cost one and no more.
        test::DelayingProxy proxy(ServerAddress::parse(m_fixture.database())->port,
                                  std::chrono::milliseconds(300));
        QVERIFY(proxy.ok());
        MeasurementLogger logger(storeAt(throughPort(proxy.port())), m_fixture.spoolPath());
        QSignalSpy written(&logger, &MeasurementLogger::rowWritten);
        qsizetype mostWaiting = 0;
        int ticksOpen = 0;
        const QList<Tick> ticks = tickEverySecond(logger, 16, [&](int) {
            // Connecting takes several round trips, and the rows of those seconds wait; once they
            // are in, the rows keep up.
            if (!written.isEmpty() && ++ticksOpen > 2)
                mostWaiting = std::max(mostWaiting, logger.pending());
        });
        QVERIFY2(ticksOpen > 5, qPrintable(u"connected only %1 ticks before the end"_s.arg(ticksOpen)));
        QVERIFY2(mostWaiting <= 3, qPrintable(u"%1 rows waited at once"_s.arg(mostWaiting)));
        QVERIFY(waitForIdle(logger, 60000));
        verifyRowPerTick(ticks);
    }
};

QTEST_GUILESS_MAIN(ServerTime)
#include "tst_server_time.moc"

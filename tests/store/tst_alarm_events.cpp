// Table alarm_event on both engines: events come back with their times, values (or none) and
// texts, one offered again is stored once, and through their log they survive a store that
// refuses them: kept in their spool, across a restart too, read back from it for the alarms'
// state, and written once the store takes them again.
#include "AlarmEventLog.h"
#include "AlarmEventSpool.h"
#include "StoreTestSupport.h"

#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorvane;

// A call's value, or the test fails with the reason it gives.
#define QCOMPARE_OK(expression, expected)                                                                    \
    do {                                                                                                     \
        const auto &result_ = (expression);                                                                  \
        QVERIFY2(result_.ok(), qPrintable(result_.error()));                                                 \
        QCOMPARE(*result_, expected);                                                                        \
    } while (false)

namespace {

constexpr qint64 kBase = 1767225600000; // 2026-01-01 00:00:00 UTC
constexpr int kWaitMs = 60000;

AlarmEvent eventOf(const QString &alarm, qint64 s, AlarmChange state, std::optional<double> value)
{
    return {u"boiler-house"_s,
            alarm,
            kBase + s * 1000 + 7,
            state,
            value,
            u"%1 at %2 s, «温度»"_s.arg(alarm).arg(s)};
}

QString shown(const AlarmEvent &event)
{
    return u"%1/%2@%3 %4 %5 %6"_s.arg(event.station, event.alarm)
        .arg(event.atMs)
        .arg(alarmChangeName(event.state), event.value ? QString::number(*event.value, 'g', 17) : u"none"_s,
             event.text);
}

QStringList shown(const QList<AlarmEvent> &events)
{
    QStringList texts;
    for (const AlarmEvent &event : events)
        texts << shown(event);
    return texts;
}

} // namespace

class AlarmEvents : public test::EngineSuite
{
    Q_OBJECT

public:
    AlarmEvents()
        : EngineSuite(u"alarms"_s)
    {}

private:
    // The suite's server database outlives each test function: its events go with it.
    void prepare() override { QVERIFY(m_fixture.execRaw(u"DROP TABLE IF EXISTS alarm_event"_s)); }

    StoreFactory factory() const
    {
        return [this]() -> MadeStore { return std::unique_ptr<MeasurementStore>(m_fixture.makeStore()); };
    }

    bool refuseEvents()
    {
        if (m_fixture.engine() == StoreEngine::Sqlite)
            return m_fixture.execRaw(u"CREATE TRIGGER refuse_alarm BEFORE INSERT ON alarm_event "
                                     "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"_s);
        return m_fixture.execRaw(
                   u"CREATE OR REPLACE FUNCTION refuse_alarm() RETURNS trigger LANGUAGE plpgsql AS $$ "
                   "BEGIN RAISE EXCEPTION 'refused by the test'; END $$"_s) &&
               m_fixture.execRaw(
                   u"CREATE TRIGGER refuse_alarm BEFORE INSERT ON alarm_event FOR EACH ROW EXECUTE "
                   "FUNCTION refuse_alarm()"_s);
    }

    bool allowEvents()
    {
        return m_fixture.execRaw(m_fixture.engine() == StoreEngine::Sqlite
                                     ? u"DROP TRIGGER refuse_alarm"_s
                                     : u"DROP TRIGGER refuse_alarm ON alarm_event"_s);
    }

    qint64 storedEvents()
    {
        QSqlQuery query(m_fixture.raw());
        if (!query.exec(u"SELECT count(*) FROM alarm_event"_s) || !query.next())
            return -1;
        return query.value(0).toLongLong();
    }

private slots:
    void shouldStoreEachEventOnceAndReadBackTheLastOfEachAlarm()
    {
        QVERIFY(openStore());
        const QList<AlarmEvent> events{
            eventOf(u"cold"_s, 0, AlarmChange::Active, 12.25),
            eventOf(u"m01_silent"_s, 1, AlarmChange::Active, std::nullopt),
            eventOf(u"cold"_s, 2, AlarmChange::Acknowledged, 12.25),
            eventOf(u"cold"_s, 3, AlarmChange::Cleared, 17.000000000000004),
            eventOf(u"cold"_s, 4, AlarmChange::Active, -0.1),
        };
        QCOMPARE_OK(m_store->appendAlarmEvents(events), qsizetype(5));
        // Offered again after a commit whose reply was lost: held already.
        QCOMPARE_OK(m_store->appendAlarmEvents(events.mid(3)), qsizetype(0));
        // Another station's are not this one's.
        AlarmEvent elsewhere = events[0];
        elsewhere.station = u"pump-house"_s;
        QCOMPARE_OK(m_store->appendAlarmEvents({elsewhere}), qsizetype(1));

        const Result<QList<AlarmEvent>> lastTwo = m_store->alarmEvents(u"boiler-house"_s, 2, 1);
        QVERIFY2(lastTwo, qPrintable(lastTwo.error()));
        QCOMPARE(shown(*lastTwo), shown({events[4], events[3], events[1]}));
        const Result<QList<AlarmEvent>> all = m_store->alarmEvents(u"boiler-house"_s, 0, 10);
        QVERIFY2(all, qPrintable(all.error()));
        QCOMPARE(shown(*all), shown({events[4], events[3], events[2], events[1], events[0]}));
    }

    void shouldHoldNoEventsBeforeTheFirstIsStored()
    {
        QVERIFY(openStore());
        const Result<QList<AlarmEvent>> none = m_store->alarmEvents(u"boiler-house"_s, 3, 100);
        QVERIFY2(none, qPrintable(none.error()));
        QVERIFY(none->isEmpty());
    }

    void shouldKeepEventsInTheirSpoolWhileTheStoreRefusesThemAndWriteThemOnceItTakesThemAgain()
    {
        QVERIFY(openStore());
        const AlarmEvent first = eventOf(u"cold"_s, 0, AlarmChange::Active, 12.5);
        QCOMPARE_OK(m_store->appendAlarmEvents({first}), qsizetype(1));
        m_store->close();
        QVERIFY(refuseEvents());
        const QString spool = AlarmEventSpool::besideRows(m_fixture.spoolPath());
        const QList<AlarmEvent> later{eventOf(u"cold"_s, 5, AlarmChange::Cleared, 18),
                                      eventOf(u"port_lost"_s, 6, AlarmChange::Active, std::nullopt),
                                      eventOf(u"cold"_s, 7, AlarmChange::Acknowledged, 18)};
        {
            std::atomic<int> failures{0};
            AlarmEventLog log(factory(), spool, [&failures](bool failing, const QString &why) {
                if (failing && why.contains(u"refused by the test"_s))
                    ++failures;
            });
            for (const AlarmEvent &event : later)
                log.add(event);
            QTRY_VERIFY_WITH_TIMEOUT(failures > 0, kWaitMs);
            QCOMPARE(log.pending(), qsizetype(3));
        }
        // The station stopped with the store still refusing: the events are in the spool, and a
        // restart reads them back with the store's own.
        QCOMPARE(storedEvents(), qint64(1));
        {
            AlarmEventLog log(factory(), spool);
            std::atomic<bool> done{false};
            QList<AlarmEvent> readBack;
            log.readBack(u"boiler-house"_s, 3, 100, [&](const QList<AlarmEvent> &events, const QString &) {
                readBack = events;
                done = true;
            });
            QTRY_VERIFY_WITH_TIMEOUT(done, kWaitMs);
            QCOMPARE(shown(readBack), shown({later[2], later[1], later[0], first}));
            QVERIFY(allowEvents());
            QTRY_COMPARE_WITH_TIMEOUT(log.pending(), qsizetype(0), kWaitMs);
        }
        QCOMPARE(storedEvents(), qint64(4));
        QVERIFY(openStore());
        const Result<QList<AlarmEvent>> stored = m_store->alarmEvents(u"boiler-house"_s, 3, 100);
        QVERIFY2(stored, qPrintable(stored.error()));
        QCOMPARE(shown(*stored), shown({later[2], later[1], later[0], first}));
    }
};

QTEST_GUILESS_MAIN(AlarmEvents)
#include "tst_alarm_events.moc"

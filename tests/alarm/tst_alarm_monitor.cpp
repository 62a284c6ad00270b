// The monitor over a clock handed in: it routes each reading to the alarms of its point and
// device, holds what it sees until an earlier run's state is taken back (so a restart neither
// clears nor fires again), ticks for= and silences on that clock, and tells each change once.
#include "AlarmMonitor.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

constexpr qint64 kStart = 1'767'225'600'000; // 2026-01-01 00:00:00 UTC

QList<AlarmRule> rules()
{
    AlarmRule cold;
    cold.name = u"cold"_s;
    cold.point = u"T1.temperature"_s;
    cold.below = 15;
    cold.forMs = 30000;
    AlarmRule silent;
    silent.name = u"t1_silent"_s;
    silent.kind = AlarmRule::Kind::SilentDevice;
    silent.device = u"T1"_s;
    silent.silentForMs = 60000;
    AlarmRule port;
    port.name = portLostAlarmOf(u"line"_s);
    port.kind = AlarmRule::Kind::PortLost;
    port.device = u"line"_s;
    AlarmRule backlog;
    backlog.name = kSpoolBacklogAlarm;
    backlog.kind = AlarmRule::Kind::Backlog;
    backlog.above = 3600;
    return {cold, silent, port, backlog};
}

QStringList told(const QSignalSpy &spy)
{
    QStringList events;
    for (const QList<QVariant> &args : spy) {
        const auto event = args.at(0).value<AlarmEvent>();
        events
            << u"%1 %2@%3"_s.arg(event.alarm, alarmChangeName(event.state)).arg((event.atMs - kStart) / 1000);
    }
    return events;
}

} // namespace

class TestAlarmMonitor : public QObject
{
    Q_OBJECT

private slots:
    void shouldRouteReadingsAndTicksOnItsClock()
    {
        qint64 now = kStart;
        AlarmMonitor monitor(rules(), u"boiler-house"_s, [&now] { return now; });
        QSignalSpy changed(&monitor, &AlarmMonitor::changed);
        monitor.start({});
        monitor.takeReadings({{u"T1.temperature"_s, kStart, 12}, {u"M01.energy"_s, kStart, 1}});
        now += 31000;
        monitor.tick();
        monitor.takeReadings({{u"T1.temperature"_s, now + 1000, 16}});
        now += 100000;
        monitor.tick();
        monitor.takeCondition(portLostAlarmOf(u"line"_s), true, u"the adapter was unplugged"_s);
        monitor.takeBacklog(3601);
        QCOMPARE(told(changed),
                 (QStringList{u"cold active@31"_s, u"cold cleared@32"_s, u"t1_silent active@131"_s,
                              u"port_lost active@131"_s, u"spool_backlog active@131"_s}));
        const AlarmSnapshot snapshot = monitor.snapshot();
        QCOMPARE(snapshot.station, u"boiler-house"_s);
        QCOMPARE(snapshot.activeCount(), 3);
        QCOMPARE(snapshot.recent.size(), 5);
        QCOMPARE(snapshot.recent.first().alarm, kSpoolBacklogAlarm);
        QVERIFY(monitor.acknowledge(u"cold"_s));
        QVERIFY(!monitor.acknowledge(u"cold"_s));
        QVERIFY(!monitor.acknowledge(u"no_such_alarm"_s));
        QCOMPARE(told(changed).last(), u"cold acknowledged@131"_s);
    }

    void shouldHoldWhatItSeesUntilTheEarlierStateIsBack()
    {
        qint64 now = kStart;
        AlarmMonitor monitor(rules(), u"boiler-house"_s, [&now] { return now; });
        QSignalSpy changed(&monitor, &AlarmMonitor::changed);
        // Before the start: a lost port and a backlog are kept for it, readings and ticks count
        // for nothing.
        monitor.takeCondition(portLostAlarmOf(u"line"_s), true, u"no such device"_s);
        monitor.takeReadings({{u"T1.temperature"_s, kStart, 12}});
        monitor.takeBacklog(10);
        monitor.tick();
        QVERIFY(!monitor.acknowledge(u"port_lost"_s));
        QCOMPARE(changed.size(), 0);
        QVERIFY(!monitor.snapshot().started);
        // The earlier run left the port lost and the cold alarm active and acknowledged.
        const QList<AlarmEvent> earlier{
            {u"boiler-house"_s, u"port_lost"_s, kStart - 60000, AlarmChange::Active, std::nullopt,
             u"earlier"_s},
            {u"boiler-house"_s, u"cold"_s, kStart - 50000, AlarmChange::Active, 11.0, u"earlier"_s},
            {u"boiler-house"_s, u"cold"_s, kStart - 40000, AlarmChange::Acknowledged, 11.0, u"earlier"_s},
        };
        monitor.start(earlier);
        QVERIFY(monitor.snapshot().started);
        QCOMPARE(monitor.snapshot().activeCount(), 2);
        monitor.takeReadings({{u"T1.temperature"_s, kStart + 1000, 12}});
        now += 59000;
        monitor.tick();
        QCOMPARE(changed.size(), 0);
        monitor.takeReadings({{u"T1.temperature"_s, kStart + 70000, 20}});
        QCOMPARE(told(changed), QStringList{u"cold cleared@70"_s});
        const AlarmSnapshot snapshot = monitor.snapshot();
        QCOMPARE(snapshot.recent.size(), 4);
        QCOMPARE(snapshot.recent.last().alarm, u"port_lost"_s);
        QCOMPARE(snapshot.alarms.first().acknowledged, true);
    }
};

QTEST_GUILESS_MAIN(TestAlarmMonitor)
#include "tst_alarm_monitor.moc"

// Each alarm's state machine as tables: a rule, the steps that happen to it (readings, ticks of
// the clock, a device's good replies, a built-in condition, the operator's acknowledgement), and
// the events it must give, in order. Times are seconds from the start.
#include "AlarmMachine.h"

#include <QTest>

using namespace quorvane;

Q_DECLARE_METATYPE(quorvane::AlarmRule)

namespace {

constexpr qint64 kStart = 1'767'225'600'000; // 2026-01-01 00:00:00 UTC

AlarmRule pointRule(std::optional<double> above, std::optional<double> below, std::optional<double> clear,
                    qint64 forS = 0)
{
    AlarmRule rule;
    rule.name = QStringLiteral("hot");
    rule.point = QStringLiteral("T1.temperature");
    rule.unit = QStringLiteral("°C");
    rule.above = above;
    rule.below = below;
    rule.clear = clear;
    rule.forMs = forS * 1000;
    return rule;
}

AlarmRule silentRule(qint64 silentS)
{
    AlarmRule rule;
    rule.name = QStringLiteral("m01_silent");
    rule.kind = AlarmRule::Kind::SilentDevice;
    rule.device = QStringLiteral("M01");
    rule.silentForMs = silentS * 1000;
    return rule;
}

AlarmRule portRule()
{
    AlarmRule rule;
    rule.name = QStringLiteral("port_lost");
    rule.kind = AlarmRule::Kind::PortLost;
    rule.device = QStringLiteral("line");
    return rule;
}

// Steps, separated by ';': "v S VALUE" a reading at S, "t S" a tick, "r S" a good reply of the
// device, "c S 1|0" the condition holding or not, "a S" the operator's acknowledgement.
// The events given, as "STATE@S[=VALUE]", joined by ' '.
QString runSteps(AlarmMachine &machine, const QString &steps)
{
    QStringList events;
    for (const QString &step : steps.split(';', Qt::SkipEmptyParts)) {
        const QStringList part = step.split(' ', Qt::SkipEmptyParts);
        const qint64 at = kStart + part.value(1).toLongLong() * 1000;
        std::optional<AlarmEvent> event;
        const QString what = part.value(0);
        if (what == "v")
            event = machine.takeValue(part.value(2).toDouble(), at);
        else if (what == "t")
            event = machine.tick(at);
        else if (what == "r")
            event = machine.deviceRead(at);
        else if (what == "c")
            event =
                machine.takeCondition(part.value(2) == "1", QStringLiteral("the adapter was unplugged"), at);
        else if (what == "a")
            event = machine.acknowledge(at);
        else
            qFatal("unknown step %s", qPrintable(step));
        if (!event)
            continue;
        QString text = QString("%1@%2").arg(alarmChangeName(event->state)).arg((event->atMs - kStart) / 1000);
        if (event->value)
            text += '=' + QString::number(*event->value);
        events << text;
    }
    return events.join(' ');
}

QString stateName(const AlarmMachine &machine)
{
    static const char *const kNames[] = {"inactive", "pending", "active", "cleared"};
    return QString::fromLatin1(kNames[int(machine.state())]) + (machine.acknowledged() ? "+ack" : "");
}

} // namespace

class TestAlarmMachine : public QObject
{
    Q_OBJECT

private slots:
    void shouldGiveTheEventsOfEachChange_data();
    void shouldGiveTheEventsOfEachChange();
    void shouldTakeBackAnEarlierRunsStateWithoutClearingOrFiringAgain_data();
    void shouldTakeBackAnEarlierRunsStateWithoutClearingOrFiringAgain();
    void shouldSayInItsTextWhatMovedIt();
};

void TestAlarmMachine::shouldGiveTheEventsOfEachChange_data()
{
    QTest::addColumn<AlarmRule>("rule");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("finalState");

    QTest::newRow("above fires at once without for=") << pointRule(80, {}, {}) << "v 0 79; v 1 80; v 2 81"
                                                      << "active@2=81"
                                                      << "active";
    QTest::newRow("below fires at once without for=") << pointRule({}, 15, {}) << "v 0 16; v 1 15; v 2 14.5"
                                                      << "active@2=14.5"
                                                      << "active";
    QTest::newRow("the limit itself clears without clear=")
        << pointRule(80, {}, {}) << "v 0 81; v 1 80; v 2 79.9"
        << "active@0=81 cleared@2=79.9"
        << "cleared";
    QTest::newRow("hysteresis: no clear until past clear=")
        << pointRule(80, {}, 75) << "v 0 81; v 1 79; v 2 76; v 3 75; v 4 74.9; v 5 79"
        << "active@0=81 cleared@4=74.9"
        << "cleared";
    QTest::newRow("hysteresis below: clear above clear=")
        << pointRule({}, 15, 17) << "v 0 14; v 1 16; v 2 17.5; v 3 14"
        << "active@0=14 cleared@2=17.5 active@3=14"
        << "active";
    QTest::newRow("a band: either limit fires, back inside clears")
        << pointRule(80, 10, {}) << "v 0 85; v 1 50; v 2 5; v 3 50"
        << "active@0=85 cleared@1=50 active@2=5 cleared@3=50"
        << "cleared";
    QTest::newRow("for= holds back a short excursion")
        << pointRule(80, {}, {}, 30) << "v 0 81; v 10 85; v 20 79; v 40 79"
        << ""
        << "inactive";
    QTest::newRow("for= fires once the value stayed beyond for that long")
        << pointRule(80, {}, {}, 30) << "v 0 81; v 10 85; v 29 82; v 30 83"
        << "active@30=83"
        << "active";
    QTest::newRow("for= runs out on a tick between readings")
        << pointRule(80, {}, {}, 30) << "v 0 81; t 20; t 31; t 32"
        << "active@31=81"
        << "active";
    QTest::newRow("for= starts again after coming back")
        << pointRule(80, {}, {}, 30) << "v 0 81; v 20 70; v 25 81; t 50; t 55"
        << "active@55=81"
        << "active";
    QTest::newRow("clearing needs no for=") << pointRule(80, {}, {}, 30) << "v 0 81; t 30; v 31 70"
                                            << "active@30=81 cleared@31=70"
                                            << "cleared";
    QTest::newRow("acknowledged while active stays active until it clears")
        << pointRule(80, {}, {}) << "v 0 81; a 5; v 6 90; t 7; v 8 70"
        << "active@0=81 acknowledged@5=81 cleared@8=70"
        << "cleared+ack";
    QTest::newRow("acknowledged after it cleared") << pointRule(80, {}, {}) << "v 0 81; v 2 70; a 5"
                                                   << "active@0=81 cleared@2=70 acknowledged@5=70"
                                                   << "cleared+ack";
    QTest::newRow("acknowledged once only") << pointRule(80, {}, {}) << "v 0 81; a 1; a 2"
                                            << "active@0=81 acknowledged@1=81"
                                            << "active+ack";
    QTest::newRow("nothing to acknowledge before it fired") << pointRule(80, {}, {}, 30) << "a 0; v 1 81; a 2"
                                                            << ""
                                                            << "pending";
    QTest::newRow("firing again wants a new acknowledgement")
        << pointRule(80, {}, {}) << "v 0 81; a 1; v 2 70; v 3 82"
        << "active@0=81 acknowledged@1=81 cleared@2=70 active@3=82"
        << "active";
    QTest::newRow("silent device: fires after silent_for= without a good reply")
        << silentRule(60) << "r 0; t 30; t 60; t 61; t 62"
        << "active@61"
        << "active";
    QTest::newRow("silent device: a good reply clears it") << silentRule(60) << "r 0; t 61; r 70; t 71; t 131"
                                                           << "active@61 cleared@70 active@131"
                                                           << "active";
    QTest::newRow("silent device: replies in time keep it quiet")
        << silentRule(60) << "r 0; t 50; r 55; t 100; r 110; t 160"
        << ""
        << "inactive";
    QTest::newRow("built-in condition: fires and clears with it")
        << portRule() << "c 0 1; c 3 1; c 6 0; c 7 0"
        << "active@0 cleared@6"
        << "cleared";
}

void TestAlarmMachine::shouldGiveTheEventsOfEachChange()
{
    QFETCH(AlarmRule, rule);
    QFETCH(QString, steps);
    QFETCH(QString, events);
    QFETCH(QString, finalState);
    AlarmMachine machine(rule, QStringLiteral("boiler-house"));
    machine.restore({}, kStart);
    QCOMPARE(runSteps(machine, steps), events);
    QCOMPARE(stateName(machine), finalState);
}

void TestAlarmMachine::shouldTakeBackAnEarlierRunsStateWithoutClearingOrFiringAgain_data()
{
    QTest::addColumn<AlarmRule>("rule");
    QTest::addColumn<QList<AlarmEvent>>("earlier");
    QTest::addColumn<QString>("restored");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("events");

    const auto at = [](AlarmChange change, qint64 s, std::optional<double> value = {}) {
        return AlarmEvent{"boiler-house", "hot", kStart - 3'600'000 + s * 1000, change, value, "earlier"};
    };
    const auto silentAt = [&](AlarmChange change, qint64 s) {
        AlarmEvent event = at(change, s);
        event.alarm = "m01_silent";
        return event;
    };
    QTest::newRow("active stays active while the value stays beyond")
        << pointRule(80, {}, 75) << QList<AlarmEvent>{at(AlarmChange::Active, 0, 81)} << "active"
        << "v 0 82; v 1 78; t 2"
        << "";
    QTest::newRow("active clears when the value comes back")
        << pointRule(80, {}, 75) << QList<AlarmEvent>{at(AlarmChange::Active, 0, 81)} << "active"
        << "v 0 82; v 1 70"
        << "cleared@1=70";
    QTest::newRow("acknowledged and active stays both, in any order of events")
        << pointRule(80, {}, {})
        << QList<AlarmEvent>{at(AlarmChange::Acknowledged, 5, 81), at(AlarmChange::Active, 0, 81)}
        << "active+ack"
        << "v 0 85; a 1"
        << "";
    QTest::newRow("an acknowledgement of an earlier firing does not carry over")
        << pointRule(80, {}, {})
        << QList<AlarmEvent>{at(AlarmChange::Active, 0, 81), at(AlarmChange::Acknowledged, 1, 81),
                             at(AlarmChange::Cleared, 2, 70), at(AlarmChange::Active, 3, 90)}
        << "active"
        << "v 0 85; a 1"
        << "acknowledged@1=85";
    QTest::newRow("cleared and not acknowledged can still be")
        << pointRule(80, {}, {})
        << QList<AlarmEvent>{at(AlarmChange::Active, 0, 81), at(AlarmChange::Cleared, 2, 70)} << "cleared"
        << "a 0"
        << "acknowledged@0=70";
    QTest::newRow("cleared fires anew when beyond again")
        << pointRule(80, {}, {})
        << QList<AlarmEvent>{at(AlarmChange::Active, 0, 81), at(AlarmChange::Cleared, 2, 70)} << "cleared"
        << "v 0 81"
        << "active@0=81";
    QTest::newRow("another alarm's events are not this one's")
        << pointRule(80, {}, {}) << QList<AlarmEvent>{silentAt(AlarmChange::Active, 0)} << "inactive"
        << "v 0 79"
        << "";
    QTest::newRow("silent device active stays active while silent, silence counted from the start")
        << silentRule(60) << QList<AlarmEvent>{silentAt(AlarmChange::Active, 0)} << "active"
        << "t 30; t 61; r 62"
        << "cleared@62";
    QTest::newRow("silent device cleared is counted from the start, not from its last reply")
        << silentRule(60)
        << QList<AlarmEvent>{silentAt(AlarmChange::Active, 0), silentAt(AlarmChange::Cleared, 10)}
        << "cleared"
        << "t 59; t 61"
        << "active@61";
}

void TestAlarmMachine::shouldTakeBackAnEarlierRunsStateWithoutClearingOrFiringAgain()
{
    QFETCH(AlarmRule, rule);
    QFETCH(QList<AlarmEvent>, earlier);
    QFETCH(QString, restored);
    QFETCH(QString, steps);
    QFETCH(QString, events);
    AlarmMachine machine(rule, QStringLiteral("boiler-house"));
    machine.restore(earlier, kStart);
    QCOMPARE(stateName(machine), restored);
    QCOMPARE(runSteps(machine, steps), events);
}

void TestAlarmMachine::shouldSayInItsTextWhatMovedIt()
{
    AlarmMachine machine(pointRule({}, 15, 17), QStringLiteral("boiler-house"));
    machine.restore({}, kStart);
    const std::optional<AlarmEvent> fired = machine.takeValue(12.5, kStart);
    QVERIFY(fired);
    QCOMPARE(fired->station, QStringLiteral("boiler-house"));
    QCOMPARE(fired->alarm, QStringLiteral("hot"));
    QVERIFY2(fired->text.contains("T1.temperature") && fired->text.contains("12.5 °C") &&
                 fired->text.contains("15 °C"),
             qPrintable(fired->text));
    const std::optional<AlarmEvent> cleared = machine.takeValue(18, kStart + 1000);
    QVERIFY(cleared);
    QVERIFY2(cleared->text.contains("18 °C"), qPrintable(cleared->text));
    QVERIFY(cleared->text != fired->text);
}

QTEST_GUILESS_MAIN(TestAlarmMachine)
#include "tst_alarm_machine.moc"

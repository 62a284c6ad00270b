// quorvane_alarm_active in /metrics as the Prometheus text format has it: a sample per alarm, 1
// while active (acknowledged or not), the alarm's name escaped in its label, and none before the
// alarms have taken back an earlier run's state.
#include "AlarmDocuments.h"

#include <QTest>

using namespace quorvane;

class AlarmMetricsTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldCountEachAlarmActiveOrNot_data();
    void shouldCountEachAlarmActiveOrNot();
    void shouldGiveNoSampleBeforeTheAlarmsStart();
};

void AlarmMetricsTest::shouldCountEachAlarmActiveOrNot_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<QByteArray>("sample");

    QTest::newRow("never fired") << "cold" << int(AlarmState::Inactive) << false
                                 << QByteArray(R"(quorvane_alarm_active{alarm="cold"} 0)");
    QTest::newRow("pending") << "cold" << int(AlarmState::Pending) << false
                             << QByteArray(R"(quorvane_alarm_active{alarm="cold"} 0)");
    QTest::newRow("active") << "cold" << int(AlarmState::Active) << false
                            << QByteArray(R"(quorvane_alarm_active{alarm="cold"} 1)");
    QTest::newRow("acknowledged, still active") << "cold" << int(AlarmState::Active) << true
                                                << QByteArray(R"(quorvane_alarm_active{alarm="cold"} 1)");
    QTest::newRow("cleared") << "cold" << int(AlarmState::Cleared) << true
                             << QByteArray(R"(quorvane_alarm_active{alarm="cold"} 0)");
    QTest::newRow("a further line's port")
        << "port_lost.west" << int(AlarmState::Active) << false
        << QByteArray(R"(quorvane_alarm_active{alarm="port_lost.west"} 1)");
    QTest::newRow("quote, backslash, line end, UTF-8")
        << QString::fromUtf8("a\"b\\c\nd 报警") << int(AlarmState::Active) << false
        << QByteArray("quorvane_alarm_active{alarm=\"a\\\"b\\\\c\\nd \xe6\x8a\xa5\xe8\xad\xa6\"} 1");
}

void AlarmMetricsTest::shouldCountEachAlarmActiveOrNot()
{
    QFETCH(QString, name);
    QFETCH(int, state);
    QFETCH(bool, acknowledged);
    QFETCH(QByteArray, sample);

    AlarmSnapshot alarms;
    alarms.started = true;
    alarms.alarms.append({name, AlarmState(state), acknowledged, 1000, 18.5, "text"});
    alarms.alarms.append({"store_failing", AlarmState::Inactive, false, 0, std::nullopt, {}});
    const QList<QByteArray> lines = alarmMetricsText(alarms).split('\n');
    QCOMPARE(lines.size(), 5); // the last line ends too
    QVERIFY(lines[0].startsWith("# HELP quorvane_alarm_active "));
    QCOMPARE(lines[1], QByteArray("# TYPE quorvane_alarm_active gauge"));
    QCOMPARE(lines[2], sample);
    QCOMPARE(lines[3], QByteArray(R"(quorvane_alarm_active{alarm="store_failing"} 0)"));
    QCOMPARE(lines[4], QByteArray());
}

void AlarmMetricsTest::shouldGiveNoSampleBeforeTheAlarmsStart()
{
    // Until the earlier run's state is back an active alarm still shows inactive.
    AlarmSnapshot alarms;
    alarms.alarms.append({"cold", AlarmState::Inactive, false, 0, std::nullopt, {}});
    const QByteArray text = alarmMetricsText(alarms);
    QVERIFY(text.contains("# TYPE quorvane_alarm_active gauge\n"));
    QVERIFY(!text.contains("quorvane_alarm_active{"));
}

QTEST_GUILESS_MAIN(AlarmMetricsTest)
#include "tst_alarm_metrics.moc"

#include "DeviceDiagnostics.h"

#include <QTest>

using namespace quorvane;

namespace {

// One event of the polling, written as text so each table row reads as the line would show it:
// "sent S" request to the smart meter, "good D" good reply of the digital meter, "bad T" damaged
// frame of the module, "error S" error reply, "end T" the slot of the module's request is over.
// Every event takes the next second of the clock, starting at kStart.
const QDateTime kStart(QDate(2026, 3, 1), QTime(8, 0, 0));

PolledDevice deviceOf(QChar letter)
{
    switch (letter.toLatin1()) {
    case 'S':
        return PolledDevice::SmartMeter;
    case 'D':
        return PolledDevice::DigitalMeter;
    default:
        return PolledDevice::TemperatureModule;
    }
}

void play(DeviceDiagnostics &diagnostics, const QStringList &events)
{
    QDateTime clock = kStart;
    for (const QString &event : events) {
        const QStringList words = event.split(QLatin1Char(' '));
        QCOMPARE(words.size(), 2);
        const PolledDevice device = deviceOf(words[1].at(0));
        clock = clock.addSecs(1);
        if (words[0] == QLatin1String("sent"))
            diagnostics.requestSent(device, clock);
        else if (words[0] == QLatin1String("good"))
            diagnostics.goodReply(device, clock);
        else if (words[0] == QLatin1String("bad"))
            diagnostics.badFrame(device);
        else if (words[0] == QLatin1String("error"))
            diagnostics.errorReply(device);
        else if (words[0] == QLatin1String("end"))
            diagnostics.slotEnded(device);
        else
            QFAIL(qPrintable(QStringLiteral("unknown event ") + event));
    }
}

// sent, good, bad, error, missing, seconds after kStart of the last good reply (0: none)
DeviceCounters expected(const QList<int> &c)
{
    DeviceCounters counters;
    counters.requestsSent = c[0];
    counters.goodReplies = c[1];
    counters.badFrames = c[2];
    counters.errorReplies = c[3];
    counters.missingReplies = c[4];
    if (c[5] > 0)
        counters.lastGoodReply = kStart.addSecs(c[5]);
    return counters;
}

} // namespace

class tst_DeviceDiagnostics : public QObject
{
    Q_OBJECT
private slots:
    void shouldCountEachDeviceFromItsEvents_data();
    void shouldCountEachDeviceFromItsEvents();
    void shouldNameEveryDeviceAndItsCountersInTheSummary();
};

void tst_DeviceDiagnostics::shouldCountEachDeviceFromItsEvents_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<PolledDevice>("device");
    QTest::addColumn<QList<int>>("counters");

    QTest::newRow("nothing yet") << QStringList{} << PolledDevice::SmartMeter << QList<int>{0, 0, 0, 0, 0, 0};
    QTest::newRow("answered slot is no missing reply")
        << QStringList{"sent T", "good T", "end T"} << PolledDevice::TemperatureModule
        << QList<int>{1, 1, 0, 0, 0, 2};
    QTest::newRow("silent module misses each ended slot")
        << QStringList{"sent T", "end T", "sent T", "end T", "sent T"} << PolledDevice::TemperatureModule
        << QList<int>{3, 0, 0, 0, 2, 0};
    QTest::newRow("open slot is not missing yet")
        << QStringList{"sent T"} << PolledDevice::TemperatureModule << QList<int>{1, 0, 0, 0, 0, 0};
    QTest::newRow("next request ends an unanswered slot")
        << QStringList{"sent T", "sent T", "good T", "sent T"} << PolledDevice::TemperatureModule
        << QList<int>{3, 1, 0, 0, 1, 3};
    QTest::newRow("slot ended twice counts once") << QStringList{"sent S", "end S", "end S"}
                                                  << PolledDevice::SmartMeter << QList<int>{1, 0, 0, 0, 1, 0};
    QTest::newRow("ended slot without request is no missing reply")
        << QStringList{"end D", "end D"} << PolledDevice::DigitalMeter << QList<int>{0, 0, 0, 0, 0, 0};
    QTest::newRow("damaged frame ends the slot damaged, not missing")
        << QStringList{"sent T", "bad T", "end T"} << PolledDevice::TemperatureModule
        << QList<int>{1, 0, 1, 0, 0, 0};
    QTest::newRow("damaged frames of one slot count once")
        << QStringList{"sent S", "bad S", "bad S", "bad S", "sent S"} << PolledDevice::SmartMeter
        << QList<int>{2, 0, 1, 0, 0, 0};
    QTest::newRow("damaged frame then good reply in the same slot")
        << QStringList{"sent D", "bad D", "good D", "end D"} << PolledDevice::DigitalMeter
        << QList<int>{1, 1, 0, 0, 0, 3};
    QTest::newRow("damaged frame then error reply in the same slot")
        << QStringList{"sent D", "bad D", "error D", "end D"} << PolledDevice::DigitalMeter
        << QList<int>{1, 0, 0, 1, 0, 0};
    QTest::newRow("second good reply of one slot counts once")
        << QStringList{"sent T", "good T", "good T", "end T"} << PolledDevice::TemperatureModule
        << QList<int>{1, 1, 0, 0, 0, 3};
    QTest::newRow("late reply after the slot ended counts nothing")
        << QStringList{"sent T", "end T", "good T", "bad T", "error T"} << PolledDevice::TemperatureModule
        << QList<int>{1, 0, 0, 0, 1, 3};
    QTest::newRow("error reply answers the slot") << QStringList{"sent S", "error S", "end S"}
                                                  << PolledDevice::SmartMeter << QList<int>{1, 0, 0, 1, 0, 0};
    QTest::newRow("last good time is the newest good reply")
        << QStringList{"sent D", "good D", "end D", "sent D", "good D", "end D", "sent D", "end D"}
        << PolledDevice::DigitalMeter << QList<int>{3, 2, 0, 0, 1, 5};
    QTest::newRow("silent meter does not count for its partner")
        << QStringList{"sent S", "sent D", "good D", "end S", "end D"} << PolledDevice::SmartMeter
        << QList<int>{1, 0, 0, 0, 1, 0};
    QTest::newRow("partner of a silent meter has no missing reply")
        << QStringList{"sent S", "sent D", "good D", "end S", "end D"} << PolledDevice::DigitalMeter
        << QList<int>{1, 1, 0, 0, 0, 3};
    QTest::newRow("other devices' events leave the module alone")
        << QStringList{"sent S", "bad S", "error D", "good S", "end S"} << PolledDevice::TemperatureModule
        << QList<int>{0, 0, 0, 0, 0, 0};
}

void tst_DeviceDiagnostics::shouldCountEachDeviceFromItsEvents()
{
    QFETCH(QStringList, events);
    QFETCH(PolledDevice, device);
    QFETCH(QList<int>, counters);

    DeviceDiagnostics diagnostics;
    play(diagnostics, events);
    const DeviceCounters got = diagnostics.counters(device);
    const DeviceCounters want = expected(counters);
    QCOMPARE(got.requestsSent, want.requestsSent);
    QCOMPARE(got.goodReplies, want.goodReplies);
    QCOMPARE(got.badFrames, want.badFrames);
    QCOMPARE(got.errorReplies, want.errorReplies);
    QCOMPARE(got.missingReplies, want.missingReplies);
    QCOMPARE(got.lastGoodReply, want.lastGoodReply);
}

void tst_DeviceDiagnostics::shouldNameEveryDeviceAndItsCountersInTheSummary()
{
    DeviceDiagnostics diagnostics;
    play(diagnostics, {"sent S", "sent D", "good S", "good D", "sent T", "bad T", "end S", "end D", "end T"});
    const QString line = diagnostics.summaryLine();
    QVERIFY2(!line.contains(QLatin1Char('\n')), qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("smart meter: sent 1, good 1, bad 0, error 0, missing 0, last good "
                                          "2026-03-01 08:00:03")),
             qPrintable(line));
    QVERIFY2(
        line.contains(QStringLiteral("digital meter: sent 1, good 1, bad 0, error 0, missing 0, last good "
                                     "2026-03-01 08:00:04")),
        qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral(
                 "temperature module: sent 1, good 0, bad 1, error 0, missing 0, last good never")),
             qPrintable(line));
}

QTEST_APPLESS_MAIN(tst_DeviceDiagnostics)
#include "tst_device_diagnostics.moc"

#include "Form1OnLine.h"
#include "MSComm.h"

#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>

using quorvane::LatestReadings;
using quorvane::Station;

namespace {

constexpr int kWait = 15000;
const QByteArray kTempRequest = QByteArray::fromHex("030300350002D5E7");
const QByteArray kMeterRequest = QByteArray::fromHex("FEFEFEFE6899999999999968010243C36F16");
// 1234.56 and 567.89 kWh from the two meters, 25.3 degC from the module.
const QByteArray kMeterPair = QByteArray::fromHex("FEFEFEFE6801000000000068810643C389674533C616"
                                                  "FEFEFEFE6802000000000068810643C3BC9A38332016");
const QByteArray kTemperature = QByteArray::fromHex("03030400FD00004803");

// What reached the devices' side, and under which baud rate, in the tick that wrote it.
struct Arrival
{
    int tick = 0;
    speed_t speed = B0;
    QByteArray bytes;
};

} // namespace

// Automatic mode on the real timers over a real pseudo-terminal: the cycle's counter line, which
// request goes out at which tick under which settings, the replies read one event later, the
// logging tick.
class StationPollingTest : public Form1OnLine
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void shouldSendTemperatureAt9600ThenMeterAt1200InFourTicks();
    void shouldGoOnWithTheMeterRequestAfterStoppingAtThree();
    void shouldDecodeEachReplyAtTheEventAfterTheNextRequest();
    void shouldHandTheLatestReadingsToEachLoggingTick();
    void shouldSendNothingWhileThePortIsClosed();

private:
    void watchTicks();

    QSocketNotifier *m_notifier = nullptr;
    QList<Arrival> m_arrivals;
    QStringList m_counterLine; // Text6 after each tick
    // Replies the devices' side writes when a request has arrived (empty: stays silent).
    QByteArray m_answerTemperature;
    QByteArray m_answerMeters;
};

void StationPollingTest::init()
{
    openOnLine();
    if (QTest::currentTestFailed())
        return;
    m_arrivals.clear();
    m_counterLine.clear();
    m_answerTemperature.clear();
    m_answerMeters.clear();
    watchTicks();
}

void StationPollingTest::cleanup()
{
    delete m_notifier;
    m_notifier = nullptr;
    takeDown();
}

void StationPollingTest::watchTicks()
{
    QLineEdit *text6 = WindowFinder(m_form).text(6);
    connect(m_form->station(), &Station::triggerTextChanged, this,
            [this, text6] { m_counterLine.append(text6->text()); });

    m_notifier = new QSocketNotifier(m_peer->masterFd(), QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        const QByteArray fresh = m_peer->received();
        m_peer->forget();
        if (fresh.isEmpty())
            return;
        const int tick = int(m_counterLine.size());
        if (m_arrivals.isEmpty() || m_arrivals.last().tick != tick)
            m_arrivals.append({tick, m_peer->outputSpeed(), {}});
        m_arrivals.last().bytes += fresh;
        if (m_arrivals.last().bytes == kTempRequest && !m_answerTemperature.isEmpty())
            m_peer->write(m_answerTemperature);
        if (m_arrivals.last().bytes == kMeterRequest && !m_answerMeters.isEmpty())
            m_peer->write(m_answerMeters);
    });
}

void StationPollingTest::shouldSendTemperatureAt9600ThenMeterAt1200InFourTicks()
{
    WindowFinder(m_form).command(6)->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_counterLine.size() >= 4, kWait);
    WindowFinder(m_form).command(7)->click();
    QCOMPARE(m_counterLine.mid(0, 4), (QStringList{"触发器：1", "触发器：2", "触发器：3", "触发器：0"}));

    // Let the last write reach the far end before reading the record.
    QTRY_VERIFY_WITH_TIMEOUT(m_arrivals.size() >= 2 && m_arrivals[1].bytes.size() >= kMeterRequest.size(),
                             kWait);
    QCOMPARE(m_arrivals[0].tick, 2);
    QCOMPARE(m_arrivals[0].bytes, kTempRequest);
    QCOMPARE(m_arrivals[0].speed, speed_t(B9600));
    QCOMPARE(m_arrivals[1].tick, 4);
    QCOMPARE(m_arrivals[1].bytes, kMeterRequest);
    QCOMPARE(m_arrivals[1].speed, speed_t(B1200));
    QCOMPARE(m_form->station()->comm()->settings(), QStringLiteral("1200,e,8,1"));
}

void StationPollingTest::shouldGoOnWithTheMeterRequestAfterStoppingAtThree()
{
    WindowFinder find(m_form);
    // Stop from within the third tick, so no fourth can slip in on a slow machine.
    connect(m_form->station(), &Station::triggerTextChanged, this, [&find](const QString &text) {
        if (text == QStringLiteral("触发器：3"))
            find.command(7)->click();
    });
    find.command(6)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_counterLine.size(), 3, kWait);
    QVERIFY(!find.timer(1)->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(m_arrivals.size(), 1, kWait);
    QCOMPARE(m_arrivals[0].bytes, kTempRequest);

    find.command(6)->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_counterLine.size() >= 4, kWait);
    QCOMPARE(m_counterLine[3], QStringLiteral("触发器：0"));
    QTRY_VERIFY_WITH_TIMEOUT(m_arrivals.size() >= 2 && m_arrivals[1].bytes.size() >= kMeterRequest.size(),
                             kWait);
    QCOMPARE(m_arrivals[1].tick, 4);
    QCOMPARE(m_arrivals[1].bytes, kMeterRequest);
    QCOMPARE(m_arrivals[1].speed, speed_t(B1200));
}

void StationPollingTest::shouldDecodeEachReplyAtTheEventAfterTheNextRequest()
{
    m_answerTemperature = kTemperature;
    m_answerMeters = kMeterPair;
    WindowFinder find(m_form);
    Station *station = m_form->station();
    QSignalSpy temperatures(station, &Station::temperatureDecoded);
    QSignalSpy meters(station, &Station::metersDecoded);
    find.command(6)->click();

    // The module answers at tick 2; its reply is read right after the meter request of tick 4.
    QTRY_COMPARE_WITH_TIMEOUT(temperatures.count(), 1, kWait);
    QVERIFY(m_counterLine.size() >= 4);
    QCOMPARE(temperatures[0].at(0).toString(), QStringLiteral("00FD"));
    QCOMPARE(temperatures[0].at(1).toString(), QStringLiteral("25.3"));
    QCOMPARE(find.text(9)->text(), QStringLiteral("25.3"));
    QCOMPARE(find.text(5)->text(), QStringLiteral("截取温度RTU有效字符:00FD"));

    // The meters answer at tick 4; their replies are read after the temperature request of tick 6.
    QTRY_COMPARE_WITH_TIMEOUT(meters.count(), 1, kWait);
    QVERIFY(m_counterLine.size() >= 6);
    QCOMPARE(find.text(7)->text(), QStringLiteral("1234.6"));
    QCOMPARE(find.text(8)->text(), QStringLiteral("567.9"));
    QCOMPARE(find.text(3)->text(), QStringLiteral("截取智能电表有效字符33456789"));
    QCOMPARE(find.text(4)->text(), QStringLiteral("截取数字电表有效字符33389ABC"));
    // Text2 shows the last read as the trace rendering, without leading zeros.
    QCOMPARE(find.text2()->toPlainText(), QStringLiteral("FEFEFEFE6810000068816"
                                                         "43C389674533C616"
                                                         "FEFEFEFE6820000068816"
                                                         "43C3BC9A38332016"));
    find.command(7)->click();

    const LatestReadings &latest = station->latestReadings();
    QCOMPARE(latest.SmartMeterKwh, QStringLiteral("1234.6"));
    QCOMPARE(latest.DigitalMeterKwh, QStringLiteral("567.9"));
    QCOMPARE(latest.TemperatureC, QStringLiteral("25.3"));
}

void StationPollingTest::shouldHandTheLatestReadingsToEachLoggingTick()
{
    m_answerTemperature = kTemperature;
    Station *station = m_form->station();
    QList<LatestReadings> logged;
    QList<QDateTime> seconds;
    connect(station, &Station::logRequested, this, [&](const QDateTime &at, const LatestReadings &r) {
        seconds.append(at);
        logged.append(r);
    });
    WindowFinder(m_form).command(6)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!station->latestReadings().TemperatureC.isEmpty(), kWait);
    const qsizetype before = logged.size();
    QVERIFY(before >= 1);
    // Before the first reply the rows carry empty texts.
    QCOMPARE(logged.first().TemperatureC, QString());
    QCOMPARE(logged.first().SmartMeterKwh, QString());
    QTRY_VERIFY_WITH_TIMEOUT(logged.size() > before, kWait);
    QCOMPARE(logged.last().TemperatureC, QStringLiteral("25.3"));
    QCOMPARE(logged.last().SmartMeterKwh, QString());
    // One row for each second, in order, none skipped.
    for (qsizetype i = 1; i < seconds.size(); ++i)
        QCOMPARE(seconds[i - 1].secsTo(seconds[i]), 1);

    // Manual mode stops the logging.
    WindowFinder(m_form).command(7)->click();
    QVERIFY(!WindowFinder(m_form).timer(2)->isActive());
}

void StationPollingTest::shouldSendNothingWhileThePortIsClosed()
{
    WindowFinder find(m_form);
    Station *station = m_form->station();
    find.command(1)->click();
    for (int i = 0; i < 4; ++i)
        station->pollTick();
    QCOMPARE(find.text(6)->text(), QStringLiteral("触发器：0"));
    find.command(1)->click();
    // The next write is the only thing the far end has seen since the port was closed.
    find.command(3)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_arrivals.isEmpty() && m_arrivals.last().bytes.size() >= kMeterRequest.size(),
                             kWait);
    QCOMPARE(m_arrivals.size(), 1);
    QCOMPARE(m_arrivals[0].bytes, kMeterRequest);
}

QTEST_MAIN(StationPollingTest)
#include "tst_station_polling.moc"

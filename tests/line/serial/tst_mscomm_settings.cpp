// Switching line settings on an open port: applied at once, waiting bytes kept, bad texts refused.
#include "ResultVerify.h"
#include "StationLine.h"

#include <QSignalSpy>
#include <QTest>

using namespace quorvane;

// Changes the settings of an MSComm and checks the outcome from two sides: what the object reports
// and the speed seen at the far end of a pseudo-terminal. An accepted text reaches an open line
// before setSettings returns, while a closed port keeps it until setPortOpen. A refused text must
// change neither the record nor the line. Several slots leave bytes unread across a switch,
// because a switch that flushed the input would lose part of a reply.
class SettingsSwitchTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldKeepWaitingBytesWhenSettingsChange();
    void shouldApplyBaudRateAtOnce_data();
    void shouldApplyBaudRateAtOnce();
    void shouldRecordParityOnPseudoTerminal();
    void shouldKeepCountingArrivingBytesAfterSettingsChange();
    void shouldRefuseMalformedSettingsAndKeepPrevious_data();
    void shouldRefuseMalformedSettingsAndKeepPrevious();
    void shouldApplyRecordedSettingsWhenOpening();
};

void SettingsSwitchTest::shouldKeepWaitingBytesWhenSettingsChange()
{
    PtyPair far;
    QVERIFY(far.isValid());
    auto comm = openStationLine(far);
    QVERIFY(comm);

    // fromHex skips the spaces, so this is 9 bytes; the 5 sent later bring the total to 14.
    const QByteArray reply = QByteArray::fromHex("030304 00FD0000 1234");
    QVERIFY(far.write(reply));
    // Switch at once, before the event loop had any chance to see the bytes arrive.
    QVERIFY_OK(comm->setSettings(u"9600,n,8,1"_qs));
    QTRY_COMPARE_WITH_TIMEOUT(comm->inBufferCount(), int(reply.size()), 10000);

    const QByteArray more = QByteArray::fromHex("FEFEFEFE68");
    QVERIFY(far.write(more));
    QTRY_COMPARE_WITH_TIMEOUT(comm->inBufferCount(), int(reply.size() + more.size()), 10000);
    QVERIFY_OK(comm->setSettings(u"1200,e,8,1"_qs));
    // Compared without waiting, as the 14 bytes were already counted: even a brief drop during the
    // switch would fail here.
    QCOMPARE(comm->inBufferCount(), int(reply.size() + more.size()));
    QVERIFY_OK(comm->setSettings(u"9600,n,8,1"_qs));
    QCOMPARE(comm->input(), reply + more);
}

void SettingsSwitchTest::shouldApplyBaudRateAtOnce_data()
{
    QTest::addColumn<QString>("settings");
    // Holds termios speed codes such as B9600, which on Linux are not the baud rates themselves.
    QTest::addColumn<uint>("speed");
    QTest::newRow("temperature module") << u"9600,n,8,1"_qs << uint(B9600);
    QTest::newRow("meters") << u"1200,e,8,1"_qs << uint(B1200);
    QTest::newRow("fast") << u"115200,n,8,1"_qs << uint(B115200);
}

void SettingsSwitchTest::shouldApplyBaudRateAtOnce()
{
    QFETCH(QString, settings);
    QFETCH(uint, speed);
    PtyPair far;
    QVERIFY(far.isValid());
    // Open with a speed that none of the rows uses, so each row sees a real change.
    auto comm = openStationLine(far, u"4800,n,8,1"_qs);
    QVERIFY(comm);
    // Confirms the starting speed, without which the comparison after the switch would not prove a
    // change.
    QCOMPARE(far.outputSpeed(), speed_t(B4800));
    QVERIFY_OK(comm->setSettings(settings));
    // No event loop runs in between, so the speed must be on the line when setSettings returns.
    QCOMPARE(uint(far.outputSpeed()), speed);
    QCOMPARE(comm->settings(), settings);
}

void SettingsSwitchTest::shouldRecordParityOnPseudoTerminal()
{
    PtyPair far;
    QVERIFY(far.isValid());
    auto comm = openStationLine(far, u"9600,n,8,1"_qs);
    QVERIFY(comm);
    QVERIFY_OK(comm->setSettings(u"1200,e,8,1"_qs));
    // A Linux pseudo-terminal keeps 8 data bits without parity whatever it is asked for. Parity
    // and data bits are therefore checked in the object's own record, and just the speed on the
    // line.
    QCOMPARE(comm->lineSettings().parity, QSerialPort::EvenParity);
    QCOMPARE(comm->lineSettings().baudRate, 1200);
    QVERIFY_OK(comm->setSettings(u"2400,o,7,2"_qs));
    QCOMPARE(comm->lineSettings().parity, QSerialPort::OddParity);
    QCOMPARE(comm->lineSettings().dataBits, QSerialPort::Data7);
    QCOMPARE(far.outputSpeed(), speed_t(B2400));
    QVERIFY(comm->portOpen());
}

void SettingsSwitchTest::shouldKeepCountingArrivingBytesAfterSettingsChange()
{
    PtyPair far;
    QVERIFY(far.isValid());
    auto comm = openStationLine(far);
    QVERIFY(comm);
    int expected = 0;
    // Nothing is read between rounds, so the expected count climbs 7, 14, 21, 28, and a flush at
    // any switch would show.
    const QStringList cycle = {u"9600,n,8,1"_qs, u"1200,e,8,1"_qs, u"9600,n,8,1"_qs, u"1200,e,8,1"_qs};
    for (const QString &settings : cycle) {
        QVERIFY_OK(comm->setSettings(settings));
        // Bytes that arrive only after the switch must still wake the port up.
        QVERIFY(far.write(QByteArray(7, '\x5A')));
        expected += 7;
        QTRY_COMPARE_WITH_TIMEOUT(comm->inBufferCount(), expected, 10000);
    }
}

void SettingsSwitchTest::shouldRefuseMalformedSettingsAndKeepPrevious_data()
{
    QTest::addColumn<QString>("text");
    // Each row has one fault, and its other fields differ from the 1200,e,8,1 in force where they
    // can. If fields were applied one by one, a row like 9600,n,8,3 would leave the line at 9600
    // before failing on the stop bits.
    QTest::newRow("three fields") << u"9600,n,8"_qs;
    QTest::newRow("zero baud") << u"0,n,8,1"_qs;
    QTest::newRow("bad parity letter") << u"9600,q,8,1"_qs;
    QTest::newRow("bad data bits") << u"9600,n,9,1"_qs;
    QTest::newRow("bad stop bits") << u"9600,n,8,3"_qs;
}

void SettingsSwitchTest::shouldRefuseMalformedSettingsAndKeepPrevious()
{
    QFETCH(QString, text);
    PtyPair far;
    QVERIFY(far.isValid());
    auto comm = openStationLine(far);
    QVERIFY(comm);
    QVERIFY(far.write(QByteArray::fromHex("0102")));
    QTRY_COMPARE_WITH_TIMEOUT(comm->inBufferCount(), 2, 10000);

    const Status refused = comm->setSettings(text);
    QVERIFY(!refused);
    QVERIFY2(refused.error().contains(text), qPrintable(refused.error()));
    // This is what openStationLine sets when it is given no text of its own.
    QCOMPARE(comm->settings(), u"1200,e,8,1"_qs);
    QCOMPARE(comm->lineSettings().baudRate, 1200);
    QCOMPARE(comm->lineSettings().parity, QSerialPort::EvenParity);
    QCOMPARE(far.outputSpeed(), speed_t(B1200)); // nothing of the bad text reached the line
    QVERIFY(comm->portOpen());
    QCOMPARE(comm->inBufferCount(), 2);

    // Refused while closed as well.
    MSComm closed;
    // Gives the closed port a known good record first, so that the refusal has something it could
    // wrongly replace.
    QVERIFY_OK(closed.setSettings(u"1200,e,8,1"_qs));
    const Status refusedClosed = closed.setSettings(text);
    QVERIFY(!refusedClosed);
    QCOMPARE(closed.settings(), u"1200,e,8,1"_qs);
    QVERIFY(!refusedClosed.error().isEmpty());
}

void SettingsSwitchTest::shouldApplyRecordedSettingsWhenOpening()
{
    PtyPair far;
    QVERIFY(far.isValid());
    MSComm comm;
    comm.setDevice(far.slavePath());
    QVERIFY_OK(comm.setSettings(u"1200,e,8,1"_qs));
    QVERIFY_OK(comm.setSettings(u"19200,n,8,1"_qs)); // the last one given while closed counts
    // Opened by hand, not through openStationLine, so the speed can come only from the texts
    // recorded while closed.
    QVERIFY_OK(comm.setPortOpen(true));
    QCOMPARE(far.outputSpeed(), speed_t(B19200));
    QCOMPARE(comm.lineSettings().baudRate, 19200);
}

// The count checks above need the event loop of the QCoreApplication created here.
QTEST_GUILESS_MAIN(SettingsSwitchTest)
#include "tst_mscomm_settings.moc"

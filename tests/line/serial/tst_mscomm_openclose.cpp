// Opening and closing: which device a port number means, failures that explain themselves.
#include "ResultVerify.h"
#include "StationLine.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace quorvane;

// Follows an MSComm through its open and closed states. The first slots settle which device gets
// opened: one derived from the port number, or an explicit name that overrides it. The next ones
// make opening fail and check that the port stays closed and the returned Status names the device.
// The last ones use a pseudo-terminal pair as the far end, so that bytes can really flow before,
// between and after openings.
class OpenCloseTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldMapPortNumberToDevice_data();
    void shouldMapPortNumberToDevice();
    void shouldPreferDeviceOverride();
    void shouldFailToOpenMissingDevice();
    void shouldFailToOpenNonSerialFile();
    void shouldNameTheProgramThatHoldsThePort();
    void shouldIgnoreOpeningWhileOpen();
    void shouldReopenAfterClose();
};

void OpenCloseTest::shouldMapPortNumberToDevice_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("device");
#ifdef Q_OS_WIN
    QTest::newRow("port 1") << 1 << u"COM1"_qs;
    QTest::newRow("port 4") << 4 << u"COM4"_qs;
#else
    // Port numbers start at 1 but ttyS devices at 0, so port 4 becomes ttyS3; the COM names above
    // need no shift.
    QTest::newRow("port 1") << 1 << u"/dev/ttyS0"_qs;
    QTest::newRow("port 4") << 4 << u"/dev/ttyS3"_qs;
#endif
    QTest::newRow("port 0 is none") << 0 << QString();
}

void OpenCloseTest::shouldMapPortNumberToDevice()
{
    QFETCH(int, port);
    QFETCH(QString, device);
    QCOMPARE(MSComm::deviceForPort(port), device);
    MSComm comm;
    comm.setCommPort(port);
    QCOMPARE(comm.commPort(), port);
    QCOMPARE(comm.device(), device);
}

void OpenCloseTest::shouldPreferDeviceOverride()
{
    MSComm comm;
    QCOMPARE(comm.device(), MSComm::deviceForPort(1));
    comm.setDevice(u"/dev/ttyUSB0"_qs);
    // The number is recorded even while the override hides it: once the override is cleared below,
    // the device is that of port 2, not of the initial port 1.
    comm.setCommPort(2);
    QCOMPARE(comm.device(), u"/dev/ttyUSB0"_qs);
    comm.setDevice(QString());
    QCOMPARE(comm.device(), MSComm::deviceForPort(2));
}

void OpenCloseTest::shouldFailToOpenMissingDevice()
{
    const QString missing = u"/dev/quorvane-missing-tty"_qs;
    MSComm comm;
    comm.setDevice(missing);
    QVERIFY_OK(comm.setSettings(u"1200,e,8,1"_qs));
    const Status opened = comm.setPortOpen(true);
    QVERIFY(!opened);
    QVERIFY(!comm.portOpen());
    QVERIFY2(opened.error().contains(missing), qPrintable(opened.error()));
    QVERIFY2(opened.error().contains(u"No such file or directory"_qs), qPrintable(opened.error()));
    QCOMPARE(comm.inBufferCount(), 0);
    // Still closed and usable: a second attempt fails the same way, no state left behind.
    QVERIFY(!comm.setPortOpen(true).ok());
    QVERIFY(!comm.portOpen());
}

void OpenCloseTest::shouldFailToOpenNonSerialFile()
{
    // A regular file cannot take line settings; the reason must still name the device.
    MSComm comm;
    comm.setDevice(u"/dev/null"_qs);
    const Status opened = comm.setPortOpen(true);
    QVERIFY(!opened);
    QVERIFY(!comm.portOpen());
    QVERIFY2(opened.error().contains(u"/dev/null"_qs), qPrintable(opened.error()));
}

void OpenCloseTest::shouldNameTheProgramThatHoldsThePort()
{
    // Two stations on one line: the first holds the port and its lock file.
    PtyPair far;
    QVERIFY(far.isValid());
    auto first = openStationLine(far);
    QVERIFY(first);
    MSComm second;
    second.setDevice(far.slavePath());
    QVERIFY_OK(second.setSettings(u"1200,e,8,1"_qs));
    const Status opened = second.setPortOpen(true);
    QVERIFY(!opened);
    QVERIFY(!second.portOpen());

    // Both stations live in this process, so the holder to be named is the test itself. The kernel
    // gives the process name here, cut to 15 characters and ending in a newline, hence the trim.
    QFile comm(u"/proc/self/comm"_qs);
    QVERIFY(comm.open(QIODevice::ReadOnly));
    const QString program = QString::fromLocal8Bit(comm.readAll()).trimmed();
    const QString why = opened.error();
    QVERIFY2(why.contains(far.slavePath()), qPrintable(why));
    QVERIFY2(why.contains(u"已被另一个程序"_qs), qPrintable(why));
    QVERIFY2(why.contains(QString::number(QCoreApplication::applicationPid())), qPrintable(why));
    QVERIFY2(why.contains(program), qPrintable(why));
    // Qt reports a port locked by someone else as a permission error, which would send the reader
    // looking at access rights.
    QVERIFY2(!why.contains(u"Permission"_qs), qPrintable(why));

    // The first station's line still works, and once it lets go the second one opens.
    QSignalSpy events(first.get(), &MSComm::onComm);
    QVERIFY_OK(first->output(QByteArray::fromHex("A5")));
    // wait() counts only signals emitted after it is called, so this also needs onComm to come
    // from the event loop, not from inside output().
    QVERIFY(events.wait(10000));
    QVERIFY_OK(first->setPortOpen(false));
    // Works only after the first station has closed. The settings given to the second one before
    // its failed attempt are still in force.
    QVERIFY_OK(second.setPortOpen(true));
    QVERIFY(second.portOpen());
}

void OpenCloseTest::shouldIgnoreOpeningWhileOpen()
{
    PtyPair far;
    QVERIFY(far.isValid());
    auto comm = openStationLine(far);
    QVERIFY(comm);
    // Three waiting bytes serve as a marker: if the second request reopened the port, they would
    // be lost and the count would drop.
    QVERIFY(far.write(QByteArray::fromHex("112233")));
    QTRY_COMPARE_WITH_TIMEOUT(comm->inBufferCount(), 3, 10000);
    QVERIFY_OK(comm->setPortOpen(true));
    QVERIFY(comm->portOpen());
    QCOMPARE(comm->inBufferCount(), 3); // nothing was reset by the second request
}

void OpenCloseTest::shouldReopenAfterClose()
{
    PtyPair far;
    QVERIFY(far.isValid());
    auto comm = openStationLine(far);
    QVERIFY(comm);
    QVERIFY_OK(comm->setPortOpen(false));
    QVERIFY(!comm->portOpen());
    QVERIFY_OK(comm->setPortOpen(false)); // closing a closed port is harmless
    QVERIFY_OK(comm->setPortOpen(true));
    QVERIFY(comm->portOpen());

    QSignalSpy events(comm.get(), &MSComm::onComm);
    // An open flag alone proves little, so one byte is sent each way over the reopened line.
    QVERIFY_OK(comm->output(QByteArray::fromHex("A5")));
    QVERIFY(events.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(far.received(), QByteArray::fromHex("A5"), 10000);
    QVERIFY(far.write(QByteArray::fromHex("5A")));
    QTRY_COMPARE_WITH_TIMEOUT(comm->inBufferCount(), 1, 10000);
}

// Provides a QCoreApplication, whose event loop the port and the signal spies depend on.
QTEST_GUILESS_MAIN(OpenCloseTest)
#include "tst_mscomm_openclose.moc"

// Settings on a real UART get applied in full, parity included. Needs a serial port that no one
// else uses, named in QUORVANE_TEST_UART (for example /dev/ttyS0); skipped without one.
#include "MSComm.h"
#include "ResultVerify.h"

#include <QTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace quorvane;

class UartTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void shouldApplyFullSettingsOnRealUart_data();
    void shouldApplyFullSettingsOnRealUart();

private:
    // The line as the kernel holds it, seen through a second descriptor of the same device.
    bool lineTermios(termios *tio) const
    {
        const int fd = ::open(m_device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            return false;
        const bool ok = ::tcgetattr(fd, tio) == 0;
        ::close(fd);
        return ok;
    }

    QByteArray m_device;
};

void UartTest::initTestCase()
{
    m_device = qgetenv("QUORVANE_TEST_UART");
    if (m_device.isEmpty())
        QSKIP("no UART named in QUORVANE_TEST_UART");
}

void UartTest::shouldApplyFullSettingsOnRealUart_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<uint>("speed");
    QTest::addColumn<uint>("cflagMask");
    QTest::addColumn<uint>("cflagExpected");
    const uint mask = PARENB | PARODD | CSIZE | CSTOPB;
    QTest::newRow("meters 8E1") << u"1200,e,8,1"_qs << uint(B1200) << mask << uint(PARENB | CS8);
    QTest::newRow("temperature module 8N1") << u"9600,n,8,1"_qs << uint(B9600) << mask << uint(CS8);
    QTest::newRow("7O2") << u"2400,o,7,2"_qs << uint(B2400) << mask << uint(PARENB | PARODD | CS7 | CSTOPB);
}

void UartTest::shouldApplyFullSettingsOnRealUart()
{
    QFETCH(QString, settings);
    QFETCH(uint, speed);
    QFETCH(uint, cflagMask);
    QFETCH(uint, cflagExpected);
    MSComm comm;
    comm.setDevice(QString::fromLocal8Bit(m_device));
    QVERIFY_OK(comm.setSettings(u"4800,n,8,1"_qs));
    QVERIFY_OK(comm.setPortOpen(true));
    QVERIFY_OK(comm.setSettings(settings));
    termios tio{};
    QVERIFY(lineTermios(&tio));
    QCOMPARE(uint(::cfgetospeed(&tio)), speed);
    QCOMPARE(uint(tio.c_cflag) & cflagMask, cflagExpected);
    QVERIFY_OK(comm.setPortOpen(false));
}

QTEST_GUILESS_MAIN(UartTest)
#include "tst_mscomm_uart.moc"

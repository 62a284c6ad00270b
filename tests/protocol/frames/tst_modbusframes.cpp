// The Modbus RTU read of two registers from a given slave, and the check that a reply is that
// slave's: known answers written as hex.
#include "MeterFrames.h"
#include "Requests.h"
#include "ResultVerify.h"

#include <QTest>

using namespace quorvane;

Q_DECLARE_METATYPE(quorvane::ModbusReplyCheck)

class ModbusFramesTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldBuildReadRequest_data();
    void shouldBuildReadRequest();
    void shouldRefuseSlaveOutsideRange_data();
    void shouldRefuseSlaveOutsideRange();
    void shouldCheckReplyComesFromSlave_data();
    void shouldCheckReplyComesFromSlave();
};

void ModbusFramesTest::shouldBuildReadRequest_data()
{
    QTest::addColumn<int>("slave");
    QTest::addColumn<int>("firstRegister");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("slave 3 from 0035h is the station's fixed request")
        << 3 << 0x35 << QByteArray::fromHex(TempRequestFrame);
    QTest::newRow("slave 1 from 0") << 1 << 0 << QByteArray::fromHex("010300000002C40B");
    QTest::newRow("slave 17 from 006Bh") << 17 << 0x6B << QByteArray::fromHex("1103006B0002B747");
    QTest::newRow("slave 247 from FFFFh") << 247 << 0xFFFF << QByteArray::fromHex("F703FFFF0002D0B9");
}

void ModbusFramesTest::shouldBuildReadRequest()
{
    QFETCH(int, slave);
    QFETCH(int, firstRegister);
    QFETCH(QByteArray, frame);

    const Result<QByteArray> request = modbusReadRequest(slave, quint16(firstRegister));
    QVERIFY_OK(request);
    QCOMPARE(request->toHex(' '), frame.toHex(' '));
}

void ModbusFramesTest::shouldRefuseSlaveOutsideRange_data()
{
    QTest::addColumn<int>("slave");
    QTest::newRow("broadcast 0") << 0;
    QTest::newRow("248") << 248;
    QTest::newRow("255") << 255;
    QTest::newRow("256 would wrap to 0") << 256;
    QTest::newRow("negative") << -1;
}

void ModbusFramesTest::shouldRefuseSlaveOutsideRange()
{
    QFETCH(int, slave);
    const Result<QByteArray> request = modbusReadRequest(slave, 0x35);
    QVERIFY(!request.ok());
    QVERIFY2(request.error().contains(QString::number(slave)), qPrintable(request.error()));
}

void ModbusFramesTest::shouldCheckReplyComesFromSlave_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("slave");
    QTest::addColumn<ModbusReplyCheck>("check");

    const auto hex = [](const char *text) { return QByteArray::fromHex(text); };
    QTest::newRow("registers of slave 3") << hex("03030400FD00004803") << 3 << ModbusReplyCheck::Registers;
    QTest::newRow("registers of slave 4, asked 3")
        << hex("04030400FD00003EC3") << 3 << ModbusReplyCheck::WrongSlave;
    QTest::newRow("registers of slave 3, asked 4")
        << hex("03030400FD00004803") << 4 << ModbusReplyCheck::WrongSlave;
    QTest::newRow("exception of slave 3") << hex("0383026131") << 3 << ModbusReplyCheck::Exception;
    QTest::newRow("exception of slave 5, asked 3") << hex("0583028130") << 3 << ModbusReplyCheck::WrongSlave;
    QTest::newRow("CRC bytes swapped") << hex("03030400FD00000348") << 3 << ModbusReplyCheck::Damaged;
    QTest::newRow("register byte changed") << hex("03030400FE00004803") << 3 << ModbusReplyCheck::Damaged;
    QTest::newRow("slave byte changed is damage, not another slave")
        << hex("07030400FD00004803") << 3 << ModbusReplyCheck::Damaged;
    QTest::newRow("function 04") << hex("03040400FD000049B4") << 3 << ModbusReplyCheck::Malformed;
    QTest::newRow("byte count 2") << hex("03030200FD0005") << 3 << ModbusReplyCheck::Malformed;
    QTest::newRow("one byte short") << hex("03030400FD000048") << 3 << ModbusReplyCheck::Malformed;
    QTest::newRow("the request echoed")
        << QByteArray::fromHex(TempRequestFrame) << 3 << ModbusReplyCheck::Malformed;
    QTest::newRow("empty") << QByteArray() << 3 << ModbusReplyCheck::Malformed;
}

void ModbusFramesTest::shouldCheckReplyComesFromSlave()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, slave);
    QFETCH(ModbusReplyCheck, check);
    QCOMPARE(checkModbusReadReply(reply, slave), check);
}

QTEST_APPLESS_MAIN(ModbusFramesTest)
#include "tst_modbusframes.moc"

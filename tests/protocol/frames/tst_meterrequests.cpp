// Requests to one addressed meter in either edition of DL/T 645, and the check of the address
// text they are built from.
#include "MeterFrames.h"
#include "Requests.h"
#include "ResultVerify.h"

#include <QTest>

using namespace quorvane;

Q_DECLARE_METATYPE(quorvane::MeterProtocol)
Q_DECLARE_METATYPE(quorvane::MeterPreamble)

class MeterRequestsTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldBuildEnergyRequest_data();
    void shouldBuildEnergyRequest();
    void shouldBuildAddressRequest_data();
    void shouldBuildAddressRequest();
    void shouldAcceptOnlyTwelveDecimalDigits_data();
    void shouldAcceptOnlyTwelveDecimalDigits();
};

void MeterRequestsTest::shouldBuildEnergyRequest_data()
{
    QTest::addColumn<MeterProtocol>("protocol");
    QTest::addColumn<QString>("address");
    QTest::addColumn<MeterPreamble>("preamble");
    QTest::addColumn<QByteArray>("frame");

    const auto v97 = MeterProtocol::Dlt645_1997;
    const auto v07 = MeterProtocol::Dlt645_2007;
    const auto fe = MeterPreamble::WakeUp;
    const auto none = MeterPreamble::None;
    QTest::newRow("1997 all nines is the station's fixed request")
        << v97 << "999999999999" << fe << QByteArray::fromHex(MeterRequestFrame);
    QTest::newRow("1997 meter 1") << v97 << "000000000001" << none
                                  << QByteArray::fromHex("6801000000000068010243C3DA16");
    QTest::newRow("1997 digits reversed by bytes")
        << v97 << "123456789012" << fe << QByteArray::fromHex("FEFEFEFE6812907856341268010243C38F16");
    QTest::newRow("2007 meter 000102030425")
        << v07 << "000102030425" << none << QByteArray::fromHex("6825040302010068110433333433E116");
    QTest::newRow("2007 with wake-up bytes")
        << v07 << "210987654321" << fe << QByteArray::fromHex("FEFEFEFE68214365870921681104333334332C16");
}

void MeterRequestsTest::shouldBuildEnergyRequest()
{
    QFETCH(MeterProtocol, protocol);
    QFETCH(QString, address);
    QFETCH(MeterPreamble, preamble);
    QFETCH(QByteArray, frame);

    const Result<MeterAddress> parsed = MeterAddress::fromDigits(address);
    QVERIFY_OK(parsed);
    QCOMPARE(meterEnergyRequest(protocol, *parsed, preamble).toHex(' '), frame.toHex(' '));
}

void MeterRequestsTest::shouldBuildAddressRequest_data()
{
    QTest::addColumn<MeterProtocol>("protocol");
    QTest::addColumn<MeterPreamble>("preamble");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("1997 read of C032 to all nines")
        << MeterProtocol::Dlt645_1997 << MeterPreamble::WakeUp
        << QByteArray::fromHex("FEFEFEFE6899999999999968010265F3C116");
    QTest::newRow("1997 without wake-up bytes") << MeterProtocol::Dlt645_1997 << MeterPreamble::None
                                                << QByteArray::fromHex("6899999999999968010265F3C116");
    QTest::newRow("2007 control 13 to all AA") << MeterProtocol::Dlt645_2007 << MeterPreamble::None
                                               << QByteArray::fromHex("68AAAAAAAAAAAA681300DF16");
    QTest::newRow("2007 with wake-up bytes") << MeterProtocol::Dlt645_2007 << MeterPreamble::WakeUp
                                             << QByteArray::fromHex("FEFEFEFE68AAAAAAAAAAAA681300DF16");
}

void MeterRequestsTest::shouldBuildAddressRequest()
{
    QFETCH(MeterProtocol, protocol);
    QFETCH(MeterPreamble, preamble);
    QFETCH(QByteArray, frame);
    QCOMPARE(meterAddressRequest(protocol, preamble).toHex(' '), frame.toHex(' '));
}

void MeterRequestsTest::shouldAcceptOnlyTwelveDecimalDigits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("wire"); // empty: refused
    QTest::addColumn<QString>("inReason");

    QTest::newRow("twelve digits") << "000102030425" << QByteArray::fromHex("250403020100") << QString();
    QTest::newRow("all nines") << "999999999999" << QByteArray::fromHex("999999999999") << QString();
    QTest::newRow("empty") << "" << QByteArray() << "0";
    QTest::newRow("eleven digits") << "00010203042" << QByteArray() << "11";
    QTest::newRow("thirteen digits") << "0001020304251" << QByteArray() << "13";
    QTest::newRow("hex letter") << "00010203042A" << QByteArray() << "12";
    QTest::newRow("AA wildcard is no address") << "AAAAAAAAAAAA" << QByteArray() << "1";
    QTest::newRow("leading space") << " 00010203042" << QByteArray() << "1";
    QTest::newRow("trailing space") << "000102030425 " << QByteArray() << "13";
    QTest::newRow("full-width digit") << QStringLiteral("00010203042\uFF15") << QByteArray() << "12";
    QTest::newRow("Arabic-Indic digit")
        << QStringLiteral("\u0661\u0662\u0663456789012") << QByteArray() << "1";
}

void MeterRequestsTest::shouldAcceptOnlyTwelveDecimalDigits()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, wire);
    QFETCH(QString, inReason);

    const Result<MeterAddress> address = MeterAddress::fromDigits(text);
    if (!wire.isEmpty()) {
        QVERIFY_OK(address);
        QCOMPARE(address->digits(), text);
        QCOMPARE(address->wireBytes().toHex(' '), wire.toHex(' '));
        return;
    }
    QVERIFY(!address.ok());
    // The reason names the text and the position or count that is wrong.
    QVERIFY2(address.error().contains(QLatin1Char('"') + text + QLatin1Char('"')),
             qPrintable(address.error()));
    QVERIFY2(address.error().contains(inReason), qPrintable(address.error()));
}

QTEST_APPLESS_MAIN(MeterRequestsTest)
#include "tst_meterrequests.moc"

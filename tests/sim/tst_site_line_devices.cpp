// The site's devices alone, as plain values: which line settings a device understands, and the
// parity a line takes from its devices when the pseudo-terminal shows only the baud rate.
#include "SiteClient.h"
#include "SiteLineDevices.h"
#include "StationConfig.h"

#include <QTest>

using namespace quorvane::sim;
using namespace siteclient;

namespace {

const char kSite[] = R"(
[meter.M01]
address=000000000011
protocol=dlt645-2007

[modbus.T1]
slave=5
baud=9600
parity=odd
point.temperature=holding 53 int16 0.1 °C

[modbus.T2]
slave=6
baud=1200
parity=none
point.level=holding 1 uint16
)";

SiteLineDevices devicesOf(const char *text)
{
    const auto config = quorvane::parseStationConfig(QStringLiteral("site.ini"), text);
    if (!config)
        qFatal("%s", qPrintable(config.error()));
    auto devices =
        SiteLineDevices::forLine(config->site, QStringLiteral("line"), SiteLineDevices::Clock::now());
    if (!devices)
        qFatal("%s", qPrintable(devices.error()));
    return std::move(*devices);
}

} // namespace

class TestSiteLineDevices : public QObject
{
    Q_OBJECT

private slots:
    void shouldUnderstandOnlyItsOwnBaudAndParity_data();
    void shouldUnderstandOnlyItsOwnBaudAndParity();
    void shouldTakeTheParityOfTheDevicesAtABaudRate_data();
    void shouldTakeTheParityOfTheDevicesAtABaudRate();
};

void TestSiteLineDevices::shouldUnderstandOnlyItsOwnBaudAndParity_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<LineSettings>("settings");
    QTest::addColumn<QString>("device");
    QTest::addColumn<bool>("heard");
    const QByteArray meterRead = dltRead(wireAddress("000000000011"), true, 0x00010000);
    QTest::newRow("meter at 1200 8E1") << meterRead << LineSettings{1200, Parity::Even} << "M01" << true;
    QTest::newRow("meter at 1200 8N1") << meterRead << LineSettings{1200, Parity::None} << "M01" << false;
    QTest::newRow("meter at 2400 8E1") << meterRead << LineSettings{2400, Parity::Even} << "M01" << false;
    QTest::newRow("module at 9600 8O1")
        << modbusRead(5, 3, 53, 1) << LineSettings{9600, Parity::Odd} << "T1" << true;
    QTest::newRow("module at 9600 8E1")
        << modbusRead(5, 3, 53, 1) << LineSettings{9600, Parity::Even} << "T1" << false;
    QTest::newRow("module at 1200 8N1")
        << modbusRead(6, 3, 1, 1) << LineSettings{1200, Parity::None} << "T2" << true;
    QTest::newRow("module at 1200 8E1")
        << modbusRead(6, 3, 1, 1) << LineSettings{1200, Parity::Even} << "T2" << false;
}

void TestSiteLineDevices::shouldUnderstandOnlyItsOwnBaudAndParity()
{
    QFETCH(QByteArray, request);
    QFETCH(LineSettings, settings);
    QFETCH(QString, device);
    QFETCH(bool, heard);
    SiteLineDevices devices = devicesOf(kSite);
    const int index = devices.indexOf(device);
    QVERIFY(index >= 0);
    bool addressed = false;
    const QList<int> took = devices.hear(request, settings, &addressed);
    QVERIFY(addressed);
    QCOMPARE(took, heard ? QList<int>{index} : QList<int>{});
    QCOMPARE(devices.counters(index).requestsSeen, 1);
    QCOMPARE(devices.counters(index).requestsDeclined, heard ? 0 : 1);
    if (heard) {
        const auto reply = devices.answer(index, request, settings, SiteLineDevices::Clock::now());
        QVERIFY(reply);
        QCOMPARE(reply->line, settings);
    }
}

void TestSiteLineDevices::shouldTakeTheParityOfTheDevicesAtABaudRate_data()
{
    QTest::addColumn<QByteArray>("site");
    QTest::addColumn<LineSettings>("seen");
    QTest::addColumn<LineSettings>("taken");
    const QByteArray alone = "[modbus.T1]\nslave=5\nbaud=9600\nparity=even\npoint.t=holding 1 int16\n";
    QTest::newRow("one device at the rate")
        << alone << LineSettings{9600, Parity::None} << LineSettings{9600, Parity::Even};
    QTest::newRow("no device at the rate")
        << alone << LineSettings{2400, Parity::None} << LineSettings{2400, Parity::None};
    // The meter at 1200 8E1 and T2 at 1200 8N1 share a rate but not a parity: the line cannot tell.
    QTest::newRow("devices of two parities at the rate")
        << QByteArray(kSite) << LineSettings{1200, Parity::Even} << LineSettings{1200, Parity::Even};
}

void TestSiteLineDevices::shouldTakeTheParityOfTheDevicesAtABaudRate()
{
    QFETCH(QByteArray, site);
    QFETCH(LineSettings, seen);
    QFETCH(LineSettings, taken);
    QCOMPARE(devicesOf(site.constData()).seenAt(seen), taken);
}

QTEST_GUILESS_MAIN(TestSiteLineDevices)
#include "tst_site_line_devices.moc"

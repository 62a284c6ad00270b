// The DL/T 645 meter as a device kind: the request for each named quantity of either edition and
// the reading of its reply, by known frames written out as hex (33h added to each data byte, as
// the meters send them), and the replies it refuses, each with its reason.
#include "Dlt645Meter.h"
#include "ResultVerify.h"

#include <QTest>

#include <cmath>

using namespace quorvane;

Q_DECLARE_METATYPE(quorvane::MeterProtocol)

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The two meters of the tables: 123456789012 is sent as 12 90 78 56 34 12, 000102030425 as
// 25 04 03 02 01 00.
Dlt645Meter meter(MeterProtocol protocol)
{
    const char *digits = protocol == MeterProtocol::Dlt645_1997 ? "123456789012" : "000102030425";
    const Result<MeterAddress> address = MeterAddress::fromDigits(QString::fromLatin1(digits));
    Q_ASSERT(address.ok());
    return Dlt645Meter(protocol, *address);
}

MeterQuantity quantity(const QString &name, MeterProtocol protocol)
{
    const Result<MeterQuantity> named = namedMeterQuantity(name, protocol);
    if (!named)
        qFatal("%s", qPrintable(named.error()));
    return *named;
}

} // namespace

class Dlt645MeterTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldReadEveryNamedQuantityOf1997Meter_data();
    void shouldReadEveryNamedQuantityOf1997Meter() { readNamedQuantity(MeterProtocol::Dlt645_1997); }
    void shouldReadEveryNamedQuantityOf2007Meter_data();
    void shouldReadEveryNamedQuantityOf2007Meter() { readNamedQuantity(MeterProtocol::Dlt645_2007); }
    void shouldRefuseRepliesWithTheirReason_data();
    void shouldRefuseRepliesWithTheirReason();
    void shouldReadValueAtTheStartOfLongerRecord();
    void shouldWaitUntilTheReplyIsComplete_data();
    void shouldWaitUntilTheReplyIsComplete();
    void shouldReadTodaysEnergyRequestAsBefore_data();
    void shouldReadTodaysEnergyRequestAsBefore();

private:
    static void quantityColumns();
    static void readNamedQuantity(MeterProtocol protocol);
};

void Dlt645MeterTest::quantityColumns()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<double>("value");
}

void Dlt645MeterTest::readNamedQuantity(MeterProtocol protocol)
{
    QFETCH(QString, name);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(double, value);

    const Dlt645Meter m = meter(protocol);
    const MeterQuantity q = quantity(name, protocol);
    QCOMPARE(m.request(q).toHex(' '), request.toHex(' '));
    const Result<double> read = m.readReply(q, reply);
    QVERIFY_OK(read);
    QCOMPARE(*read, value);
    // A negative zero would show as "-0" where the meter shows 0.
    QCOMPARE(std::signbit(*read), std::signbit(value) && value != 0.0);
}

void Dlt645MeterTest::shouldReadEveryNamedQuantityOf1997Meter_data()
{
    // Control 01h, two identifier bytes; the reply 81h with identifier and data.
    quantityColumns();
    QTest::newRow("energy") << "energy" << hex("FEFEFEFE6812907856341268010243C38F16")
                            << hex("6812907856341268810643C3AB896745F316") << 123456.78;
    QTest::newRow("energy, largest") << "energy" << hex("FEFEFEFE6812907856341268010243C38F16")
                                     << hex("6812907856341268810643C3CCCCCCCC4316") << 999999.99;
    QTest::newRow("energy_t1, zero") << "energy_t1" << hex("FEFEFEFE6812907856341268010244C39016")
                                     << hex("6812907856341268810644C333333333E016") << 0.0;
    QTest::newRow("energy_t2") << "energy_t2" << hex("FEFEFEFE6812907856341268010245C39116")
                               << hex("6812907856341268810645C338343333E716") << 1.05;
    QTest::newRow("energy_t3") << "energy_t3" << hex("FEFEFEFE6812907856341268010246C39216")
                               << hex("6812907856341268810646C333334333F216") << 1000.00;
    QTest::newRow("energy_t4") << "energy_t4" << hex("FEFEFEFE6812907856341268010247C39316")
                               << hex("6812907856341268810647C36587A9CB7716") << 987654.32;
    QTest::newRow("voltage_a") << "voltage_a" << hex("FEFEFEFE6812907856341268010244E9B616")
                               << hex("6812907856341268810444E95335C016") << 220.0;
    QTest::newRow("voltage_b, largest") << "voltage_b" << hex("FEFEFEFE6812907856341268010245E9B716")
                                        << hex("6812907856341268810445E9CC3C4116") << 999.0;
    QTest::newRow("voltage_c, zero") << "voltage_c" << hex("FEFEFEFE6812907856341268010246E9B816")
                                     << hex("6812907856341268810446E93333A016") << 0.0;
    QTest::newRow("current_a") << "current_a" << hex("FEFEFEFE6812907856341268010254E9C616")
                               << hex("6812907856341268810454E96745F416") << 12.34;
    QTest::newRow("current_b, largest") << "current_b" << hex("FEFEFEFE6812907856341268010255E9C716")
                                        << hex("6812907856341268810455E9CCCCE116") << 99.99;
    QTest::newRow("current_c, zero") << "current_c" << hex("FEFEFEFE6812907856341268010256E9C816")
                                     << hex("6812907856341268810456E93333B016") << 0.0;
    QTest::newRow("power") << "power" << hex("FEFEFEFE6812907856341268010263E9D516")
                           << hex("6812907856341268810563E98967458D16") << 12.3456;
    QTest::newRow("power, highest bit is a digit") << "power" << hex("FEFEFEFE6812907856341268010263E9D516")
                                                   << hex("6812907856341268810563E93333B37116") << 80.0000;
    QTest::newRow("power, largest") << "power" << hex("FEFEFEFE6812907856341268010263E9D516")
                                    << hex("6812907856341268810563E9CCCCCCBC16") << 99.9999;
    QTest::newRow("power_factor") << "power_factor" << hex("FEFEFEFE6812907856341268010283E9F516")
                                  << hex("6812907856341268810483E9B83C6B16") << 0.985;
    QTest::newRow("power_factor, one") << "power_factor" << hex("FEFEFEFE6812907856341268010283E9F516")
                                       << hex("6812907856341268810483E93343ED16") << 1.000;
}

void Dlt645MeterTest::shouldReadEveryNamedQuantityOf2007Meter_data()
{
    // Control 11h, four identifier bytes; the reply 91h with identifier and data. Current, power
    // and power factor carry their direction in the highest bit.
    quantityColumns();
    QTest::newRow("energy") << "energy" << hex("FEFEFEFE6825040302010068110433333433E116")
                            << hex("6825040302010068910833333433753945338B16") << 1206.42;
    QTest::newRow("energy, largest") << "energy" << hex("FEFEFEFE6825040302010068110433333433E116")
                                     << hex("6825040302010068910833333433CCCCCCCC9516") << 999999.99;
    QTest::newRow("energy_t1") << "energy_t1" << hex("FEFEFEFE6825040302010068110433343433E216")
                               << hex("6825040302010068910833343433343333333316") << 0.01;
    QTest::newRow("energy_t2, zero") << "energy_t2" << hex("FEFEFEFE6825040302010068110433353433E316")
                                     << hex("6825040302010068910833353433333333333316") << 0.0;
    QTest::newRow("energy_t3") << "energy_t3" << hex("FEFEFEFE6825040302010068110433363433E416")
                               << hex("6825040302010068910833363433AB8967454816") << 123456.78;
    QTest::newRow("energy_t4") << "energy_t4" << hex("FEFEFEFE6825040302010068110433373433E516")
                               << hex("682504030201006891083337343383338333D516") << 5000.50;
    QTest::newRow("voltage_a") << "voltage_a" << hex("FEFEFEFE6825040302010068110433343435E416")
                               << hex("68250403020100689106333434353455EF16") << 220.1;
    QTest::newRow("voltage_b, largest") << "voltage_b" << hex("FEFEFEFE6825040302010068110433353435E516")
                                        << hex("6825040302010068910633353435CCCCFF16") << 999.9;
    QTest::newRow("voltage_c, zero") << "voltage_c" << hex("FEFEFEFE6825040302010068110433363435E616")
                                     << hex("68250403020100689106333634353333CE16") << 0.0;
    QTest::newRow("current_a") << "current_a" << hex("FEFEFEFE6825040302010068110433343535E516")
                               << hex("68250403020100689107333435355684337516") << 5.123;
    QTest::newRow("current_b, negative") << "current_b" << hex("FEFEFEFE6825040302010068110433353535E616")
                                         << hex("68250403020100689107333535357856B4EB16") << -12.345;
    QTest::newRow("current_c, largest") << "current_c" << hex("FEFEFEFE6825040302010068110433363535E716")
                                        << hex("6825040302010068910733363535CCCCACAE16") << 799.999;
    QTest::newRow("current_a, most negative")
        << "current_a" << hex("FEFEFEFE6825040302010068110433343535E516")
        << hex("6825040302010068910733343535CCCC2C2C16") << -799.999;
    QTest::newRow("current_b, zero with the sign bit")
        << "current_b" << hex("FEFEFEFE6825040302010068110433353535E616")
        << hex("68250403020100689107333535353333B38216") << 0.0;
    QTest::newRow("power") << "power" << hex("FEFEFEFE6825040302010068110433333635E516")
                           << hex("68250403020100689107333336358967459D16") << 12.3456;
    QTest::newRow("power, negative") << "power" << hex("FEFEFEFE6825040302010068110433333635E516")
                                     << hex("68250403020100689107333336353383B4D216") << -1.5000;
    QTest::newRow("power, largest") << "power" << hex("FEFEFEFE6825040302010068110433333635E516")
                                    << hex("6825040302010068910733333635CCCCACAC16") << 79.9999;
    QTest::newRow("power, most negative") << "power" << hex("FEFEFEFE6825040302010068110433333635E516")
                                          << hex("6825040302010068910733333635CCCC2C2C16") << -79.9999;
    QTest::newRow("power_factor") << "power_factor" << hex("FEFEFEFE6825040302010068110433333935E816")
                                  << hex("6825040302010068910633333935CC3C7216") << 0.999;
    QTest::newRow("power_factor, one") << "power_factor" << hex("FEFEFEFE6825040302010068110433333935E816")
                                       << hex("68250403020100689106333339353343E016") << 1.000;
    QTest::newRow("power_factor, negative")
        << "power_factor" << hex("FEFEFEFE6825040302010068110433333935E816")
        << hex("682504030201006891063333393533B85516") << -0.500;
    QTest::newRow("frequency") << "frequency" << hex("FEFEFEFE682504030201006811043533B3356416")
                               << hex("682504030201006891063533B33533839C16") << 50.00;
    QTest::newRow("frequency, largest") << "frequency" << hex("FEFEFEFE682504030201006811043533B3356416")
                                        << hex("682504030201006891063533B335CCCC7E16") << 99.99;
    QTest::newRow("voltage_a, highest bit is a digit")
        << "voltage_a" << hex("FEFEFEFE6825040302010068110433343435E416")
        << hex("682504030201006891063334343534B54F16") << 820.1;
    QTest::newRow("echo of the request and wake-up bytes before the reply")
        << "voltage_a" << hex("FEFEFEFE6825040302010068110433343435E416")
        << hex("FEFEFEFE6825040302010068110433343435E416FEFE68250403020100689106333434353455EF16") << 220.1;
}

void Dlt645MeterTest::shouldRefuseRepliesWithTheirReason_data()
{
    QTest::addColumn<MeterProtocol>("protocol");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("reason");

    const auto v97 = MeterProtocol::Dlt645_1997;
    const auto v07 = MeterProtocol::Dlt645_2007;
    QTest::newRow("2007 error reply")
        << v07 << "voltage_a" << hex("6825040302010068D101350616")
        << "电表 000102030425 对 02010100 回复异常应答，错误字节 02h：电表没有这一数据标识";
    QTest::newRow("1997 error reply")
        << v97 << "voltage_a" << hex("6812907856341268C101357D16")
        << "电表 123456789012 对 B611 回复异常应答，错误字节 02h：电表没有这一数据标识";
    QTest::newRow("2007 error reply, not authorised")
        << v07 << "voltage_a" << hex("6825040302010068D101370816")
        << "对 02010100 回复异常应答，错误字节 04h";
    QTest::newRow("another meter's address")
        << v07 << "voltage_a" << hex("68260403020100689106333434353455F016") << "另一块电表 000102030426";
    QTest::newRow("another identifier")
        << v07 << "voltage_a" << hex("68250403020100689106333534353455F016") << "数据标识为 02010200";
    QTest::newRow("a 1997 reply to a 2007 meter")
        << v07 << "voltage_a" << hex("6825040302010068810444E953353916") << "控制码 81h";
    QTest::newRow("digit above 9") << v07 << "voltage_a" << hex("68250403020100689106333434353D55F816")
                                   << "数据 0A 22 中有大于 9";
    QTest::newRow("one byte too many") << v07 << "voltage_a" << hex("68250403020100689107333434353455332316")
                                       << "数据长度为 3 字节（01 22 00），格式 XXX.X 应为 2 字节";
    QTest::newRow("one byte short") << v07 << "voltage_a" << hex("682504030201006891053334343555BA16")
                                    << "数据长度为 1 字节（22），格式 XXX.X 应为 2 字节";
    QTest::newRow("energy one byte short")
        << v07 << "energy" << hex("68250403020100689107333334337539455716") << "数据长度不符";
    QTest::newRow("energy digit above 9")
        << v07 << "energy" << hex("6825040302010068910833333433823945339816") << "大于 9";
    QTest::newRow("1997 voltage with more digits than XXX")
        << v97 << "voltage_a" << hex("6812907856341268810444E95345D016") << "数据 20 12 的位数多于格式 XXX";
    QTest::newRow("checksum") << v07 << "voltage_a" << hex("68250403020100689106333434353455EE16")
                              << "校验和不符";
    QTest::newRow("no end byte") << v07 << "voltage_a" << hex("68250403020100689106333434353455EF17")
                                 << "没有结束符 16h";
    QTest::newRow("cut short") << v07 << "voltage_a" << hex("682504030201006891063334343534")
                               << "15 字节中没有完整";
    QTest::newRow("only the echo of the request")
        << v07 << "voltage_a" << hex("FEFEFEFE6825040302010068110433343435E416") << "20 字节中没有完整";
    QTest::newRow("nothing") << v07 << "voltage_a" << QByteArray() << "0 字节中没有完整";
}

void Dlt645MeterTest::shouldRefuseRepliesWithTheirReason()
{
    QFETCH(MeterProtocol, protocol);
    QFETCH(QString, name);
    QFETCH(QByteArray, reply);
    QFETCH(QString, reason);

    const Result<double> read = meter(protocol).readReply(quantity(name, protocol), reply);
    QVERIFY2(!read.ok(), qPrintable(QString::number(read.valueOr(0))));
    QVERIFY2(read.error().contains(reason), qPrintable(read.error()));
}

void Dlt645MeterTest::shouldReadValueAtTheStartOfLongerRecord()
{
    // Maximum forward active demand: XX.XXXX kW and the minute it occurred, YYMMDDhhmm, eight
    // bytes in all; the site file names the demand alone.
    const Result<MeterQuantity> demand = parseMeterIdentifier(
        QStringLiteral("demand"), QStringLiteral("01010000 XX.XXXX kW"), MeterProtocol::Dlt645_2007);
    QVERIFY_OK(demand);
    const Dlt645Meter m = meter(MeterProtocol::Dlt645_2007);
    QCOMPARE(m.request(*demand, MeterPreamble::None).toHex(' '),
             hex("6825040302010068110433333434E216").toHex(' '));
    const Result<double> read = m.readReply(*demand, hex("6825040302010068910C33333434785634634535345AD716"));
    QVERIFY_OK(read);
    QCOMPARE(*read, 1.2345);

    // Shorter than the value it is still refused.
    const Result<double> cut = m.readReply(*demand, hex("682504030201006891063333343478563216"));
    QVERIFY(!cut.ok());
    QVERIFY2(cut.error().contains(QStringLiteral("格式 XX.XXXX 应为 3 字节")), qPrintable(cut.error()));
}

void Dlt645MeterTest::shouldWaitUntilTheReplyIsComplete_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<qsizetype>("completeAt"); // the first byte count that ends the wait; 0: none does

    const QByteArray echo = hex("FEFEFEFE6825040302010068110433343435E416");
    const QByteArray reply = hex("68250403020100689106333434353455EF16");
    QTest::newRow("reply") << reply << reply.size();
    QTest::newRow("wake-up bytes, then the reply") << hex("FEFEFEFE") + reply << reply.size() + 4;
    QTest::newRow("echo of the request, then the reply") << echo + reply << echo.size() + reply.size();
    QTest::newRow("echo alone") << echo << qsizetype(0);
    QTest::newRow("error reply") << hex("6825040302010068D101350616") << qsizetype(13);
    QTest::newRow("another meter's reply") << hex("68260403020100689106333434353455F016") << qsizetype(18);
    QTest::newRow("damaged at its checksum") << hex("68250403020100689106333434353455EE16") << qsizetype(18);
    QTest::newRow("noise") << QByteArray(100, char(0x68)) << qsizetype(0);
    QTest::newRow("noise up to the bound")
        << QByteArray(Dlt645Meter::kMaxReplyBytes, char(0x00)) << qsizetype(Dlt645Meter::kMaxReplyBytes);
}

void Dlt645MeterTest::shouldWaitUntilTheReplyIsComplete()
{
    QFETCH(QByteArray, line);
    QFETCH(qsizetype, completeAt);

    const Dlt645Meter m = meter(MeterProtocol::Dlt645_2007);
    for (qsizetype cut = 0; cut <= line.size(); ++cut) {
        const bool expected = completeAt > 0 && cut >= completeAt;
        QVERIFY2(m.replyComplete(QByteArrayView(line).first(cut)) == expected,
                 qPrintable(QStringLiteral("after %1 bytes").arg(cut)));
    }
}

void Dlt645MeterTest::shouldReadTodaysEnergyRequestAsBefore_data()
{
    QTest::addColumn<MeterProtocol>("protocol");
    QTest::newRow("1997") << MeterProtocol::Dlt645_1997;
    QTest::newRow("2007") << MeterProtocol::Dlt645_2007;
}

void Dlt645MeterTest::shouldReadTodaysEnergyRequestAsBefore()
{
    // The named energy is the read the station makes of an addressed meter today, byte for byte.
    QFETCH(MeterProtocol, protocol);
    const Dlt645Meter m = meter(protocol);
    QCOMPARE(m.request(quantity(QStringLiteral("energy"), protocol)),
             meterEnergyRequest(protocol, m.address()));
}

QTEST_GUILESS_MAIN(Dlt645MeterTest)
#include "tst_dlt645meter.moc"

#include "Form1OnLine.h"
#include "HexConvert.h"
#include "MSComm.h"

#include <QTest>

using namespace quorvane;

namespace {

// A 1997 meter and a 2007 meter at their addresses, the module at slave 7, register 0100h. The
// requests were worked out by hand from the protocols' layouts.
const QString kSmartRequest = QStringLiteral("FEFEFEFE6811000000000068010243C3EA16");
const QString kDigitalRequest = QStringLiteral("FEFEFEFE68665544332211681104333334331716");
const QString kModuleRequest = QStringLiteral("070301000002C591");

LinePlan sitePlan()
{
    LinePlan plan;
    plan.smartMeter = {*MeterAddress::fromDigits("000000000011"), MeterProtocol::Dlt645_1997};
    plan.digitalMeter = {*MeterAddress::fromDigits("112233445566"), MeterProtocol::Dlt645_2007};
    plan.moduleSlave = 7;
    plan.moduleRegister = 0x100;
    return plan;
}

} // namespace

// The main window on a configured line: Text1 and the setting buttons show the requests the
// devices are really sent, automatic mode sends them, and a failing broadcast read is told.
class Form1LinePlanTest : public Form1OnLine
{
    Q_OBJECT
private slots:
    void init() { buildOnLine(); }
    void cleanup() { takeDown(); }

    void shouldShowTheConfiguredRequestsInText1();
    void shouldSendEachDeviceItsOwnRequestInAutomaticMode();
    void shouldTellWithoutBlockingThatTheMetersNeedAddresses_data();
    void shouldTellWithoutBlockingThatTheMetersNeedAddresses();
};

void Form1LinePlanTest::shouldShowTheConfiguredRequestsInText1()
{
    m_form->station()->setLinePlan(sitePlan());
    startOnLine();
    WindowFinder find(m_form);
    QCOMPARE(find.text(1)->text(), kSmartRequest);

    // 自由口设置 shows the other meter's request at each press; ModBus设置 the module's.
    find.command(8)->click();
    QCOMPARE(find.text(1)->text(), kDigitalRequest);
    QCOMPARE(m_form->station()->comm()->settings(), QString("1200,e,8,1"));
    find.command(8)->click();
    QCOMPARE(find.text(1)->text(), kSmartRequest);
    find.command(9)->click();
    QCOMPARE(find.text(1)->text(), kModuleRequest);
    QCOMPARE(m_form->station()->comm()->settings(), QString("9600,n,8,1"));
    find.command(8)->click();
    QCOMPARE(find.text(1)->text(), kSmartRequest);

    // What Text1 shows is what the send button puts on the line.
    find.command(3)->click();
    QTRY_COMPARE(m_peer->received(), BinHexToBytes(kSmartRequest));
}

void Form1LinePlanTest::shouldSendEachDeviceItsOwnRequestInAutomaticMode()
{
    m_form->station()->setLinePlan(sitePlan());
    startOnLine();
    WindowFinder find(m_form);
    find.command(6)->click();
    // Two meter turns and the module's in between: every request of the plan goes out.
    const QByteArray all =
        BinHexToBytes(kSmartRequest) + BinHexToBytes(kModuleRequest) + BinHexToBytes(kDigitalRequest);
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->received().size() >= all.size() + BinHexToBytes(kModuleRequest).size(),
                             20000);
    const QByteArray sent = m_peer->received();
    QVERIFY(sent.startsWith(BinHexToBytes(kModuleRequest) + BinHexToBytes(kSmartRequest) +
                            BinHexToBytes(kModuleRequest) + BinHexToBytes(kDigitalRequest)));
}

void Form1LinePlanTest::shouldTellWithoutBlockingThatTheMetersNeedAddresses_data()
{
    QTest::addColumn<Station::BroadcastTrouble>("trouble");
    QTest::addColumn<QString>("cause");
    QTest::newRow("garbled") << Station::BroadcastTrouble::GarbledReplies << QString("相互干扰");
    QTest::newRow("lone meter") << Station::BroadcastTrouble::LoneMeter << QString("只有一只电表");
}

void Form1LinePlanTest::shouldTellWithoutBlockingThatTheMetersNeedAddresses()
{
    QFETCH(Station::BroadcastTrouble, trouble);
    QFETCH(QString, cause);
    startOnLine();
    WindowFinder find(m_form);
    emit m_form->station()->meterAddressesNeeded(trouble);
    QMessageBox *warning = find.warning();
    QTRY_VERIFY(warning->isVisible());
    QVERIFY2(warning->text().contains(cause), qPrintable(warning->text()));
    QVERIFY(warning->text().contains("--probe-meter"));
    QVERIFY(warning->windowModality() == Qt::NonModal);
    // The window goes on: the buttons still work while the warning is shown.
    find.command(9)->click();
    QCOMPARE(find.text(1)->text(), QString("030300350002D5E7"));
}

QTEST_MAIN(Form1LinePlanTest)
#include "tst_form1_line_plan.moc"

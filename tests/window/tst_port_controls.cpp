#include "PortControls.h"

#include <QTest>

using quorvane::PortState;

// The main window's port button, send button, automatic button and status line, from the port state
// and the mode alone.
class PortControlsTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldFollowThePortState_data();
    void shouldFollowThePortState();
};

void PortControlsTest::shouldFollowThePortState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("portButton");
    QTest::addColumn<bool>("portButtonEnabled");
    QTest::addColumn<bool>("sendAndAutomatic");

    const QString open = QStringLiteral("打开串口");
    const QString close = QStringLiteral("关闭串口");
    QTest::newRow("opened, manual") << int(PortState::Open) << false << u"串口已打开"_qs << close << true
                                    << true;
    QTest::newRow("restored in automatic mode")
        << int(PortState::Open) << true << u"串口已打开"_qs << close << false << true;
    QTest::newRow("closed by the operator")
        << int(PortState::Closed) << false << u"串口已关闭"_qs << open << true << false;
    QTest::newRow("open failed") << int(PortState::OpenFailed) << false << u"串口打开失败"_qs << open << true
                                 << false;
    // Lost while polling: the port stays the station's until the operator goes back to manual.
    QTest::newRow("lost in automatic mode")
        << int(PortState::Lost) << true << u"串口已断开"_qs << open << false << false;
    QTest::newRow("lost in manual mode")
        << int(PortState::Lost) << false << u"串口已断开"_qs << open << true << false;
}

void PortControlsTest::shouldFollowThePortState()
{
    QFETCH(int, state);
    QFETCH(bool, automatic);
    QFETCH(QString, status);
    QFETCH(QString, portButton);
    QFETCH(bool, portButtonEnabled);
    QFETCH(bool, sendAndAutomatic);

    const quorvane::PortControls controls = quorvane::portControls(PortState(state), automatic);
    QCOMPARE(controls.status, status);
    QCOMPARE(controls.portButtonText, portButton);
    QCOMPARE(controls.portButtonEnabled, portButtonEnabled);
    QCOMPARE(controls.sendEnabled, sendAndAutomatic);
    QCOMPARE(controls.automaticEnabled, sendAndAutomatic);
}

QTEST_APPLESS_MAIN(PortControlsTest)
#include "tst_port_controls.moc"

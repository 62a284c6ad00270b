#include "Form1OnLine.h"
#include "MSComm.h"
#include "ResultVerify.h"

#include <QSignalSpy>
#include <QTest>

namespace {
const QString kMeterRequest = QStringLiteral("FEFEFEFE6899999999999968010243C36F16");
constexpr int kWait = 10000;
} // namespace

// "发送" sends the request box as typed; "接收" shows what waits in the receive buffer.
class Form1SendReceiveTest : public Form1OnLine
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void shouldWriteExactlyTheEighteenBytesOfTheMeterRequest();
    void shouldSendTypedTextIgnoringWhiteSpace_data();
    void shouldSendTypedTextIgnoringWhiteSpace();
    void shouldRefuseACharacterThatIsNoHexDigit_data();
    void shouldRefuseACharacterThatIsNoHexDigit();
    void shouldWriteNothingForAnEmptyRequest();
    void shouldSayThePortIsClosedInsteadOfSending();
    void shouldSayTheBufferIsEmptyAndKeepText2();
    void shouldShowFiftyWaitingBytesThenTheRest();
    void shouldSayThePortIsClosedInsteadOfReceiving();

private:
    // Sends a marker frame and waits for it at the far end: whatever arrived before it was sent
    // by the station earlier.
    QByteArray receivedBeforeMarker();
};

void Form1SendReceiveTest::init()
{
    openOnLine();
}

void Form1SendReceiveTest::cleanup()
{
    takeDown();
}

QByteArray Form1SendReceiveTest::receivedBeforeMarker()
{
    const QByteArray marker = QByteArray::fromHex("A5C35A3C");
    if (const Status sent = m_form->station()->send(marker); !sent)
        qWarning() << sent.error();
    if (!QTest::qWaitFor([&] { return m_peer->received().endsWith(marker); }, kWait))
        return QByteArray("marker never arrived");
    return m_peer->received().chopped(marker.size());
}

void Form1SendReceiveTest::shouldWriteExactlyTheEighteenBytesOfTheMeterRequest()
{
    WindowFinder find(m_form);
    QCOMPARE(find.text(1)->text(), kMeterRequest);
    QSignalSpy events(m_form->station()->comm(), &quorvane::MSComm::onComm);
    find.command(3)->click();
    QTRY_COMPARE_WITH_TIMEOUT(m_peer->received().size(), 18, kWait);
    QCOMPARE(m_peer->received(), QByteArray::fromHex("FEFEFEFE6899999999999968010243C36F16"));
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 1, kWait);
    QVERIFY(WindowFinder::shownMessageBoxes().isEmpty());
}

void Form1SendReceiveTest::shouldSendTypedTextIgnoringWhiteSpace_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("spaced pairs") << "FE FE 68" << QByteArray::fromHex("FEFE68");
    QTest::newRow("tabs and line breaks") << "01\t02\n03" << QByteArray::fromHex("010203");
    QTest::newRow("lower case") << "fe0c" << QByteArray::fromHex("FE0C");
    QTest::newRow("odd length keeps the lone digit") << "ABC" << QByteArray::fromHex("AB0C");
    QTest::newRow("the temperature request") << "030300350002D5E7" << QByteArray::fromHex("030300350002D5E7");
}

void Form1SendReceiveTest::shouldSendTypedTextIgnoringWhiteSpace()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, sent);
    WindowFinder find(m_form);
    find.text(1)->setText(typed);
    find.command(3)->click();
    QCOMPARE(receivedBeforeMarker(), sent);
    QVERIFY(WindowFinder::shownMessageBoxes().isEmpty());
}

void Form1SendReceiveTest::shouldRefuseACharacterThatIsNoHexDigit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("character");
    QTest::addColumn<int>("position");
    QTest::newRow("letter past F") << "FE FE 6G"
                                   << "G" << 8;
    QTest::newRow("first character") << "x102"
                                     << "x" << 1;
    QTest::newRow("comma separator") << "01,02"
                                     << "," << 3;
    QTest::newRow("full-width digit") << QStringLiteral("01０2") << QStringLiteral("０") << 3;
}

void Form1SendReceiveTest::shouldRefuseACharacterThatIsNoHexDigit()
{
    QFETCH(QString, typed);
    QFETCH(QString, character);
    QFETCH(int, position);
    WindowFinder find(m_form);
    find.text(1)->setText(typed);
    find.command(3)->click();

    QMessageBox *box = find.notice();
    QVERIFY(box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("Quorvane通讯"));
    QVERIFY2(box->text().contains(character), qPrintable(box->text()));
    QVERIFY2(box->text().contains(QString::number(position)), qPrintable(box->text()));
    WindowFinder::dismiss(box);

    QCOMPARE(receivedBeforeMarker(), QByteArray());
    QCOMPARE(find.text(1)->text(), typed);
}

void Form1SendReceiveTest::shouldWriteNothingForAnEmptyRequest()
{
    WindowFinder find(m_form);
    QSignalSpy events(m_form->station()->comm(), &quorvane::MSComm::onComm);
    for (const QString &typed : {QString(), QStringLiteral("   ")}) {
        find.text(1)->setText(typed);
        find.command(3)->click();
    }
    QCOMPARE(receivedBeforeMarker(), QByteArray());
    QVERIFY(WindowFinder::shownMessageBoxes().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 1, kWait); // the marker's event only
}

void Form1SendReceiveTest::shouldSayThePortIsClosedInsteadOfSending()
{
    WindowFinder find(m_form);
    m_form->station()->closePort(); // the button is greyed when the port button closes it
    find.command(3)->click();
    QMessageBox *box = find.notice();
    QVERIFY(box->isVisible());
    QVERIFY2(box->text().contains(QStringLiteral("串口已关闭")), qPrintable(box->text()));
    WindowFinder::dismiss(box);
    QVERIFY_OK(m_form->station()->openPort());
    QCOMPARE(receivedBeforeMarker(), QByteArray());
}

void Form1SendReceiveTest::shouldSayTheBufferIsEmptyAndKeepText2()
{
    WindowFinder find(m_form);
    find.text2()->setPlainText(QStringLiteral("0102"));
    find.command(4)->click();
    QMessageBox *box = find.notice();
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("缓冲区没有数据"));
    QCOMPARE(box->windowTitle(), QStringLiteral("Quorvane通讯"));
    QCOMPARE(find.text2()->toPlainText(), QStringLiteral("0102"));
    QCOMPARE(WindowFinder::shownMessageBoxes().size(), 1);
}

void Form1SendReceiveTest::shouldShowFiftyWaitingBytesThenTheRest()
{
    WindowFinder find(m_form);
    QByteArray sixty;
    for (int i = 0; i < 60; ++i)
        sixty.append(char(i * 7 + 1));
    QVERIFY(m_peer->write(sixty));
    QTRY_COMPARE_WITH_TIMEOUT(m_form->station()->waitingBytes(), 60, kWait);

    find.command(4)->click();
    QCOMPARE(find.text2()->toPlainText(), QString::fromLatin1(sixty.left(50).toHex().toUpper()));
    QCOMPARE(find.text2()->toPlainText().size(), 100);
    QCOMPARE(m_form->station()->waitingBytes(), 10);

    find.command(4)->click();
    QCOMPARE(find.text2()->toPlainText(), QString::fromLatin1(sixty.mid(50).toHex().toUpper()));
    QCOMPARE(m_form->station()->waitingBytes(), 0);
    QVERIFY(WindowFinder::shownMessageBoxes().isEmpty());
}

void Form1SendReceiveTest::shouldSayThePortIsClosedInsteadOfReceiving()
{
    WindowFinder find(m_form);
    find.command(1)->click();
    find.text2()->setPlainText(QStringLiteral("AB"));
    find.command(4)->click();
    QMessageBox *box = find.notice();
    QVERIFY(box->isVisible());
    QVERIFY2(box->text().contains(QStringLiteral("串口已关闭")), qPrintable(box->text()));
    QVERIFY(box->text() != QStringLiteral("缓冲区没有数据"));
    QCOMPARE(find.text2()->toPlainText(), QStringLiteral("AB"));
}

QTEST_MAIN(Form1SendReceiveTest)
#include "tst_form1_send_receive.moc"

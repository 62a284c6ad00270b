// Writes: every byte goes out in order, and one event follows each completed write.
#include "HexConvert.h"
#include "Requests.h"
#include "ResultVerify.h"
#include "StationLine.h"

#include <QSignalSpy>
#include <QTest>

using namespace quorvane;

class WritesTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldRaiseOneEventPerWrite();
    void shouldRaiseOneEventForLargeWrite();
    void shouldRaiseNoEventWithoutSendThreshold();
    void shouldWriteNothingForEmptyOutput();
    void shouldRefuseOutputWhileClosed();
    void shouldDropEventsOfDiscardedWrites();
};

void WritesTest::shouldRaiseOneEventPerWrite()
{
    PtyPair far;
    QVERIFY(far.isValid());
    auto comm = openStationLine(far);
    QVERIFY(comm);
    QSignalSpy events(comm.get(), &MSComm::onComm);

    const QByteArray meter = BinHexToBytes(QString::fromLatin1(MeterRequestFrame));
    const QByteArray temp = BinHexToBytes(QString::fromLatin1(TempRequestFrame));
    const QByteArray typed = HexTextToBytes(u"ABC"_qs);
    QVERIFY_OK(comm->output(meter));
    QVERIFY_OK(comm->output(temp));
    QVERIFY_OK(comm->output(typed));

    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 3, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(far.received(), meter + temp + typed, 10000);
    QCOMPARE(comm->outBufferCount(), 0);
    // No late extra event once everything has gone out.
    QVERIFY(!events.wait(300));
    QCOMPARE(events.count(), 3);
}

void WritesTest::shouldRaiseOneEventForLargeWrite()
{
    PtyPair far;
    QVERIFY(far.isValid());
    auto comm = openStationLine(far);
    QVERIFY(comm);
    QSignalSpy events(comm.get(), &MSComm::onComm);

    // Bigger than the pseudo-terminal holds, so Qt hands it on in several chunks as the far end
    // drains it, and each chunk is reported on its own.
    QByteArray big;
    for (int i = 0; i < 100000; ++i)
        big.append(char(i % 251));
    QVERIFY_OK(comm->output(big));
    const QByteArray tail = QByteArray::fromHex("6816");
    QVERIFY_OK(comm->output(tail));
    QTRY_COMPARE_WITH_TIMEOUT(far.received().size(), big.size() + tail.size(), 20000);
    QCOMPARE(far.received(), big + tail);
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 2, 10000);
    QVERIFY(!events.wait(300));
    QCOMPARE(events.count(), 2);
}

void WritesTest::shouldRaiseNoEventWithoutSendThreshold()
{
    PtyPair far;
    QVERIFY(far.isValid());
    auto comm = openStationLine(far);
    QVERIFY(comm);
    comm->setSThreshold(0);
    QSignalSpy events(comm.get(), &MSComm::onComm);
    const QByteArray bytes = QByteArray::fromHex("0303003500 02D5E7");
    QVERIFY_OK(comm->output(bytes));
    QTRY_COMPARE_WITH_TIMEOUT(far.received(), bytes, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(comm->outBufferCount(), 0, 10000);
    QCOMPARE(events.count(), 0);

    // Switching the threshold back on counts from the next write only.
    comm->setSThreshold(1);
    QVERIFY_OK(comm->output(bytes));
    QVERIFY(events.wait(10000));
    QCOMPARE(events.count(), 1);
}

void WritesTest::shouldWriteNothingForEmptyOutput()
{
    PtyPair far;
    QVERIFY(far.isValid());
    auto comm = openStationLine(far);
    QVERIFY(comm);
    QSignalSpy events(comm.get(), &MSComm::onComm);
    QVERIFY_OK(comm->output(HexTextToBytes(QString())));
    // A real write afterwards: its event is the only one, its bytes the only ones.
    QVERIFY_OK(comm->output(QByteArray::fromHex("FE")));
    QVERIFY(events.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(far.received(), QByteArray::fromHex("FE"), 10000);
    QVERIFY(!events.wait(300));
    QCOMPARE(events.count(), 1);
}

void WritesTest::shouldRefuseOutputWhileClosed()
{
    MSComm comm;
    comm.setDevice(u"/dev/quorvane-no-such-port"_qs);
    comm.setSThreshold(1);
    QSignalSpy events(&comm, &MSComm::onComm);
    const Status sent = comm.output(QByteArray::fromHex("FEFE"));
    QVERIFY(!sent);
    QVERIFY2(sent.error().contains(u"/dev/quorvane-no-such-port"_qs), qPrintable(sent.error()));
    QVERIFY(!events.wait(200));
    QCOMPARE(events.count(), 0);
}

void WritesTest::shouldDropEventsOfDiscardedWrites()
{
    PtyPair far;
    QVERIFY(far.isValid());
    auto comm = openStationLine(far);
    QVERIFY(comm);
    QSignalSpy events(comm.get(), &MSComm::onComm);
    QVERIFY_OK(comm->output(QByteArray(64, '\x01')));
    comm->setOutBufferCount(0); // discarded before the event loop could write it
    QCOMPARE(comm->outBufferCount(), 0);
    const QByteArray next = QByteArray::fromHex("0203");
    QVERIFY_OK(comm->output(next));
    QVERIFY(events.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(far.received(), next, 10000);
    QVERIFY(!events.wait(300));
    QCOMPARE(events.count(), 1);
}

QTEST_GUILESS_MAIN(WritesTest)
#include "tst_mscomm_writes.moc"

// Received bytes: counted, handed out at most InputLen at a time, cleared on request, no event.
#include "ResultVerify.h"
#include "StationLine.h"

#include <QSignalSpy>
#include <QTest>

using namespace quorvane;

namespace {
// Feeds bytes into an open MSComm from the far end of a pseudo-terminal and checks how they are
// counted, handed out and dropped. The slots write at the far end, let the event loop run until
// inBufferCount reaches the expected number, and then take bytes with input() or discard them.
// Waiting for the count first matters, because bytes arrive asynchronously and an early input()
// could return just part of them.
QByteArray numberedBytes(int count)
{
    QByteArray bytes;
    // Values count up from 1, so a lost, repeated or swapped byte shows. They stay distinct up to
    // 255 bytes; the largest call asks for 200.
    for (int i = 0; i < count; ++i)
        bytes.append(char(i + 1));
    return bytes;
}
} // namespace

class ReadsTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldHandOutAtMostInputLenBytes();
    void shouldHandOutEverythingWithInputLenZero();
    void shouldRaiseNoEventForArrivingBytes();
    void shouldDiscardWaitingBytesWhenCountSetToZero();
    void shouldReportNothingWaitingWhileClosed();
    void shouldKeepFirstBytesWhenReceiveBufferOverruns();
};

void ReadsTest::shouldHandOutAtMostInputLenBytes()
{
    // Declared before comm and so destroyed after it, which keeps the far end alive until the port
    // object is gone.
    PtyPair far;
    QVERIFY(far.isValid());
    auto comm = openStationLine(far);
    QVERIFY(comm);
    const QByteArray sixty = numberedBytes(60);
    QVERIFY(far.write(sixty));
    QTRY_COMPARE_WITH_TIMEOUT(comm->inBufferCount(), 60, 10000);

    // The opened line hands out at most 50 bytes a call: 60 waiting bytes come as 50, then 10,
    // then nothing.
    QCOMPARE(comm->input(), sixty.left(50));
    QCOMPARE(comm->inBufferCount(), 10);
    QCOMPARE(comm->input(), sixty.mid(50));
    QCOMPARE(comm->inBufferCount(), 0);
    QVERIFY(comm->input().isEmpty());
}

void ReadsTest::shouldHandOutEverythingWithInputLenZero()
{
    PtyPair far;
    QVERIFY(far.isValid());
    auto comm = openStationLine(far);
    QVERIFY(comm);
    comm->setInputLen(0);
    const QByteArray bytes = numberedBytes(200);
    QVERIFY(far.write(bytes));
    QTRY_COMPARE_WITH_TIMEOUT(comm->inBufferCount(), 200, 10000);
    QCOMPARE(comm->input(), bytes);
    QCOMPARE(comm->inBufferCount(), 0);
}

void ReadsTest::shouldRaiseNoEventForArrivingBytes()
{
    PtyPair far;
    QVERIFY(far.isValid());
    auto comm = openStationLine(far);
    QVERIFY(comm);
    QSignalSpy events(comm.get(), &MSComm::onComm);
    QVERIFY(far.write(numberedBytes(30)));
    QTRY_COMPARE_WITH_TIMEOUT(comm->inBufferCount(), 30, 10000);
    // A later write's event proves the loop ran; still only that one event.
    QVERIFY_OK(comm->output(QByteArray::fromHex("01")));
    QVERIFY(events.wait(10000));
    QCOMPARE(events.count(), 1);
}

void ReadsTest::shouldDiscardWaitingBytesWhenCountSetToZero()
{
    PtyPair far;
    QVERIFY(far.isValid());
    auto comm = openStationLine(far);
    QVERIFY(comm);
    QVERIFY(far.write(numberedBytes(20)));
    QTRY_COMPARE_WITH_TIMEOUT(comm->inBufferCount(), 20, 10000);
    comm->setInBufferCount(0);
    QCOMPARE(comm->inBufferCount(), 0);

    // Values outside the 1 to 20 range sent before, so a leftover byte could not pass for a new
    // one.
    const QByteArray after = QByteArray::fromHex("A1A2A3");
    QVERIFY(far.write(after));
    QTRY_COMPARE_WITH_TIMEOUT(comm->inBufferCount(), 3, 10000);
    QCOMPARE(comm->input(), after);
}

void ReadsTest::shouldReportNothingWaitingWhileClosed()
{
    MSComm comm;
    QCOMPARE(comm.inBufferCount(), 0);
    QVERIFY(comm.input().isEmpty());
    // Clearing either buffer on a closed port must be harmless and must not open it.
    comm.setInBufferCount(0);
    comm.setOutBufferCount(0);
    QCOMPARE(comm.outBufferCount(), 0);
    QVERIFY(!comm.portOpen());

    // Bytes left waiting when the port is closed are gone when it opens again.
    PtyPair far;
    QVERIFY(far.isValid());
    auto line = openStationLine(far);
    QVERIFY(line);
    QVERIFY(far.write(numberedBytes(5)));
    QTRY_COMPARE_WITH_TIMEOUT(line->inBufferCount(), 5, 10000);
    QVERIFY_OK(line->setPortOpen(false));
    QCOMPARE(line->inBufferCount(), 0);
    QVERIFY(line->input().isEmpty());
    QVERIFY_OK(line->setPortOpen(true));
    QCOMPARE(line->inBufferCount(), 0);
}

void ReadsTest::shouldKeepFirstBytesWhenReceiveBufferOverruns()
{
    PtyPair far;
    QVERIFY(far.isValid());
    auto comm = openStationLine(far);
    QVERIFY(comm);
    // Lifts the limit of 50, so that the single input() below returns the whole buffer.
    comm->setInputLen(0);
    const QByteArray first = QByteArray(1000, '\x11');
    QVERIFY(far.write(first));
    QTRY_COMPARE_WITH_TIMEOUT(comm->inBufferCount(), 1000, 10000);
    QVERIFY(far.write(QByteArray(100, '\x22')));
    // The buffer holds 1024 bytes: after the first 1000, 24 of the next 100 fit and the other 76
    // are dropped, leaving the older bytes untouched.
    QTRY_COMPARE_WITH_TIMEOUT(comm->inBufferCount(), 1024, 10000);
    const QByteArray waiting = comm->input();
    QCOMPARE(waiting.left(1000), first);
    QCOMPARE(waiting.mid(1000), QByteArray(24, '\x22'));
}

QTEST_GUILESS_MAIN(ReadsTest)
#include "tst_mscomm_reads.moc"

// A line that vanishes while open: closed at once, reported once, and the process stays idle.
#include "ResultVerify.h"
#include "StationLine.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <sys/resource.h>

using namespace quorvane;

namespace {
// CPU time this process has used, in milliseconds: a port left spinning on a dead device burns it.
qint64 cpuMilliseconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}
} // namespace

class PortLostTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldReportPortLostOnceWhenFarEndHangsUp();
    void shouldReportPortLostWithBytesWaiting();
    void shouldRefuseOutputAfterPortLost();
    void shouldOpenNewLineAfterPortLost();
};

void PortLostTest::shouldReportPortLostOnceWhenFarEndHangsUp()
{
    auto far = std::make_unique<PtyPair>();
    QVERIFY(far->isValid());
    const QString device = far->slavePath();
    auto comm = openStationLine(*far);
    QVERIFY(comm);
    QSignalSpy lost(comm.get(), &MSComm::portLost);

    far.reset(); // the far end hangs up
    QVERIFY(lost.wait(10000));
    QCOMPARE(lost.count(), 1);
    QVERIFY(!comm->portOpen());
    const QString reason = lost.at(0).at(0).toString();
    QVERIFY2(reason.contains(device), qPrintable(reason));
    QCOMPARE(comm->lossReason(), reason);
    QCOMPARE(comm->inBufferCount(), 0);

    // Closed means quiet: no second report and no spinning on the dead descriptor. The bound on
    // CPU time is far above what an idle loop uses, far below what a spinning one does.
    const qint64 cpuBefore = cpuMilliseconds();
    QElapsedTimer wall;
    wall.start();
    QVERIFY(!lost.wait(1000));
    QCOMPARE(lost.count(), 1);
    const qint64 cpuUsed = cpuMilliseconds() - cpuBefore;
    QVERIFY2(cpuUsed < wall.elapsed() / 2,
             qPrintable(u"%1 ms CPU in %2 ms"_qs.arg(cpuUsed).arg(wall.elapsed())));
}

void PortLostTest::shouldReportPortLostWithBytesWaiting()
{
    auto far = std::make_unique<PtyPair>();
    QVERIFY(far->isValid());
    auto comm = openStationLine(*far);
    QVERIFY(comm);
    QSignalSpy lost(comm.get(), &MSComm::portLost);
    QVERIFY(far->write(QByteArray::fromHex("0303")));
    QTRY_COMPARE_WITH_TIMEOUT(comm->inBufferCount(), 2, 10000);
    QVERIFY_OK(comm->setSettings(u"9600,n,8,1"_qs));

    far.reset();
    QVERIFY(lost.wait(10000));
    QVERIFY(!comm->portOpen());
    QCOMPARE(comm->inBufferCount(), 0);
    QVERIFY(!lost.wait(500));
    QCOMPARE(lost.count(), 1);
}

void PortLostTest::shouldRefuseOutputAfterPortLost()
{
    auto far = std::make_unique<PtyPair>();
    QVERIFY(far->isValid());
    auto comm = openStationLine(*far);
    QVERIFY(comm);
    QSignalSpy lost(comm.get(), &MSComm::portLost);
    QSignalSpy events(comm.get(), &MSComm::onComm);
    far.reset();
    QVERIFY(lost.wait(10000));
    const Status sent = comm->output(QByteArray::fromHex("FEFE"));
    QVERIFY(!sent);
    QVERIFY(!sent.error().isEmpty());
    QVERIFY(!events.wait(300));
    QCOMPARE(events.count(), 0);
    QCOMPARE(lost.count(), 1);
}

void PortLostTest::shouldOpenNewLineAfterPortLost()
{
    auto first = std::make_unique<PtyPair>();
    QVERIFY(first->isValid());
    auto comm = openStationLine(*first);
    QVERIFY(comm);
    QSignalSpy lost(comm.get(), &MSComm::portLost);
    first.reset();
    QVERIFY(lost.wait(10000));

    PtyPair second;
    QVERIFY(second.isValid());
    comm->setDevice(second.slavePath());
    QVERIFY_OK(comm->setPortOpen(true));
    QSignalSpy events(comm.get(), &MSComm::onComm);
    QVERIFY_OK(comm->output(QByteArray::fromHex("68")));
    QVERIFY(events.wait(10000));
    QTRY_COMPARE_WITH_TIMEOUT(second.received(), QByteArray::fromHex("68"), 10000);
    QVERIFY(second.write(QByteArray::fromHex("16")));
    QTRY_COMPARE_WITH_TIMEOUT(comm->inBufferCount(), 1, 10000);

    // The new opening reports its own loss again, once.
    second.closeMaster();
    QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 2, 10000);
    QVERIFY(!comm->portOpen());
}

QTEST_GUILESS_MAIN(PortLostTest)
#include "tst_mscomm_portlost.moc"

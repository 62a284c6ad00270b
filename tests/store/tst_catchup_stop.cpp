// The summary's background catch-up at the station's exit: a connection stuck on a server that
// accepted it and never answers does not hold the exit up, and the process then ends without
// meeting that thread in its static destructors.
#include "MeasurementStore.h"
#include "SilentListener.h"
#include "SummaryCatchUp.h"

#include <QElapsedTimer>
#include <QTest>

using namespace quorvane;

using quorvane::test::SilentListener;

class CatchUpStopTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldNotWaitForAServerThatNeverAnswers();
};

void CatchUpStopTest::shouldNotWaitForAServerThatNeverAnswers()
{
    // Kept open until the process ends: the thread left behind must not wake in the test's exit.
    static auto *server = new SilentListener;
    QVERIFY(server->port() > 0);
    // The address allows a long wait for the server's answer, longer than any exit may take.
    const QString address =
        QStringLiteral("postgresql://postgres@127.0.0.1:%1/quorvane?connect_timeout=60").arg(server->port());
    const auto named = MeasurementStore::create(address);
    QVERIFY2(named, qPrintable(named.error()));

    std::atomic<bool> connecting{false};
    SummaryCatchUp catchUp([address, &connecting]() -> std::unique_ptr<MeasurementStore> {
        auto store = MeasurementStore::create(address);
        connecting = true;
        if (!store) {
            qWarning("store: %s", qPrintable(store.error()));
            return nullptr;
        }
        return std::move(store).value();
    });
    catchUp.start();
    QTRY_VERIFY(connecting.load());
    QTest::qWait(200); // into the connect, which waits for the server's first answer

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!catchUp.stop(SummaryCatchUp::kStopWaitMs));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!catchUp.finished());
}

QTEST_GUILESS_MAIN(CatchUpStopTest)
#include "tst_catchup_stop.moc"

#include "Result.h"

#include <QtTest>

#include <memory>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each layer a call of its own, as a store's open hands its driver's reason up to a window.
Result<int> parseBaud(const QString &text)
{
    bool ok = false;
    const int baud = text.toInt(&ok);
    if (!ok || baud <= 0)
        return fail(QStringLiteral("not a baud rate: %1").arg(text));
    return baud;
}

Result<QString> lineSettings(const QString &baudText)
{
    const Result<int> baud = parseBaud(baudText);
    if (!baud)
        return baud.failure();
    return QStringLiteral("%1,e,8,1").arg(*baud);
}

Status applySettings(const QString &baudText)
{
    const Result<QString> settings = lineSettings(baudText);
    if (!settings)
        return settings.failure();
    return {};
}

} // namespace

class TestResult : public QObject
{
    Q_OBJECT
private slots:
    void shouldHandTheReasonOnThroughEveryLayer_data()
    {
        QTest::addColumn<QString>("baud");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("reason");
        QTest::newRow("meter line") << "1200" << true << "1200,e,8,1"
                                    << "";
        QTest::newRow("module line") << "9600" << true << "9600,e,8,1"
                                     << "";
        QTest::newRow("letters") << "fast" << false << ""
                                 << "not a baud rate: fast";
        QTest::newRow("zero") << "0" << false << ""
                              << "not a baud rate: 0";
    }
    void shouldHandTheReasonOnThroughEveryLayer()
    {
        QFETCH(QString, baud);
        QFETCH(bool, ok);
        QFETCH(QString, settings);
        QFETCH(QString, reason);

        const Result<QString> made = lineSettings(baud);
        QCOMPARE(made.ok(), ok);
        QCOMPARE(bool(made), ok);
        QCOMPARE(made.error(), reason);
        if (ok) {
            QCOMPARE(made.value(), settings);
            QCOMPARE(made->size(), settings.size());
        }
        QCOMPARE(made.valueOr(QStringLiteral("none")), ok ? settings : QStringLiteral("none"));

        const Status applied = applySettings(baud);
        QCOMPARE(applied.ok(), ok);
        QCOMPARE(applied.error(), reason);
        QCOMPARE(applied.failure().reason, reason);
    }

    void shouldTakeAFailureWithoutAReasonForAFailure()
    {
        const Result<int> value = fail(QString());
        QVERIFY(!value.ok());
        QCOMPARE(value.valueOr(7), 7);
        const Status status = fail(QString());
        QVERIFY(!status.ok());
        QVERIFY(Status().ok());
    }

    void shouldMoveAValueThatCannotBeCopied()
    {
        Result<std::unique_ptr<int>> made = std::make_unique<int>(645);
        QVERIFY(made.ok());
        std::unique_ptr<int> taken = std::move(made).value();
        QVERIFY(taken);
        QCOMPARE(*taken, 645);
    }

    void shouldStopADebugBuildThatReadsTheValueOfAFailure()
    {
#ifdef QT_NO_DEBUG
        QSKIP("a release build keeps no check on the value");
#else
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            const Result<int> none = fail(QStringLiteral("no reply"));
            const int value = none.value();
            _exit(value == 0 ? 0 : 1); // reached only when the value went unchecked
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY2(WIFSIGNALED(status), "reading the value of a failure went on");
#endif
    }
};

QTEST_GUILESS_MAIN(TestResult)
#include "tst_result.moc"

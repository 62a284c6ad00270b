// The stand-alone bus program: its options, the device path it prints, and a clean end on a signal.
#include "DeviceFrames.h"
#include "StationSide.h"

#include <QProcess>
#include <QTest>

#include <csignal>

using namespace quorvane::sim;

// These tests run the built program as a child process and judge it from outside, by its output,
// its exit code and the line it serves. Tests that need a running bus go through startAndReadPath,
// whose printed path is also the sign that the program is up, and then open that path with a
// StationSide. The others let the program end by itself and check what it wrote.
class TestBusSimTool : public QObject
{
    Q_OBJECT

private slots:
    void shouldListEveryOptionInHelp();
    void shouldRefuseBadCommandLine_data();
    void shouldRefuseBadCommandLine();
    void shouldServeSetValuesOnPrintedPath();
    void shouldEndCleanlyOnSignal_data();
    void shouldEndCleanlyOnSignal();

private:
    // QUORVANE_BUS_SIM must be defined by the build as a string literal holding the program's
    // path.
    static QString program() { return QStringLiteral(QUORVANE_BUS_SIM); }
    // Starts the program and returns the device path it printed, empty on failure.
    static QString startAndReadPath(QProcess &process, const QStringList &arguments);
};

QString TestBusSimTool::startAndReadPath(QProcess &process, const QStringList &arguments)
{
    process.start(program(), arguments);
    if (!process.waitForStarted(StationSide::kGenerousMs))
        return {};
    // Output may come in fragments, so this waits until a whole line is buffered. The limit
    // applies to each wait, not to the total, and the loop also ends when the program exits. In
    // that case readLine may return nothing and the caller sees an empty path.
    while (!process.canReadLine() && process.waitForReadyRead(StationSide::kGenerousMs)) {
    }
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

void TestBusSimTool::shouldListEveryOptionInHelp()
{
    QProcess process;
    process.start(program(), {QStringLiteral("--help")});
    QVERIFY(process.waitForFinished(StationSide::kGenerousMs));
    // exitCode means something only after a normal exit, so the status is checked first.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QByteArray help = process.readAllStandardOutput();
    for (const char *option : {"--help", "--fixed", "--smart <KWH>", "--digital <KWH>", "--temperature <C>"})
        QVERIFY2(help.contains(option), option);
}

void TestBusSimTool::shouldRefuseBadCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("unknown option") << QStringList{"--bogus"} << QByteArray("Unknown option 'bogus'");
    QTest::newRow("value missing") << QStringList{"--smart"} << QByteArray("Missing value after '--smart'");
    QTest::newRow("three decimals of kWh")
        << QStringList{"--smart", "12.345"} << QByteArray("invalid value '12.345' for --smart");
    QTest::newRow("negative energy") << QStringList{"--digital", "-1"}
                                     << QByteArray("invalid value '-1' for --digital");
    // 1000000 kWh would be 100000000 hundredths, one more than the eight digits of the register
    // can hold.
    QTest::newRow("energy beyond the register")
        << QStringList{"--digital", "1000000"} << QByteArray("invalid value '1000000' for --digital");
    QTest::newRow("two decimals of degrees")
        << QStringList{"--temperature", "25.65"} << QByteArray("invalid value '25.65' for --temperature");
    QTest::newRow("not a number") << QStringList{"--temperature", "warm"}
                                  << QByteArray("invalid value 'warm' for --temperature");
    QTest::newRow("site address of eleven digits")
        << QStringList{"--site", "smart=00000000001:1997"}
        << QByteArray("invalid value 'smart=00000000001:1997' for --site");
    QTest::newRow("site protocol neither 1997 nor 2007")
        << QStringList{"--site", "smart=000000000001:2001"}
        << QByteArray("invalid value 'smart=000000000001:2001' for --site");
    // Modbus slave addresses run from 1 to 247, so 248 is the first value beyond them. The valid
    // --site keeps the missing-site error out of this row.
    QTest::newRow("slave 248") << QStringList{"--site", "smart=000000000001:1997", "--slave", "248"}
                               << QByteArray("invalid value '248' for --slave");
    QTest::newRow("register without site")
        << QStringList{"--register", "0x40"} << QByteArray("--slave and --register need --site");
    QTest::newRow("stray argument") << QStringList{"extra"} << QByteArray("unexpected argument 'extra'");
}

void TestBusSimTool::shouldRefuseBadCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    QProcess process;
    process.start(program(), arguments);
    QVERIFY(process.waitForFinished(StationSide::kGenerousMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(err.contains(message), err.constData());
    // Standard output is where callers look for the device path, so a refused command line must
    // leave it empty.
    QVERIFY(process.readAllStandardOutput().isEmpty());
}

void TestBusSimTool::shouldServeSetValuesOnPrintedPath()
{
    QProcess process;
    // --fixed is needed for the exact comparisons below, since the values must not move between
    // start and reply. In the frames 0.07 kWh becomes 7 hundredths and -1.5 degrees becomes -15
    // tenths.
    const QString path = startAndReadPath(
        process, {"--fixed", "--smart", "1234.56", "--digital", "0.07", "--temperature", "-1.5"});
    QVERIFY(!path.isEmpty());

    StationSide station;
    QVERIFY(station.open(path));
    QVERIFY(station.write(QByteArray::fromHex("FEFEFEFE6899999999999968010243C36F16")));
    // The addresses are written out low byte first: 341200002320 is meter 202300001234, and
    // 785600002320 is meter 202300005678.
    const QByteArray meters = encodeMeterReadReply(QByteArray::fromHex("341200002320"), 123456, 2) +
                              encodeMeterReadReply(QByteArray::fromHex("785600002320"), 7, 2);
    QCOMPARE(station.readExactly(meters.size()).toHex(' '), meters.toHex(' '));

    QVERIFY(station.setBaud(9600));
    QVERIFY(station.write(QByteArray::fromHex("030300350002D5E7")));
    QCOMPARE(station.readExactly(9).toHex(' '), encodeTemperatureReply(-15).toHex(' '));

    // On Unix terminate() sends SIGTERM, so exit code 0 requires the program to handle that
    // signal.
    process.terminate();
    QVERIFY(process.waitForFinished(StationSide::kGenerousMs));
    QCOMPARE(process.exitCode(), 0);
}

void TestBusSimTool::shouldEndCleanlyOnSignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void TestBusSimTool::shouldEndCleanlyOnSignal()
{
    QFETCH(int, signal);
    QProcess process;
    // Having the path means that the program is serving, and the station is opened before the
    // signal is sent so that it can see the line hang up.
    const QString path = startAndReadPath(process, {});
    QVERIFY(!path.isEmpty());
    StationSide station;
    QVERIFY(station.open(path));

    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(StationSide::kGenerousMs));
    // A process killed by the signal's default action would be reported as CrashExit, so this
    // shows that the program caught the signal and returned by itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // The line went down with the program, and its link with it.
    QVERIFY(station.events() & POLLHUP);
    QVERIFY(!QFile::exists(path));
}

QTEST_GUILESS_MAIN(TestBusSimTool)
#include "tst_bus_sim_tool.moc"

// --probe-meter: the built quorvane-station asks the simulated bus on its pseudo-terminal for the
// address of the meter on it. A lone meter of either edition gets its address and protocol printed
// as configuration lines; two meters answering the broadcast together, one meter of each edition
// answering its own request, a meter refusing the read, a silent line and a port that does not
// open each end with exit 1 and the reason; a command line that names no device ends with exit 2.

#include "BusSimulator.h"
#include "ResultVerify.h"
#include "StationRun.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

using quorvane::sim::BusSimulator;
using quorvane::sim::Device;
using quorvane::sim::SiteLayout;
using quorvane::sim::SiteMeter;
using SimProtocol = quorvane::sim::MeterProtocol;

Q_DECLARE_METATYPE(std::optional<SiteLayout>)

namespace {

// A nameplate's 12 digits as the address travels on the line: six BCD bytes, lowest first.
QByteArray onTheLine(const char *digits)
{
    QByteArray bytes = QByteArray::fromHex(digits);
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

SiteLayout site(const QList<SiteMeter> &meters)
{
    return SiteLayout{meters};
}

} // namespace

class ProbeMeterTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldPrintTheAddressAndProtocolOfALoneMeter_data();
    void shouldPrintTheAddressAndProtocolOfALoneMeter();
    void shouldSayWhyNoAddressWasFound_data();
    void shouldSayWhyNoAddressWasFound();
    void shouldSayWhyThePortCannotBeOpened();
    void shouldNameTheStationThatHoldsThePort();
    void shouldRefuseACommandLineWithoutADevice_data();
    void shouldRefuseACommandLineWithoutADevice();
};

void ProbeMeterTest::shouldPrintTheAddressAndProtocolOfALoneMeter_data()
{
    QTest::addColumn<QByteArray>("digits");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<bool>("portFromConfig");
    QTest::addColumn<QString>("protocolName");
    QTest::addColumn<QString>("edition");

    QTest::newRow("1997 meter") << QByteArray("000000000001") << int(SimProtocol::Dlt1997) << false
                                << "dlt645-1997"
                                << "DL/T 645-1997";
    QTest::newRow("2007 meter") << QByteArray("112233445566") << int(SimProtocol::Dlt2007) << false
                                << "dlt645-2007"
                                << "DL/T 645-2007";
    QTest::newRow("2007 meter, port of the configuration file")
        << QByteArray("909999999909") << int(SimProtocol::Dlt2007) << true << "dlt645-2007"
        << "DL/T 645-2007";
    QTest::newRow("1997 meter, every digit")
        << QByteArray("987654321098") << int(SimProtocol::Dlt1997) << false << "dlt645-1997"
        << "DL/T 645-1997";
}

void ProbeMeterTest::shouldPrintTheAddressAndProtocolOfALoneMeter()
{
    QFETCH(QByteArray, digits);
    QFETCH(int, protocol);
    QFETCH(bool, portFromConfig);
    QFETCH(QString, protocolName);
    QFETCH(QString, edition);

    BusSimulator bus;
    bus.setSiteLayout(site({SiteMeter{onTheLine(digits.constData()), SimProtocol(protocol)}}));
    QVERIFY_OK(bus.start());

    QStringList arguments{"--probe-meter"};
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    if (portFromConfig) {
        QFile config(folder.filePath("station.ini"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[line]\nport=" + bus.devicePath().toUtf8() + "\n");
        config.close();
        arguments << "--config" << config.fileName();
    } else {
        arguments << "--port" << bus.devicePath();
    }

    const Run run = runStation(arguments);
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // Nothing on standard output but the two lines to paste into a meter's section.
    QCOMPARE(run.output, QString("address=%1\nprotocol=%2\n").arg(QString::fromLatin1(digits), protocolName));
    QVERIFY2(run.errors.contains(edition) && run.errors.contains(QString::fromLatin1(digits)),
             qPrintable(run.errors));
    QVERIFY(bus.repliesSent(Device::SmartMeter) >= 1);
}

void ProbeMeterTest::shouldSayWhyNoAddressWasFound_data()
{
    QTest::addColumn<std::optional<SiteLayout>>("layout");
    QTest::addColumn<bool>("secondMeterSilent");
    QTest::addColumn<QStringList>("mentions");

    const SiteMeter first1997{onTheLine("000000000001"), SimProtocol::Dlt1997};
    const SiteMeter second1997{onTheLine("000000000002"), SimProtocol::Dlt1997};
    const SiteMeter first2007{onTheLine("112233445566"), SimProtocol::Dlt2007};
    const SiteMeter second2007{onTheLine("665544332211"), SimProtocol::Dlt2007};
    const QString oneAtATime = "Connect one meter at a time";
    const QString damaged = "garbled";

    QTest::newRow("two 1997 meters colliding")
        << std::optional(site({first1997, second1997})) << false << QStringList{damaged, oneAtATime};
    QTest::newRow("two 2007 meters colliding")
        << std::optional(site({first2007, second2007})) << false << QStringList{damaged, oneAtATime};
    // Each meter answers its own edition's request only, undamaged.
    QTest::newRow("a 1997 and a 2007 meter")
        << std::optional(site({first1997, first2007})) << false
        << QStringList{"More than one meter", "000000000001 (DL/T 645-1997)", "112233445566 (DL/T 645-2007)",
                       oneAtATime};
    // The default bus's meters answer one after the other, undamaged, from their own addresses.
    QTest::newRow("two meters answering in turn")
        << std::optional<SiteLayout>() << false << QStringList{"202300001234", "202300005678", oneAtATime};
    QTest::newRow("meter without the address read")
        << std::optional<SiteLayout>() << true << QStringList{"error reply", "nameplate"};
    QTest::newRow("silent line") << std::optional(site({})) << false
                                 << QStringList{"No meter answered", "A/B", "1200 baud", "address read"};
}

void ProbeMeterTest::shouldSayWhyNoAddressWasFound()
{
    QFETCH(std::optional<SiteLayout>, layout);
    QFETCH(bool, secondMeterSilent);
    QFETCH(QStringList, mentions);

    BusSimulator bus;
    bus.setSiteLayout(layout);
    bus.setSilent(Device::DigitalMeter, secondMeterSilent);
    QVERIFY_OK(bus.start());

    const Run run = runStation({"--probe-meter", "--port", bus.devicePath()});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.output, QString()); // nothing an operator could paste by mistake
    for (const QString &text : mentions)
        QVERIFY2(run.errors.contains(text), qPrintable(run.errors));
    QVERIFY2(run.errors.contains(bus.devicePath()), qPrintable(run.errors));
}

void ProbeMeterTest::shouldSayWhyThePortCannotBeOpened()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString missing = folder.filePath("ttyUSB9");

    const Run run = runStation({"--probe-meter", "--port", missing, "--language", "en"});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.output, QString());
    QVERIFY2(run.errors.contains(missing), qPrintable(run.errors));
    QVERIFY2(run.errors.contains("Cannot probe the meter"), qPrintable(run.errors));
}

void ProbeMeterTest::shouldNameTheStationThatHoldsThePort()
{
    BusSimulator bus;
    QVERIFY_OK(bus.start());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A station polling the line holds its port; its first reading says the port is open.
    QProcess station;
    station.start(QUORVANE_STATION_BIN,
                  {"--headless", "--port", bus.devicePath(), "--database", folder.filePath("rows.db")});
    QVERIFY(station.waitForStarted());
    QVERIFY(QTest::qWaitFor([&station] { return station.canReadLine(); }, 60000));
    QFile comm(QString("/proc/%1/comm").arg(station.processId()));
    QVERIFY(comm.open(QIODevice::ReadOnly));
    const QString program = QString::fromLocal8Bit(comm.readAll()).trimmed();
    const qint64 pid = station.processId();

    const Run run = runStation({"--probe-meter", "--port", bus.devicePath(), "--language", "en"});
    station.terminate();
    QVERIFY(station.waitForFinished(30000));
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.output, QString());
    for (const QString &text :
         {QString("in use by another program"), QString::number(pid), program, bus.devicePath()})
        QVERIFY2(run.errors.contains(text), qPrintable(run.errors));
    QVERIFY2(!run.errors.contains("Permission error"), qPrintable(run.errors));
}

void ProbeMeterTest::shouldRefuseACommandLineWithoutADevice_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("no port") << QStringList{"--probe-meter"} << "--port DEVICE";
    QTest::newRow("simulated bus") << QStringList{"--probe-meter", "--simulate"} << "--simulate";
    QTest::newRow("with an export") << QStringList{"--probe-meter",       "--port", "/dev/ttyUSB0",
                                                   "--export-csv",        "a.csv",  "--from",
                                                   "2026-05-01 08:00:00", "--to",   "2026-05-01 09:00:00"}
                                    << "exclude";
}

void ProbeMeterTest::shouldRefuseACommandLineWithoutADevice()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, mentions);

    const Run run = runStation(arguments);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.output, QString());
    QVERIFY2(run.errors.contains(mentions), qPrintable(run.errors));
}

QTEST_GUILESS_MAIN(ProbeMeterTest)
#include "tst_probe_meter.moc"

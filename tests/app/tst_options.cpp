#include "Options.h"

#include <QTest>

using quorvane::Options;
using quorvane::parseOptions;

class OptionsTest : public QObject
{
    Q_OBJECT
private slots:
    void shouldAcceptValidCommandLines_data();
    void shouldAcceptValidCommandLines();
    void shouldRefuseBadCommandLines_data();
    void shouldRefuseBadCommandLines();
    void shouldReadTheRangeOfAnExport();
    void shouldReadThePointsOfAnExport_data();
    void shouldReadThePointsOfAnExport();
    void shouldReadTheModbusTcpAddress_data();
    void shouldReadTheModbusTcpAddress();
    void shouldReadWhereTheHttpPagesAreServed_data();
    void shouldReadWhereTheHttpPagesAreServed();
    void shouldListEveryOptionInTheHelp();
};

void OptionsTest::shouldAcceptValidCommandLines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("simulate");
    QTest::addColumn<QString>("database");

    const int window = int(Options::Mode::Window);
    const int headless = int(Options::Mode::Headless);
    QTest::newRow("nothing: serial port 1") << QStringList{} << window << QString() << false << QString();
    QTest::newRow("usb adapter") << QStringList{"--port", "/dev/ttyUSB0"} << window << "/dev/ttyUSB0" << false
                                 << QString();
    QTest::newRow("port with equals")
        << QStringList{"--port=/dev/ttyUSB1"} << window << "/dev/ttyUSB1" << false << QString();
    QTest::newRow("simulated bus") << QStringList{"--simulate"} << window << QString() << true << QString();
    QTest::newRow("headless on the simulated bus")
        << QStringList{"--headless", "--simulate", "--database", "/tmp/x.db"} << headless << QString() << true
        << "/tmp/x.db";
    QTest::newRow("headless on a server")
        << QStringList{"--headless", "--database", "postgresql://u@h:5432/d"} << headless << QString()
        << false << "postgresql://u@h:5432/d";
    QTest::newRow("probe the meter on a usb adapter")
        << QStringList{"--probe-meter", "--port", "/dev/ttyUSB0"} << int(Options::Mode::ProbeMeter)
        << "/dev/ttyUSB0" << false << QString();
    QTest::newRow("rows of the old program from standard input")
        << QStringList{"--import-rows", "-", "--database", "/tmp/x.db"} << int(Options::Mode::ImportRows)
        << QString() << false << "/tmp/x.db";
    QTest::newRow("a backup of the default store")
        << QStringList{"--backup", "/tmp/copy.db"} << int(Options::Mode::Backup) << QString() << false
        << QString();
    QTest::newRow("the store checked") << QStringList{"--check-store", "--database", "/tmp/x.db"}
                                       << int(Options::Mode::CheckStore) << QString() << false << "/tmp/x.db";
    QTest::newRow("a logging station's backups")
        << QStringList{"--headless", "--simulate", "--backup-every", "24h", "--backup-keep", "3"} << headless
        << QString() << true << QString();
}

void OptionsTest::shouldAcceptValidCommandLines()
{
    QFETCH(QStringList, args);
    QFETCH(int, mode);
    QFETCH(QString, port);
    QFETCH(bool, simulate);
    QFETCH(QString, database);

    const auto parsed = parseOptions(QStringList{"quorvane-station"} + args);
    QVERIFY2(parsed.ok(), qPrintable(parsed.error()));
    QVERIFY(parsed->mode != Options::Mode::Help);
    QCOMPARE(int(parsed->mode), mode);
    QCOMPARE(parsed->port, port);
    QCOMPARE(parsed->simulate, simulate);
    QCOMPARE(parsed->database, database);
}

void OptionsTest::shouldRefuseBadCommandLines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("mentions");

    QTest::newRow("unknown option") << QStringList{"--baud", "9600"} << "baud";
    QTest::newRow("port without device") << QStringList{"--port"} << "port";
    QTest::newRow("port and simulate") << QStringList{"--port", "/dev/ttyS1", "--simulate"} << "--simulate";
    QTest::newRow("stray argument") << QStringList{"COM1"} << "COM1";
    QTest::newRow("export without range") << QStringList{"--export-csv", "out.csv"} << "--from";
    QTest::newRow("export without to")
        << QStringList{"--export-csv", "out.csv", "--from", "2026-05-01 08:00:00"} << "--to";
    QTest::newRow("date without time")
        << QStringList{"--export-csv", "o.csv", "--from", "2026-05-01", "--to", "2026-05-03 09:00:00"}
        << "--from";
    QTest::newRow("impossible date") << QStringList{"--report-pdf",        "o.pdf", "--from",
                                                    "2026-02-30 08:00:00", "--to",  "2026-05-03 09:00:00"}
                                     << "2026-02-30";
    QTest::newRow("both outputs") << QStringList{"--export-csv", "a",
                                                 "--report-pdf", "b",
                                                 "--from",       "2026-05-01 08:00:00",
                                                 "--to",         "2026-05-01 09:00:00"}
                                  << "exclude";
    QTest::newRow("range without output") << QStringList{"--from", "2026-05-01 08:00:00"} << "--export-csv";
    QTest::newRow("export with simulate")
        << QStringList{"--export-csv",        "a",    "--simulate",         "--from",
                       "2026-05-01 08:00:00", "--to", "2026-05-01 09:00:00"}
        << "store only";
    QTest::newRow("probe without a device") << QStringList{"--probe-meter"} << "--port DEVICE";
    QTest::newRow("probe of the simulated bus") << QStringList{"--probe-meter", "--simulate"} << "--simulate";
    QTest::newRow("probe while logging")
        << QStringList{"--probe-meter", "--headless", "--port", "/dev/ttyUSB0"} << "--headless";
    QTest::newRow("probe into a store")
        << QStringList{"--probe-meter", "--port", "/dev/ttyUSB0", "--database", "a.db"} << "--database";
    QTest::newRow("probe and a report") << QStringList{"--probe-meter",       "--port", "/dev/ttyUSB0",
                                                       "--report-pdf",        "r.pdf",  "--from",
                                                       "2026-05-01 08:00:00", "--to",   "2026-05-01 09:00:00"}
                                        << "exclude";
    QTest::newRow("modbus tcp without address") << QStringList{"--modbus-tcp"} << "modbus-tcp";
    QTest::newRow("modbus tcp host name")
        << QStringList{"--modbus-tcp", "scada.local:1502"} << "not an IP address";
    QTest::newRow("modbus tcp port too large") << QStringList{"--modbus-tcp", "70000"} << "1 to 65535";
    QTest::newRow("modbus tcp port 0") << QStringList{"--modbus-tcp", "127.0.0.1:0"} << "1 to 65535";
    QTest::newRow("modbus tcp no port") << QStringList{"--modbus-tcp", "127.0.0.1:"} << "1 to 65535";
    QTest::newRow("modbus tcp port not a number") << QStringList{"--modbus-tcp", "modbus"} << "1 to 65535";
    QTest::newRow("modbus tcp ipv6 without brackets")
        << QStringList{"--modbus-tcp", "::1:1502"} << "brackets";
    QTest::newRow("modbus tcp bracket not closed") << QStringList{"--modbus-tcp", "[::1:1502"} << "brackets";
    QTest::newRow("modbus tcp with an export")
        << QStringList{"--export-csv",        "a",    "--modbus-tcp",       "1502", "--from",
                       "2026-05-01 08:00:00", "--to", "2026-05-01 09:00:00"}
        << "--modbus-tcp does not apply";
    QTest::newRow("http without port") << QStringList{"--http"} << "--http";
    QTest::newRow("http port zero") << QStringList{"--http", "0"} << "1 to 65535";
    QTest::newRow("http port too high") << QStringList{"--http", "127.0.0.1:65536"} << "65536";
    QTest::newRow("http port not a number") << QStringList{"--http", "web"} << "\"web\"";
    QTest::newRow("http host without port") << QStringList{"--http", "127.0.0.1:"} << "1 to 65535";
    QTest::newRow("http host a name") << QStringList{"--http", "station.lan:8080"} << "station.lan";
    QTest::newRow("http ipv6 without brackets") << QStringList{"--http", "::1:8080"} << "brackets";
    QTest::newRow("http ipv6 without port") << QStringList{"--http", "[::1]"} << "no port";
    QTest::newRow("byte order mark on a report")
        << QStringList{"--report-pdf",        "r.pdf", "--csv-bom",          "--from",
                       "2026-05-01 08:00:00", "--to",  "2026-05-01 09:00:00"}
        << "--csv-bom applies to --export-csv";
    QTest::newRow("byte order mark without an export") << QStringList{"--csv-bom"} << "--csv-bom applies";
    QTest::newRow("http with an export")
        << QStringList{"--export-csv",        "a",      "--from", "2026-05-01 08:00:00", "--to",
                       "2026-05-01 09:00:00", "--http", "8080"}
        << "logging station";
    QTest::newRow("import without a store") << QStringList{"--import-rows", "rows.csv"} << "--database DB";
    QTest::newRow("import without a file")
        << QStringList{"--import-rows", "", "--database", "x.db"} << "needs a file name";
    QTest::newRow("import and backup") << QStringList{"--import-rows", "-", "--backup", "c.db"} << "exclude";
    QTest::newRow("backup of a logging station")
        << QStringList{"--backup", "c.db", "--headless"} << "--headless does not apply";
    QTest::newRow("check with an export")
        << QStringList{"--check-store", "--export-csv", "a.csv"} << "--export-csv does not apply";
    QTest::newRow("backup period without a unit") << QStringList{"--backup-every", "24"} << "\"24\"";
    QTest::newRow("backup period of nothing") << QStringList{"--backup-every", "0h"} << "\"0h\"";
    QTest::newRow("backups kept none")
        << QStringList{"--backup-every", "1h", "--backup-keep", "0"} << "--backup-keep needs a number";
    QTest::newRow("backups kept without a period")
        << QStringList{"--backup-keep", "3"} << "--backup-every only";
    QTest::newRow("backups of an export")
        << QStringList{"--export-csv",   "a", "--from", "2026-05-01 08:00:00", "--to", "2026-05-01 09:00:00",
                       "--backup-every", "1h"}
        << "logging station only";
}

void OptionsTest::shouldRefuseBadCommandLines()
{
    QFETCH(QStringList, args);
    QFETCH(QString, mentions);

    const auto parsed = parseOptions(QStringList{"quorvane-station"} + args);
    QVERIFY(!parsed.ok());
    QVERIFY2(parsed.error().contains(mentions), qPrintable(parsed.error()));
}

void OptionsTest::shouldReadTheRangeOfAnExport()
{
    const auto parsed =
        parseOptions({"quorvane-station", "--export-csv", "rows.csv", "--from", "2026-05-01 08:00:00", "--to",
                      "2026-05-03 09:00:00", "--database", "a.db"});
    QVERIFY2(parsed.ok(), qPrintable(parsed.error()));
    QCOMPARE(parsed->mode, Options::Mode::ExportCsv);
    QCOMPARE(parsed->outputFile, QString("rows.csv"));
    QCOMPARE(parsed->from, QDateTime(QDate(2026, 5, 1), QTime(8, 0, 0)));
    QCOMPARE(parsed->to, QDateTime(QDate(2026, 5, 3), QTime(9, 0, 0)));
    QCOMPARE(parsed->database, QString("a.db"));
    QVERIFY(!parsed->csvBom); // plain UTF-8 unless asked

    const auto forExcel = parseOptions({"quorvane-station", "--export-csv", "rows.csv", "--csv-bom", "--from",
                                        "2026-05-01 08:00:00", "--to", "2026-05-03 09:00:00"});
    QVERIFY2(forExcel.ok(), qPrintable(forExcel.error()));
    QCOMPARE(forExcel->mode, Options::Mode::ExportCsv);
    QVERIFY(forExcel->csvBom);
}

void OptionsTest::shouldReadThePointsOfAnExport_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("xlsx");
    QTest::newRow("csv") << "--export-csv" << false;
    QTest::newRow("xlsx") << "--export-xlsx" << true;
}

void OptionsTest::shouldReadThePointsOfAnExport()
{
    QFETCH(QString, option);
    QFETCH(bool, xlsx);
    const auto parsed = parseOptions({"quorvane-station", option, "points.out", "--points",
                                      "M01.energy, T1.temperature,M-2.power_a", "--from",
                                      "2026-05-01 08:00:00", "--to", "2026-05-01 08:00:00"});
    QVERIFY2(parsed.ok(), qPrintable(parsed.error()));
    QCOMPARE(parsed->mode, Options::Mode::ExportPoints);
    QCOMPARE(parsed->exportXlsx, xlsx);
    QCOMPARE(parsed->outputFile, QString("points.out"));
    // In the order given, each as named, the spaces around it dropped.
    QCOMPARE(parsed->points, (QStringList{"M01.energy", "T1.temperature", "M-2.power_a"}));
    // One second is a range.
    QCOMPARE(parsed->from, parsed->to);
}

void OptionsTest::shouldReadTheModbusTcpAddress_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("off unless given") << QStringList{"--headless"} << QString() << 0;
    QTest::newRow("port only: this machine only")
        << QStringList{"--modbus-tcp", "1502"} << "127.0.0.1" << 1502;
    QTest::newRow("every interface") << QStringList{"--modbus-tcp", "0.0.0.0:502"} << "0.0.0.0" << 502;
    QTest::newRow("one interface") << QStringList{"--modbus-tcp=192.168.1.20:1502"} << "192.168.1.20" << 1502;
    QTest::newRow("ipv6 in brackets") << QStringList{"--modbus-tcp", "[::1]:1502"} << "::1" << 1502;
    QTest::newRow("localhost, as for --http")
        << QStringList{"--modbus-tcp", "localhost:1502"} << "localhost" << 1502;
    QTest::newRow("highest port") << QStringList{"--modbus-tcp", "65535"} << "127.0.0.1" << 65535;
}

void OptionsTest::shouldReadTheModbusTcpAddress()
{
    QFETCH(QStringList, args);
    QFETCH(QString, host);
    QFETCH(int, port);

    const auto parsed = parseOptions(QStringList{"quorvane-station"} + args);
    QVERIFY2(parsed.ok(), qPrintable(parsed.error()));
    QCOMPARE(parsed->modbusTcpHost, host);
    QCOMPARE(int(parsed->modbusTcpPort), port);
}

void OptionsTest::shouldReadWhereTheHttpPagesAreServed_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("not given: not served") << QStringList{"--headless"} << QString() << 0;
    QTest::newRow("port only: this machine")
        << QStringList{"--headless", "--http", "8080"} << "127.0.0.1" << 8080;
    QTest::newRow("every interface") << QStringList{"--http=0.0.0.0:9100"} << "0.0.0.0" << 9100;
    QTest::newRow("localhost") << QStringList{"--http", "LocalHost:80"} << "localhost" << 80;
    QTest::newRow("ipv6 in brackets") << QStringList{"--headless", "--http", "[::1]:65535"} << "::1" << 65535;
}

void OptionsTest::shouldReadWhereTheHttpPagesAreServed()
{
    QFETCH(QStringList, args);
    QFETCH(QString, host);
    QFETCH(int, port);

    const auto parsed = parseOptions(QStringList{"quorvane-station"} + args);
    QVERIFY2(parsed.ok(), qPrintable(parsed.error()));
    QCOMPARE(parsed->httpHost, host);
    QCOMPARE(int(parsed->httpPort), port);
}

void OptionsTest::shouldListEveryOptionInTheHelp()
{
    const auto parsed = parseOptions({"quorvane-station", "--help"});
    QVERIFY(parsed.ok());
    QCOMPARE(parsed->mode, Options::Mode::Help);
    const QString help = quorvane::optionsHelpText();
    QVERIFY2(help.startsWith(u"Usage: ") && !help.contains(u"<executable_name>"), qPrintable(help.left(80)));
    for (const char *option :
         {"--port",        "--simulate",   "--headless",    "--database",     "--export-csv",
          "--csv-bom",     "--report-pdf", "--from",        "--to",           "--probe-meter",
          "--modbus-tcp",  "--http",       "--help",        "--export-xlsx",  "--points",
          "--import-rows", "--backup",     "--check-store", "--backup-every", "--backup-keep"})
        QVERIFY2(help.contains(option), option);
}

QTEST_GUILESS_MAIN(OptionsTest)
#include "tst_options.moc"

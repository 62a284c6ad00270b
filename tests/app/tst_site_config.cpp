// The site's sections of the configuration file: real INI files in a temporary folder read by
// readStationConfig, and the built quorvane-station printing them with --print-config.

#include "SiteConfig.h"
#include "StationConfig.h"
#include "StationRun.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

using quorvane::MeterProtocol;
using quorvane::Site;

namespace {

// A site of two lines: twelve meters, a temperature module and an energy counter.
QByteArray twoLineSite()
{
    // The first line sets gap_ms and leaves echo out, the north line does the reverse, so one site
    // shows both keys given and by default. shouldReadASiteOfTwoLines and
    // shouldPrintEveryDeviceWithItsSource count on these values, so change them together.
    QByteArray text = "[station]\nname=boiler-house\n\n[line]\nport=/dev/ttyUSB0\ngap_ms=30\n\n"
                      "[line.north]\nport=/dev/ttyUSB1\necho=yes\n\n";
    for (int i = 1; i <= 12; ++i) {
        // Padded to two digits, 1 gives M01 and 12 gives M12, the names the tests look for.
        const QByteArray name = QByteArray("M") + QByteArray::number(i).rightJustified(2, '0');
        text += "[meter." + name + "]\n";
        // The sum runs from 100000000001 to 100000000012 and so has the twelve digits an address
        // needs without padding. The LL matters: the number does not fit a 32-bit int.
        text += "address=" + QByteArray::number(100000000000LL + i) + "\n";
        // M07 to M12 go on the north line with the 1997 edition. M01 to M06 name neither key and
        // get the first line and dlt645-2007.
        if (i > 6)
            text += "line=north\nprotocol=dlt645-1997\n";
        // M01 alone carries the optional keys. Its read= list has a comma with a space, a bare
        // comma and a bare space between names; each must separate, which gives four quantities.
        // The other meters show the defaults.
        if (i == 1)
            text += "read=energy, voltage_a,current_a power\nevery=10s\ntimeout_ms=800\ndi.demand=01010000 "
                    "XX.XXXX kW\n";
        text += "\n";
    }
    // T1 names no line, baud or parity and shows the defaults of a Modbus device, while P1 sets
    // all three. The ° and ³ must reach the file as UTF-8, since the reader refuses other text, so
    // this source has to be saved in UTF-8.
    text += "[modbus.T1]\nslave=5\npoint.temperature=holding 53 int16 0.1 °C\n\n"
            "[modbus.P1]\nline=north\nslave=3\nbaud=19200\nparity=even\nevery=500ms\n"
            "point.count=holding 200 uint32 cdab\npoint.flow=input 10 float32 m³/h\n";
    return text;
}

} // namespace

// Qt Test runs the private slots in turn. A slot with a _data partner runs once for each row, and
// init() comes before each of these runs, so no row sees the file of another. The _data slots
// themselves run before init(), so a row holds the content of a file and not a path. Some tests
// call readStationConfig in this process; the others start the built program through runStation
// and judge its exit code and output.
class SiteConfigTest : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void shouldReadASiteOfTwoLines();
    void shouldLeaveTheMainWindowsStationAsItWas();
    void shouldRefuseABadSiteNamingFileSectionAndKey_data();
    void shouldRefuseABadSiteNamingFileSectionAndKey();
    void shouldReadIntervalsAsWritten_data();
    void shouldReadIntervalsAsWritten();
    void shouldPrintEveryDeviceWithItsSource();
    void shouldReadTheReadmesSite();
    void shouldPrintTheRegisterMap_data();
    void shouldPrintTheRegisterMap();
    void shouldRefuseABadRegisterMapWithExitCode2_data();
    void shouldRefuseABadRegisterMapWithExitCode2();

private:
    // Writes the content as site.conf into the folder of the current run and returns the full
    // path. A second call in one test overwrites the first file, so be done with the first before
    // writing the next.
    QString writeConfig(const QByteArray &content);

    // Held by pointer so that init() can replace it. Giving up the old folder removes it from disk
    // with the files in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void SiteConfigTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // A failure here keeps the test function from running without a folder to write to.
    QVERIFY(m_dir->isValid());
}

QString SiteConfigTest::writeConfig(const QByteArray &content)
{
    const QString path = m_dir->filePath("site.conf");
    QFile file(path);
    // QVERIFY leaves a function with a plain return, which one giving back a QString cannot have,
    // so a failed write ends the whole run through qFatal. Truncate drops the content of an
    // earlier call; without it a shorter file would keep the tail of a longer one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    // The file is closed as the function returns, which flushes what write() may only have
    // buffered. The caller, or the station started as another process, then finds the content on
    // disk.
    return path;
}

// Reads the sample site in this process and goes through it section by section: a value that is
// given must arrive converted, a key left out must arrive as its default.
void SiteConfigTest::shouldReadASiteOfTwoLines()
{
    const auto read = quorvane::readStationConfig(writeConfig(twoLineSite()));
    QVERIFY2(read.ok(), qPrintable(read.error()));
    const Site &site = read->site;
    QVERIFY(site.configured);
    QCOMPARE(site.station, QString("boiler-house"));
    QCOMPARE(read->port, QString("/dev/ttyUSB0"));

    QCOMPARE(site.lines.size(), 2);
    // The plain [line] section is called line and comes first; [line.north] is named by the part
    // after the dot. These are the names a device gives in its line= key.
    QCOMPARE(site.lines[0].name, QString("line"));
    QCOMPARE(site.lines[0].gapMs, 30);
    QCOMPARE(site.lines[0].echo, false);
    QCOMPARE(site.lines[1].name, QString("north"));
    QCOMPARE(site.lines[1].port, QString("/dev/ttyUSB1"));
    QCOMPARE(site.lines[1].gapMs, quorvane::SiteLine::kDefaultGapMs);
    QCOMPARE(site.lines[1].echo, true);

    QCOMPARE(site.meters.size(), 12);
    const quorvane::SiteMeter &first = site.meters[0];
    QCOMPARE(first.name, QString("M01"));
    QCOMPARE(first.line, QString("line"));
    // The address is compared as a string of digits. As a number it would lose leading zeros,
    // which addresses such as 000000000011 have.
    QCOMPARE(first.address, QString("100000000001"));
    QCOMPARE(first.protocol, MeterProtocol::Dlt645_2007);
    QCOMPARE(first.quantities, (QStringList{"energy", "voltage_a", "current_a", "power"}));
    QCOMPARE(first.identifiers.size(), 1);
    QCOMPARE(first.identifiers[0].first, QString("demand"));
    // The value of a di. key is kept as written, under the name that follows di. in the key.
    QCOMPARE(first.identifiers[0].second, QString("01010000 XX.XXXX kW"));
    QCOMPARE(first.everyMs, std::optional<int>(10'000));
    QCOMPARE(first.timeoutMs, 800);
    // The file gives M01 neither baud nor parity, so this is the default of a meter. A Modbus
    // device has another one, 9600,n,8,1, checked below for T1.
    QCOMPARE(first.lineSettings, QString("1200,e,8,1"));
    // Left out: the defaults a meter of the site has.
    const quorvane::SiteMeter &twelfth = site.meters[11];
    QCOMPARE(twelfth.name, QString("M12"));
    QCOMPARE(twelfth.line, QString("north"));
    QCOMPARE(twelfth.protocol, MeterProtocol::Dlt645_1997);
    QCOMPARE(twelfth.quantities, QStringList{"energy"});
    // Without every= the optional is empty instead of holding some number; --print-config shows
    // this state as "in turn".
    QVERIFY(!twelfth.everyMs);
    QCOMPARE(twelfth.timeoutMs, quorvane::SiteMeter::kDefaultTimeoutMs);

    QCOMPARE(site.modbus.size(), 2);
    QCOMPARE(site.modbus[0].name, QString("T1"));
    QCOMPARE(site.modbus[0].slave, 5);
    QCOMPARE(site.modbus[0].lineSettings, QString("9600,n,8,1"));
    QCOMPARE(site.modbus[0].points.size(), 1);
    QCOMPARE(site.modbus[0].points[0].second, QString("holding 53 int16 0.1 °C"));
    QCOMPARE(site.modbus[1].line, QString("north"));
    // From baud=19200 and parity=even: the parity is shortened to its first letter and 8,1 is
    // added.
    QCOMPARE(site.modbus[1].lineSettings, QString("19200,e,8,1"));
    QCOMPARE(site.modbus[1].everyMs, std::optional<int>(500));
    QCOMPARE(site.modbus[1].points.size(), 2);
    QCOMPARE(site.modbus[1].points[1].first, QString("flow"));
    QCOMPARE(site.modbus[1].points[1].second, QString("input 10 float32 m³/h"));
}

// A file with none of the site's sections must not turn the station into a site: configured stays
// false, while the first line is still there and the station's name falls back to the host name.
void SiteConfigTest::shouldLeaveTheMainWindowsStationAsItWas()
{
    // An empty file, and one with sections of the main window's station. [temperature_module] does
    // not count as a device of the site, although it names a Modbus slave.
    for (const QByteArray &content :
         {QByteArray(), QByteArray("[line]\nport=/dev/ttyUSB0\n[temperature_module]\nslave=3\n")}) {
        const auto read = quorvane::readStationConfig(writeConfig(content));
        QVERIFY2(read.ok(), qPrintable(read.error()));
        QVERIFY(!read->site.configured);
        QVERIFY(read->site.meters.isEmpty());
        QVERIFY(read->site.modbus.isEmpty());
        QCOMPARE(read->site.lines.size(), 1);
        QCOMPARE(read->site.station, QSysInfo::machineHostName());
        // siteConfigLines formats a setting through a function of three strings. The list must
        // come back empty here, so the text this one returns does not matter.
        const auto keyOnly = [](const QString &key, const QString &, const QString &) { return key; };
        QVERIFY(quorvane::siteConfigLines(read->site, keyOnly).isEmpty());
    }
}

// Each row pairs a file with the start of the message that follows the path. A reason may stop
// early where the rest of the wording is left open, but it goes at least as far as the section
// and, where one is at fault, the key.
void SiteConfigTest::shouldRefuseABadSiteNamingFileSectionAndKey_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");

    const QByteArray meter = "[meter.M01]\naddress=000000000011\n";
    // The file has no [line] section, yet the message lists line: the first line exists without
    // being written down.
    QTest::newRow("device on a line that does not exist")
        << QByteArray("[meter.M01]\naddress=000000000011\nline=south\n")
        << "[meter.M01] line: there is no line south; the lines are line";
    QTest::newRow("a meter and a Modbus device of one name")
        << meter + "[modbus.M01]\nslave=9\npoint.t=holding 1 int16\n"
        << "[modbus.M01]: M01 is the name of [meter.M01] as well; each device has a name of its own";
    QTest::newRow("a name of the main window's devices")
        << QByteArray("[modbus.temperature_module]\nslave=9\npoint.t=holding 1 int16\n")
        << "[modbus.temperature_module]: temperature_module is the name of a device of the main window";
    // The later section is refused and the earlier one named as the holder of the address, so the
    // message leads to both places.
    QTest::newRow("one address twice on a line")
        << meter + "[meter.M02]\naddress=000000000011\n"
        << "[meter.M02] address: 000000000011 is on line line as [meter.M01] as well";
    // A meter without line= is on the first line, which it shares with the main window's devices,
    // so their addresses count as taken there.
    QTest::newRow("the smart meter's address on the first line")
        << QByteArray("[smart_meter]\naddress=000000000011\n") + meter
        << "[meter.M01] address: 000000000011 is on line line as [smart_meter or digital_meter] as well";
    // The file does not mention the temperature module at all. Its default slave is 3 on the first
    // line, and a default is taken just like a value from the file.
    QTest::newRow("the temperature module's slave on the first line")
        << QByteArray("[modbus.T1]\nslave=3\npoint.t=holding 1 int16\n")
        << "[modbus.T1] slave: 3 is on line line as [temperature_module] as well";
    // A holding and an input register do not make two devices of one slave: a slave number is
    // given once on each line, whatever the points read.
    QTest::newRow("one slave twice on a further line")
        << QByteArray("[line.b]\nport=/dev/ttyUSB1\n[modbus.A]\nline=b\nslave=7\npoint.t=holding 1 int16\n"
                      "[modbus.B]\nline=b\nslave=7\npoint.t=input 1 int16\n")
        << "[modbus.B] slave: 7 is on line b as [modbus.A] as well";
    QTest::newRow("one port for two lines")
        << QByteArray("[line]\nport=/dev/ttyUSB1\n[line.b]\nport=/dev/ttyUSB2\n[line.c]\nport=/dev/ttyUSB2\n")
        << "[line.c] port: /dev/ttyUSB2 is the port of [line.b] as well";
    QTest::newRow("a further line without a port")
        << QByteArray("[line.b]\ngap_ms=10\n") << "[line.b] port: is missing";
    QTest::newRow("a meter without an address")
        << QByteArray("[meter.M01]\nprotocol=dlt645-2007\n") << "[meter.M01] address: is missing";
    // In [smart_meter] an empty address means the broadcast read. A meter of the site may not use
    // it and needs its twelve digits.
    QTest::newRow("a meter of the site at the broadcast read")
        << QByteArray("[meter.M01]\naddress=\n") << "[meter.M01] address: \"\" is not 12 digits";
    QTest::newRow("a Modbus device without a slave")
        << QByteArray("[modbus.T1]\npoint.t=holding 1 int16\n") << "[modbus.T1] slave: is missing";
    QTest::newRow("a Modbus device without points")
        << QByteArray("[modbus.T1]\nslave=4\n") << "[modbus.T1] point.NAME: no point given";
    QTest::newRow("an empty point") << QByteArray("[modbus.T1]\nslave=4\npoint.t=\n")
                                    << "[modbus.T1] point.t: is empty";
    QTest::newRow("interval without its number") << meter + "every=s\n"
                                                 << "[meter.M01] every: \"s\" is not an interval";
    QTest::newRow("interval below 100 ms") << meter + "every=50ms\n"
                                           << "[meter.M01] every: \"50ms\" is outside";
    QTest::newRow("timeout of 0") << meter + "timeout_ms=0\n"
                                  << "[meter.M01] timeout_ms: \"0\" is outside 10 to 60000";
    QTest::newRow("negative gap") << QByteArray("[line]\ngap_ms=-5\n")
                                  << "[line] gap_ms: \"-5\" is outside 0 to 10000";
    QTest::newRow("echo neither yes nor no")
        << QByteArray("[line]\necho=true\n") << "[line] echo: \"true\" is not yes or no";
    QTest::newRow("a baud rate no line has") << meter + "baud=1234\n"
                                             << "[meter.M01] baud: 1234 is not a rate of the line";
    QTest::newRow("mark parity") << meter + "parity=mark\n"
                                 << "[meter.M01] parity: \"mark\" is not none, even or odd";
    QTest::newRow("a quantity named twice") << meter + "read=energy,energy\n"
                                            << "[meter.M01] read: names energy twice";
    QTest::newRow("a quantity with a dot") << meter + "read=energy.t1\n"
                                           << "[meter.M01] read: \"energy.t1\" is not";
    // read= and di. both name points of the meter, so M01.energy would otherwise stand for two
    // reads.
    QTest::newRow("a di of a name read= has") << meter + "read=energy\ndi.energy=00010000 XXXXXX.XX kWh\n"
                                              << "[meter.M01] di.energy: energy is in read=";
    // This message is partly Chinese. The characters are compared as they stand, so keep them
    // unchanged.
    QTest::newRow("a quantity no meter has") << meter + "read=energy,enrgy\n"
                                             << "[meter.M01] read: 未知的电量 \"enrgy\"";
    // Stops after the key: the test pins where the fault is, not how the rest is worded.
    QTest::newRow("frequency of a 1997 meter") << meter + "protocol=dlt645-1997\nread=frequency\n"
                                               << "[meter.M01] read: ";
    // 0101 has four digits, the length of a 1997 identifier such as 9010. M01 is a 2007 meter by
    // default, whose identifiers have eight, such as 01010000.
    QTest::newRow("an identifier of another edition's length") << meter + "di.demand=0101 XX.XXXX kW\n"
                                                               << "[meter.M01] di.demand: ";
    QTest::newRow("an empty read= and no di") << meter + "read=\n"
                                              << "[meter.M01] read: names no quantity";
    QTest::newRow("a device name with a space") << QByteArray("[meter.M 01]\naddress=000000000011\n")
                                                << "[meter.M 01]: \"M 01\" on line 1 is not a name";
    QTest::newRow("a family without a name")
        << QByteArray("[meter.]\n") << "[meter.]: \"\" on line 1 is not a name";
    // A uint32 takes two registers, so one that starts at 65535 would need 65536 as well. The
    // start alone is in range; the end has to be checked too.
    QTest::newRow("a register range past 65535")
        << QByteArray("[modbus.T1]\nslave=4\npoint.c=holding 65535 uint32\n")
        << "[modbus.T1] point.c: register 65535 with uint32 takes registers 65535 and 65536, past 65535";
    QTest::newRow("a type Modbus points do not have")
        << QByteArray("[modbus.T1]\nslave=4\npoint.c=holding 1 int64\n")
        << "[modbus.T1] point.c: type \"int64\" is not int16";
    QTest::newRow("a word order of a one-register point")
        << QByteArray("[modbus.T1]\nslave=4\npoint.c=holding 1 int16 cdab\n")
        << "[modbus.T1] point.c: word order \"cdab\" is for a two-register type";
    QTest::newRow("a point name with a dot")
        << QByteArray("[modbus.T1]\nslave=4\npoint.a.b=holding 1 int16\n")
        << "[modbus.T1] point.a.b: on line 3, the name after \"point.\" is not";
    // The message lists the keys a meter has, in order. A key added to meters ahead of di.NAME
    // changes the list, and this row with it.
    QTest::newRow("a key a meter does not have")
        << meter + "slave=4\n"
        << "[meter.M01] slave: unknown key on line 3; [meter.M01] has line, protocol, address, read, every, "
           "timeout_ms, baud, parity, max_kw, replaced, old_final, new_start, di.NAME";
    // The literal is split after \x01 because a hex escape takes as many hex digits as follow:
    // written in one piece, \x01b would be the single character 0x1b.
    QTest::newRow("a station name of control characters") << QByteArray("[station]\nname=a\x01") + "b\n"
                                                          << "[station] name: holds a control character";
    QTest::newRow("an empty station name") << QByteArray("[station]\nname=\n") << "[station] name: is empty";
    // M01 has no read= and so reads energy alone. M01.energy is found, and M01.power is refused
    // although it is a quantity a meter can have.
    QTest::newRow("a map of a point the site does not have")
        << meter + "[modbus_tcp]\nmap=M01.energy, M01.power\n"
        << "[modbus_tcp] map: M01.power is not a point of the site";
    QTest::newRow("a map of a device the site does not have")
        << meter + "[modbus_tcp]\nmap=M02.energy\n"
        << "[modbus_tcp] map: M02.energy is not a point";
    // The repeated name is found across another entry and across both kinds of separator.
    // smart_meter.energy shows that points of the main window's devices may be mapped too.
    QTest::newRow("a map naming a point twice")
        << meter + "[modbus_tcp]\nmap=M01.energy smart_meter.energy,M01.energy\n"
        << "[modbus_tcp] map: names M01.energy twice";
    QTest::newRow("a key of the Modbus TCP section it does not have") << meter + "[modbus_tcp]\nunit=1\n"
                                                                      << "[modbus_tcp] unit: unknown key";
}

void SiteConfigTest::shouldRefuseABadSiteNamingFileSectionAndKey()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    const QString file = writeConfig(content);
    const auto read = quorvane::readStationConfig(file);
    QVERIFY(!read.ok());
    // The path comes first in the message, so someone with several configuration files knows which
    // one to open. Only the start is compared, as the reasons may be shorter than the message.
    const QString expected = file + ": " + reason;
    QVERIFY2(read.error().startsWith(expected), qPrintable(read.error() + "\nwanted: " + expected));
}

void SiteConfigTest::shouldReadIntervalsAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("ms"); // -1: refused

    QTest::newRow("milliseconds") << "250ms" << 250;
    QTest::newRow("seconds") << "10s" << 10'000;
    QTest::newRow("minutes") << "2min" << 120'000;
    QTest::newRow("a bare number is seconds") << "5" << 5'000;
    QTest::newRow("the least") << "100ms" << 100;
    // 1440 minutes are 86,400 seconds or 86,400,000 ms, the longest interval taken. The row with
    // 86401s is one second past it.
    QTest::newRow("a day") << "1440min" << 86'400'000;
    QTest::newRow("below the least") << "99ms" << -1;
    QTest::newRow("over a day") << "86401s" << -1;
    // More than a 32-bit int can hold, so it must be refused and not wrapped round to some
    // interval in range.
    QTest::newRow("too many digits to be a time") << "9999999999ms" << -1;
    QTest::newRow("a space before the unit") << "10 s" << -1;
    QTest::newRow("hours are not a unit") << "1h" << -1;
    QTest::newRow("a fraction") << "1.5s" << -1;
    QTest::newRow("negative") << "-10s" << -1;
    QTest::newRow("empty") << "" << -1;
}

void SiteConfigTest::shouldReadIntervalsAsWritten()
{
    QFETCH(QString, text);
    QFETCH(int, ms);

    const Result<int> interval = quorvane::parseInterval(text);
    QCOMPARE(interval.ok(), ms >= 0);
    if (ms >= 0) {
        QCOMPARE(*interval, ms);
        // The text made from an interval must read back as the same number of milliseconds, though
        // not always as the same text: "5" and "5s" would both be 5000. valueOr(-1) makes a
        // refused text fail the comparison, as ms is not negative here.
        QCOMPARE(quorvane::parseInterval(quorvane::intervalText(ms)).valueOr(-1), ms);
    }
}

// Runs the program on the sample site and looks for whole lines, each a setting, its value and
// after the # the file or default it came from.
void SiteConfigTest::shouldPrintEveryDeviceWithItsSource()
{
    const QString file = writeConfig(twoLineSite());
    const Run run = runStation({"--config", file, "--print-config"});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.output.split('\n', Qt::SkipEmptyParts);
    for (const QString &wanted : QStringList{
             "station/name=boiler-house # " + file,
             "line/gap_ms=30 # " + file,
             "line/echo=no # default",
             "line.north/port=/dev/ttyUSB1 # " + file,
             "line.north/echo=yes # " + file,
             "meter.M01/read=energy,voltage_a,current_a,power # " + file,
             "meter.M01/every=10s # " + file,
             "meter.M01/di.demand=01010000 XX.XXXX kW # " + file,
             "meter.M12/line=north # " + file,
             "meter.M12/read=energy # default",
             "meter.M12/every=in turn # default",
             "meter.M12/baud=1200 # default",
             "modbus.P1/baud=19200 # " + file,
             "modbus.P1/parity=even # " + file,
             "modbus.P1/point.flow=input 10 float32 m³/h # " + file,
             // Each point as it is asked for, with the source of the key that names it.
             "point/M01.voltage_a=dlt645-2007 02010100 XXX.X V # " + file,
             "point/M01.demand=dlt645-2007 01010000 XX.XXXX kW # " + file,
             "point/M12.energy=dlt645-1997 9010 XXXXXX.XX kWh # default",
             "point/P1.count=modbus holding 200 uint32 cdab 1 # " + file,
         }) {
        QVERIFY2(lines.contains(wanted), qPrintable("missing: " + wanted + "\n" + run.output));
    }
    // Every device once, in file order.
    qsizetype at = -1;
    // A sample of the devices, in the order of the file. Each must be found further down than the
    // one before; a device that is missing gives -1, which is never greater than at, and fails as
    // well.
    for (const char *device : {"meter.M01/", "meter.M02/", "meter.M12/", "modbus.T1/", "modbus.P1/"}) {
        // indexOf with an expression matches a whole string, hence the .* at the end. escape keeps
        // the dot in meter.M01/ from matching any character.
        const qsizetype next = lines.indexOf(
            QRegularExpression("^" + QRegularExpression::escape(QLatin1String(device)) + "line=.*"));
        QVERIFY2(next > at, device);
        at = next;
    }
}

// The site file README.md shows, taken from README.md itself so that the two cannot part.
void SiteConfigTest::shouldReadTheReadmesSite()
{
    QFile readme(QStringLiteral(QUORVANE_README));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QByteArray text = readme.readAll();
    const qsizetype lead = text.indexOf("A site of twelve meters");
    QVERIFY(lead >= 0);
    // The 7 is the length of the opening fence with its line break, so start is the first byte of
    // the INI text.
    const qsizetype start = text.indexOf("```ini\n", lead) + 7;
    const qsizetype end = text.indexOf("```", start);
    // A fence that is not found gives -1 + 7 = 6, which the first condition catches. The second
    // catches a missing closing fence and an empty block.
    QVERIFY(start > 7 && end > start);
    const QString file = writeConfig(text.mid(start, end - start));

    const auto read = quorvane::readStationConfig(file);
    QVERIFY2(read.ok(), qPrintable(read.error()));
    const Site &site = read->site;
    QCOMPARE(site.station, QString("boiler-house"));
    QCOMPARE(site.lines.size(), 3);
    QCOMPARE(site.meters.size(), 12);
    QCOMPARE(site.modbus.size(), 2);
    QVERIFY(site.lines[2].echo);
    QCOMPARE(site.meters[0].points.size(), 7);
    QCOMPARE(site.meters[11].protocol, MeterProtocol::Dlt645_1997);
    QCOMPARE(site.modbus[1].parsedPoints.size(), 2);
    int east = 0;
    for (const quorvane::SiteMeter &meter : site.meters)
        east += meter.line == "east";
    QCOMPARE(east, 8);

    const Run run = runStation({"--config", file, "--print-config"});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.output.split('\n', Qt::SkipEmptyParts);
    for (const QString &wanted : QStringList{
             "point/M01.power_factor=dlt645-2007 02060000 X.XXX # " + file,
             "point/M12.energy=dlt645-1997 9010 XXXXXX.XX kWh # default",
             "point/T1.temperature=modbus holding 53 int16 0.1 °C # " + file,
             "point/F1.total=modbus holding 200 uint32 cdab 0.01 m³ # " + file,
             "line.west/echo=yes # " + file,
         }) {
        QVERIFY2(lines.contains(wanted), qPrintable("missing: " + wanted + "\n" + run.output));
    }
    // M01 has 7 points, the 11 other meters one each, T1 one and F1 two: 21 in all. Unlike indexOf
    // above, filter also matches part of a string, so no .* is needed.
    QCOMPARE(lines.filter(QRegularExpression("^point/")).size(), 7 + 11 + 1 + 2);
}

// The columns are register, reference, type, point and unit, with a tab between them. The
// reference is the register plus 1. A float32 takes two registers, so the sixth mapped point is at
// 10 + 5 * 2 = 20.
void SiteConfigTest::shouldPrintTheRegisterMap_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("mapped"); // the lines after the main window's ten registers

    const QByteArray devices = "[meter.M01]\naddress=000000000011\nread=energy,voltage_a,power_factor\n"
                               "[modbus.F1]\nslave=7\npoint.flow=input 10 float32 m³/h\n"
                               "point.count=holding 200 uint32\n";
    // The main window's three points come first and appear a second time, after their fixed places
    // in registers 0 to 5. A point without a unit, such as F1.count, still ends in its tab.
    QTest::newRow("no map: every point in the file's order")
        << devices
        << QStringList{"10\t11\tfloat32\tsmart_meter.energy\tkWh",
                       "12\t13\tfloat32\tdigital_meter.energy\tkWh",
                       "14\t15\tfloat32\ttemperature_module.temperature\t°C",
                       "16\t17\tfloat32\tM01.energy\tkWh",
                       "18\t19\tfloat32\tM01.voltage_a\tV",
                       "20\t21\tfloat32\tM01.power_factor\t",
                       "22\t23\tfloat32\tF1.flow\tm³/h",
                       "24\t25\tfloat32\tF1.count\t"};
    QTest::newRow("a map: its points in its order")
        << devices + "[modbus_tcp]\nmap=F1.flow, M01.voltage_a smart_meter.energy\n"
        << QStringList{"10\t11\tfloat32\tF1.flow\tm³/h", "12\t13\tfloat32\tM01.voltage_a\tV",
                       "14\t15\tfloat32\tsmart_meter.energy\tkWh"};
    // An empty map= is not the same as none: it maps no point, while leaving the key out maps them
    // all.
    QTest::newRow("an empty map: the ten registers alone") << devices + "[modbus_tcp]\nmap=\n"
                                                           << QStringList{};
    QTest::newRow("the main window's station alone")
        << QByteArray("[line]\nport=/dev/ttyUSB0\n") << QStringList{};
}

void SiteConfigTest::shouldPrintTheRegisterMap()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, mapped);

    const Run run = runStation({"--config", writeConfig(content), "--print-register-map"});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    // The ten registers of the main window stay where today's clients read them.
    const QStringList wanted =
        QStringList{
            "register\treference\ttype\tpoint\tunit",   "0\t1\tfloat32\tsmart_meter.energy\tkWh",
            "2\t3\tfloat32\tdigital_meter.energy\tkWh", "4\t5\tfloat32\ttemperature_module.temperature\t°C",
            "6\t7\tuint32\tlast_row_time\ts",           "8\t9\tuint32\trows_written\t"} +
        mapped;
    // The whole output is compared, heading included, so an extra line or a shifted register fails
    // too.
    QCOMPARE(run.output.split('\n', Qt::SkipEmptyParts), wanted);
}

void SiteConfigTest::shouldRefuseABadRegisterMapWithExitCode2_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("printing the map") << "--print-register-map";
    QTest::newRow("printing the settings") << "--print-config";
}

void SiteConfigTest::shouldRefuseABadRegisterMapWithExitCode2()
{
    QFETCH(QString, option);

    // The first name is a point of the site and the second a misspelling of it, so the map is
    // refused for one bad entry.
    const QString file =
        writeConfig("[meter.M01]\naddress=000000000011\n[modbus_tcp]\nmap=M01.energy,M01.enrgy\n");
    const Run run = runStation({"--config", file, option});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.errors.contains(file + ": [modbus_tcp] map: M01.enrgy is not a point of the site"),
             qPrintable(run.errors));
    // The reason goes to standard error and nothing to standard output, so a script that saves the
    // output does not keep part of a map.
    QCOMPARE(run.output, QString());
}

QTEST_GUILESS_MAIN(SiteConfigTest)

#include "tst_site_config.moc"

// The configuration file: real INI files in a temporary folder read by readStationConfig and by
// parseOptions, and the built quorvane-station run with --config and --print-config.

#include "Options.h"
#include "StationConfig.h"
#include "StationRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using quorvane::MeterProtocol;
using quorvane::Options;
using quorvane::SettingSource;
using quorvane::StationConfig;

namespace {

// As README.md shows it, comments and all.
const QByteArray kDocumentedExample = R"([line]
port=/dev/ttyUSB0

[smart_meter]
address=000000000001      ; the 12 digits on the nameplate; empty = the broadcast read
protocol=dlt645-1997      ; or dlt645-2007

[digital_meter]
address=112233445566
protocol=dlt645-2007

[temperature_module]
slave=3                   ; Modbus slave id, 1–247
register=53               ; first of the two holding registers read (0x0035), 0–65534

[store]
database=/var/lib/quorvane-station/text.db
keep_raw_days=365         ; raw rows of the last year; older ones live on in the summary
)";

// The settings of the main window's station as sourceOf() names them, section and key joined by a
// slash. Tests walk this list to check where each value came from, so a key that is not in it goes
// unchecked there.
const QStringList kAllKeys{"line/port",
                           "smart_meter/address",
                           "smart_meter/protocol",
                           "digital_meter/address",
                           "digital_meter/protocol",
                           "temperature_module/slave",
                           "temperature_module/register",
                           "store/database",
                           "store/keep_raw_days"};

} // namespace

// The tests work at three levels. Some read a file with readStationConfig, some pass a whole
// command line to parseOptions, and the last ones start the built program and look at its exit
// code, output and files. init() gives each run, and so each data row, a new folder. A _data slot
// runs before it, so its rows name files without their folder and the test function adds the path.
class StationConfigTest : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void shouldReadTheDocumentedExample();
    void shouldReadValuesAndKeepDefaultsForKeysLeftOut_data();
    void shouldReadValuesAndKeepDefaultsForKeysLeftOut();
    void shouldRefuseBadFilesNamingFileSectionAndKey_data();
    void shouldRefuseBadFilesNamingFileSectionAndKey();
    void shouldRefuseAFileThatCannotBeRead_data();
    void shouldRefuseAFileThatCannotBeRead();

    void shouldLetTheCommandLineWinOverTheFile_data();
    void shouldLetTheCommandLineWinOverTheFile();
    void shouldRefuseABadFileOnTheCommandLine();
    void shouldTakeTheDaysOfRawRowsKeptFromFileOrCommandLine_data();
    void shouldTakeTheDaysOfRawRowsKeptFromFileOrCommandLine();
    void shouldPrintTheConfigurationWhateverTheOtherOptions();

    void shouldPrintTheSettingsInForceAndOpenNoStore();
    void shouldExitTwoWithTheReasonForABadFile();
    void shouldRefuseWhatIsNotAConfigurationFileAtOnce_data();
    void shouldRefuseWhatIsNotAConfigurationFileAtOnce();

private:
    // The name is a parameter because one test needs a file beside others in the folder. With the
    // default name a second call replaces the first file.
    QString writeConfig(const QByteArray &content, const QString &name = "quorvane.conf");

    // Replaced by init(), which deletes the folder of the previous run with what is in it, links
    // and FIFO included.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void StationConfigTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString StationConfigTest::writeConfig(const QByteArray &content, const QString &name)
{
    const QString path = m_dir->filePath(name);
    QFile file(path);
    // A test cannot go on without its file, and QVERIFY does not fit a function that returns a
    // value, so this ends the run. Comparing the count with the size also catches a write cut
    // short.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The example must be read as it stands, with its comments after the values and characters beyond
// ASCII inside them. If a key or its form changes, README.md and the constant above change with
// it.
void StationConfigTest::shouldReadTheDocumentedExample()
{
    const QString file = writeConfig(kDocumentedExample);
    const auto read = quorvane::readStationConfig(file);
    QVERIFY2(read.ok(), qPrintable(read.error()));
    QCOMPARE(read->file, file);
    QCOMPARE(read->port, QString("/dev/ttyUSB0"));
    // Kept as text with its leading zeros, all twelve digits as on the nameplate.
    QCOMPARE(read->smartMeter.address, QString("000000000001"));
    QCOMPARE(read->smartMeter.protocol, MeterProtocol::Dlt645_1997);
    QCOMPARE(read->digitalMeter.address, QString("112233445566"));
    QCOMPARE(read->digitalMeter.protocol, MeterProtocol::Dlt645_2007);
    QCOMPARE(read->temperatureSlave, 3);
    // The file says 53 in decimal, which is 0x35. It is the default as well, so only the source
    // checked below shows that the key was read.
    QCOMPARE(read->temperatureRegister, 0x35);
    QCOMPARE(read->database, QString("/var/lib/quorvane-station/text.db"));
    QCOMPARE(read->keepRawDays, 365);
    QCOMPARE(read->simulate, false);
    // The example sets each key of the list, so none may be reported as a default, even where the
    // value equals the default.
    for (const QString &key : kAllKeys)
        QVERIFY2(read->sourceOf(key) == SettingSource::File, qPrintable(key));
}

// Each row gives the values expected after reading and the keys that count as set by the file. No
// row sets the smart meter's protocol or the port, and the test relies on that for the first of
// them.
void StationConfigTest::shouldReadValuesAndKeepDefaultsForKeysLeftOut_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("smartAddress");
    QTest::addColumn<MeterProtocol>("digitalProtocol");
    QTest::addColumn<int>("slave");
    QTest::addColumn<int>("firstRegister");
    QTest::addColumn<QStringList>("fromFile"); // the keys the file sets, the rest by default

    const auto p1997 = MeterProtocol::Dlt645_1997;
    const auto p2007 = MeterProtocol::Dlt645_2007;
    QTest::newRow("empty file: every default")
        << QByteArray() << QString() << p1997 << 3 << 0x35 << QStringList{};
    QTest::newRow("comments only") << QByteArray("; a comment\n# another\n\n") << QString() << p1997 << 3
                                   << 0x35 << QStringList{};
    QTest::newRow("one section, the rest by default")
        << QByteArray("[digital_meter]\nprotocol=dlt645-2007\n") << QString() << p2007 << 3 << 0x35
        << QStringList{"digital_meter/protocol"};
    // A key that is present but empty counts as set by the file, although the address is the same
    // as when it is left out.
    QTest::newRow("empty address: the broadcast read")
        << QByteArray("[smart_meter]\naddress=\n") << QString() << p1997 << 3 << 0x35
        << QStringList{"smart_meter/address"};
    // 0x0035 is 53, the default again, so fromFile is what proves the key was taken.
    QTest::newRow("register in hex as register tables write it")
        << QByteArray("[temperature_module]\nregister=0x0035\n") << QString() << p1997 << 3 << 0x35
        << QStringList{"temperature_module/register"};
    // Read as octal, 053 would be 43 and 010 would be 8. Both must come out as the decimal numbers
    // they look like.
    QTest::newRow("leading zero is decimal, not octal")
        << QByteArray("[temperature_module]\nregister=053\nslave=010\n") << QString() << p1997 << 10 << 53
        << QStringList{"temperature_module/register", "temperature_module/slave"};
    QTest::newRow("lowest slave and register")
        << QByteArray("[temperature_module]\nslave=1\nregister=0\n") << QString() << p1997 << 1 << 0
        << QStringList{"temperature_module/slave", "temperature_module/register"};
    // The module is read as two registers from the first one on, so 65534 is the highest start: it
    // takes 65534 and 65535.
    QTest::newRow("highest slave and register")
        << QByteArray("[temperature_module]\nslave=247\nregister=65534\n") << QString() << p1997 << 247
        << 65534 << QStringList{"temperature_module/slave", "temperature_module/register"};
    // The commented-out address must neither win nor count as a duplicate, and the real one must
    // lose the spaces round it and the comment after it, leaving the twelve digits.
    QTest::newRow("# line, commented-out key, ; after a header, spaces round =")
        << QByteArray("# the station by the pump\n[smart_meter] ; nameplate\n#address=999999999999\n"
                      "address = 123456789012 ; stamped\n")
        << "123456789012" << p1997 << 3 << 0x35 << QStringList{"smart_meter/address"};
    // The three bytes of the mark stand before the first bracket and must not make it an unknown
    // line. The carriage returns must not end up in a value, where an address would have thirteen
    // characters.
    QTest::newRow("CRLF line ends and a UTF-8 byte order mark")
        << QByteArray(
               "\xEF\xBB\xBF[smart_meter]\r\naddress=000000000007\r\n[digital_meter]\r\nprotocol=dlt645-"
               "2007\r\n")
        << "000000000007" << p2007 << 3 << 0x35
        << QStringList{"smart_meter/address", "digital_meter/protocol"};
    // The second [temperature_module] adds to the first instead of starting it afresh, so slave
    // stays 5 while register becomes 7.
    QTest::newRow("a section twice") << QByteArray("[temperature_module]\nslave=5\n[store]\ndatabase=a.db\n"
                                                   "[temperature_module]\nregister=7\n")
                                     << QString() << p1997 << 5 << 7
                                     << QStringList{"temperature_module/slave", "store/database",
                                                    "temperature_module/register"};
}

void StationConfigTest::shouldReadValuesAndKeepDefaultsForKeysLeftOut()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, smartAddress);
    QFETCH(MeterProtocol, digitalProtocol);
    QFETCH(int, slave);
    QFETCH(int, firstRegister);
    QFETCH(QStringList, fromFile);

    const auto read = quorvane::readStationConfig(writeConfig(content));
    QVERIFY2(read.ok(), qPrintable(read.error()));
    QCOMPARE(read->smartMeter.address, smartAddress);
    // Not a column of the data: no row sets this protocol, so it must be the default throughout,
    // also when the other meter's changes.
    QCOMPARE(read->smartMeter.protocol, MeterProtocol::Dlt645_1997);
    QCOMPARE(read->digitalMeter.protocol, digitalProtocol);
    QCOMPARE(read->temperatureSlave, slave);
    QCOMPARE(read->temperatureRegister, firstRegister);
    // Guards against a later row that sets the port, which would need a column of its own. As the
    // rows stand, the port is empty in each.
    if (!fromFile.contains("line/port"))
        QCOMPARE(read->port, QString());
    for (const QString &key : kAllKeys) {
        // Compares the source for each key of the list, set or not, so a value wrongly credited to
        // the file fails as much as one that was missed.
        const SettingSource expected = fromFile.contains(key) ? SettingSource::File : SettingSource::Default;
        QVERIFY2(read->sourceOf(key) == expected, qPrintable(key));
    }
}

// The reason is the start of the message after the path and a colon. Rows whose fault is a line
// and not a key begin with the line number instead of a section.
void StationConfigTest::shouldRefuseBadFilesNamingFileSectionAndKey_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason"); // after "quorvane.conf: "

    QTest::newRow("address of 5 digits") << QByteArray("[smart_meter]\naddress=12345\n")
                                         << R"([smart_meter] address: "12345" is not 12 digits)";
    QTest::newRow("address of 13 digits") << QByteArray("[digital_meter]\naddress=1122334455667\n")
                                          << R"([digital_meter] address: "1122334455667" is not 12 digits)";
    QTest::newRow("address with a letter") << QByteArray("[digital_meter]\naddress=11223344556A\n")
                                           << R"([digital_meter] address: "11223344556A" is not 12 digits)";
    QTest::newRow("address in groups") << QByteArray("[smart_meter]\naddress=0000 0000 0001\n")
                                       << R"([smart_meter] address: "0000 0000 0001" is not 12 digits)";
    // Each address is valid alone, so this is a check across two sections, and the message names
    // both of them.
    QTest::newRow("one address for both meters")
        << QByteArray("[smart_meter]\naddress=000000000007\n[digital_meter]\naddress=000000000007\n")
        << "[smart_meter] address and [digital_meter] address are both 000000000007: each meter has an "
           "address "
           "of its own";
    QTest::newRow("unknown protocol")
        << QByteArray("[smart_meter]\nprotocol=dlt645\n")
        << R"([smart_meter] protocol: "dlt645" is not dlt645-1997 or dlt645-2007)";
    QTest::newRow("protocol in capitals")
        << QByteArray("[digital_meter]\nprotocol=DLT645-2007\n")
        << R"([digital_meter] protocol: "DLT645-2007" is not dlt645-1997 or dlt645-2007)";
    QTest::newRow("slave 0") << QByteArray("[temperature_module]\nslave=0\n")
                             << R"([temperature_module] slave: "0" is outside 1 to 247)";
    QTest::newRow("slave 248") << QByteArray("[temperature_module]\nslave=248\n")
                               << R"([temperature_module] slave: "248" is outside 1 to 247)";
    QTest::newRow("slave not a number") << QByteArray("[temperature_module]\nslave=three\n")
                                        << R"([temperature_module] slave: "three" is not a number)";
    // One past the highest start: the second of the two registers would be 65536.
    QTest::newRow("register 65535") << QByteArray("[temperature_module]\nregister=65535\n")
                                    << R"([temperature_module] register: "65535" is outside 0 to 65534)";
    // A negative number is still a number, so it is reported as out of range and not as text that
    // cannot be read.
    QTest::newRow("register negative") << QByteArray("[temperature_module]\nregister=-1\n")
                                       << R"([temperature_module] register: "-1" is outside 0 to 65534)";
    QTest::newRow("register empty") << QByteArray("[temperature_module]\nregister=\n")
                                    << R"([temperature_module] register: "" is not a number)";
    QTest::newRow("register 0x alone") << QByteArray("[temperature_module]\nregister=0x\n")
                                       << R"([temperature_module] register: "0x" is not a number)";
    QTest::newRow("register with a unit") << QByteArray("[temperature_module]\nregister=53h\n")
                                          << R"([temperature_module] register: "53h" is not a number)";
    // A ; after a value starts a comment, a # does so only at the start of a line. Refusing it
    // with a message of its own tells the user more than "not a number" would.
    QTest::newRow("# after a value") << QByteArray("[temperature_module]\nslave=3 # the module\n")
                                     << R"([temperature_module] slave: "3 # the module" has a '#' comment)";
    // For a port the # has to be looked for, since any text could pass as a path and the comment
    // would become part of the device's name.
    QTest::newRow("# after a port") << QByteArray("[line]\nport=/dev/ttyUSB0  # adapter\n")
                                    << R"([line] port: "/dev/ttyUSB0  # adapter" has a '#' comment)";
    QTest::newRow("empty port") << QByteArray("[line]\nport=\n") << "[line] port: is empty";
    QTest::newRow("empty database") << QByteArray("[store]\ndatabase=\n") << "[store] database: is empty";
    // Inside the program 0 days stands for keeping every raw row. The file cannot ask for it with
    // a 0; it leaves the key out.
    QTest::newRow("no day of raw rows kept")
        << QByteArray("[store]\nkeep_raw_days=0\n") << R"([store] keep_raw_days: "0" is outside 1 to 36500)";
    QTest::newRow("days of raw rows in weeks")
        << QByteArray("[store]\nkeep_raw_days=4w\n") << R"([store] keep_raw_days: "4w" is not a number)";
    // The message gives the line, counted from 1 with the section header included, and the keys
    // the section does have.
    QTest::newRow("unknown key") << QByteArray("[line]\nport=/dev/ttyUSB0\nbaud=1200\n")
                                 << "[line] baud: unknown key on line 3; [line] has port";
    QTest::newRow("key of another section")
        << QByteArray("[smart_meter]\nslave=3\n")
        << "[smart_meter] slave: unknown key on line 2; [smart_meter] has address, protocol";
    // A slash joins section and key in the names sourceOf() takes. In the file it is part of the
    // key, which makes this one unknown.
    QTest::newRow("key with a slash") << QByteArray("[temperature_module]\nslave/id=3\n")
                                      << "[temperature_module] slave/id: unknown key on line 2";
    // Keys are compared with their case, so Port is not port.
    QTest::newRow("key in another case")
        << QByteArray("[line]\nPort=/dev/ttyS1\n") << "[line] Port: unknown key on line 2";
    QTest::newRow("unknown section") << QByteArray("[line]\nport=/dev/ttyS1\n[smartmeter]\naddress=1\n")
                                     << "[smartmeter]: unknown section on line 3; the sections are [line], "
                                        "[smart_meter], [digital_meter], [temperature_module], [store]";
    // An unknown section is refused for its header, before it has any key. Otherwise a misspelt
    // one would pass and leave the module at its defaults.
    QTest::newRow("empty unknown section")
        << QByteArray("[tempreature_module]\n[store]\n") << "[tempreature_module]: unknown section on line 1";
    // QSettings gives [General] a special meaning, as the place of keys without a group. Here it
    // is a section like any other that the station does not know.
    QTest::newRow("QSettings' own [General]")
        << QByteArray("[General]\nport=/dev/ttyS1\n") << "[General]: unknown section on line 1";
    QTest::newRow("key before any section")
        << QByteArray("port=/dev/ttyS1\n[line]\n") << "port: key on line 1 before any section";
    QTest::newRow("line without =")
        << QByteArray("[line]\nport /dev/ttyS1\n")
        << R"(line 2: "port /dev/ttyS1" is neither a [section] nor a key=value line)";
    QTest::newRow("unclosed section")
        << QByteArray("[line\nport=/dev/ttyS1\n") << R"(line 1: "[line" is not a [section] line)";
    QTest::newRow("a key twice") << QByteArray(
                                        "[line]\nport=/dev/ttyUSB0\n; the new adapter\nport=/dev/ttyUSB1\n")
                                 << "[line] port: given on line 2 and again on line 4; give each key once";
    QTest::newRow("a key twice in a section given twice")
        << QByteArray(
               "[temperature_module]\nslave=5\n[store]\ndatabase=a.db\n[temperature_module]\nslave=6\n")
        << "[temperature_module] slave: given on line 2 and again on line 6";
    QTest::newRow("a key twice, once commented out and once empty")
        << QByteArray("[smart_meter]\naddress=\n;address=000000000001\naddress = 000000000002\n")
        << "[smart_meter] address: given on line 2 and again on line 4";
    QTest::newRow("not UTF-8") << QByteArray("[line]\nport=/dev/tty\xff\xfe\n") << "line 2 is not UTF-8 text";
    // The length is passed because the constructor would otherwise stop at the NUL. The bytes are
    // 7 for the header with its line break, 15 up to the NUL, the NUL, 10 after it and the last
    // line break: 34. Change the number with the text.
    QTest::newRow("a NUL byte") << QByteArray("[line]\nport=/dev/ttyS0\0/dev/ttyS1\n", 34)
                                << "line 2 is not UTF-8 text";
    // The message opens with the fault that comes first in the file; slave=0 further down must not
    // take its place.
    QTest::newRow("the first of two errors")
        << QByteArray("[smart_meter]\naddress=1\n[temperature_module]\nslave=0\n")
        << R"([smart_meter] address: "1" is not 12 digits)";
}

void StationConfigTest::shouldRefuseBadFilesNamingFileSectionAndKey()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    const QString file = writeConfig(content);
    const auto read = quorvane::readStationConfig(file);
    QVERIFY(!read.ok());
    const QString expected = file + ": " + reason;
    // On failure both the message and what was wanted are shown, since startsWith alone would only
    // say false.
    QVERIFY2(read.error().startsWith(expected), qPrintable(read.error() + "\nwanted: " + expected));
}

void StationConfigTest::shouldRefuseAFileThatCannotBeRead_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");

    QTest::newRow("missing") << "absent.conf"
                             << "No such file or directory";
    QTest::newRow("a folder") << "folder.conf"
                              << "";
    QTest::newRow("a link to nothing") << "dangling.conf"
                                       << "No such file or directory";
}

void StationConfigTest::shouldRefuseAFileThatCannotBeRead()
{
    QFETCH(QString, name);
    QFETCH(QString, why);

    // The folder and the link are made for each row, whichever of them the row then names.
    QVERIFY(QDir(m_dir->path()).mkdir("folder.conf"));
    // absent.conf is never written, so the link points at nothing. The row expects the same reason
    // as for a file that is missing.
    QVERIFY(QFile::link(m_dir->filePath("absent.conf"), m_dir->filePath("dangling.conf")));
    const QString file = m_dir->filePath(name);
    const auto read = quorvane::readStationConfig(file);
    QVERIFY(!read.ok());
    QVERIFY2(read.error().startsWith(file + ": cannot read the configuration file"),
             qPrintable(read.error()));
    QVERIFY2(read.error().contains(why), qPrintable(read.error()));
}

// portFrom and databaseFrom say which side must be named as the source. The notice stops before
// the path, which a row cannot know; the test adds it.
void StationConfigTest::shouldLetTheCommandLineWinOverTheFile_data()
{
    QTest::addColumn<QStringList>("args"); // after --config FILE
    QTest::addColumn<QString>("port");
    QTest::addColumn<bool>("simulate");
    QTest::addColumn<QString>("database");
    QTest::addColumn<SettingSource>("portFrom");
    QTest::addColumn<SettingSource>("databaseFrom");
    QTest::addColumn<QString>("notice"); // empty: none

    const auto file = SettingSource::File;
    const auto commandLine = SettingSource::CommandLine;
    // The port and database of kDocumentedExample, repeated here. If the example changes, these
    // two must follow.
    const QString filePort = "/dev/ttyUSB0";
    const QString fileDb = "/var/lib/quorvane-station/text.db";
    QTest::newRow("the file alone") << QStringList{} << filePort << false << fileDb << file << file
                                    << QString();
    QTest::newRow("--port over [line] port") << QStringList{"--port", "/dev/ttyUSB3"} << "/dev/ttyUSB3"
                                             << false << fileDb << commandLine << file << QString();
    // The option takes a database address as well as a file name, and parsing hands it on as it
    // is.
    QTest::newRow("--database over [store] database")
        << QStringList{"--headless", "--database", "postgresql://u@h:5432/d"} << filePort << false
        << "postgresql://u@h:5432/d" << file << commandLine << QString();
    // The simulated bus needs no port, so the port becomes empty with the command line as its
    // source. This override is told to the user, while a plain --port is not.
    QTest::newRow("--simulate over [line] port, and said")
        << QStringList{"--simulate"} << QString() << true << fileDb << commandLine << file
        << "--simulate wins over [line] port=/dev/ttyUSB0 of ";
    // An export takes its settings from the file too, so its port and database need not be
    // repeated.
    QTest::newRow("an export with the file's port")
        << QStringList{"--export-csv",        "rows.csv", "--from",
                       "2026-05-01 08:00:00", "--to",     "2026-05-01 09:00:00"}
        << filePort << false << fileDb << file << file << QString();
}

void StationConfigTest::shouldLetTheCommandLineWinOverTheFile()
{
    QFETCH(QStringList, args);
    QFETCH(QString, port);
    QFETCH(bool, simulate);
    QFETCH(QString, database);
    QFETCH(SettingSource, portFrom);
    QFETCH(SettingSource, databaseFrom);
    QFETCH(QString, notice);

    const QString file = writeConfig(kDocumentedExample);
    // The first element is the program's name, as in the arguments Qt hands over, and the options
    // start after it.
    const auto parsed = quorvane::parseOptions(QStringList{"quorvane-station", "--config", file} + args);
    QVERIFY2(parsed.ok(), qPrintable(parsed.error()));
    QCOMPARE(parsed->port, port);
    // The options hold port, simulate and database twice, directly and in config, the part that is
    // printed. Each pair is compared with the same value so that what is shown cannot differ from
    // what is used.
    QCOMPARE(parsed->config.port, port);
    QCOMPARE(parsed->simulate, simulate);
    QCOMPARE(parsed->config.simulate, simulate);
    QCOMPARE(parsed->database, database);
    QCOMPARE(parsed->config.database, database);
    QCOMPARE(parsed->config.sourceOf("line/port"), portFrom);
    QCOMPARE(parsed->config.sourceOf("store/database"), databaseFrom);
    // What the command line does not name stays as the file says.
    QCOMPARE(parsed->config.digitalMeter.address, QString("112233445566"));
    QCOMPARE(parsed->config.sourceOf("digital_meter/address"), SettingSource::File);
    if (notice.isEmpty()) {
        QVERIFY2(parsed->notices.isEmpty(), qPrintable(parsed->notices.join('\n')));
    } else {
        QCOMPARE(parsed->notices.size(), 1);
        // The notice must go on with the path of the file, which says whose port was passed over.
        QVERIFY2(parsed->notices.first().startsWith(notice + file), qPrintable(parsed->notices.first()));
    }
}

void StationConfigTest::shouldRefuseABadFileOnTheCommandLine()
{
    const QString file = writeConfig("[temperature_module]\nslave=300\n");
    const auto parsed = quorvane::parseOptions({"quorvane-station", "--headless", "--config", file});
    QVERIFY(!parsed.ok());
    // Parsing hands on the reader's message with the path first, so a bad file reads the same here
    // as from readStationConfig.
    QVERIFY2(parsed.error().startsWith(file + R"(: [temperature_module] slave: "300")"),
             qPrintable(parsed.error()));

    // --port and --simulate together stay refused, whatever the file holds.
    const auto both = quorvane::parseOptions({"quorvane-station", "--config", writeConfig(kDocumentedExample),
                                              "--simulate", "--port", "/dev/ttyS1"});
    // The file's port gives way to --simulate, but two options on one command line contradict each
    // other, and there is no rule by which one would win.
    QVERIFY(!both.ok());
    QVERIFY2(both.error().contains("exclude"), qPrintable(both.error()));
}

void StationConfigTest::shouldPrintTheConfigurationWhateverTheOtherOptions()
{
    // Nothing more, a headless start and an export: --print-config decides the mode over each of
    // them, so it can be added to the command line of a service as it is.
    for (const QStringList &others : {QStringList{}, QStringList{"--headless", "--simulate"},
                                      QStringList{"--export-csv", "rows.csv", "--from", "2026-05-01 08:00:00",
                                                  "--to", "2026-05-01 09:00:00"}}) {
        const auto parsed =
            quorvane::parseOptions(QStringList{"quorvane-station", "--print-config"} + others);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error()));
        QCOMPARE(parsed->mode, Options::Mode::PrintConfig);
    }
    // What would be refused for a start is refused for the printing too.
    const auto refused =
        quorvane::parseOptions({"quorvane-station", "--print-config", "--from", "2026-05-01"});
    // --from belongs to an export and there is none, so the line is refused although it only asks
    // for printing.
    QVERIFY(!refused.ok());
    QVERIFY(quorvane::optionsHelpText().contains("--config"));
    QVERIFY(quorvane::optionsHelpText().contains("--print-config"));
}

// The source is compared for rows that are accepted; a refused row leaves the test before that, so
// its Default there is only a filler.
void StationConfigTest::shouldTakeTheDaysOfRawRowsKeptFromFileOrCommandLine_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("days"); // 0: every raw row kept; -1: refused
    QTest::addColumn<SettingSource>("source");

    QTest::newRow("left out: every raw row kept")
        << QByteArray("[store]\ndatabase=a.db\n") << QStringList{} << 0 << SettingSource::Default;
    QTest::newRow("a year in the file")
        << QByteArray("[store]\nkeep_raw_days=365\n") << QStringList{} << 365 << SettingSource::File;
    QTest::newRow("the command line over the file")
        << QByteArray("[store]\nkeep_raw_days=365\n") << QStringList{"--keep-raw-days", "90"} << 90
        << SettingSource::CommandLine;
    QTest::newRow("the most days") << QByteArray() << QStringList{"--keep-raw-days", "36500"} << 36500
                                   << SettingSource::CommandLine;
    // As in the file, 0 is refused and does not mean that every row is kept, so a slip cannot be
    // taken for that wish.
    QTest::newRow("no day on the command line")
        << QByteArray() << QStringList{"--keep-raw-days", "0"} << -1 << SettingSource::Default;
    QTest::newRow("past the most days on the command line")
        << QByteArray() << QStringList{"--keep-raw-days", "36501"} << -1 << SettingSource::Default;
    QTest::newRow("not a number on the command line")
        << QByteArray() << QStringList{"--keep-raw-days", "a year"} << -1 << SettingSource::Default;
}

void StationConfigTest::shouldTakeTheDaysOfRawRowsKeptFromFileOrCommandLine()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, args);
    QFETCH(int, days);
    QFETCH(SettingSource, source);

    QStringList command{"quorvane-station", "--headless"};
    // A row without content has no file at all: the command line alone must do.
    if (!content.isEmpty())
        command << "--config" << writeConfig(content);
    const auto parsed = quorvane::parseOptions(command + args);
    if (days < 0) {
        QVERIFY(!parsed.ok());
        // The message has to name the option, since no file is involved that it could point to.
        QVERIFY2(parsed.error().contains("--keep-raw-days"), qPrintable(parsed.error()));
        return;
    }
    QVERIFY2(parsed.ok(), qPrintable(parsed.error()));
    QCOMPARE(parsed->config.keepRawDays, days);
    QVERIFY(parsed->config.sourceOf("store/keep_raw_days") == source);
    // No limit is printed as an empty value and not as 0, a number the station would refuse if it
    // were copied into a file.
    const QString printed = days > 0 ? QString::number(days) : QString();
    // The " # " after the number closes it off: without it, a value of 3650 would also pass for
    // 365.
    QVERIFY2(
        quorvane::configLines(parsed->config).join('\n').contains("store/keep_raw_days=" + printed + " # "),
        qPrintable(quorvane::configLines(parsed->config).join('\n')));
}

void StationConfigTest::shouldPrintTheSettingsInForceAndOpenNoStore()
{
    // The digital meter and the database left out: the one by default, the other from the
    // command line, a store that must not be made.
    const QString file =
        writeConfig("[line]\nport=/dev/ttyUSB0\n[smart_meter]\naddress=000000000001 ; nameplate\n"
                    "[temperature_module]\nslave=7\nregister=0x10\n");
    // Given on the command line but expected not to exist afterwards: printing the settings must
    // not open the store.
    const QString database = m_dir->filePath("never.db");
    const Run run = runStation({"--config", file, "--database", database, "--print-config", "--headless"});
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.errors.isEmpty(), qPrintable(run.errors));
    // Every line in its order, with the source after the #. The register was written as 0x10 and
    // is printed in decimal, 16. A setting added to the station needs its line here, even when it
    // is only a default.
    const QStringList expected{
        "line/port=/dev/ttyUSB0 # " + file,
        "smart_meter/address=000000000001 # " + file,
        "smart_meter/protocol=dlt645-1997 # default",
        "digital_meter/address= # default",
        "digital_meter/protocol=dlt645-1997 # default",
        "temperature_module/slave=7 # " + file,
        "temperature_module/register=16 # " + file,
        "store/database=" + database + " # command line",
        "store/keep_raw_days= # default",
        "alarm.port_lost/on_alarm= # default",
        "alarm.store_failing/on_alarm= # default",
        "alarm.spool_backlog/above=3600 # default",
        "alarm.spool_backlog/on_alarm= # default",
        "mqtt/url= # default",
        "mqtt/password= # default",
        "mqtt/ca= # default",
        "modbus_tcp/listen= # default",
        "http/listen= # default",
    };
    QCOMPARE(run.output.split('\n', Qt::SkipEmptyParts), expected);
    // The pattern ends in * to catch files a database keeps beside its own, such as a journal, as
    // well as the database itself.
    QVERIFY2(QDir(m_dir->path()).entryList({"never.db*"}, QDir::AllEntries).isEmpty(), "a store was made");

    // The simulated bus over the file's port: printed, and said on standard error.
    const Run simulated = runStation({"--config", file, "--simulate", "--print-config"});
    QVERIFY(simulated.finished);
    QCOMPARE(simulated.exitCode, 0);
    // The port is the first line printed. It shows the simulated bus in place of a device, with
    // the command line as the source.
    QVERIFY2(simulated.output.startsWith("line/port=simulated bus # command line\n"),
             qPrintable(simulated.output));
    // The notice goes to standard error, so the settings on standard output can still be read line
    // by line.
    QVERIFY2(simulated.errors.contains("--simulate wins over [line] port=/dev/ttyUSB0 of " + file),
             qPrintable(simulated.errors));
}

void StationConfigTest::shouldExitTwoWithTheReasonForABadFile()
{
    const QString file = writeConfig("[smart_meter]\naddress=12345\n");
    const QString database = m_dir->filePath("never.db");
    // A bad file ends the program alike when it would print and when it would start logging. The
    // second mode has a simulated bus, so no missing adapter can be the cause of the exit.
    for (const QStringList &mode : {QStringList{"--print-config"}, QStringList{"--headless", "--simulate"}}) {
        const Run run = runStation(QStringList{"--config", file, "--database", database} + mode);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 2);
        // The whole of standard error is compared, so the reason comes once and without any other
        // message around it.
        QCOMPARE(run.errors.trimmed(), file + R"(: [smart_meter] address: "12345" is not 12 digits)");
        QVERIFY2(run.output.isEmpty(), qPrintable(run.output));
    }
    // The headless start would have used this database, so its absence shows that the file was
    // refused before the store was opened.
    QVERIFY(!QFile::exists(database));

    const Run missing = runStation({"--config", m_dir->filePath("absent.conf"), "--print-config"});
    QVERIFY(missing.finished);
    QCOMPARE(missing.exitCode, 2);
    QVERIFY2(missing.errors.startsWith(m_dir->filePath("absent.conf") + ": cannot read"),
             qPrintable(missing.errors));
}

// What these rows have in common is that a plain read could go wrong without an error: a device
// never ends, a FIFO waits for a writer and a large file fills the memory. Each must be refused by
// what it is.
void StationConfigTest::shouldRefuseWhatIsNotAConfigurationFileAtOnce_data()
{
    QTest::addColumn<QString>("name"); // absolute, or made in the test's folder
    QTest::addColumn<QString>("why");

    QTest::newRow("/dev/zero") << "/dev/zero"
                               << "it is a character device, not a regular file";
    QTest::newRow("/dev/urandom") << "/dev/urandom"
                                  << "it is a character device, not a regular file";
    // The link is followed and its target judged, so the message is the one for the device itself.
    QTest::newRow("a link to /dev/zero") << "zero.conf"
                                         << "it is a character device, not a regular file";
    // Opening a FIFO to read blocks until someone opens it to write, and no one does here, so its
    // type has to be known before a blocking open.
    QTest::newRow("a FIFO without a writer") << "fifo.conf"
                                             << "it is a FIFO, not a regular file";
    QTest::newRow("a folder") << "folder.conf"
                              << "it is a folder, not a regular file";
    // The file is a semicolon, kMostConfigBytes spaces and a line break, two bytes over the limit.
    // Its text would be accepted in a smaller file, so the size alone is refused.
    QTest::newRow("a file over 1 MiB") << "big.conf"
                                       << "it holds more than 1048576 bytes";
    QTest::newRow("a missing file") << "absent.conf"
                                    << "No such file or directory";
}

void StationConfigTest::shouldRefuseWhatIsNotAConfigurationFileAtOnce()
{
    QFETCH(QString, name);
    QFETCH(QString, why);

    QVERIFY(QFile::link("/dev/zero", m_dir->filePath("zero.conf")));
    // Qt has no call to make a FIFO, so the system's is used, with the path in the bytes the file
    // system takes.
    QVERIFY(::mkfifo(QFile::encodeName(m_dir->filePath("fifo.conf")).constData(), 0600) == 0);
    QVERIFY(QDir(m_dir->path()).mkdir("folder.conf"));
    // One comment line, valid but for its size.
    writeConfig(";" + QByteArray(quorvane::kMostConfigBytes, ' ') + "\n", "big.conf");
    // An absolute name is a device of the system and used as it is; any other is one of the
    // entries made above, or absent.conf, which is not made.
    const QString file = name.startsWith('/') ? name : m_dir->filePath(name);

    // The process is handled here directly so that the test has its own limit of 30 seconds and
    // can end a station that hangs.
    QProcess station;
    station.start(QUORVANE_STATION_BIN, {"--config", file, "--print-config"});
    // A start that reads the device or waits for a writer is ended here, and fails.
    const bool finished = station.waitForFinished(30'000);
    // The station is ended before the check below, which leaves the function on failure: a station
    // stuck on /dev/zero would otherwise still be running when its QProcess is destroyed.
    if (!finished) {
        station.kill();
        station.waitForFinished();
    }
    QVERIFY2(finished, "the station is still reading or waiting");
    // Checked first, because the exit code says nothing about a program that crashed.
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 2);
    const QString errors = QString::fromUtf8(station.readAllStandardError()).trimmed();
    // Cut at each ": ", the message has the path as part 0, the fixed text as part 1 and the
    // reason from part 2 on. Putting it together again and comparing shows that the first two
    // parts are exactly as expected. It holds as long as the path has no ": " in it.
    QCOMPARE(errors, file + ": cannot read the configuration file: " + errors.section(": ", 2));
    QVERIFY2(errors.contains(why), qPrintable(errors));
    QVERIFY2(station.readAllStandardOutput().isEmpty(), "settings printed");
}

QTEST_GUILESS_MAIN(StationConfigTest)
#include "tst_station_config.moc"

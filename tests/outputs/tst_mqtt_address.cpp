// The broker's address on the command line: what --mqtt accepts, what it refuses (a password in
// the address above all, without quoting it back), the options that go with it, and where the
// password comes from.

#include "MqttAddress.h"
#include "Options.h"
#include "ResultVerify.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorvane;

namespace {

// Checks, with tables of rows, how parseMqttAddress, parseOptions and readMqttPassword treat a
// broker address, the options beside it and the password's source. Each _data function fills the
// rows that the test of the same name fetches column by column. The same secret text goes into
// refused addresses and password files, and the tests then search the error messages for it, so a
// message that quotes its input fails. Refused addresses go through both the address parser and
// the command line, which must give the same error. The folder and CA file made in initTestCase
// are shared with the option rows.
constexpr char kSecret[] = "hunter2-secret";

// Sets or clears an environment variable for one test, and puts it back after.
class EnvironmentVariable
{
public:
    // A null value clears the variable, while an empty but non-null one sets it to the empty
    // string. The old state is read in the initialisers, before the body changes it. The name is
    // kept as a pointer, so the caller's string must outlive the object.
    EnvironmentVariable(const char *name, const QByteArray &value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // Runs on every way out of the test function, including the early return of a failed QVERIFY,
    // so one row's password can't leak into the next.
    ~EnvironmentVariable()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    // Kept beside the old value because an empty m_old alone can't tell a variable that was unset
    // from one set to nothing.
    bool m_wasSet;
    QByteArray m_old;
};

} // namespace

// Qt Test runs the private slots in the order they are declared and calls initTestCase before the
// others. The class sits in a .cpp file and has Q_OBJECT, which is why the moc output is included
// at the end.
class MqttAddressTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void shouldReadTheAddress_data();
    void shouldReadTheAddress();
    void shouldRefuseAnAddressWithoutShowingAPassword_data();
    void shouldRefuseAnAddressWithoutShowingAPassword();
    void shouldTakeThePasswordFromTheFileOrTheEnvironment_data();
    void shouldTakeThePasswordFromTheFileOrTheEnvironment();
    void shouldRefuseAPasswordFileWithoutAPassword_data();
    void shouldRefuseAPasswordFileWithoutAPassword();
    void shouldCheckTheOptionsThatGoWithTheAddress_data();
    void shouldCheckTheOptionsThatGoWithTheAddress();
    void shouldLeaveTheOutputOffUnlessAsked();

private:
    // Lives as long as the test object and takes its files with it when destroyed.
    QTemporaryDir m_dir;
    QString m_caFile; // a CA file that is there
};

// Has to run before the option rows are built, since they copy m_caFile and m_dir paths into their
// arguments. Qt Test calls a _data function just before its own test, so this order holds.
void MqttAddressTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_caFile = m_dir.filePath("site-ca.pem");
    QFile ca(m_caFile);
    QVERIFY(ca.open(QIODevice::WriteOnly));
    // Only the PEM markers are written, with no certificate between them: the row that names this
    // file is about the options being accepted, not about a CA that loads.
    QVERIFY(ca.write("-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n") > 0);
}

void MqttAddressTest::shouldReadTheAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("where");

    // With nothing but a host, the port falls back to 1883 and the prefix to "quorvane". The last
    // column is what where() returns: host and port, without scheme, user or prefix.
    QTest::newRow("host only") << "mqtt://broker" << false << ""
                               << "broker" << 1883 << "quorvane"
                               << "broker:1883";
    QTest::newRow("port and prefix") << "mqtt://10.0.0.5:1884/site7" << false << ""
                                     << "10.0.0.5" << 1884 << "site7"
                                     << "10.0.0.5:1884";
    QTest::newRow("user") << "mqtt://station@broker/plant" << false << "station"
                          << "broker" << 1883 << "plant"
                          << "broker:1883";
    // The slash at the end is dropped, since keeping it would leave an empty last level in every
    // topic built on the prefix.
    QTest::newRow("levels in the prefix") << "mqtt://broker/plant/line1/" << false << ""
                                          << "broker" << 1883 << "plant/line1"
                                          << "broker:1883";
    QTest::newRow("slash only: the default prefix") << "mqtt://broker/" << false << ""
                                                    << "broker" << 1883 << "quorvane"
                                                    << "broker:1883";
    QTest::newRow("tls default port") << "mqtts://broker.example" << true << ""
                                      << "broker.example" << 8883 << "quorvane"
                                      << "broker.example:8883";
    // The scheme is matched whatever its case, and a port that is given replaces the 8883 default
    // of TLS.
    QTest::newRow("tls own port") << "MQTTS://u@broker:9883/x" << true << "u"
                                  << "broker" << 9883 << "x"
                                  << "broker:9883";
    // The brackets belong to the address syntax, so host is the bare "::1"; where() puts them
    // back, as otherwise the port could not be told from the address's own colons.
    QTest::newRow("ipv6") << "mqtt://[::1]:1999/t" << false << ""
                          << "::1" << 1999 << "t"
                          << "[::1]:1999";
    QTest::newRow("user percent-encoded") << "mqtt://st%40tion@broker" << false << "st@tion"
                                          << "broker" << 1883 << "quorvane"
                                          << "broker:1883";
    // In the address the zone's percent sign is itself encoded: "%25" decodes to "%", so
    // "fe80::1%251" becomes "fe80::1%1".
    QTest::newRow("ipv6 with a zone") << "mqtt://[fe80::1%251]:1999/t" << false << ""
                                      << "fe80::1%1" << 1999 << "t"
                                      << "[fe80::1%1]:1999";
}

void MqttAddressTest::shouldReadTheAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, tls);
    QFETCH(QString, user);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, prefix);
    QFETCH(QString, where);

    const Result<MqttAddress> address = parseMqttAddress(text);
    QVERIFY_OK(address);
    QCOMPARE(address->tls, tls);
    QCOMPARE(address->user, user);
    QCOMPARE(address->host, host);
    QCOMPARE(address->port, port);
    QCOMPARE(address->prefix, prefix);
    QCOMPARE(address->where(), where);
}

void MqttAddressTest::shouldRefuseAnAddressWithoutShowingAPassword_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reasonHas");

    const QString secret = QString::fromLatin1(kSecret);
    QTest::newRow("password") << "mqtt://station:" + secret + "@broker/t"
                              << "no password";
    QTest::newRow("password over tls") << "mqtts://station:" + secret + "@broker"
                                       << "no password";
    // The scheme is wrong too, but the password is the reason expected, so that check has to win
    // over the one for the scheme.
    QTest::newRow("password, other scheme") << "http://station:" + secret + "@broker"
                                            << "no password";
    // The secret stands after the first @. A parser that ended the user part there would take the
    // secret for part of the host and might quote it.
    QTest::newRow("password with an @ in it") << "mqtt://station:a@" + secret + "@broker"
                                              << "no password";
    // The slash ends the host part, so what is left before it is "station:a", with "a" where a
    // port belongs, and the secret falls into the path. No password can be recognised, so the
    // general form is the expected answer, still without the secret.
    QTest::newRow("password with a / in it") << "mqtt://station:a/" + secret + "@broker"
                                             << "mqtt://[user@]host";
    // The colon alone counts as giving a password, even with nothing after it.
    QTest::newRow("empty password") << "mqtt://station:@broker"
                                    << "no password";
    QTest::newRow("other scheme") << "tcp://broker:1883"
                                  << "mqtt://[user@]host";
    QTest::newRow("no scheme") << "broker:1883"
                               << "mqtt://[user@]host";
    QTest::newRow("no host") << "mqtt:///prefix"
                             << "mqtt://[user@]host";
    QTest::newRow("port zero") << "mqtt://broker:0"
                               << "port";
    // 70000 is above 65535, the highest TCP port. Unlike port 0, it is answered with the general
    // form of an address.
    QTest::newRow("port too big") << "mqtt://broker:70000"
                                  << "mqtt://[user@]host";
    QTest::newRow("wildcard +") << "mqtt://broker/a/+/b"
                                << "prefix";
    // "%23" decodes to "#", so the wildcard check has to look at the decoded prefix. A bare "#"
    // would begin a URL fragment instead.
    QTest::newRow("wildcard #") << "mqtt://broker/a%23"
                                << "prefix";
    QTest::newRow("empty level") << "mqtt://broker/a//b"
                                 << "prefix";
    // The four bytes are well-formed UTF-8 for U+3FFFF, so decoding alone does not catch it; the
    // code point itself has to be refused.
    QTest::newRow("noncharacter U+3FFFF")
        << QString::fromUtf8("mqtt://broker/a\xf0\xbf\xbf\xbf") << "UTF-8 text";
    QTest::newRow("noncharacter U+FFFF, quoted") << "mqtt://broker/a%EF%BF%BF"
                                                 << "UTF-8 text";
    // The byte FF occurs in no valid UTF-8 text, so this must be caught rather than turned
    // silently into a replacement character.
    QTest::newRow("bytes that are no UTF-8") << "mqtt://broker/a%FF"
                                             << "UTF-8 text";
    QTest::newRow("control character") << "mqtt://broker/a%01b"
                                       << "UTF-8 text";
    QTest::newRow("query") << "mqtt://broker/a?x=1"
                           << "query";
    QTest::newRow("empty user") << "mqtt://@broker"
                                << "user";
}

void MqttAddressTest::shouldRefuseAnAddressWithoutShowingAPassword()
{
    QFETCH(QString, text);
    QFETCH(QString, reasonHas);

    const Result<MqttAddress> address = parseMqttAddress(text);
    QVERIFY(!address.ok());
    QVERIFY2(address.error().contains(reasonHas), qPrintable(address.error()));
    // Means something only for the rows that carry the secret; the others pass it as a matter of
    // course.
    QVERIFY2(!address.error().contains(QLatin1String(kSecret)), qPrintable(address.error()));

    // The command line says the same, and leaves the password out as well.
    const Result<Options> options = parseOptions({"quorvane-station", "--headless", "--mqtt", text});
    QVERIFY(!options.ok());
    // Compares the whole text, so parseOptions may neither add a prefix nor quote the argument.
    QCOMPARE(options.error(), address.error());
}

void MqttAddressTest::shouldTakeThePasswordFromTheFileOrTheEnvironment_data()
{
    QTest::addColumn<QByteArray>("fileText");    // null: no file named
    QTest::addColumn<QByteArray>("environment"); // null: not set
    QTest::addColumn<QByteArray>("password");

    const QByteArray none;
    // Having no password from either source is a success with an empty result, not an error.
    QTest::newRow("neither") << none << none << QByteArray("");
    QTest::newRow("environment") << none << QByteArray("from env") << QByteArray("from env");
    QTest::newRow("file") << QByteArray("from file\n") << none << QByteArray("from file");
    QTest::newRow("file wins") << QByteArray("from file") << QByteArray("from env")
                               << QByteArray("from file");
    // Both characters of the CRLF go, and nothing from the second line is taken: "pw\r\nsecond
    // line\r\n" gives "pw".
    QTest::newRow("first line only, CRLF") << QByteArray("pw\r\nsecond line\r\n") << none << QByteArray("pw");
    // Only the line ending is cut. Trimming the line would change a password that begins or ends
    // with a space.
    QTest::newRow("spaces kept") << QByteArray(" pw with spaces \n") << none
                                 << QByteArray(" pw with spaces ");
}

void MqttAddressTest::shouldTakeThePasswordFromTheFileOrTheEnvironment()
{
    QFETCH(QByteArray, fileText);
    QFETCH(QByteArray, environment);
    QFETCH(QByteArray, password);

    QTemporaryDir dir;
    // Stays empty when the row has no file text, which tells readMqttPassword that no file was
    // named.
    QString fileName;
    if (!fileText.isNull()) {
        fileName = dir.filePath("password");
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is closed, and its buffer written out, when it leaves this block, before
        // readMqttPassword opens the same path.
        file.write(fileText);
    }
    // Must be set before the read and is needed in the rows without a value too: there it clears
    // whatever the shell that runs the tests had set.
    const EnvironmentVariable variable(kMqttPasswordVariable, environment);
    const Result<QByteArray> read = readMqttPassword(fileName);
    QVERIFY_OK(read);
    QCOMPARE(*read, password);
}

void MqttAddressTest::shouldRefuseAPasswordFileWithoutAPassword_data()
{
    QTest::addColumn<QByteArray>("fileText"); // null: the file is not there
    QTest::addColumn<bool>("folder");

    QTest::newRow("missing") << QByteArray() << false;
    // Empty but not null, so the file is created with no bytes in it; the null text of the row
    // above leaves it absent.
    QTest::newRow("empty") << QByteArray("") << false;
    // The secret is on the second line. It may neither stand in for the empty first line nor turn
    // up in the error.
    QTest::newRow("empty first line") << QByteArray("\n" + QByteArray(kSecret)) << false;
    QTest::newRow("a folder") << QByteArray() << true;
}

void MqttAddressTest::shouldRefuseAPasswordFileWithoutAPassword()
{
    QFETCH(QByteArray, fileText);
    QFETCH(bool, folder);

    QTemporaryDir dir;
    // For the folder row the path is the temporary directory itself, which exists but can't be
    // read as a file.
    const QString fileName = folder ? dir.path() : dir.filePath("password");
    if (!fileText.isNull()) {
        QFile file(fileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fileText);
    }
    const Result<QByteArray> read = readMqttPassword(fileName);
    QVERIFY(!read.ok());
    // The error has to name the file, so that the operator knows which path to mend.
    QVERIFY2(read.error().contains(fileName), qPrintable(read.error()));
    QVERIFY(!read.error().contains(QLatin1String(kSecret)));
}

void MqttAddressTest::shouldCheckTheOptionsThatGoWithTheAddress_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("refusal"); // empty: accepted

    QTest::newRow("headless") << QStringList{"--headless", "--simulate", "--mqtt", "mqtt://b/t1"}
                              << QString();
    QTest::newRow("window") << QStringList{"--mqtt", "mqtt://b"} << QString();
    // The test never creates this path, so the row expects the options to be accepted without the
    // password file being there.
    QTest::newRow("password file") << QStringList{"--headless", "--mqtt", "mqtt://u@b",
                                                  "--mqtt-password-file", "/run/secrets/mqtt"}
                                   << QString();
    // Reads m_caFile while the rows are being built, so initTestCase must already have set it.
    QTest::newRow("ca for tls") << QStringList{"--mqtt", "mqtts://b", "--mqtt-ca", m_caFile} << QString();
    // A CA file that is not there would be retried at every connection, for ever.
    QTest::newRow("ca missing") << QStringList{"--mqtt", "mqtts://b", "--mqtt-ca",
                                               m_dir.filePath("absent.pem")}
                                << "--mqtt-ca " + m_dir.filePath("absent.pem") +
                                       ": No such file or directory";
    QTest::newRow("ca a folder") << QStringList{"--mqtt", "mqtts://b", "--mqtt-ca", m_dir.path()}
                                 << "--mqtt-ca " + m_dir.path() + " is not a regular file";
    // This CA path isn't created by the test either. The expected reason is the missing TLS, so
    // that check has to come before the one for the file.
    QTest::newRow("ca without tls") << QStringList{"--mqtt", "mqtt://b", "--mqtt-ca", "/etc/site-ca.pem"}
                                    << "mqtts:// only";
    QTest::newRow("password file without a user")
        << QStringList{"--mqtt", "mqtt://b", "--mqtt-password-file", "/run/secrets/mqtt"} << "needs a user";
    QTest::newRow("password file without mqtt")
        << QStringList{"--headless", "--mqtt-password-file", "/run/secrets/mqtt"} << "only apply with --mqtt";
    QTest::newRow("ca without mqtt") << QStringList{"--mqtt-ca", "/etc/site-ca.pem"}
                                     << "only apply with --mqtt";
    // An otherwise complete export, with a file and both ends of its range, so that --mqtt is what
    // gets it refused.
    QTest::newRow("export") << QStringList{"--mqtt",       "mqtt://b",
                                           "--export-csv", "/tmp/x.csv",
                                           "--from",       "2026-01-01 00:00:00",
                                           "--to",         "2026-01-02 00:00:00"}
                            << "logging station";
}

void MqttAddressTest::shouldCheckTheOptionsThatGoWithTheAddress()
{
    QFETCH(QStringList, args);
    QFETCH(QString, refusal);

    // The program's name goes first, as in a real argument list, so the rows hold only the
    // options.
    const Result<Options> options = parseOptions(QStringList{"quorvane-station"} + args);
    if (refusal.isEmpty()) {
        QVERIFY_OK(options);
        QVERIFY(options->mqtt.has_value());
        // An accepted row ends here, because the checks below expect a refusal.
        return;
    }
    QVERIFY(!options.ok());
    QVERIFY2(options.error().contains(refusal), qPrintable(options.error()));
}

void MqttAddressTest::shouldLeaveTheOutputOffUnlessAsked()
{
    const Result<Options> options = parseOptions({"quorvane-station", "--headless", "--simulate"});
    QVERIFY_OK(options);
    QVERIFY(!options->mqtt.has_value());
    const QString help = optionsHelpText();
    // The variable's name is looked for along with the options, so the help must also say where a
    // password can come from without a file.
    for (const char *option : {"--mqtt", "--mqtt-password-file", "--mqtt-ca", kMqttPasswordVariable})
        QVERIFY2(help.contains(QLatin1String(option)), option);
}

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(MqttAddressTest)
#include "tst_mqtt_address.moc"

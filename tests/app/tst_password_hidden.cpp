// No message and no printed setting shows a password: the built station run with database and
// broker addresses that carry one (on the command line, in the configuration file, in the
// environment), well formed or not, its standard output and standard error searched for it.

#include "LoopbackPeers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr char kSecret[] = "Zq7-hunter2";

struct Output
{
    bool finished = false;
    int exitCode = -1;
    QString text; // standard output, then standard error
};

} // namespace

class PasswordHiddenTest : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void shouldShowNoPasswordInAnyMessage_data();
    void shouldShowNoPasswordInAnyMessage();
    void shouldShowNoPasswordWhileTheServerAndTheBrokerAreUnreachable();

private:
    void startStation(QProcess &station, const QStringList &arguments);
    QString expanded(QString text) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_work;  // the station's working folder, which no run may add to
    QString m_files; // the configuration and password files
    quint16 m_port = 0;
};

void PasswordHiddenTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath("work"));
    QVERIFY(QDir(m_dir->path()).mkpath("files"));
    QVERIFY(QDir(m_dir->path()).mkpath("state"));
    m_work = m_dir->filePath("work");
    m_files = m_dir->filePath("files");
    m_port = quint16(quorvane::test::freePort()); // taken and given back: nothing listens
    QVERIFY(m_port != 0);

    QFile ini(m_files + "/station.ini");
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(QByteArray("[store]\ndatabase=postgresql://qs:") + kSecret + "@127.0.0.1:21432/qs\n");
    QFile password(m_files + "/mqtt.pw");
    QVERIFY(password.open(QIODevice::WriteOnly));
    password.write(QByteArray(kSecret) + "\n");
}

// Placeholders of the table: SECRET, PORT (nothing listens), FILES.
QString PasswordHiddenTest::expanded(QString text) const
{
    return text.replace("SECRET", kSecret).replace("PORT", QString::number(m_port)).replace("FILES", m_files);
}

void PasswordHiddenTest::startStation(QProcess &station, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Where libpq and the broker's client take a password from: it is there to be used, never shown.
    environment.insert("PGPASSWORD", kSecret);
    environment.insert("QUORVANE_MQTT_PASSWORD", kSecret);
    environment.insert("XDG_DATA_HOME", m_dir->filePath("state"));
    station.setProcessEnvironment(environment);
    station.setWorkingDirectory(m_work);
    QStringList expandedArguments;
    for (const QString &argument : arguments)
        expandedArguments << expanded(argument);
    station.start(QUORVANE_STATION_BIN, expandedArguments);
}

void PasswordHiddenTest::shouldShowNoPasswordInAnyMessage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says"); // in standard output or standard error

    const QStringList headless{"--headless", "--simulate"};
    const QStringList exportCsv{"--export-csv",        "rows.csv", "--from",
                                "2026-05-01 00:00:00", "--to",     "2026-05-01 23:59:59"};
    const QStringList printConfig{"--print-config"};

    QTest::newRow("a misspelt scheme")
        << headless + QStringList{"--database", "postgressql://qs:SECRET@127.0.0.1:21432/qs"} << 2
        << "postgressql://qs:********@127.0.0.1:21432/qs";
    QTest::newRow("another engine's scheme")
        << headless + QStringList{"--database", "mysql://qs:SECRET@db.example/qs"} << 2
        << "mysql://qs:********@db.example/qs";
    QTest::newRow("a misspelt scheme, export")
        << exportCsv + QStringList{"--database", "postgressql://qs:SECRET@127.0.0.1:21432/qs"} << 1
        << "postgressql://qs:********@";
    QTest::newRow("no scheme, user and password")
        << headless + QStringList{"--database", "qs:SECRET@127.0.0.1:21432/qs"} << 2
        << "qs:********@127.0.0.1:21432/qs 像是没有写协议的服务器地址：服务器地址以 postgresql:// 开头";
    QTest::newRow("no scheme, user and password, export")
        << exportCsv + QStringList{"--database", "qs:SECRET@127.0.0.1:21432/qs"} << 1 << "postgresql://";
    QTest::newRow("no scheme, a password holding '/'")
        << headless + QStringList{"--database", "qs:a/SECRET@127.0.0.1:21432/qs"} << 2 << "postgresql://";
    QTest::newRow("a password in the server address")
        << headless + QStringList{"--database", "postgresql://qs:SECRET@127.0.0.1:PORT/qs"} << 2
        << "PGPASSWORD";
    QTest::newRow("a password as a parameter")
        << headless + QStringList{"--database", "postgresql://qs@127.0.0.1:PORT/qs?password=SECRET"} << 2
        << "PGPASSWORD";
    QTest::newRow("a server that does not answer, export")
        << exportCsv + QStringList{"--database", "postgresql://qs@127.0.0.1:PORT/qs?connect_timeout=5"} << 1
        << "Cannot open the store";
    QTest::newRow("a password in the file")
        << headless + QStringList{"--config", "FILES/station.ini"} << 2 << "PGPASSWORD";
    QTest::newRow("--print-config, a password on the command line")
        << printConfig + QStringList{"--database", "postgresql://qs:SECRET@127.0.0.1:21432/qs"} << 0
        << "store/database=postgresql://qs:********@127.0.0.1:21432/qs # command line";
    QTest::newRow("--print-config, a password in the file")
        << printConfig + QStringList{"--config", "FILES/station.ini"} << 0
        << "store/database=postgresql://qs:********@127.0.0.1:21432/qs # FILES/station.ini";
    QTest::newRow("--print-config, the broker's password from a file")
        << printConfig +
               QStringList{"--mqtt", "mqtt://qs@broker.example", "--mqtt-password-file", "FILES/mqtt.pw"}
        << 0 << "mqtt/password=******** # FILES/mqtt.pw";
    QTest::newRow("--print-config, the broker's password from the environment")
        << printConfig + QStringList{"--mqtt", "mqtts://qs@broker.example/site"} << 0
        << "mqtt/url=mqtts://qs@broker.example:8883/site # command line\nmqtt/password=******** # "
           "QUORVANE_MQTT_PASSWORD";
    QTest::newRow("a password in the broker's address")
        << headless + QStringList{"--mqtt", "mqtt://qs:SECRET@broker.example"} << 2 << "no password";
    QTest::newRow("a broker's password holding '/'")
        << headless + QStringList{"--mqtt", "mqtt://qs:x/SECRET@broker.example"} << 2
        << "mqtt://qs:********@broker.example";
}

void PasswordHiddenTest::shouldShowNoPasswordInAnyMessage()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    QProcess station;
    startStation(station, args);
    QVERIFY(station.waitForFinished(60'000));
    const QString output = QString::fromUtf8(station.readAllStandardOutput());
    const QString errors = QString::fromUtf8(station.readAllStandardError());
    QVERIFY2(!output.contains(kSecret), qPrintable(output));
    QVERIFY2(!errors.contains(kSecret), qPrintable(errors));
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QVERIFY2(station.exitCode() == exitCode, qPrintable(errors));
    QVERIFY2((output + errors).contains(expanded(says)), qPrintable(output + errors));
    // Nothing was taken for an SQLite path: no folder named after the address, no file.
    const QStringList made = QDir(m_work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QVERIFY2(made.isEmpty(), qPrintable(made.join(", ")));
}

void PasswordHiddenTest::shouldShowNoPasswordWhileTheServerAndTheBrokerAreUnreachable()
{
    QProcess station;
    startStation(station, {"--headless", "--simulate", "--database",
                           "postgresql://qs@127.0.0.1:PORT/qs?connect_timeout=2", "--mqtt",
                           "mqtt://qs@127.0.0.1:PORT"});
    QVERIFY(station.waitForStarted());
    QString errors;
    // The store's failure names the server: the station has met it, and said what it had to say.
    QVERIFY(QTest::qWaitFor(
        [&] {
            errors += QString::fromUtf8(station.readAllStandardError());
            return errors.contains(expanded("127.0.0.1:PORT/qs")) || station.state() == QProcess::NotRunning;
        },
        90'000));
    station.terminate();
    QVERIFY(station.waitForFinished(60'000));
    errors += QString::fromUtf8(station.readAllStandardError());
    const QString output = QString::fromUtf8(station.readAllStandardOutput());
    QVERIFY2(errors.contains(expanded("127.0.0.1:PORT/qs")), qPrintable(errors));
    QVERIFY2(!errors.contains(kSecret), qPrintable(errors));
    QVERIFY2(!output.contains(kSecret), qPrintable(output));
}

QTEST_GUILESS_MAIN(PasswordHiddenTest)
#include "tst_password_hidden.moc"

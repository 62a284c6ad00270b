// The station executable without a window: readings logged from a real pseudo-terminal, the
// stop on SIGTERM, SIGINT and SIGHUP, a reader of its output that goes away, the default store
// beside the executable or, in a folder its user cannot write, in the user's data folder, a port that cannot
// be opened, and the exit codes of the command line; a server that never answers or stops in the middle holds
// up neither the polling nor the stop, and the rows of that time reach the store once it answers again.

#include "MeasurementStore.h"
#include "SilentListener.h"
#include "StoredRows.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>
#include <memory>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using quorvane::MeasurementRow;
using quorvane::MeasurementStore;
using quorvane::TimeRange;
using quorvane::test::LastRow;
using quorvane::test::oneRowASecond;
using quorvane::test::SilentListener;
using quorvane::test::storedRows;

namespace {

constexpr int kLogSeconds = 10;

// Stops a child with SIGTERM, as a service manager would.
bool stopCleanly(QProcess &process)
{
    process.terminate();
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit;
}

// Starts the bus simulator as a program of its own; the device it prints, or empty when it does not
// come up.
QString startBus(QProcess &bus, const QStringList &arguments)
{
    bus.start(QUORVANE_BUS_SIM_BIN, arguments);
    if (!bus.waitForStarted() || !QTest::qWaitFor([&bus] { return bus.canReadLine(); }, 15000))
        return QString();
    return QString::fromUtf8(bus.readLine()).trimmed();
}

// The seconds (as printed, "yyyy-MM-dd HH:mm:ss") in which the station printed a reading: the
// meters and the temperature module answer in turn, so a polling station prints in every second.
QSet<QString> secondsWithReadings(const QByteArray &out)
{
    QSet<QString> seconds;
    for (const QByteArray &line : out.split('\n')) {
        const QStringList words = QString::fromUtf8(line).split(' ');
        if (words.size() == 5 && (words[2] == "智能表" || words[2] == "温度"))
            seconds << words[0] + ' ' + words[1];
    }
    return seconds;
}

// The station's state folder is the test's: a server's spool lands there.
void startStation(QProcess &station, const QString &stateFolder, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", stateFolder);
    station.setProcessEnvironment(environment);
    station.start(QUORVANE_STATION_BIN, arguments);
}

// The rows of every spool file under folder.
qint64 spooledRows(const QString &folder)
{
    qint64 rows = 0;
    QDirIterator files(folder, {"*.spool"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "spool-count");
            db.setDatabaseName(file);
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec("SELECT count(*) FROM spooled") && query.next())
                    rows += query.value(0).toLongLong();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase("spool-count");
    }
    return rows;
}

QDateTime atOf(const MeasurementRow &row)
{
    return QDateTime(row.date, row.time);
}

// A store file whose table data refuses every insert while the trigger "refuse" is there.
bool setRefusing(const QString &db, bool refusing)
{
    bool ok = false;
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "refuse");
        raw.setDatabaseName(db);
        QSqlQuery query(raw);
        ok = raw.open() && query.exec(refusing ? "CREATE TRIGGER refuse BEFORE INSERT ON data "
                                                 "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"
                                               : "DROP TRIGGER refuse");
        query.finish();
        raw.close();
    }
    QSqlDatabase::removeDatabase("refuse");
    return ok;
}

// A new store file, made as the station makes it, whose table data refuses every insert.
Status makeRefusingStore(const QString &db)
{
    {
        auto store = MeasurementStore::create(db);
        const Status opened = store ? (*store)->open() : Status(store.failure());
        if (!opened)
            return opened;
    }
    if (!setRefusing(db, true))
        return fail("the trigger refusing inserts could not be made in " + db);
    return {};
}

// SIGTERM, and how long the station took to end (-1: not within 30 s).
qint64 stopTimed(QProcess &process)
{
    QElapsedTimer clock;
    clock.start();
    process.terminate();
    if (!process.waitForFinished(30000))
        return -1;
    return clock.elapsed();
}

// Waits until the station printed its readings count times.
bool waitForReadings(QProcess &station, int count)
{
    QByteArray printed;
    for (int i = 0; i < 600 && printed.count("°C") < count; ++i) {
        if (station.state() != QProcess::Running)
            return false;
        station.waitForReadyRead(100);
        printed += station.readAllStandardOutput();
    }
    return printed.count("°C") >= count;
}

QString today(const char *time)
{
    return QDate::currentDate().toString("yyyy-MM-dd ") + time;
}

// Root may write into any folder whatever its mode; so under root the station runs as nobody,
// for whom the folders' modes decide, as for any user of an installed program.
constexpr uid_t kUnprivileged = 65534;

void runUnprivilegedUnderRoot(QProcess &process)
{
    if (::geteuid() != 0)
        return;
    process.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivileged) != 0 || ::setuid(kUnprivileged) != 0)
            ::_exit(126);
    });
}

} // namespace

class HeadlessTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void shouldLogExactlyTheValuesOnTheLine();
    void shouldLogAboutOneRowASecondOnTheBuiltInBus();
    void shouldLogTheTrueValuesOfAConfiguredSite();
    void shouldTellOnceThatTheBroadcastReadGarbles();
    void shouldEndCleanlyOnAStopSignal_data();
    void shouldEndCleanlyOnAStopSignal();
    void shouldKeepLoggingAfterTheReaderOfItsOutputLeft();
    void shouldLogAndReadTheDefaultStoreBesideTheExecutable();
    void shouldKeepTheDefaultStoreOutOfAFolderTheUserCannotWrite_data();
    void shouldKeepTheDefaultStoreOutOfAFolderTheUserCannotWrite();
    void shouldKeepRetryingAPortThatCannotBeOpened();
    void shouldStartPollingOnceTheAdapterAppears();
    void shouldKeepPollingWhileTheServerNeverAnswers();
    void shouldSayWhenRowsWaitInMemoryOnly();
    void shouldLoseNoSecondWhenKilledWhileTheStoreRefusesRows();
    void shouldKeepPollingWhileTheServerIsStoppedAndLoseNoRow();
    void shouldExitWithAClearMessageOnBadArguments_data();
    void shouldExitWithAClearMessageOnBadArguments();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void HeadlessTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void HeadlessTest::cleanup()
{
    m_dir.reset();
}

void HeadlessTest::shouldLogExactlyTheValuesOnTheLine()
{
    QProcess bus;
    const QString device =
        startBus(bus, {"--fixed", "--smart", "1234.56", "--digital", "567.89", "--temperature", "26.0"});
    QVERIFY2(device.startsWith('/'), qPrintable(device));

    const QString db = m_dir->filePath("rows.db");
    QProcess station;
    station.start(QUORVANE_STATION_BIN, {"--headless", "--port", device, "--database", db});
    QVERIFY(station.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += station.readAllStandardOutput()).contains("°C"), 20000);
    QTest::qWait(kLogSeconds * 1000);
    QVERIFY(stopCleanly(station));
    QCOMPARE(station.exitCode(), 0);
    out += station.readAllStandardOutput();
    bus.terminate();
    bus.waitForFinished(10000);

    const QString printed = QString::fromUtf8(out);
    QVERIFY2(printed.contains("智能表 1234.6 kWh"), qPrintable(printed));
    QVERIFY2(printed.contains("数字表 567.9 kWh"), qPrintable(printed));
    QVERIFY2(printed.contains("温度 26.0 °C"), qPrintable(printed));

    const QList<MeasurementRow> rows = storedRows(db);
    QVERIFY2(rows.size() >= kLogSeconds - 2, qPrintable(QString::number(rows.size())));
    int complete = 0;
    for (const MeasurementRow &row : rows) {
        // Before a device's first reply its text is empty; afterwards it is exactly the line's value.
        QVERIFY2(row.smartMeterKwh.isEmpty() || row.smartMeterKwh == "1234.6", qPrintable(row.smartMeterKwh));
        QVERIFY2(row.digitalMeterKwh.isEmpty() || row.digitalMeterKwh == "567.9",
                 qPrintable(row.digitalMeterKwh));
        QVERIFY2(row.temperatureC == " " || row.temperatureC == " 26.0", qPrintable(row.temperatureC));
        if (row.smartMeterKwh == "1234.6" && row.digitalMeterKwh == "567.9" && row.temperatureC == " 26.0")
            ++complete;
    }
    QVERIFY2(complete >= kLogSeconds - 2, qPrintable(QString::number(complete)));
}

void HeadlessTest::shouldLogTheTrueValuesOfAConfiguredSite()
{
    QProcess bus;
    const QString device = startBus(
        bus, {"--fixed", "--smart", "1234.56", "--digital", "567.89", "--temperature", "-3.5", "--site",
              "smart=000000000011:1997,digital=112233445566:2007", "--slave", "7", "--register", "0x100"});
    QVERIFY2(device.startsWith('/'), qPrintable(device));
    const QString config = m_dir->filePath("site.conf");
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[smart_meter]\naddress=000000000011\nprotocol=dlt645-1997\n"
               "[digital_meter]\naddress=112233445566\nprotocol=dlt645-2007\n"
               "[temperature_module]\nslave=7\nregister=0x100\n");
    file.close();

    const QString db = m_dir->filePath("site.db");
    QProcess station;
    station.start(QUORVANE_STATION_BIN,
                  {"--headless", "--config", config, "--port", device, "--database", db});
    QVERIFY(station.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += station.readAllStandardOutput()).contains("数字表"), 30000);
    QTest::qWait(kLogSeconds * 1000);
    QVERIFY(stopCleanly(station));
    QCOMPARE(station.exitCode(), 0);
    out += station.readAllStandardOutput();
    const QString errors = QString::fromUtf8(station.readAllStandardError());
    bus.terminate();
    bus.waitForFinished(10000);

    const QString printed = QString::fromUtf8(out);
    QVERIFY2(printed.contains("智能表 1234.6 kWh"), qPrintable(printed));
    QVERIFY2(printed.contains("数字表 567.9 kWh"), qPrintable(printed));
    QVERIFY2(printed.contains("温度 -3.5 °C"), qPrintable(printed));
    QVERIFY2(!errors.contains("--probe-meter"), qPrintable(errors));
    int complete = 0;
    for (const MeasurementRow &row : storedRows(db)) {
        QVERIFY2(row.smartMeterKwh.isEmpty() || row.smartMeterKwh == "1234.6", qPrintable(row.smartMeterKwh));
        QVERIFY2(row.digitalMeterKwh.isEmpty() || row.digitalMeterKwh == "567.9",
                 qPrintable(row.digitalMeterKwh));
        if (row.smartMeterKwh == "1234.6" && row.digitalMeterKwh == "567.9" && row.temperatureC == " -3.5")
            ++complete;
    }
    QVERIFY2(complete >= kLogSeconds - 2, qPrintable(QString::number(complete)));
}

void HeadlessTest::shouldTellOnceThatTheBroadcastReadGarbles()
{
    QProcess bus;
    const QString device = startBus(bus, {"--fixed", "--smart", "1234.56", "--digital", "567.89", "--site",
                                          "smart=000000000001:1997,digital=000000000002:1997"});
    QVERIFY2(device.startsWith('/'), qPrintable(device));
    QProcess station;
    station.start(QUORVANE_STATION_BIN,
                  {"--headless", "--port", device, "--database", m_dir->filePath("garbled.db")});
    QVERIFY(station.waitForStarted());
    QByteArray errors;
    QTRY_VERIFY_WITH_TIMEOUT((errors += station.readAllStandardError()).contains("--probe-meter"), 40000);
    // Some more rounds of garbled replies: still told once, and never a meter reading.
    QTest::qWait(8000);
    QVERIFY(stopCleanly(station));
    errors += station.readAllStandardError();
    const QString printed = QString::fromUtf8(station.readAllStandardOutput());
    bus.terminate();
    bus.waitForFinished(10000);
    const QString told = QString::fromUtf8(errors);
    QCOMPARE(told.count("--probe-meter"), 1);
    QVERIFY2(told.contains("相互干扰"), qPrintable(told));
    QVERIFY2(!printed.contains("kWh"), qPrintable(printed));
    QVERIFY2(printed.contains("°C"), qPrintable(printed));
}

void HeadlessTest::shouldLogAboutOneRowASecondOnTheBuiltInBus()
{
    const QString db = m_dir->filePath("sim.db");
    QProcess station;
    station.start(QUORVANE_STATION_BIN, {"--headless", "--simulate", "--database", db});
    QVERIFY(station.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += station.readAllStandardOutput()).contains("kWh"), 20000);
    QTest::qWait(kLogSeconds * 1000);
    QVERIFY(stopCleanly(station));
    QCOMPARE(station.exitCode(), 0);
    out += station.readAllStandardOutput();

    // Every logged reading is one that the station decoded and printed.
    QSet<QString> smart, digital, temperature;
    for (const QByteArray &line : out.split('\n')) {
        const QStringList words = QString::fromUtf8(line).split(' ');
        if (words.size() != 5)
            continue;
        if (words[2] == "智能表")
            smart << words[3];
        else if (words[2] == "数字表")
            digital << words[3];
        else if (words[2] == "温度")
            temperature << " " + words[3];
    }
    QVERIFY(!smart.isEmpty() && !digital.isEmpty() && !temperature.isEmpty());

    const QList<MeasurementRow> rows = storedRows(db);
    QVERIFY2(rows.size() >= kLogSeconds - 1 && rows.size() <= kLogSeconds + 25,
             qPrintable(QString::number(rows.size())));
    int withAllReadings = 0;
    for (const MeasurementRow &row : rows) {
        QVERIFY2(row.smartMeterKwh.isEmpty() || smart.contains(row.smartMeterKwh),
                 qPrintable(row.smartMeterKwh));
        QVERIFY2(row.digitalMeterKwh.isEmpty() || digital.contains(row.digitalMeterKwh),
                 qPrintable(row.digitalMeterKwh));
        QVERIFY2(row.temperatureC == " " || temperature.contains(row.temperatureC),
                 qPrintable(row.temperatureC));
        if (!row.smartMeterKwh.isEmpty() && !row.digitalMeterKwh.isEmpty() && row.temperatureC != " ")
            ++withAllReadings;
    }
    QVERIFY(withAllReadings >= kLogSeconds - 3);
}

void HeadlessTest::shouldEndCleanlyOnAStopSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    // The terminal or session that started the station went away.
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void HeadlessTest::shouldEndCleanlyOnAStopSignal()
{
    QFETCH(int, signalNumber);
    const QString db = m_dir->filePath("stop.db");
    QProcess station;
    station.start(QUORVANE_STATION_BIN, {"--headless", "--simulate", "--database", db});
    QVERIFY(station.waitForStarted());
    QVERIFY(waitForReadings(station, 3));
    QTRY_VERIFY_WITH_TIMEOUT(!storedRows(db).isEmpty(), 30000);
    const qsizetype logged = storedRows(db).size();

    QCOMPARE(::kill(pid_t(station.processId()), signalNumber), 0);
    QVERIFY(station.waitForFinished(30000));
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 0);
    const QByteArray err = station.readAllStandardError();
    QVERIFY2(!err.contains("未能写入"), err.constData());
    QVERIFY(storedRows(db).size() >= logged);
}

void HeadlessTest::shouldKeepLoggingAfterTheReaderOfItsOutputLeft()
{
    // quorvane-station --headless --simulate | head -n 3
    const QString db = m_dir->filePath("piped.db");
    QProcess head;
    QProcess station;
    station.setStandardOutputProcess(&head);
    head.start("head", {"-n", "3"});
    station.start(QUORVANE_STATION_BIN, {"--headless", "--simulate", "--database", db});
    QVERIFY(head.waitForStarted());
    QVERIFY(station.waitForStarted());
    QVERIFY(head.waitForFinished(60000));
    QCOMPARE(head.readAllStandardOutput().count('\n'), 3);

    // The next reading meets the closed pipe; the rows go on.
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += station.readAllStandardError()).contains("标准输出已关闭") ||
                                 station.state() != QProcess::Running,
                             30000);
    QCOMPARE(station.state(), QProcess::Running);
    const qsizetype logged = storedRows(db).size();
    QTRY_VERIFY_WITH_TIMEOUT(storedRows(db).size() >= logged + 3, 60000);
    QCOMPARE(station.state(), QProcess::Running);
    QVERIFY(stopCleanly(station));
    QCOMPARE(station.exitCode(), 0);
}

void HeadlessTest::shouldLogAndReadTheDefaultStoreBesideTheExecutable()
{
    // A copy of the executable: its folder is that of the real file, which a link would not move.
    QVERIFY(QDir(m_dir->path()).mkpath("bin") && QDir(m_dir->path()).mkpath("work") &&
            QDir(m_dir->path()).mkpath("elsewhere"));
    const QString exe = m_dir->filePath("bin/quorvane-station");
    QVERIFY(QFile::copy(QUORVANE_STATION_BIN, exe));
    const QString work = m_dir->filePath("work");
    const QString elsewhere = m_dir->filePath("elsewhere");

    QProcess station;
    station.setWorkingDirectory(work);
    station.start(exe, {"--headless", "--simulate"});
    QVERIFY(station.waitForStarted());
    QVERIFY(waitForReadings(station, 4));
    QVERIFY(stopCleanly(station));
    QCOMPARE(station.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(work + "/text.db"));
    const QString beside = m_dir->filePath("bin/text.db");
    QVERIFY(QFileInfo::exists(beside));

    // Read from yet another folder, without --database either.
    const QString csv = elsewhere + "/rows.csv";
    QProcess exporter;
    exporter.setWorkingDirectory(elsewhere);
    exporter.start(exe, {"--export-csv", csv, "--from", today("00:00:00"), "--to", today("23:59:59")});
    QVERIFY(exporter.waitForFinished(60000));
    QVERIFY2(exporter.exitCode() == 0, exporter.readAllStandardError().constData());
    QVERIFY(!QFileInfo::exists(elsewhere + "/text.db"));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const qsizetype exported = file.readAll().count("\r\n") - 1; // the header
    const QList<MeasurementRow> rows = storedRows(beside);
    QVERIFY2(rows.size() >= 2, qPrintable(QString::number(rows.size())));
    QCOMPARE(exported, rows.size());
}

void HeadlessTest::shouldKeepTheDefaultStoreOutOfAFolderTheUserCannotWrite_data()
{
    QTest::addColumn<bool>("writable");
    QTest::newRow("a build folder the user writes into") << true;
    QTest::newRow("an installed programs' folder, read-only for the user") << false;
}

void HeadlessTest::shouldKeepTheDefaultStoreOutOfAFolderTheUserCannotWrite()
{
    QFETCH(bool, writable);
    const QDir top(m_dir->path());
    QVERIFY(top.mkpath("bin") && top.mkpath("work") && top.mkpath("data"));
    const QString exe = top.filePath("bin/quorvane-station");
    QVERIFY(QFile::copy(QUORVANE_STATION_BIN, exe));
    const QString bin = top.filePath("bin");
    const QString work = top.filePath("work");
    const QString data = top.filePath("data");
    // Every user passes through the test's folder and writes into work and data.
    QVERIFY(::chmod(qPrintable(top.path()), 0755) == 0);
    QVERIFY(::chmod(qPrintable(work), 0777) == 0 && ::chmod(qPrintable(data), 0777) == 0);
    QVERIFY(::chmod(qPrintable(exe), 0755) == 0);
    QVERIFY(::chmod(qPrintable(bin), writable ? 0777 : 0555) == 0);
    const auto restore = qScopeGuard([&bin] { ::chmod(qPrintable(bin), 0755); });

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", data);
    environment.insert("XDG_DATA_HOME", data);
    environment.insert("TMPDIR", work); // the simulated bus's folder
    const auto startAsUser = [&](QProcess &process, const QStringList &arguments) {
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(work);
        runUnprivilegedUnderRoot(process);
        process.start(exe, arguments);
    };

    QProcess station;
    startAsUser(station, {"--headless", "--simulate"});
    QVERIFY(station.waitForStarted());
    QVERIFY2(waitForReadings(station, 4), station.readAllStandardError().constData());
    QVERIFY(stopCleanly(station));
    QVERIFY2(station.exitCode() == 0, station.readAllStandardError().constData());

    const QString beside = bin + "/text.db";
    const QString inData = data + "/quorvane-station/text.db";
    const QString expected = writable ? beside : inData;
    QVERIFY2(QFileInfo::exists(expected), qPrintable(expected));
    QVERIFY(!QFileInfo::exists(writable ? inData : beside));
    QVERIFY(!QFileInfo::exists(work + "/text.db"));
    const QList<MeasurementRow> rows = storedRows(expected);
    QVERIFY2(rows.size() >= 2, qPrintable(QString::number(rows.size())));

    // A reader without --database finds the same file.
    const QString csv = work + "/rows.csv";
    QProcess exporter;
    startAsUser(exporter, {"--export-csv", csv, "--from", today("00:00:00"), "--to", today("23:59:59")});
    QVERIFY(exporter.waitForFinished(60000));
    QVERIFY2(exporter.exitCode() == 0, exporter.readAllStandardError().constData());
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().count("\r\n") - 1, rows.size()); // the header
}

void HeadlessTest::shouldKeepRetryingAPortThatCannotBeOpened()
{
    QProcess station;
    station.start(QUORVANE_STATION_BIN, {"--headless", "--port", m_dir->filePath("no-such-adapter"),
                                         "--database", m_dir->filePath("r.db")});
    QVERIFY(station.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += station.readAllStandardError()).contains("串口打开失败"), 20000);
    QVERIFY2(err.contains("no-such-adapter"), err.constData());
    QCOMPARE(station.state(), QProcess::Running);
    QVERIFY(stopCleanly(station));
    QCOMPARE(station.exitCode(), 0);
}

void HeadlessTest::shouldStartPollingOnceTheAdapterAppears()
{
    // Started before its adapter is plugged in: the station keeps trying, and polls and logs as
    // soon as the device is there.
    const QString adapter = m_dir->filePath("late-adapter");
    const QString db = m_dir->filePath("late.db");
    QProcess station;
    station.start(QUORVANE_STATION_BIN, {"--headless", "--port", adapter, "--database", db});
    QVERIFY(station.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += station.readAllStandardError()).contains("串口打开失败"), 20000);

    QProcess bus;
    const QString device = startBus(bus, {"--fixed", "--temperature", "26.0"});
    QVERIFY2(device.startsWith('/'), qPrintable(device));
    QVERIFY(QFile::link(device, adapter));

    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += station.readAllStandardOutput()).contains("温度 26.0 °C"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!storedRows(db).isEmpty(), 30000);
    err += station.readAllStandardError();
    QVERIFY2(err.contains("串口已打开"), err.constData());
    QVERIFY(stopCleanly(station));
    QCOMPARE(station.exitCode(), 0);
    bus.terminate();
    bus.waitForFinished(10000);
}

void HeadlessTest::shouldKeepPollingWhileTheServerNeverAnswers()
{
    SilentListener listener;
    QVERIFY(listener.port() > 0);
    QProcess station;
    startStation(station, m_dir->path(),
                 {"--headless", "--simulate", "--database",
                  QString("postgresql://postgres@127.0.0.1:%1/quorvane").arg(listener.port())});
    QVERIFY(station.waitForStarted());
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += station.readAllStandardOutput()).contains("kWh"), 20000);
    out.clear();
    QTest::qWait(kLogSeconds * 1000);
    out += station.readAllStandardOutput();
    // A reading a second, as with a store that answers (a tick waiting for the server would hold
    // the polling for the whole connect time-out).
    const QSet<QString> seconds = secondsWithReadings(out);
    QVERIFY2(seconds.size() >= kLogSeconds - 3, qPrintable(QString::number(seconds.size())));

    const qint64 stopMs = stopTimed(station);
    QVERIFY2(stopMs >= 0 && stopMs < 2000, qPrintable(QString::number(stopMs)));
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 0);
    const QByteArray err = station.readAllStandardError();
    QVERIFY2(err.contains("spool"), err.constData());
    // The rows of those seconds wait in the spool for the server.
    const qint64 spooled = spooledRows(m_dir->path());
    QVERIFY2(spooled >= kLogSeconds - 2, qPrintable(QString::number(spooled)));
}

void HeadlessTest::shouldSayWhenRowsWaitInMemoryOnly()
{
    // A store that refuses every row, and in the place of its spool a folder, which no SQLite file
    // can replace.
    const QString db = m_dir->filePath("refusing.db");
    const Status made = makeRefusingStore(db);
    QVERIFY2(made, qPrintable(made.error()));
    QVERIFY(QDir().mkpath(db + ".spool"));

    QProcess station;
    startStation(station, m_dir->path(), {"--headless", "--simulate", "--database", db});
    QVERIFY(station.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += station.readAllStandardError()).contains("只在内存中"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT((err += station.readAllStandardError()).contains("数据库写入失败"), 30000);
    const QString said = QString::fromUtf8(err);
    QVERIFY2(said.contains(db + ".spool"), qPrintable(said));
    QVERIFY2(said.contains("refused by the test"), qPrintable(said));
    // The store's failure says where the rows really wait (as on a full disk, which holds both).
    QVERIFY2(!said.contains("等待的数据保存在缓存文件"), qPrintable(said));
    QVERIFY2(said.contains("缓存文件 " + db + ".spool 也无法写入：等待的数据只在内存中"), qPrintable(said));
    QVERIFY(stopCleanly(station));
    QCOMPARE(station.exitCode(), 0);
}

void HeadlessTest::shouldKeepPollingWhileTheServerIsStoppedAndLoseNoRow()
{
    const QString server = qEnvironmentVariable("QUORVANE_TEST_PG");
    if (server.isEmpty())
        QSKIP("QUORVANE_TEST_PG is not set: no PostgreSQL server for this test");
    const QString database = "quorvane_headless";
    const QString uri = server.left(server.lastIndexOf('/') + 1) + database;
    QSqlDatabase check = QSqlDatabase::addDatabase("QPSQL", "headless-check");
    auto dropCheck = qScopeGuard([&check] {
        check.close();
        check = QSqlDatabase();
        QSqlDatabase::removeDatabase("headless-check");
    });
    {
        const QUrl url(server);
        check.setHostName(url.host());
        check.setPort(url.port(5432));
        check.setUserName(url.userName());
        check.setDatabaseName(url.path().mid(1));
        QVERIFY2(check.open(), qPrintable(check.lastError().text()));
        QSqlQuery query(check);
        QVERIFY(query.exec(QString("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database)));
        QVERIFY(query.exec(QString("CREATE DATABASE %1 ENCODING 'UTF8' TEMPLATE template0").arg(database)));
    }

    QProcess station;
    startStation(station, m_dir->path(), {"--headless", "--simulate", "--database", uri});
    QVERIFY(station.waitForStarted());
    // The logger's connection, once it has written: its backend is stopped as a hung server
    // would be, the kernel still acknowledging every byte.
    qint64 backend = 0;
    auto loggerBackendWrote = [&] {
        QSqlQuery query(check);
        query.exec(QString("SELECT pid FROM pg_stat_activity WHERE datname = '%1' "
                           "AND application_name = 'quorvane-station logger'")
                       .arg(database));
        backend = query.next() ? query.value(0).toLongLong() : 0;
        return backend > 0 && !storedRows(uri).isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(loggerBackendWrote(), 30000);
    QVERIFY(::kill(pid_t(backend), SIGSTOP) == 0);
    auto resume = qScopeGuard([backend] { ::kill(pid_t(backend), SIGCONT); });
    station.readAllStandardOutput();
    QTest::qWait(kLogSeconds * 1000);
    const QSet<QString> seconds = secondsWithReadings(station.readAllStandardOutput());
    QVERIFY2(seconds.size() >= kLogSeconds - 3, qPrintable(QString::number(seconds.size())));
    const qint64 stopMs = stopTimed(station);
    QVERIFY2(stopMs >= 0 && stopMs < 2000, qPrintable(QString::number(stopMs)));
    QCOMPARE(station.exitCode(), 0);
    const QDateTime stopped = QDateTime::currentDateTime();
    const qint64 spooled = spooledRows(m_dir->path());
    QVERIFY2(spooled >= kLogSeconds - 2, qPrintable(QString::number(spooled)));

    // The server goes on; the stopped call ends with its client gone.
    resume.dismiss();
    QVERIFY(::kill(pid_t(backend), SIGCONT) == 0);
    auto backendGone = [&] {
        QSqlQuery query(check);
        query.exec(QString("SELECT 1 FROM pg_stat_activity WHERE pid = %1").arg(backend));
        return !query.next();
    };
    QTRY_VERIFY_WITH_TIMEOUT(backendGone(), 30000);

    // The next start writes what waits before its own rows.
    QProcess next;
    startStation(next, m_dir->path(), {"--headless", "--simulate", "--database", uri});
    QVERIFY(next.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(spooledRows(m_dir->path()) == 0, 60000);
    auto nextRunWrote = [&] {
        const QList<MeasurementRow> rows = storedRows(uri);
        return !rows.isEmpty() && atOf(rows.last()) > stopped.addSecs(1);
    };
    QTRY_VERIFY_WITH_TIMEOUT(nextRunWrote(), 30000);
    QVERIFY(stopCleanly(next));

    // One row a second over the first run, the stopped time included.
    QString why;
    const qint64 span = oneRowASecond(storedRows(uri), QDateTime(), stopped, LastRow::Anywhere, &why);
    QVERIFY2(span >= kLogSeconds, qPrintable(why));
}

void HeadlessTest::shouldLoseNoSecondWhenKilledWhileTheStoreRefusesRows()
{
    const QString db = m_dir->filePath("refusing.db");
    const Status made = makeRefusingStore(db);
    QVERIFY2(made, qPrintable(made.error()));
    QProcess station;
    startStation(station, m_dir->path(), {"--headless", "--simulate", "--database", db});
    QVERIFY(station.waitForStarted());
    QByteArray err;
    QTRY_VERIFY_WITH_TIMEOUT((err += station.readAllStandardError()).contains("refused by the test"), 30000);
    QTest::qWait(kLogSeconds * 1000);
    station.kill();
    QVERIFY(station.waitForFinished(30000));
    const QDateTime killed = QDateTime::currentDateTime();
    QVERIFY(storedRows(db).isEmpty());

    QVERIFY(setRefusing(db, false));
    QProcess next;
    startStation(next, m_dir->path(), {"--headless", "--simulate", "--database", db});
    QVERIFY(next.waitForStarted());
    auto nextRunWrote = [&] {
        const QList<MeasurementRow> rows = storedRows(db);
        return !rows.isEmpty() && atOf(rows.last()) > killed.addSecs(1);
    };
    QTRY_VERIFY_WITH_TIMEOUT(nextRunWrote(), 30000);
    QVERIFY(stopCleanly(next));
    QCOMPARE(next.exitCode(), 0);
    QCOMPARE(spooledRows(m_dir->path()), 0);

    QString why;
    const qint64 span = oneRowASecond(storedRows(db), QDateTime(), killed, LastRow::Anywhere, &why);
    QVERIFY2(span >= kLogSeconds, qPrintable(why));
}

void HeadlessTest::shouldExitWithAClearMessageOnBadArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    QTest::newRow("help") << QStringList{"--help"} << 0 << "--report-pdf";
    QTest::newRow("help names the program")
        << QStringList{"--help"} << 0 << "Usage: quorvane-station [options]";
    QTest::newRow("unknown option") << QStringList{"--baud"} << 2 << "baud";
    QTest::newRow("export with a bad date")
        << QStringList{"--export-csv", "x.csv", "--from", "yesterday", "--to", "2026-01-01 00:00:00"} << 2
        << "--from";
    QTest::newRow("password in the server address")
        << QStringList{"--headless", "--database", "postgresql://u:secret@127.0.0.1:1/d"} << 2
        << "PGPASSWORD";
}

void HeadlessTest::shouldExitWithAClearMessageOnBadArguments()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, says);

    QProcess station;
    station.setWorkingDirectory(m_dir->path());
    station.start(QUORVANE_STATION_BIN, args);
    QVERIFY(station.waitForFinished(30000));
    QCOMPARE(station.exitCode(), exitCode);
    const QString text = QString::fromUtf8(station.readAllStandardOutput() + station.readAllStandardError());
    QVERIFY2(text.contains(says), qPrintable(text));
    QVERIFY2(!text.contains("secret"), "a password is never repeated");
}

QTEST_GUILESS_MAIN(HeadlessTest)
#include "tst_headless.moc"

// The station executable without a window: readings logged from a real pseudo-terminal, the
// stop on SIGTERM, SIGINT and SIGHUP, a reader of its output that goes away, the default store
// beside the executable, a port that cannot be opened, and the exit codes of the command line.

#include "MeasurementStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

using quorvane::MeasurementRow;
using quorvane::MeasurementStore;
using quorvane::TimeRange;

namespace {

constexpr int kLogSeconds = 10;

QList<MeasurementRow> rowsOf(const QString &file)
{
    QString error;
    std::unique_ptr<MeasurementStore> store = MeasurementStore::create(file, &error);
    QList<MeasurementRow> rows;
    if (!store || !store->open(&error)) {
        qWarning() << "cannot open" << file << error;
        return rows;
    }
    const TimeRange all{QDate(2000, 1, 1), QDate(2100, 1, 1), QTime(0, 0, 0), QTime(23, 59, 59)};
    store->forEachRow(
        all,
        [&rows](const MeasurementRow &row) {
            rows << row;
            return true;
        },
        &error);
    return rows;
}

// Stops a child with SIGTERM, as a service manager would.
bool stopCleanly(QProcess &process)
{
    process.terminate();
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit;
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

} // namespace

class HeadlessTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void shouldLogExactlyTheValuesOnTheLine();
    void shouldLogAboutOneRowASecondOnTheBuiltInBus();
    void shouldEndCleanlyOnAStopSignal_data();
    void shouldEndCleanlyOnAStopSignal();
    void shouldKeepLoggingAfterTheReaderOfItsOutputLeft();
    void shouldLogAndReadTheDefaultStoreBesideTheExecutable();
    void shouldKeepRetryingAPortThatCannotBeOpened();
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
    bus.start(QUORVANE_BUS_SIM_BIN,
              {"--fixed", "--smart", "1234.56", "--digital", "567.89", "--temperature", "26.0"});
    QVERIFY(bus.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 15000);
    const QString device = QString::fromUtf8(bus.readLine()).trimmed();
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

    const QList<MeasurementRow> rows = rowsOf(db);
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

    const QList<MeasurementRow> rows = rowsOf(db);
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
    QTRY_VERIFY_WITH_TIMEOUT(!rowsOf(db).isEmpty(), 30000);
    const qsizetype logged = rowsOf(db).size();

    QCOMPARE(::kill(pid_t(station.processId()), signalNumber), 0);
    QVERIFY(station.waitForFinished(30000));
    QCOMPARE(station.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.exitCode(), 0);
    const QByteArray err = station.readAllStandardError();
    QVERIFY2(!err.contains("could not be written"), err.constData());
    QVERIFY(rowsOf(db).size() >= logged);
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
    QTRY_VERIFY_WITH_TIMEOUT((err += station.readAllStandardError()).contains("standard output is closed") ||
                                 station.state() != QProcess::Running,
                             30000);
    QCOMPARE(station.state(), QProcess::Running);
    const qsizetype logged = rowsOf(db).size();
    QTRY_VERIFY_WITH_TIMEOUT(rowsOf(db).size() >= logged + 3, 60000);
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
    const QList<MeasurementRow> rows = rowsOf(beside);
    QVERIFY2(rows.size() >= 2, qPrintable(QString::number(rows.size())));
    QCOMPARE(exported, rows.size());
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

void HeadlessTest::shouldExitWithAClearMessageOnBadArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");

    QTest::newRow("help") << QStringList{"--help"} << 0 << "--report-pdf";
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

// What a killed bus leaves behind (its link's folder, the port's lock file on the link) is cleared
// when the next bus starts, and nothing of a running process or of anyone else is touched.
#include "BusSimulator.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace quorvane::sim;

namespace {

// The ceiling for a single wait, one minute; a wait ends as soon as its condition is met.
constexpr int kGenerousMs = 60000;

// The bus folders in the temporary folder.
QStringList busFolders()
{
    // Yields bare folder names, not paths, which is the form lockOf() takes.
    return QDir(QDir::tempPath()).entryList({QStringLiteral("quorvane-bus-*")}, QDir::Dirs | QDir::Hidden);
}

// The lock file the station's serial port takes on the link in a bus folder, wherever the port put
// it; empty while there is none.
QString lockOf(const QString &folder)
{
    // The lock is named after the link's full path with each slash turned into an underscore:
    // /tmp/x/quorvane-bus-7-ab/bus gives LCK.._tmp_x_quorvane-bus-7-ab_bus. The folder itself need
    // not exist for the name to be formed.
    const QString name =
        QStringLiteral("LCK..") +
        QString(QDir::tempPath() + u'/' + folder + QStringLiteral("/bus")).replace(u'/', u'_');
    for (const QString &dir :
         {QStringLiteral("/var/lock"), QStringLiteral("/run/lock"), QStringLiteral("/etc/locks"),
          QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"), QDir::tempPath()}) {
        const QString path = dir + u'/' + name;
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

// The id of a process that has ended and been reaped: nobody runs under it now.
qint64 deadPid()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    // Zero stands for failure here; the data function checks for it before any row is built.
    if (!process.waitForStarted(kGenerousMs))
        return 0;
    // Read before the wait, because QProcess reports 0 once the process has finished.
    const qint64 pid = process.processId();
    // The wait also reaps the child. An unreaped one would still hold its id and look alive.
    process.waitForFinished(kGenerousMs);
    return pid;
}

// Empty bytes are a valid case: the file is created with nothing in it and the result is true,
// which the row for a half-made lock uses. The file is closed when the function returns.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// One test uses real processes that are killed, the other uses hand-made folders and locks. Both
// then start a BusSimulator in this process and look at what its start has removed.
class TestBusLeftovers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void shouldClearWhatAKilledStationLeftAndKeepARunningOnes();
    void shouldRemoveOnlyLeftoversOfDeadBuses_data();
    void shouldRemoveOnlyLeftoversOfDeadBuses();

private:
    // A station on its built-in bus, started with its folder and its port's lock in place; the
    // name of its folder in *folder.
    bool startStation(QProcess &station, QString *folder);

    // Becomes the temporary folder of the whole test and is emptied after each row.
    QTemporaryDir m_temp;
    // Holds the stations' databases apart from m_temp, so that they stay out of the folder being
    // checked and emptied.
    QTemporaryDir m_stores;
};

void TestBusLeftovers::initTestCase()
{
    QVERIFY(m_temp.isValid() && m_stores.isValid());
    // This process's temporary folder and that of every child: no other bus shares it.
    qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    // Confirms that Qt took up the new TMPDIR. Otherwise the tests would work in the shared
    // temporary folder, among buses that are not theirs.
    QCOMPARE(QDir::tempPath(), QDir::cleanPath(m_temp.path()));
}

void TestBusLeftovers::cleanup()
{
    for (const QString &name :
         QDir(m_temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        // The lock may lie outside the temporary folder, for example in /var/lock, so emptying
        // m_temp alone could leave it behind. For a name that is no bus folder the lookup simply
        // finds nothing.
        if (const QString lock = lockOf(name); !lock.isEmpty())
            QFile::remove(lock);
        QFileInfo info(m_temp.filePath(name));
        // isDir() follows links, so a link to a folder has to be told apart and removed as a link,
        // leaving its target alone.
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

bool TestBusLeftovers::startStation(QProcess &station, QString *folder)
{
    // Taken before the start, so that the new folder can be found by difference. Its size also
    // numbers the database: the first station sees no folder and gets station-0.db, the second
    // sees one and gets station-1.db.
    const QStringList before = busFolders();
    // The child's error output goes straight to the test's own, while its standard output stays
    // readable for the loop below.
    station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    station.start(QStringLiteral(QUORVANE_STATION_BIN),
                  {QStringLiteral("--headless"), QStringLiteral("--simulate"), QStringLiteral("--database"),
                   m_stores.filePath(QStringLiteral("station-%1.db").arg(before.size()))});
    if (!station.waitForStarted(kGenerousMs))
        return false;
    // Its port is open (and locked) once it prints a reading.
    QByteArray out;
    // The output is gathered across reads because the word may arrive in two pieces, such as "k"
    // and then "Wh". If the station ends early the wait fails, and so does the start.
    while (!out.contains("kWh")) {
        if (!station.waitForReadyRead(kGenerousMs))
            return false;
        out += station.readAllStandardOutput();
    }
    // With A there before and A and B now, B is left. Exactly one name must remain, or the folder
    // could not be assigned to this station.
    QStringList fresh = busFolders();
    for (const QString &name : before)
        fresh.removeAll(name);
    if (fresh.size() != 1)
        return false;
    *folder = fresh.first();
    return !lockOf(*folder).isEmpty();
}

void TestBusLeftovers::shouldClearWhatAKilledStationLeftAndKeepARunningOnes()
{
    // Started first and kept alive throughout, as the one whose folder and lock must survive.
    // Should a check fail midway, the QProcess destructor ends it.
    QProcess running;
    QString runningFolder;
    QVERIFY(startStation(running, &runningFolder));

    QProcess killed;
    QString killedFolder;
    QVERIFY(startStation(killed, &killedFolder));
    // kill() sends SIGKILL, which gives the station no chance to tidy up; CrashExit below confirms
    // that it died by the signal.
    killed.kill();
    QVERIFY(killed.waitForFinished(kGenerousMs));
    QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
    // The path is noted while the lock exists. Later lockOf() would return an empty string, which
    // could not be checked for absence.
    const QString killedLock = lockOf(killedFolder);
    QVERIFY2(!killedLock.isEmpty(), "a killed station leaves its port's lock");
    QVERIFY(busFolders().contains(killedFolder));

    // The stand-alone bus, killed too: its folder stays behind, with no lock.
    QProcess tool;
    tool.start(QStringLiteral(QUORVANE_BUS_SIM), {});
    QVERIFY(tool.waitForStarted(kGenerousMs));
    while (!tool.canReadLine() && tool.waitForReadyRead(kGenerousMs)) {
    }
    // The tool's first line is the path of its link, so the folder is the parent:
    // /x/quorvane-bus-7-ab/bus gives quorvane-bus-7-ab.
    const QString toolFolder = QFileInfo(QString::fromLocal8Bit(tool.readLine()).trimmed()).dir().dirName();
    QVERIFY(toolFolder.startsWith(QStringLiteral("quorvane-bus-")));
    tool.kill();
    QVERIFY(tool.waitForFinished(kGenerousMs));
    QVERIFY(busFolders().contains(toolFolder));

    BusSimulator bus;
    // This start is the step under test: it has to clear the folders of both killed processes and
    // the one lock.
    const Status started = bus.start();
    QVERIFY2(started.ok(), qPrintable(started.error()));
    const QString ownFolder = QFileInfo(bus.devicePath()).dir().dirName();
    // Only the running station's folder and this bus's own may remain. Both lists are sorted since
    // the order of the names does not matter.
    QStringList expected{runningFolder, ownFolder};
    expected.sort();
    QStringList found = busFolders();
    found.sort();
    QCOMPARE(found, expected);
    QVERIFY2(!QFileInfo::exists(killedLock), qPrintable(killedLock));
    QVERIFY2(!lockOf(runningFolder).isEmpty(), "the lock of a running station stays");
    QVERIFY(QFileInfo(m_temp.filePath(runningFolder + QStringLiteral("/bus"))).isSymLink());

    bus.stop();
    // Unlike kill(), this asks the station to end; NormalExit requires that it handles the request
    // and exits by itself.
    running.terminate();
    QVERIFY(running.waitForFinished(kGenerousMs));
    QCOMPARE(running.exitStatus(), QProcess::NormalExit);
}

void TestBusLeftovers::shouldRemoveOnlyLeftoversOfDeadBuses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QByteArray>("content"); // of the lock file, or of a file in the folder
    QTest::addColumn<bool>("removed");

    const QByteArray dead = QByteArray::number(deadPid());
    // The test's own process serves as the running one, since it is certain to be alive during
    // each row.
    const QByteArray alive = QByteArray::number(::getpid());
    const QByteArray host = QSysInfo::machineHostName().toLocal8Bit();
    const QString tempAsLock = QDir::tempPath().replace(u'/', u'_');
    QVERIFY(dead != "0");

    // The owner's process id stands in the folder name: for id 4711 it is
    // quorvane-bus-4711-aB3dEf.
    QTest::newRow("folder of a dead bus")
        << QStringLiteral("quorvane-bus-%1-aB3dEf").arg(dead) << true << QByteArray() << true;
    QTest::newRow("folder of a running bus")
        << QStringLiteral("quorvane-bus-%1-aB3dEf").arg(alive) << true << QByteArray() << false;
    // The owner is dead, yet the additional file must keep the folder from being removed.
    QTest::newRow("folder holding more than a link")
        << QStringLiteral("quorvane-bus-%1-aB3dEf").arg(dead) << true << QByteArray("notes") << false;
    QTest::newRow("folder naming no process")
        << QStringLiteral("quorvane-bus-aB3dEf") << true << QByteArray() << false;
    // The lock rows for a bus link share a name with id 1 in it, so the outcome turns on the
    // content: process id, program and host, one per line.
    QTest::newRow("lock of a dead station")
        << QStringLiteral("LCK..%1_quorvane-bus-1-aB3dEf_bus").arg(tempAsLock) << false
        << dead + "\nquorvane-station\n" + host + "\n"
        << true;
    // This form holds only the id, padded to ten characters: 4711 becomes six spaces and four
    // digits. No host is given, and the lock must still go.
    QTest::newRow("lock of a dead process in the HDB form")
        << QStringLiteral("LCK..%1_quorvane-bus-1-aB3dEf_bus").arg(tempAsLock) << false
        << QByteArray::number(dead.toLongLong()).rightJustified(10, ' ') + "\n"
        << true;
    QTest::newRow("lock of a running station")
        << QStringLiteral("LCK..%1_quorvane-bus-1-aB3dEf_bus").arg(tempAsLock) << false
        << alive + "\nquorvane-station\n" + host + "\n"
        << false;
    // A process id says nothing about another machine, so a lock naming a different host stays
    // even though the id is dead here.
    QTest::newRow("lock taken on another host")
        << QStringLiteral("LCK..%1_quorvane-bus-1-aB3dEf_bus").arg(tempAsLock) << false
        << dead + "\nquorvane-station\nnot-" + host + "\n"
        << false;
    // Dead owner and same host, but the name does not belong to a bus link, so it is not the bus's
    // to remove.
    QTest::newRow("lock of another port")
        << QStringLiteral("LCK..ttyUSB0") << false << dead + "\nminicom\n" + host + "\n"
        << false;
    // An empty file names no owner yet; its writer may be about to fill it in, so it must stay.
    QTest::newRow("lock being written") << QStringLiteral("LCK..%1_quorvane-bus-1-aB3dEf_bus").arg(tempAsLock)
                                        << false << QByteArray() << false;
}

void TestBusLeftovers::shouldRemoveOnlyLeftoversOfDeadBuses()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(QByteArray, content);
    QFETCH(bool, removed);

    const QString path = m_temp.filePath(name);
    if (folder) {
        QVERIFY(QDir().mkdir(path));
        // A link called bus is what a bus folder normally holds. The rows with content add a
        // second entry beside it.
        QVERIFY(QFile::link(QStringLiteral("/dev/pts/0"), path + QStringLiteral("/bus")));
        if (!content.isEmpty())
            QVERIFY(writeFile(path + QStringLiteral("/notes"), content));
    } else {
        // The temporary folder is one of the places where a port's lock may lie, so the lock rows
        // can be set up there without touching the system's lock folders.
        QVERIFY(writeFile(path, content));
    }

    BusSimulator bus;
    const Status started = bus.start();
    QVERIFY2(started.ok(), qPrintable(started.error()));
    // Checked while the bus still runs, so the result belongs to start() and not to stop().
    QCOMPARE(QFileInfo::exists(path), !removed);
    bus.stop();
}

QTEST_GUILESS_MAIN(TestBusLeftovers)
#include "tst_bus_leftovers.moc"

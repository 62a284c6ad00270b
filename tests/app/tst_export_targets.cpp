// Where --export-csv and --report-pdf write, run as the real executable on a real SQLite file: a
// regular file replaced only when complete, a device node, a FIFO or a link to one written in
// place and never replaced, and a failure (a full device, a full disk) exit 1 with the system's
// own text, the older file at the path untouched.

#include "MeasurementStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using quorvane::MeasurementRow;
using quorvane::MeasurementStore;

namespace {

// One row per second from 08:00:00, so the last one is at 09:39:59, which is 5999 seconds later.
// Enough rows that the export does not fit on the small disk below.
constexpr int kRows = 6000;
// The whole day, so the export holds all the rows of the store.
const QStringList kRange{"--from", "2024-05-01 00:00:00", "--to", "2024-05-01 23:59:59"};
// The first 100 rows: an output that fits the small disk.
const QStringList kShortRange{"--from", "2024-05-01 08:00:00", "--to", "2024-05-01 08:01:39"};
const QByteArray kOlderFile = "an older export that must survive\n";

// A day of the store without rows.
const QStringList kEmptyRange{"--from", "2024-05-02 00:00:00", "--to", "2024-05-02 23:59:59"};
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// What is left of one run of the program. exitCode means something only when finished is true,
// which is why the tests check that first.
struct Run
{
    bool finished = false;
    int exitCode = -1;
    QString errors;
    QByteArray output; // standard output
};

// Runs the program once and waits for it. The range and the extra options come last on the command
// line.
Run runStation(const QString &db, const QString &option, const QString &target,
               const QStringList &range = kRange, const QStringList &more = {})
{
    QProcess station;
    // Kept apart so that an export to standard output holds nothing but the export, without
    // messages mixed in.
    station.setProcessChannelMode(QProcess::SeparateChannels);
    station.start(QUORVANE_STATION_BIN, QStringList{option, target, "--database", db} + range + more);
    Run run;
    // False for a program that did not start, crashed or took longer than four minutes. While it
    // waits, QProcess keeps reading both channels, so a long output cannot block the program on a
    // full pipe.
    run.finished = station.waitForFinished(240'000) && station.exitStatus() == QProcess::NormalExit;
    run.exitCode = station.exitCode();
    run.errors = QString::fromUtf8(station.readAllStandardError());
    run.output = station.readAllStandardOutput();
    return run;
}

// Enough to tell whether the thing at a path is still the same one: a file renamed over it would
// have another inode, and mostly another type.
struct Node
{
    bool exists = false;
    mode_t type = 0;
    ino_t inode = 0;
    dev_t rdev = 0;
};

// With followLink false a link is described itself and not what it points to, so a link replaced
// by a regular file is noticed.
Node nodeAt(const QString &path, bool followLink)
{
    // Set to zero first, so a path that does not exist gives a Node of zeros beside exists =
    // false.
    struct stat info = {};
    const QByteArray name = QFile::encodeName(path);
    Node node;
    node.exists = (followLink ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info)) == 0;
    // Takes the permission bits away and leaves the kind of node, to be compared with S_IFCHR,
    // S_IFIFO or S_IFLNK.
    node.type = info.st_mode & S_IFMT;
    node.inode = info.st_ino;
    node.rdev = info.st_rdev;
    return node;
}

// A file that cannot be opened reads as empty. The callers expect content, so a missing file fails
// their comparisons.
QByteArray contentsOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A character device of the kernel's memory devices (1,3 is null, 1,7 is full) made in the
// test's own folder, so the system's /dev nodes are never at stake. Needs the right to mknod.
bool makeMemoryDevice(const QString &path, unsigned minor)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

} // namespace

// One large store, filled once in initTestCase, serves the tests that only read it; the test that
// aims at the store's own files builds its own. The folder lasts for the whole run, so the names
// in it are made from the data row's tag to stay distinct.
class ExportTargetsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void shouldWriteADeviceInPlaceAndKeepIt_data();
    void shouldWriteADeviceInPlaceAndKeepIt();
    void shouldStreamIntoAFifoAndKeepIt_data();
    void shouldStreamIntoAFifoAndKeepIt();
    void shouldFailWithTheSystemsTextOnAFullDevice_data();
    void shouldFailWithTheSystemsTextOnAFullDevice();
    void shouldReplaceARegularFileOnlyWhenWhole_data();
    void shouldReplaceARegularFileOnlyWhenWhole();

    void shouldNeverWriteOverTheStoresOwnFiles_data();
    void shouldNeverWriteOverTheStoresOwnFiles();

    void shouldSayZeroRowsForARangeWithoutRows_data();
    void shouldSayZeroRowsForARangeWithoutRows();
    void shouldStartWithTheByteOrderMarkOnlyWhenAsked_data();
    void shouldStartWithTheByteOrderMarkOnlyWhenAsked();

private:
    static bool fillStore(const QString &db, int count, QString *error);
    void addFormats();
    QTemporaryDir m_dir;
    QString m_db;
    // The mount point of the small disk while it is mounted, empty otherwise; cleanup goes by it.
    QString m_mounted;
};

// Runs once before the tests. If it fails, Qt Test runs none of them.
void ExportTargetsTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_db = m_dir.filePath("station.db");
    QString error;
    QVERIFY2(fillStore(m_db, kRows, &error), qPrintable(error));
}

bool ExportTargetsTest::fillStore(const QString &db, int count, QString *error)
{
    auto made = MeasurementStore::create(db);
    // Brings both failures, that of creating and that of opening, into one Status, so the error
    // text is handed over in one place.
    const Status opened = made ? (*made)->open() : Status(made.failure());
    if (!opened) {
        *error = opened.error();
        return false;
    }
    // Borrowed: made keeps the ownership until the function returns.
    MeasurementStore *store = made->get();
    QList<MeasurementRow> rows;
    const QDateTime start(QDate(2024, 5, 1), QTime(8, 0, 0));
    for (int i = 0; i < count; ++i) {
        const QDateTime t = start.addSecs(i);
        // The values follow from the index, which the expected lines below rely on: row 0 has 0.0
        // and 1000.0, row 99 at 08:01:39 has 9.9 and 1009.9, row 5999 at 09:39:59 has 599.9 and
        // 1599.9. The space before 25.0 makes the CSV quote that column.
        rows.append({t.date(), t.time(), QString::number(i / 10.0, 'f', 1),
                     QString::number(1000 + i / 10.0, 'f', 1), QStringLiteral(" 25.0")});
    }
    const Status appended = store->appendWaiting(rows);
    if (!appended)
        *error = appended.error();
    return appended.ok();
}

// Runs after each data row, also after a failed or skipped one, so the small disk is unmounted
// even when a check returned early.
void ExportTargetsTest::cleanup()
{
    if (!m_mounted.isEmpty()) {
        ::umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
        m_mounted.clear();
    }
}

void ExportTargetsTest::addFormats()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("starts"); // how a complete output begins
    QTest::addColumn<QByteArray>("ends");   // and ends
    // The end is the last row of the store, so a stream that broke off earlier does not match.
    QTest::newRow("csv") << "--export-csv" << QByteArray("\xE6\x97\xA5\xE6\x9C\x9F,") // 日期,
                         << QByteArray("09:39:59,599.9,1599.9,\" 25.0\"\r\n");
    // A PDF begins with its version header and ends with this marker, so the pair shows a complete
    // document without looking at its pages.
    QTest::newRow("pdf") << "--report-pdf" << QByteArray("%PDF-") << QByteArray("%%EOF\n");
}

void ExportTargetsTest::shouldWriteADeviceInPlaceAndKeepIt_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("csv to a device node") << "--export-csv" << false;
    QTest::newRow("pdf to a device node") << "--report-pdf" << false;
    QTest::newRow("csv to a link to a device node") << "--export-csv" << true;
    QTest::newRow("pdf to a link to a device node") << "--report-pdf" << true;
}

void ExportTargetsTest::shouldWriteADeviceInPlaceAndKeepIt()
{
    QFETCH(QString, option);
    QFETCH(bool, throughLink);
    // The tag has blanks, which are turned into hyphens for the file name.
    const QString device =
        m_dir.filePath(QStringLiteral("null-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    // Minor 3 is the null device: it takes any amount of data, so the export itself succeeds and
    // what remains to be checked is the node.
    if (!makeMemoryDevice(device, 3))
        QSKIP("making a device node needs the right to mknod (root)");
    QString target = device;
    if (throughLink) {
        target = device + QStringLiteral(".link");
        QVERIFY(QFile::link(device, target));
    }
    const Node before = nodeAt(device, false);

    const Run run = runStation(m_db, option, target);
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    const Node after = nodeAt(device, false);
    // Had the export been written beside the device and renamed over it, there would now be a
    // regular file with another inode.
    QCOMPARE(after.type, mode_t(S_IFCHR));
    QCOMPARE(after.inode, before.inode);
    QCOMPARE(after.rdev, before.rdev);
    // The link must not be replaced either; lstat shows it as a link still.
    if (throughLink)
        QCOMPARE(nodeAt(target, false).type, mode_t(S_IFLNK));
}

void ExportTargetsTest::shouldStreamIntoAFifoAndKeepIt_data()
{
    addFormats();
}

void ExportTargetsTest::shouldStreamIntoAFifoAndKeepIt()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, starts);
    QFETCH(QByteArray, ends);
    const QString fifo = m_dir.filePath(QStringLiteral("fifo-%1").arg(QTest::currentDataTag()));
    // Opening a FIFO for writing waits until someone opens it for reading, so the reader is
    // started before the station.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // The reader at the far end, waiting for the station to open the FIFO.
    QProcess reader;
    const QString received = fifo + QStringLiteral(".received");
    // Straight into a file and not through a pipe to this process: nobody here reads the reader's
    // output while runStation waits. With the full export of some 250 KiB the pipe would fill, cat
    // would stop reading, and the station would hang on the FIFO.
    reader.setStandardOutputFile(received);
    reader.start(QStringLiteral("cat"), {fifo});
    QVERIFY(reader.waitForStarted());

    const Run run = runStation(m_db, option, fifo);
    QVERIFY(run.finished);
    const Node after = nodeAt(fifo, false);
    // If the FIFO was replaced, the station never opened it and cat waits for a writer that will
    // not come. It is ended here, ahead of the checks, because a failing one returns at once.
    if (after.type != S_IFIFO) {
        reader.kill();
        reader.waitForFinished();
    }
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QCOMPARE(after.type, mode_t(S_IFIFO));
    // cat ends by itself when the station closes the FIFO. Waiting for it makes sure the received
    // file is complete.
    QVERIFY(reader.waitForFinished(60'000));
    const QByteArray streamed = contentsOf(received);
    QVERIFY2(streamed.startsWith(starts) && streamed.endsWith(ends), streamed.left(64).constData());
}

void ExportTargetsTest::shouldFailWithTheSystemsTextOnAFullDevice_data()
{
    QTest::addColumn<QString>("option");
    QTest::newRow("csv") << "--export-csv";
    QTest::newRow("pdf") << "--report-pdf";
}

void ExportTargetsTest::shouldFailWithTheSystemsTextOnAFullDevice()
{
    QFETCH(QString, option);
    const QString device = m_dir.filePath(QStringLiteral("full-%1").arg(QTest::currentDataTag()));
    // Minor 7 is the full device: it can be opened, but writing to it fails as on a disk without
    // space.
    if (!makeMemoryDevice(device, 7))
        QSKIP("making a device node needs the right to mknod (root)");
    const Node before = nodeAt(device, false);

    const Run run = runStation(m_db, option, device);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    // The system's text for ENOSPC, so the cause has to reach the user and not just the fact that
    // the export failed.
    QVERIFY2(run.errors.contains(QStringLiteral("No space left on device")), qPrintable(run.errors));
    const Node after = nodeAt(device, false);
    QCOMPARE(after.type, mode_t(S_IFCHR));
    QCOMPARE(after.inode, before.inode);
}

// The expected ends belong to the short range, whose last row is number 99 at 08:01:39; the full
// range is meant to fail here.
void ExportTargetsTest::shouldReplaceARegularFileOnlyWhenWhole_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("starts");
    QTest::addColumn<QByteArray>("ends");
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("csv") << "--export-csv" << QByteArray("\xE6\x97\xA5\xE6\x9C\x9F,")
                         << QByteArray("08:01:39,9.9,1009.9,\" 25.0\"\r\n") << false;
    QTest::newRow("pdf") << "--report-pdf" << QByteArray("%PDF-") << QByteArray("%%EOF\n") << false;
    QTest::newRow("csv through a link") << "--export-csv" << QByteArray("\xE6\x97\xA5\xE6\x9C\x9F,")
                                        << QByteArray("08:01:39,9.9,1009.9,\" 25.0\"\r\n") << true;
    QTest::newRow("pdf through a link")
        << "--report-pdf" << QByteArray("%PDF-") << QByteArray("%%EOF\n") << true;
}

void ExportTargetsTest::shouldReplaceARegularFileOnlyWhenWhole()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, starts);
    QFETCH(QByteArray, ends);
    QFETCH(bool, throughLink);
    // A disk of 64 KiB: the older file fits, the export of the whole range (some 250 KiB) does not.
    const QString disk =
        m_dir.filePath(QStringLiteral("disk-%1").arg(QTest::currentDataTag()).replace(' ', '-'));
    QVERIFY(QDir().mkpath(disk));
    // A file system in memory that is limited in size, so it fills up for real without touching
    // the machine's disks.
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("a small disk needs the right to mount a tmpfs (root)");
    // Noted right after the mount and before the first check that could return, so cleanup will
    // find it.
    m_mounted = disk;
    const QString file = QDir(disk).filePath(QStringLiteral("export"));
    {
        // The inner block closes the file, and so writes its bytes out, before the station looks
        // at the path.
        QFile older(file);
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write(kOlderFile);
    }
    // Other rights than a new file would usually get, so that the check below can tell whether
    // they were carried over.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QString target = file;
    if (throughLink) {
        // The link lies outside the small disk and points into it, so the export has to fill the
        // small disk and not the link's own folder.
        target =
            m_dir.filePath(QStringLiteral("export-%1.link").arg(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(QFile::link(file, target));
    }

    const Run full = runStation(m_db, option, target);
    QVERIFY(full.finished);
    QCOMPARE(full.exitCode, 1);
    QVERIFY2(full.errors.contains(QStringLiteral("No space left on device")), qPrintable(full.errors));
    // The failure comes after part of the export has been produced, and still the older file has
    // its old content.
    QCOMPARE(contentsOf(file), kOlderFile);
    // Hidden and system entries are listed too, so a leftover temporary file would show up.
    QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"export"});

    // What fits replaces the older file whole, with its permissions; a link stays the link.
    const Run fits = runStation(m_db, option, target, kShortRange);
    QVERIFY(fits.finished);
    QVERIFY2(fits.exitCode == 0, qPrintable(fits.errors));
    const QByteArray written = contentsOf(file);
    QVERIFY2(written.startsWith(starts) && written.endsWith(ends), written.left(64).constData());
    // Qt reports the rights of the current user beside those of the owner. The test runs as the
    // owner, so ReadUser and WriteUser join the three that were set.
    QCOMPARE(QFile::permissions(file),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup);
    QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"export"});
    if (throughLink)
        QCOMPARE(nodeAt(target, false).type, mode_t(S_IFLNK));
}

void ExportTargetsTest::shouldNeverWriteOverTheStoresOwnFiles_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("target"); // relative to the store file, "@" for a link to it
    QTest::newRow("csv onto the store") << "--export-csv"
                                        << "";
    QTest::newRow("pdf onto the store") << "--report-pdf"
                                        << "";
    // SQLite's write-ahead log can hold committed rows that are not in the main file yet, so
    // writing over it would lose data as well.
    QTest::newRow("csv onto its WAL") << "--export-csv"
                                      << "-wal";
    // The path given is not the store's, so comparing names would not be enough; the link has to
    // be followed.
    QTest::newRow("csv through a link to the store") << "--export-csv"
                                                     << "@";
}

void ExportTargetsTest::shouldNeverWriteOverTheStoresOwnFiles()
{
    QFETCH(QString, option);
    QFETCH(QString, target);
    // A store of its own for each row, so that a failure here cannot damage the one the other
    // tests read.
    const QString db =
        m_dir.filePath(QStringLiteral("own-%1.db").arg(QTest::currentDataTag()).replace(' ', '-'));
    QString error;
    QVERIFY2(fillStore(db, 100, &error), qPrintable(error));
    const Node before = nodeAt(db, false);
    QString path = db + target;
    if (target == QLatin1String("@")) {
        path = db + QStringLiteral(".link");
        QVERIFY(QFile::link(db, path));
    }

    const Run run = runStation(db, option, path);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    // The message has to say that the target is one of the database's own files; exit code 1 alone
    // would also fit other failures.
    QVERIFY2(run.errors.contains(QStringLiteral("数据库自身的文件")), qPrintable(run.errors));
    // The inode shows that the store was not replaced; opening it and counting below shows that it
    // was not overwritten in place.
    QCOMPARE(nodeAt(db, false).inode, before.inode);
    auto store = MeasurementStore::create(db);
    const Status opened = store ? (*store)->open() : Status(store.failure());
    QVERIFY2(opened, qPrintable(opened.error()));
    const quorvane::TimeRange all{QDate(2024, 5, 1), QDate(2024, 5, 1), QTime(0, 0, 0), QTime(23, 59, 59)};
    // A count that fails becomes -1 and so cannot be taken for the 100 rows.
    QCOMPARE((*store)->countRows(all).valueOr(-1), qint64(100));
}

void ExportTargetsTest::shouldSayZeroRowsForARangeWithoutRows_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("starts");
    QTest::addColumn<QStringList>("range");
    QTest::addColumn<bool>("empty");
    const QByteArray header = QStringLiteral("日期,时间,智能表电能kwh,数字表电能kwh,温度℃\r\n").toUtf8();
    // Both times lie where the store has rows. If the ends were swapped silently, rows from 08:00
    // to 09:00 would appear; expected is an empty export and exit code 0.
    const QStringList reversed{"--from", "2024-05-01 09:00:00", "--to", "2024-05-01 08:00:00"};
    QTest::newRow("csv of an empty day") << "--export-csv" << header << kEmptyRange << true;
    QTest::newRow("csv from after to") << "--export-csv" << header << reversed << true;
    // The counterpart: with rows in the range the message about zero rows must be absent.
    QTest::newRow("csv with rows") << "--export-csv" << header << kShortRange << false;
    QTest::newRow("pdf of an empty day") << "--report-pdf" << QByteArray("%PDF-") << kEmptyRange << true;
    QTest::newRow("pdf from after to") << "--report-pdf" << QByteArray("%PDF-") << reversed << true;
    QTest::newRow("pdf with rows") << "--report-pdf" << QByteArray("%PDF-") << kShortRange << false;
}

void ExportTargetsTest::shouldSayZeroRowsForARangeWithoutRows()
{
    QFETCH(QString, option);
    QFETCH(QByteArray, starts);
    QFETCH(QStringList, range);
    QFETCH(bool, empty);
    const QString file =
        m_dir.filePath(QStringLiteral("said-%1").arg(QTest::currentDataTag()).replace(' ', '-'));

    const Run run = runStation(m_db, option, file, range);
    QVERIFY(run.finished);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    // Looks for a whole line of the error output. A search in the text would also find "0 rows"
    // inside "100 rows".
    QCOMPARE(run.errors.split('\n', Qt::SkipEmptyParts).contains(QStringLiteral("0 rows")), empty);
    // The header alone, or the report's first page alone: written as for any range.
    const QByteArray written = contentsOf(file);
    QVERIFY2(written.startsWith(starts), written.left(64).constData());
    // For CSV the expected start is the complete header line, so equality means that nothing
    // follows it.
    if (empty && option == QLatin1String("--export-csv"))
        QCOMPARE(written, starts);
    if (empty && option == QLatin1String("--report-pdf"))
        QVERIFY(written.endsWith("%%EOF\n"));
}

void ExportTargetsTest::shouldStartWithTheByteOrderMarkOnlyWhenAsked_data()
{
    QTest::addColumn<QString>("target"); // "file", "fifo" or "stdout"
    QTest::addColumn<bool>("mark");
    // Three kinds of target, each with and without the option, so six rows in all.
    for (const char *target : {"file", "fifo", "stdout"}) {
        QTest::addRow("%s with --csv-bom", target) << QString::fromLatin1(target) << true;
        QTest::addRow("%s without", target) << QString::fromLatin1(target) << false;
    }
}

void ExportTargetsTest::shouldStartWithTheByteOrderMarkOnlyWhenAsked()
{
    QFETCH(QString, target);
    QFETCH(bool, mark);
    const QStringList more = mark ? QStringList{"--csv-bom"} : QStringList{};
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    QByteArray written;
    if (target == QLatin1String("stdout")) {
        // The program's standard output is the pipe that runStation collects, so the export
        // arrives in run.output.
        const Run run = runStation(m_db, "--export-csv", "/dev/stdout", kShortRange, more);
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        written = run.output;
    } else if (target == QLatin1String("fifo")) {
        const QString fifo = m_dir.filePath(QStringLiteral("bom-%1").arg(name));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QProcess reader;
        // Here the reader's output may stay in its pipe: 100 short rows are about 4 KiB, which
        // fits without anyone reading until the station has ended.
        reader.start(QStringLiteral("cat"), {fifo});
        QVERIFY(reader.waitForStarted());
        const Run run = runStation(m_db, "--export-csv", fifo, kShortRange, more);
        QVERIFY(run.finished);
        // A station that failed may not have opened the FIFO, and cat would then wait on. It is
        // killed before the check below returns.
        if (run.exitCode != 0)
            reader.kill();
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QVERIFY(reader.waitForFinished(60'000));
        written = reader.readAllStandardOutput();
    } else {
        const QString file = m_dir.filePath(QStringLiteral("bom-%1.csv").arg(name));
        const Run run = runStation(m_db, "--export-csv", file, kShortRange, more);
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        written = contentsOf(file);
    }

    // Compared with the flag itself, so a mark that was not asked for fails as much as a missing
    // one.
    QCOMPARE(written.startsWith(kByteOrderMark), mark);
    // The UTF-8 mark is three bytes long; without it both cases can be checked in the same way.
    const QByteArray csv = mark ? written.mid(3) : written;
    // After the mark (when asked for) the same bytes as ever: the header, then the rows.
    const QList<QByteArray> lines = csv.split('\n');
    // The header, 100 rows, and the empty piece that split leaves after the last line end.
    QCOMPARE(lines.size(), 100 + 2);
    // The split is at the line feed alone, so the carriage return stays at the end of each line
    // and is checked with it.
    QCOMPARE(lines.first(), QStringLiteral("日期,时间,智能表电能kwh,数字表电能kwh,温度℃\r").toUtf8());
    QCOMPARE(lines[1], QByteArray("2024-05-01,08:00:00,0.0,1000.0,\" 25.0\"\r"));
    QCOMPARE(lines[100], QByteArray("2024-05-01,08:01:39,9.9,1009.9,\" 25.0\"\r"));
    QVERIFY(lines.last().isEmpty());
    // The mark may stand at the very beginning and nowhere later, for instance not again before
    // the rows.
    QVERIFY(!csv.contains(kByteOrderMark));
}

// No display is needed in this process; the exports run in the station's own.
QTEST_GUILESS_MAIN(ExportTargetsTest)
#include "tst_export_targets.moc"

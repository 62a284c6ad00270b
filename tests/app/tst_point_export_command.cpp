// --export-csv and --export-xlsx with --points, run as the real executable on a real SQLite file:
// the points' columns named with the site's units (or by the store alone), each refused argument
// (an unknown point, a point that is not one, a bad time) exit 2 with the reason naming it and no
// file written, and a kill in the middle of an export leaving the file at the path as it was.
#include "MeasurementStore.h"
#include "ResultVerify.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace quorvane;

namespace {

constexpr qint64 kBase = 1767225600000; // 2026-01-01 00:00:00 UTC
// The readings of the kill: enough seconds that the export runs for a while.
constexpr int kLongSeconds = 150000;
const QByteArray kOlderFile = "an older export that must survive\n";

const QByteArray kSite = "[station]\n"
                         "name=north\n"
                         "[line.east]\n"
                         "port=/dev/ttyS9\n"
                         "[meter.M01]\n"
                         "line=east\n"
                         "address=000020260001\n"
                         "read=energy, power_factor\n";

QString localText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

struct Run
{
    bool finished = false;
    int exitCode = -1;
    QString errors;
};

QStringList csvLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u"\r\n"_s, Qt::SkipEmptyParts);
}

} // namespace

class PointExportCommandTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_db;
    QString m_config;

    Run runStation(const QStringList &arguments)
    {
        QProcess station;
        station.start(QUORVANE_STATION_BIN, arguments);
        Run run;
        run.finished = station.waitForFinished(240'000) && station.exitStatus() == QProcess::NormalExit;
        run.exitCode = station.exitCode();
        run.errors = QString::fromUtf8(station.readAllStandardError());
        return run;
    }

    QStringList store() const { return {u"--database"_s, m_db, u"--config"_s, m_config}; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_db = m_dir.filePath(u"station.db"_s);
        m_config = m_dir.filePath(u"site.ini"_s);
        QFile config(m_config);
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(kSite);
        config.close();
        auto made = MeasurementStore::create(m_db);
        QVERIFY_OK(made);
        QVERIFY_OK((*made)->open());
        QList<StationReading> readings;
        for (int s = 0; s < 3; ++s) {
            readings.append({u"north"_s, {u"M01.energy"_s, kBase + s * 1000 + 40, 100.5 + s}});
            readings.append({u"north"_s, {u"M01.power_factor"_s, kBase + s * 1000 + 40, 0.25 * s}});
        }
        // A point the site file no longer names, known by its readings alone.
        readings.append({u"north"_s, {u"T9.temperature"_s, kBase + 1500, 21.5}});
        // The long range, a day later: one point a second.
        for (int s = 0; s < kLongSeconds; ++s)
            readings.append({u"north"_s, {u"M01.energy"_s, kBase + 86400000 + s * 1000LL, 1000 + s / 100.0}});
        for (qsizetype i = 0; i < readings.size(); i += 50000)
            QVERIFY_OK((*made)->appendReadings(readings.mid(i, 50000)));
        (*made)->close();
    }

    void shouldNameEachPointWithItsUnit()
    {
        const QString out = m_dir.filePath(u"points.csv"_s);
        const Run run =
            runStation(store() + QStringList{u"--export-csv"_s, out, u"--points"_s,
                                             u"M01.energy,T9.temperature,M01.power_factor"_s, u"--from"_s,
                                             localText(kBase), u"--to"_s, localText(kBase + 2000)});
        QVERIFY(run.finished);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(csvLines(out), (QStringList{
                                    u"时间,M01.energy (kWh),T9.temperature,M01.power_factor"_s,
                                    localText(kBase) + u",100.5,,0"_s,
                                    localText(kBase + 1000) + u",101.5,21.5,0.25"_s,
                                    localText(kBase + 2000) + u",102.5,,0.5"_s,
                                }));
    }

    void shouldRefuseWhatCannotBeExported_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("reason");
        const QString from = localText(kBase);
        const QString to = localText(kBase + 2000);
        const auto csv = [&](const QString &points) {
            return QStringList{
                u"--export-csv"_s, u"refused.csv"_s, u"--points"_s, points, u"--from"_s, from, u"--to"_s, to};
        };
        QTest::newRow("unknown point") << csv(u"M01.energy,M09.energy"_s)
                                       << u"Unknown point M09.energy: the configuration does not name it"_s;
        QTest::newRow("not a point") << csv(u"M01"_s) << u"--points: \"M01\" is not a point"_s;
        QTest::newRow("empty name") << csv(u"M01.energy,"_s) << u"--points: \"\" is not a point"_s;
        QTest::newRow("point twice") << csv(u"M01.energy, M01.energy"_s)
                                     << u"--points names M01.energy twice"_s;
        QTest::newRow("bad from") << QStringList{u"--export-xlsx"_s, u"refused.xlsx"_s,
                                                 u"--points"_s,      u"M01.energy"_s,
                                                 u"--from"_s,        u"2026-02-30 00:00:00"_s,
                                                 u"--to"_s,          to}
                                  << u"--from needs a date and time as \"YYYY-MM-DD HH:MM:SS\", not "
                                     "\"2026-02-30 00:00:00\""_s;
        QTest::newRow("bad to") << QStringList{u"--export-csv"_s, u"refused.csv"_s, u"--points"_s,
                                               u"M01.energy"_s,   u"--from"_s,      from,
                                               u"--to"_s,         u"yesterday"_s}
                                << u"--to needs a date and time"_s;
        QTest::newRow("from after to") << QStringList{u"--export-csv"_s, u"refused.csv"_s,
                                                      u"--points"_s,     u"M01.energy"_s,
                                                      u"--from"_s,       to,
                                                      u"--to"_s,         from}
                                       << u"--from %1 is after --to %2"_s.arg(to, from);
        QTest::newRow("xlsx without points")
            << QStringList{u"--export-xlsx"_s, u"refused.xlsx"_s, u"--from"_s, from, u"--to"_s, to}
            << u"--export-xlsx needs --points"_s;
        QTest::newRow("points of a report") << QStringList{u"--report-pdf"_s, u"refused.pdf"_s,
                                                           u"--points"_s,     u"M01.energy"_s,
                                                           u"--from"_s,       from,
                                                           u"--to"_s,         to}
                                            << u"--points applies to --export-csv and --export-xlsx only"_s;
        QTest::newRow("mark of a workbook") << QStringList{u"--export-xlsx"_s,
                                                           u"refused.xlsx"_s,
                                                           u"--points"_s,
                                                           u"M01.energy"_s,
                                                           u"--csv-bom"_s,
                                                           u"--from"_s,
                                                           from,
                                                           u"--to"_s,
                                                           to}
                                            << u"--csv-bom applies to --export-csv only"_s;
        QTest::newRow("both formats") << QStringList{u"--export-xlsx"_s, u"refused.xlsx"_s,
                                                     u"--export-csv"_s,  u"refused.csv"_s,
                                                     u"--points"_s,      u"M01.energy"_s,
                                                     u"--from"_s,        from,
                                                     u"--to"_s,          to}
                                      << u"--export-xlsx and --export-csv exclude each other"_s;
    }
    void shouldRefuseWhatCannotBeExported()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, reason);
        for (QString &argument : arguments) {
            if (argument.startsWith(u"refused."_s))
                argument = m_dir.filePath(argument);
        }
        const Run run = runStation(store() + arguments);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.errors.contains(reason), qPrintable(run.errors));
        QVERIFY(QDir(m_dir.path()).entryList({u"refused.*"_s}, QDir::Files | QDir::Hidden).isEmpty());
    }

    // Killed while it writes, the export leaves the older file at the path whole: its rows went to a
    // file beside it, which only a finished export renames over the path.
    void shouldLeaveTheOlderFileWhenKilled_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("csv") << u"--export-csv"_s;
        QTest::newRow("xlsx") << u"--export-xlsx"_s;
    }
    void shouldLeaveTheOlderFileWhenKilled()
    {
        QFETCH(QString, option);
        const QString folder = m_dir.filePath(u"killed"_s + option);
        QVERIFY(QDir().mkpath(folder));
        const QString out = folder + u"/points.out"_s;
        {
            QFile older(out);
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write(kOlderFile);
        }
        QProcess station;
        station.start(QUORVANE_STATION_BIN,
                      store() + QStringList{option, out, u"--points"_s, u"M01.energy"_s, u"--from"_s,
                                            localText(kBase + 86400000), u"--to"_s,
                                            localText(kBase + 86400000 + kLongSeconds * 1000LL)});
        QVERIFY(station.waitForStarted(60000));
        // The export has begun once its file beside the path is there.
        QTRY_VERIFY_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files | QDir::Hidden).size() == 2 ||
                                     station.state() == QProcess::NotRunning,
                                 120000);
        QVERIFY2(station.state() != QProcess::NotRunning, "the export ended before it could be killed");
        ::kill(pid_t(station.processId()), SIGKILL);
        QVERIFY(station.waitForFinished(60000));
        QCOMPARE(station.exitStatus(), QProcess::CrashExit);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kOlderFile);
    }
};

QTEST_GUILESS_MAIN(PointExportCommandTest)
#include "tst_point_export_command.moc"

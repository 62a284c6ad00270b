// The station reading a site of 64 devices and 640 points, as it runs unattended: the real
// quorvane-station --headless on two lines simulated by quorvane-bus-sim in a process of its own
// (so the simulator's work is not the station's), its CPU time and memory read from /proc over a
// window after a warm-up, and the readings it stored in that window.
//
//   bench_site_station [--runs N] [--smoke] [--minutes M] [--latency-ms L]
//
// The site: 32 DL/T 645-2007 meters at 1200 baud 8E1 on one line, each read for ten quantities
// (a request each), and 32 Modbus RTU devices at 9600 baud 8N1 on another, each with ten holding
// registers (one request each); every device answers after the same latency. The first line
// holds the main window's three devices, so table data gets its row a second as well. The
// readings stored are counted in table reading of the station's SQLite file after it has ended,
// by their own times within the window; beside them, what the two lines could give at their limit.
#include "BenchOptions.h"
#include "Figures.h"
#include "LineLimit.h"
#include "StationConfig.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <map>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace quorvane;
using namespace quorvane::bench;

namespace {

constexpr char kUsage[] = "bench_site_station [--runs N] [--smoke] [--minutes M] [--latency-ms L]";
constexpr int kDevicesALine = 32;
constexpr int kPointsADevice = 10;
const QString kMeterLine = u"meters"_s;
const QString kModbusLine = u"modbus"_s;
const QString kQuantities =
    u"energy, energy_t1, energy_t2, energy_t3, energy_t4, voltage_a, current_a, power, "
    "power_factor, frequency"_s;

void note(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

void waitFor(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(int(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// The site file, each line at the port given (the first line's too).
QString siteText(const std::map<QString, QString> &ports)
{
    const auto port = [&](const QString &line) {
        const auto found = ports.find(line);
        return found == ports.end() ? u"/dev/ttyUSB-"_s + line : found->second;
    };
    return u"[station]\nname=bench\n\n[line]\nport=%1\n\n[line.%2]\nport=%3\n\n[line.%4]\nport=%5\n\n"_s.arg(
               port(kFirstLineName), kMeterLine, port(kMeterLine), kModbusLine, port(kModbusLine)) +
           meterSections(kMeterLine, u"M"_s, kDevicesALine, kQuantities) +
           modbusSections(kModbusLine, u"P"_s, kDevicesALine, kPointsADevice);
}

bool writeFile(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0 ||
        !file.flush()) {
        note(u"cannot write %1: %2"_s.arg(path, file.errorString()));
        return false;
    }
    return true;
}

// Ends a child as the service manager does, so that it writes what waits.
void endChild(QProcess &child)
{
    if (child.state() == QProcess::NotRunning)
        return;
    child.terminate();
    if (!child.waitForFinished(30000)) {
        child.kill();
        child.waitForFinished(5000);
    }
}

// The CPU time of a process, user and system, of every thread, in seconds; -1 when unreadable.
double cpuSeconds(qint64 pid)
{
    QFile stat(u"/proc/%1/stat"_s.arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold spaces; the fields count from its end.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// A field of /proc/<pid>/status in kB, as MB; -1 when unreadable.
double statusMb(qint64 pid, const QByteArray &field)
{
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Readings of the site's devices stored with a time in [fromMs, toMs).
qint64 readingsIn(const QString &path, qint64 fromMs, qint64 toMs)
{
    qint64 count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"bench-readings"_s);
        db.setDatabaseName(path);
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(
                u"SELECT count(*) FROM reading WHERE at >= ? AND at < ? AND (point GLOB 'M[0-9]*' OR "
                "point GLOB 'P[0-9]*')"_s);
            query.addBindValue(fromMs);
            query.addBindValue(toMs);
            if (query.exec() && query.next())
                count = query.value(0).toLongLong();
            else
                note(u"count of readings: %1"_s.arg(query.lastError().text()));
        } else {
            note(u"open %1: %2"_s.arg(path, db.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(u"bench-readings"_s);
    return count;
}

struct StationRun
{
    double cpuPercent = 0;
    double peakMb = 0;
    double residentMb = 0;
    double readingsPerSecond = 0;
};

// The simulator's lines as it prints them ("NAME PATH"), within 10 s.
std::optional<std::map<QString, QString>> simulatedPorts(QProcess &simulator)
{
    std::map<QString, QString> ports;
    QByteArray said;
    QElapsedTimer clock;
    clock.start();
    while (ports.size() < 3 && clock.elapsed() < 10000 && simulator.state() == QProcess::Running) {
        if (!simulator.waitForReadyRead(100))
            continue;
        said += simulator.readAllStandardOutput();
        for (const QByteArray &line : said.split('\n')) {
            const QList<QByteArray> parts = line.trimmed().split(' ');
            if (parts.size() == 2)
                ports[QString::fromUtf8(parts.at(0))] = QString::fromUtf8(parts.at(1));
        }
    }
    if (ports.size() < 3) {
        note(u"the simulator gave no lines: %1"_s.arg(QString::fromUtf8(simulator.readAllStandardError())));
        return std::nullopt;
    }
    return ports;
}

std::optional<StationRun> runOnce(int latencyMs, qint64 warmUpMs, qint64 windowMs)
{
    QTemporaryDir dir;
    const QString simulated = dir.filePath(u"simulated.ini"_s);
    if (!writeFile(simulated, siteText({})))
        return std::nullopt;
    QProcess simulator;
    simulator.setStandardErrorFile(dir.filePath(u"simulator.log"_s));
    simulator.start(QStringLiteral(QUORVANE_BUS_SIM_EXE),
                    {u"--config"_s, simulated, u"--latency"_s, QString::number(latencyMs)});
    if (!simulator.waitForStarted(10000)) {
        note(u"cannot start quorvane-bus-sim: %1"_s.arg(simulator.errorString()));
        return std::nullopt;
    }
    const std::optional<std::map<QString, QString>> ports = simulatedPorts(simulator);
    if (!ports) {
        endChild(simulator);
        return std::nullopt;
    }
    const QString config = dir.filePath(u"station.ini"_s);
    const QString database = dir.filePath(u"text.db"_s);
    if (!writeFile(config, siteText(*ports))) {
        endChild(simulator);
        return std::nullopt;
    }
    QProcess station;
    station.setStandardOutputFile(QProcess::nullDevice());
    station.setStandardErrorFile(dir.filePath(u"station.log"_s));
    station.start(QStringLiteral(QUORVANE_STATION_EXE),
                  {u"--headless"_s, u"--config"_s, config, u"--database"_s, database});
    if (!station.waitForStarted(10000)) {
        note(u"cannot start quorvane-station: %1"_s.arg(station.errorString()));
        endChild(simulator);
        return std::nullopt;
    }
    const qint64 pid = station.processId();
    waitFor(warmUpMs);
    const double cpuBefore = cpuSeconds(pid);
    const qint64 fromMs = QDateTime::currentMSecsSinceEpoch();
    QElapsedTimer window;
    window.start();
    waitFor(windowMs);
    const double cpuAfter = cpuSeconds(pid);
    const qint64 toMs = QDateTime::currentMSecsSinceEpoch();
    const double seconds = double(window.nsecsElapsed()) / 1e9;
    StationRun run;
    run.peakMb = statusMb(pid, "VmHWM:");
    run.residentMb = statusMb(pid, "VmRSS:");
    const bool ran = station.state() == QProcess::Running;
    endChild(station);
    endChild(simulator);
    QFile log(dir.filePath(u"station.log"_s));
    const QString said =
        log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(2000)) : QString();
    if (!ran || cpuBefore < 0 || cpuAfter < 0 || run.peakMb < 0) {
        note(u"the station ended early or could not be read; it said: %1"_s.arg(said));
        return std::nullopt;
    }
    const qint64 stored = readingsIn(database, fromMs, toMs);
    if (stored < 0)
        return std::nullopt;
    run.cpuPercent = (cpuAfter - cpuBefore) / seconds * 100;
    run.readingsPerSecond = double(stored) * 1000.0 / double(toMs - fromMs);
    note(u"%1 s: %2 s of CPU, %3 readings stored, peak %4 MB, now %5 MB"_s.arg(seconds, 0, 'f', 1)
             .arg(cpuAfter - cpuBefore, 0, 'f', 2)
             .arg(stored)
             .arg(run.peakMb, 0, 'f', 1)
             .arg(run.residentMb, 0, 'f', 1));
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    RunOptions options;
    if (!takeRunOptions(argc, argv, &options))
        return 2;
    const double minutes = takeNumberOption(argc, argv, "--minutes").value_or(options.smoke ? 0.1 : 3);
    const int latencyMs = int(takeNumberOption(argc, argv, "--latency-ms").value_or(50));
    if (!refuseLeftovers(argc, argv, kUsage))
        return 2;
    if (minutes <= 0 || latencyMs < 0 || latencyMs > 10000) {
        std::fprintf(stderr, "%s\n", kUsage);
        return 2;
    }
    QCoreApplication app(argc, argv);

    // What the two lines can give at their limit, from the same site.
    const auto config = parseStationConfig(u"bench-site.ini"_s, siteText({}).toUtf8());
    if (!config) {
        note(config.error());
        return 1;
    }
    double limit = 0;
    int points = 0;
    for (const QString &line : {kMeterLine, kModbusLine}) {
        const Result<QList<PollOnLine>> polls = pollsOnLine(config->site, line, latencyMs);
        if (!polls) {
            note(polls.error());
            return 1;
        }
        int linePoints = 0;
        for (const PollOnLine &poll : *polls)
            linePoints += poll.points;
        points += linePoints;
        limit += double(linePoints) * 1000.0 / roundMs(*polls);
    }

    const qint64 warmUpMs = options.smoke ? 2000 : 20000;
    std::vector<double> cpu, peak, resident, stored;
    for (int run = 0; run < options.runs; ++run) {
        const std::optional<StationRun> measured = runOnce(latencyMs, warmUpMs, qint64(minutes * 60000));
        if (!measured)
            return 1;
        cpu.push_back(measured->cpuPercent);
        peak.push_back(measured->peakMb);
        resident.push_back(measured->residentMb);
        stored.push_back(measured->readingsPerSecond);
    }
    const QString site =
        u"%1 devices and %2 points on two simulated lines (%3 meters at 1200 baud, %3 Modbus "
        "devices at 9600 baud, %4 ms latency), headless"_s.arg(2 * kDevicesALine)
            .arg(points)
            .arg(kDevicesALine)
            .arg(latencyMs);
    printFigure(u"station"_s, u"CPU time of the station, user and system, %1"_s.arg(site), median(cpu),
                u"% of a core"_s, std::nullopt, u"-"_s);
    printFigure(u"station"_s, u"peak memory (VmHWM) of the station, %1"_s.arg(site), median(peak), u"MB"_s,
                std::nullopt, u"-"_s);
    printFigure(u"station"_s, u"memory at the end (VmRSS), %1"_s.arg(site), median(resident), u"MB"_s,
                std::nullopt, u"-"_s);
    printFigure(u"station"_s,
                u"readings stored per second, %1, against what the lines give at their limit"_s.arg(site),
                median(stored), u"readings/s"_s, limit, u"-"_s);
    return 0;
}

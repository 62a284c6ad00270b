// The station as the operator starts and leaves it running: the real executable on the simulated
// bus from its launch to its window's first frame, its memory while the window idles, and the
// memory of a station polling the simulated bus for an hour.
//
//   bench_station [--runs N] [--smoke] [--days D] [--idle-seconds S] [--polling-minutes M]
//
// Start-up and idle memory are the median of N launches of quorvane-station --simulate, timed from
// the launch to the start-up log line of its first frame: each with a new database, then each on
// the table of D days the history benchmark reads (a year by default; 0 leaves it out). The
// window's automatic mode starts only with a click on "自动发送", which no option gives, so the
// hour of polling runs twice side by side: the window with the program's wiring driven in this
// process (Form1 on the simulated bus, its log ticks into a database, the summary caught up at
// start), and the executable with --headless --simulate. Memory is the resident set (VmRSS) in MB.
#include "BusSimulator.h"
#include "Form1.h"
#include "MeasurementLogger.h"
#include "MeasurementStore.h"
#include "Station.h"
#include "SummaryCatchUp.h"
#include "ViewBench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

using namespace quorvane;
using namespace quorvane::bench;
using quorvane::sim::BusSimulator;

namespace {

constexpr char kUsage[] =
    "bench_station [--runs N] [--smoke] [--days D] [--idle-seconds S] [--polling-minutes M]";
const QString kSection = QStringLiteral("station");

QString platformName()
{
    return QString::fromLocal8Bit(qgetenv("QT_QPA_PLATFORM"));
}

void waitFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Ends a child the way the service manager does, so it writes what waits and leaves no pipe.
void endChild(QProcess &child)
{
    if (child.state() == QProcess::NotRunning)
        return;
    child.terminate();
    if (!child.waitForFinished(10000)) {
        child.kill();
        child.waitForFinished(5000);
    }
}

qint64 rowsIn(const QString &path)
{
    qint64 rows = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-count"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT count(*) FROM data")) && query.next())
                rows = query.value(0).toLongLong();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-count"));
    return rows;
}

struct Launch
{
    double shownMs = -1;
    double idleMb = -1;
};

// One launch of the window on the simulated bus: the time to its first frame, then its resident
// set after idling with the port open.
Launch launchWindow(int idleSeconds, const QString &database)
{
    Launch result;
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("quorvane.startup.debug=true"));
    environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    child.setProcessEnvironment(environment);
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    child.start(QStringLiteral(QUORVANE_STATION_EXE),
                {QStringLiteral("--simulate"), QStringLiteral("--database"),
                 database.isEmpty() ? dir.filePath(QStringLiteral("text.db")) : database});
    if (!child.waitForStarted(10000)) {
        note(QStringLiteral("cannot start quorvane-station: ") + child.errorString());
        return result;
    }
    QByteArray said;
    while (clock.elapsed() < 30000 && child.state() == QProcess::Running) {
        if (!child.waitForReadyRead(100))
            continue;
        said += child.readAllStandardError();
        if (said.contains("main window shown")) {
            result.shownMs = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (result.shownMs < 0) {
        note(QStringLiteral("no first frame within 30 s; the station said: ") + QString::fromUtf8(said));
        endChild(child);
        return result;
    }
    // The child's stderr is drained meanwhile so it never blocks on a full pipe.
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < idleSeconds * 1000 && child.state() == QProcess::Running) {
        if (child.waitForReadyRead(100))
            child.readAllStandardError();
    }
    result.idleMb = rssMb(QString::number(child.processId()));
    endChild(child);
    return result;
}

// database empty: a new one each launch; else that one, with what it holds, for every launch.
void measureStartUp(const RunOptions &options, int idleSeconds, const QString &database,
                    const QString &holding)
{
    std::vector<double> shown, idle;
    for (int run = 0; run < options.runs; ++run) {
        const Launch launch = launchWindow(idleSeconds, database);
        if (launch.shownMs < 0 || launch.idleMb < 0)
            continue;
        note(QStringLiteral("launch %1: window shown after %2 ms, %3 MB after %4 s idle")
                 .arg(run + 1)
                 .arg(launch.shownMs, 0, 'f', 1)
                 .arg(launch.idleMb, 0, 'f', 1)
                 .arg(idleSeconds));
        shown.push_back(launch.shownMs);
        idle.push_back(launch.idleMb);
    }
    if (shown.empty())
        return;
    const QString on = QStringLiteral(", %1, --simulate, %2").arg(holding, platformName());
    figure(kSection, QStringLiteral("start-up to window shown") + on, median(shown), QStringLiteral("ms"),
           QStringLiteral("<= 300 ms"));
    figure(kSection, QStringLiteral("idle memory, window after %1 s").arg(idleSeconds) + on, median(idle),
           QStringLiteral("MB"), QStringLiteral("<= 80 MB"));
}

// Tells of every message box the window shows while it polls (a silent line, a lost port, a store
// failure): it costs memory and means the hour was not the quiet one it should be.
class BoxWatch : public QObject
{
public:
    explicit BoxWatch(const QElapsedTimer &clock)
        : m_clock(clock)
    {
        qApp->installEventFilter(this);
    }
    ~BoxWatch() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                note(QStringLiteral("after %1 s the window shows: %2")
                         .arg(m_clock.elapsed() / 1000)
                         .arg(box->text()));
        }
        return false;
    }

private:
    const QElapsedTimer &m_clock;
};

// The hour: the window in automatic mode in this process and the headless executable beside it,
// both on a simulated bus of their own, both logging once a second. The start figure is taken
// after a warm-up (the first rows, the store's page cache, the fonts of the readings), so what
// grows after it is what would go on growing.
void measurePolling(double minutes, double warmUpSeconds)
{
    QTemporaryDir dir;
    BusSimulator simulator;
    if (const Status started = simulator.start(); !started) {
        note(QStringLiteral("cannot start the simulated bus: ") + started.error());
        return;
    }
    simulator.setMoving(true);
    const QString windowDb = dir.filePath(QStringLiteral("window.db"));
    auto store = MeasurementStore::create(windowDb);
    if (!store) {
        note(store.error());
        return;
    }
    MeasurementLogger logger(std::move(store).value());
    SummaryCatchUp summary([windowDb]() -> std::unique_ptr<MeasurementStore> {
        auto made = MeasurementStore::create(windowDb);
        if (!made) {
            note(made.error());
            return nullptr;
        }
        return std::move(made).value();
    });
    summary.start();
    qint64 windowRows = 0;
    QObject::connect(&logger, &MeasurementLogger::rowWritten, [&windowRows] { ++windowRows; });
    Form1 window;
    QObject::connect(window.station(), &Station::logRequested, &logger,
                     [&logger](const QDateTime &at, const LatestReadings &r) {
                         logger.log(at, r.SmartMeterKwh, r.DigitalMeterKwh, r.TemperatureC);
                     });
    window.startUp(simulator.devicePath());
    auto *automatic = window.findChild<QPushButton *>(QStringLiteral("Command6"));
    if (!automatic || !window.station()->portOpen()) {
        note(QStringLiteral("the window did not open the simulated bus: ") + window.statusText());
        return;
    }

    const QString headlessDb = dir.filePath(QStringLiteral("headless.db"));
    QProcess headless;
    headless.setStandardOutputFile(QProcess::nullDevice());
    headless.setStandardErrorFile(QProcess::nullDevice());
    headless.start(QStringLiteral(QUORVANE_STATION_EXE),
                   {QStringLiteral("--headless"), QStringLiteral("--simulate"), QStringLiteral("--database"),
                    headlessDb});
    if (!headless.waitForStarted(10000)) {
        note(QStringLiteral("cannot start quorvane-station --headless: ") + headless.errorString());
        return;
    }
    const QString headlessPid = QString::number(headless.processId());

    QElapsedTimer clock;
    BoxWatch boxes(clock);
    automatic->click();
    clock.start();
    note(QStringLiteral("polling for %1 min: the window in this process, the headless station as pid %2")
             .arg(minutes)
             .arg(headlessPid));
    const qint64 totalMs = qint64(minutes * 60000);
    const qint64 warmUpMs = qint64(warmUpSeconds * 1000);
    waitFor(int(warmUpMs));
    const double windowStart = rssMb();
    const double headlessStart = rssMb(headlessPid);
    note(QStringLiteral("after %1 s: window %2 MB, headless %3 MB")
             .arg(warmUpSeconds)
             .arg(windowStart, 0, 'f', 1)
             .arg(headlessStart, 0, 'f', 1));
    double windowPeak = windowStart, headlessPeak = headlessStart;
    while (clock.elapsed() < totalMs && headless.state() == QProcess::Running) {
        waitFor(int(std::min<qint64>(300000, totalMs - clock.elapsed())));
        const double w = rssMb(), h = rssMb(headlessPid);
        windowPeak = std::max(windowPeak, w);
        headlessPeak = std::max(headlessPeak, h);
        note(QStringLiteral("after %1 min: window %2 MB (%3 rows), headless %4 MB")
                 .arg(double(clock.elapsed()) / 60000.0, 0, 'f', 1)
                 .arg(w, 0, 'f', 1)
                 .arg(windowRows)
                 .arg(h, 0, 'f', 1));
    }
    if (headless.state() != QProcess::Running) {
        note(QStringLiteral("the headless station ended early"));
        return;
    }
    const double windowEnd = rssMb();
    const double headlessEnd = rssMb(headlessPid);
    endChild(headless);
    window.station()->setAutomatic(false);
    logger.flush();
    const double polled = double(clock.elapsed()) / 1000.0;
    note(QStringLiteral("rows logged in %1 s: window %2, headless %3; peaks: window %4 MB, headless %5 MB")
             .arg(polled, 0, 'f', 0)
             .arg(windowRows)
             .arg(rowsIn(headlessDb))
             .arg(windowPeak, 0, 'f', 1)
             .arg(headlessPeak, 0, 'f', 1));

    const QString span =
        minutes >= 1 ? QStringLiteral("%1 min").arg(minutes) : QStringLiteral("%1 s").arg(minutes * 60);
    const QString start = warmUpSeconds >= 60 ? QStringLiteral("%1 min").arg(warmUpSeconds / 60)
                                              : QStringLiteral("%1 s").arg(warmUpSeconds);
    const struct
    {
        const char *who;
        double start, end;
    } runs[] = {{"window in automatic mode", windowStart, windowEnd},
                {"headless executable", headlessStart, headlessEnd}};
    for (const auto &run : runs) {
        const QString who = QString::fromLatin1(run.who);
        figure(kSection, QStringLiteral("polling memory after %1, %2").arg(start, who), run.start,
               QStringLiteral("MB"), QStringLiteral("-"));
        figure(kSection, QStringLiteral("polling memory after %1, %2").arg(span, who), run.end,
               QStringLiteral("MB"), QStringLiteral("flat"));
        figure(kSection, QStringLiteral("polling memory growth, %1 to %2, %3").arg(start, span, who),
               run.end - run.start, QStringLiteral("MB"), QStringLiteral("flat"));
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    RunOptions options;
    if (!takeRunOptions(argc, argv, &options))
        return 2;
    const int idleSeconds =
        int(takeNumberOption(argc, argv, "--idle-seconds").value_or(options.smoke ? 1 : 3));
    const int tableDays = tableDaysOption(argc, argv, options.smoke);
    const double minutes =
        takeNumberOption(argc, argv, "--polling-minutes").value_or(options.smoke ? 0.1 : 60);
    if (!refuseLeftovers(argc, argv, kUsage))
        return 2;
    QApplication app(argc, argv);

    measureStartUp(options, idleSeconds, QString(), QStringLiteral("new database"));
    if (tableDays > 0) {
        // The window on the table the history benchmark reads: in manual mode it logs nothing,
        // so the table stays as built (checked below).
        const QString table = prepareTable(tableDays);
        if (table.isEmpty())
            return 1;
        const qint64 rows = rowsIn(table);
        measureStartUp(options, idleSeconds, table,
                       tableDays == 365 ? QStringLiteral("a year of rows")
                       : tableDays == 1 ? QStringLiteral("a day of rows")
                                        : QStringLiteral("%1 days of rows").arg(tableDays));
        if (rowsIn(table) != rows)
            note(QStringLiteral("the station wrote rows into %1: it will be built anew").arg(table));
    }
    if (minutes > 0)
        measurePolling(minutes, options.smoke ? 1 : std::min(60.0, minutes * 6));
    return 0;
}

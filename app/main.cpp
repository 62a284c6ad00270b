// Quorvane Station: wires the station, the simulated bus, the store and the history views
// according to the command line.

#include "BusSimulator.h"
#include "ConsoleLine.h"
#include "CsvExport.h"
#include "DataReport.h"
#include "Form1.h"
#include "Form2.h"
#include "HeadlessRunner.h"
#include "HttpOutput.h"
#include "LeftBehind.h"
#include "MSComm.h"
#include "MeasurementLogger.h"
#include "MeasurementStore.h"
#include "MeterProbeCommand.h"
#include "ModbusTcpOutput.h"
#include "MqttOutput.h"
#include "OperatorTexts.h"
#include "Options.h"
#include "SignalWatcher.h"
#include "Station.h"
#include "StationFeed.h"
#include "SummaryCatchUp.h"
#include "Translations.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace quorvane;
using quorvane::sim::BusSimulator;

Q_LOGGING_CATEGORY(lcStartup, "quorvane.startup", QtWarningMsg)

namespace {

// Says once, on the start-up category, that the main window's first frame has been drawn: the
// moment the operator sees the station, which a launcher can wait for on standard error.
class FirstFrameWatch : public QObject
{
public:
    explicit FirstFrameWatch(QWidget *window)
        : QObject(window)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // The paint of the whole window and its flush end before the event loop turns again.
            QTimer::singleShot(0, this, [this] {
                qCDebug(lcStartup, "main window shown");
                deleteLater();
            });
        }
        return false;
    }
};

constexpr int kExitBadArguments = 2;
constexpr int kExitFailure = 1;

TimeRange rangeOf(const Options &options)
{
    return TimeRange{options.from.date(), options.to.date(), options.from.time(), options.to.time()};
}

// Decides the default store, once the application object exists (the executable's folder is not
// known before): text.db beside the executable, or in the user's data folder for an installed
// program (MeasurementStore::defaultFile). Every part of the station is then given this same text,
// so the rows logged and the rows read are in one file whatever the working folder.
bool resolveDatabase(Options *options)
{
    if (!options->database.isEmpty())
        return true;
    const Result<QString> file = MeasurementStore::defaultFile();
    if (!file) {
        writeLine(stderr, file.error());
        return false;
    }
    options->database = *file;
    return true;
}

// A store that is only read: it must be there already, and nothing is added to it.
Result<std::unique_ptr<MeasurementStore>> openToRead(const QString &database)
{
    auto store = MeasurementStore::create(database, StoreAccess::Reading);
    if (!store)
        return store.failure();
    if (Status opened = (*store)->open(); !opened)
        return opened.failure();
    return store;
}

// --export-csv and --report-pdf: one pass over the range, no window.
int writeFile(Options options)
{
    if (!resolveDatabase(&options))
        return kExitFailure;
    auto opened = openToRead(options.database);
    if (!opened) {
        writeLine(stderr, "Cannot open the store: " + opened.error());
        return kExitFailure;
    }
    MeasurementStore &store = **opened;
    // The rows the export wrote, as it tells them at its end.
    qint64 rows = 0;
    const Status written =
        options.mode == Options::Mode::ExportCsv
            ? exportCsv(
                  store, rangeOf(options), options.outputFile,
                  [&rows](qint64 done) {
                      rows = done;
                      return true;
                  },
                  OutputFile::Reader::Wait, options.csvBom ? ByteOrderMark::With : ByteOrderMark::Without)
            : writeReportPdf(store, rangeOf(options), options.outputFile, [&rows](qint64 done, qint64) {
                  rows = done;
                  return true;
              });
    if (!written) {
        writeLine(stderr, QString("Cannot write %1: %2").arg(options.outputFile, written.error()));
        return kExitFailure;
    }
    // A file with the header alone looks like a failed export: say that the range had no rows.
    if (rows == 0)
        writeLine(stderr, "0 rows");
    return 0;
}

// --print-config: the settings in force, the defaults resolved as a start would resolve them, and
// neither the port nor the store opened.
int printConfig(Options options)
{
    if (!resolveDatabase(&options))
        return kExitFailure;
    StationConfig shown = options.config;
    shown.database = options.database;
    if (shown.port.isEmpty())
        shown.port = MSComm::deviceForPort(1); // the station's CommPort
    QByteArray mqttPassword;
    if (options.mqtt) {
        const Result<QByteArray> password = readMqttPassword(options.mqttPasswordFile);
        if (!password) {
            writeLine(stderr, password.error());
            return kExitBadArguments;
        }
        mqttPassword = *password;
    }
    for (const QString &line : configLines(shown) + outputLines(options, mqttPassword)) {
        if (!writeLine(stdout, line))
            return kExitFailure;
    }
    return 0;
}

// The logger's store, made once the default is resolved.
std::unique_ptr<MeasurementStore> loggingStore(Options *options)
{
    if (!resolveDatabase(options))
        return nullptr;
    auto store = MeasurementStore::create(options->database);
    if (!store) {
        writeLine(stderr, store.error());
        return nullptr;
    }
    return std::move(store).value();
}

// New connections to the store at database, for the history windows and the summary's catch-up
// on their own threads. The text was found usable at start-up, so a failure here is only logged.
StoreFactory historyStoreOf(const QString &database)
{
    return [database]() -> std::unique_ptr<MeasurementStore> {
        auto store = MeasurementStore::create(database);
        if (!store) {
            qCWarning(lcStartup) << "no connection to the store:" << store.error();
            return nullptr;
        }
        return std::move(store).value();
    };
}

// The simulated bus as the real line the configuration describes: each meter at its address (the
// built-in ones where none is set, so meters asked by broadcast collide as on a real pair) in its
// protocol, the module at its slave and register.
sim::SiteLayout siteOf(const LinePlan &plan)
{
    const auto meter = [](const PlannedMeter &planned, const char *builtIn) {
        sim::SiteMeter out;
        out.address = planned.address ? planned.address->wireBytes()
                                      : MeterAddress::fromDigits(QString::fromLatin1(builtIn))->wireBytes();
        out.protocol = planned.protocol == MeterProtocol::Dlt645_2007 ? sim::MeterProtocol::Dlt2007
                                                                      : sim::MeterProtocol::Dlt1997;
        return out;
    };
    sim::SiteLayout site;
    site.meters = {meter(plan.smartMeter, "000000000001"), meter(plan.digitalMeter, "000000000002")};
    site.slave = plan.moduleSlave;
    site.firstRegister = plan.moduleRegister;
    return site;
}

// The simulated bus, started before the station opens its port: the bus that answers the fixed
// requests, or a site when asked for or when the configuration asks the line for more than they do.
std::unique_ptr<BusSimulator> startSimulator(const Options &options, QString *device)
{
    auto simulator = std::make_unique<BusSimulator>();
    const LinePlan plan = linePlanOf(options.config);
    if (options.simulateSite || plan != LinePlan{}) {
        const sim::SiteLayout site = siteOf(plan);
        simulator->setSiteLayout(site);
        for (int i = 0; i < site.meters.size(); ++i) {
            const PlannedMeter &planned = i == 0 ? plan.smartMeter : plan.digitalMeter;
            QByteArray digits = site.meters[i].address;
            std::reverse(digits.begin(), digits.end());
            writeLine(stderr, QString("Simulated site: %1 meter at %2 (%3)%4")
                                  .arg(i == 0 ? "smart" : "digital", QString::fromLatin1(digits.toHex()),
                                       protocolName(planned.protocol),
                                       planned.address ? "" : ", asked by the broadcast read"));
        }
    }
    if (const Status started = simulator->start(); !started) {
        writeLine(stderr, "Cannot start the simulated bus: " + started.error());
        return nullptr;
    }
    simulator->setMoving(true);
    *device = simulator->devicePath();
    return simulator;
}

// Standard input, output and error closed by whoever started the station are pointed at
// /dev/null, so that no port or file opened later gets their numbers and the printed lines.
void keepStandardStreamsOpen()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null < 0)
            return;
        if (null != fd) {
            ::dup2(null, fd);
            ::close(null);
        } else {
            ::fcntl(fd, F_SETFD, 0);
        }
    }
}

// What a logging station needs before its loop runs: the logger's store and the line, the
// simulated bus's when asked for.
struct StationStart
{
    std::unique_ptr<MeasurementStore> store;
    std::unique_ptr<BusSimulator> simulator;
    QString device;
    int failure = 0; // the exit code when something could not be had
};

StationStart startStation(Options *options)
{
    StationStart start;
    start.store = loggingStore(options);
    if (!start.store) {
        start.failure = kExitBadArguments;
        return start;
    }
    start.device = options->port;
    if (options->simulate && !(start.simulator = startSimulator(*options, &start.device)))
        start.failure = kExitFailure;
    return start;
}

// The outputs for the site's other systems, each on a thread of its own, and the feed they take
// the station's readings and rows from; nothing, not even the feed, when no output is on. Declared
// after the station and its logger, so the outputs end before them, and the feed after the outputs.
struct Outputs
{
    std::unique_ptr<StationFeed> feed;
    std::unique_ptr<MqttOutput> mqtt;
    std::unique_ptr<ModbusTcpOutput> modbusTcp;
    std::unique_ptr<HttpOutput> http;

    // The outputs' parts of the headless diagnostics line.
    std::vector<std::function<QString()>> diagnostics() const
    {
        std::vector<std::function<QString()>> parts;
        if (mqtt)
            parts.push_back([output = mqtt.get()] { return output->diagnosticsLine(); });
        return parts;
    }
    // What waits is sent within a bound; then the outputs end.
    void stop()
    {
        if (mqtt)
            mqtt->stop();
    }
};

// Starts the outputs the command line asks for: 0, or the exit code once the reason is told.
int startOutputs(const Options &options, Station *station, MeasurementLogger *logger,
                 const StoreFactory &historyStore, Outputs *outputs)
{
    const bool any = options.mqtt || options.modbusTcpPort != 0 || options.httpPort != 0;
    if (!any)
        return 0;
    std::optional<MqttSettings> mqtt;
    if (options.mqtt) {
        mqtt = MqttSettings{*options.mqtt, {}, options.mqttCaFile};
        const Result<QByteArray> password = readMqttPassword(options.mqttPasswordFile);
        if (!password) {
            writeLine(stderr, password.error());
            return kExitBadArguments;
        }
        mqtt->password = *password;
        if (!mqtt->password.isEmpty() && mqtt->address.user.isEmpty())
            writeLine(stderr,
                      QString("%1 is not used: the --mqtt address names no user").arg(kMqttPasswordVariable));
    }
    outputs->feed = std::make_unique<StationFeed>(station, logger);
    if (mqtt)
        outputs->mqtt = std::make_unique<MqttOutput>(outputs->feed.get(), std::move(*mqtt));
    const auto sayOnStandardError = [](const QString &line) {
        writeLine(stderr, QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss ") + line);
    };
    if (options.modbusTcpPort != 0) {
        outputs->modbusTcp = std::make_unique<ModbusTcpOutput>(outputs->feed.get(), options.modbusTcpHost,
                                                               options.modbusTcpPort);
        QObject::connect(outputs->modbusTcp.get(), &ModbusTcpOutput::said, sayOnStandardError);
        outputs->modbusTcp->start();
    }
    if (options.httpPort != 0) {
        outputs->http = std::make_unique<HttpOutput>(outputs->feed.get(), historyStore);
        if (Status started = outputs->http->start(options.httpHost, options.httpPort); !started) {
            writeLine(stderr, started.error());
            return kExitFailure;
        }
    }
    return 0;
}

// The headless logger: automatic mode from the start, a line per reading on standard output.
int runHeadless(int &argc, char **argv, Options options)
{
    QCoreApplication app(argc, argv);
    installTranslations(&app, options.language,
                        QtTexts::Untranslated); // system texts as the system gives them
    StationStart start = startStation(&options);
    if (start.failure != 0)
        return start.failure;
    Station station;
    station.setLinePlan(linePlanOf(options.config));
    MeasurementLogger logger(std::move(start.store));
    const StoreFactory historyStore = historyStoreOf(options.database);
    Outputs outputs;
    if (const int failed = startOutputs(options, &station, &logger, historyStore, &outputs); failed != 0)
        return failed;
    SummaryCatchUp summary(historyStore);
    summary.start();
    HeadlessRunner runner(&station, &logger);
    for (auto &part : outputs.diagnostics())
        runner.addDiagnostics(std::move(part));
    SignalWatcher stopSignals;
    QObject::connect(&stopSignals, &SignalWatcher::stopRequested, &app, [&] {
        summary.requestStop();
        runner.stop();
        app.quit();
    });
    runner.start(start.device);
    const int code = app.exec();
    outputs.stop();
    summary.stop(SummaryCatchUp::kStopWaitMs);
    return code;
}

// The main window with its logger.
int runWindow(int &argc, char **argv, Options options)
{
    QApplication app(argc, argv);
    installTranslations(&app, options.language); // ours, and Qt's own buttons and dialogs
    StationStart start = startStation(&options);
    if (start.failure != 0)
        return start.failure;

    MeasurementLogger logger(std::move(start.store));
    const StoreFactory historyStore = historyStoreOf(options.database);
    // A summary per minute and hour missing or behind (a table of an older version) is built
    // meanwhile.
    SummaryCatchUp summary(historyStore);
    summary.start();

    Form1 window;
    window.station()->setLinePlan(linePlanOf(options.config));
    Outputs outputs;
    if (const int failed = startOutputs(options, window.station(), &logger, historyStore, &outputs);
        failed != 0)
        return failed;
    new FirstFrameWatch(&window);
    window.setHistoryOpener([historyStore] { Form2::showSingle(historyStore); });
    QObject::connect(window.station(), &Station::logRequested, &logger,
                     [&logger](const QDateTime &at, const LatestReadings &r) {
                         logger.log(at, r.SmartMeterKwh, r.DigitalMeterKwh, r.TemperatureC);
                     });
    QObject::connect(&logger, &MeasurementLogger::failed, &window, &Form1::showStoreProblem);
    QObject::connect(&logger, &MeasurementLogger::recovered, &window, &Form1::showStoreRecovered);
    QObject::connect(&logger, &MeasurementLogger::spoolFailed, &window,
                     [&logger, &window](const QString &spool, const QString &why) {
                         window.showStoreNotice(logger.where(), texts::memoryOnly(spool, why));
                     });
    QObject::connect(&logger, &MeasurementLogger::rowsDropped, &window,
                     [&logger, &window](qint64 total) { window.showRowsDropped(logger.where(), total); });
    // "退出" and the title-bar button end the program; rows still waiting are written first, as far
    // as the store takes them within a bound, the rest stays in the spool for the next start.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &logger, [&logger, &summary] {
        summary.requestStop();
        logger.flush();
    });

    SignalWatcher stopSignals;
    QObject::connect(&stopSignals, &SignalWatcher::stopRequested, &app, [&app] { app.quit(); });

    window.startUp(start.device);
    const int code = app.exec();
    outputs.stop();
    summary.stop(SummaryCatchUp::kStopWaitMs);
    return code;
}

} // namespace

int main(int argc, char *argv[])
{
    keepStandardStreamsOpen();
    // A reader that goes away (`--headless | head`) makes writes to standard output fail with
    // EPIPE, which ends the printing, instead of a SIGPIPE that would end the logging with it.
    ::signal(SIGPIPE, SIG_IGN);

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const Result<Options> parsed = parseOptions(arguments);
    if (!parsed) {
        writeLine(stderr, parsed.error());
        return kExitBadArguments;
    }
    if (parsed->mode == Options::Mode::Help) {
        writeLine(stdout, optionsHelpText());
        return 0;
    }
    Options options = *parsed;
    for (const QString &notice : options.notices)
        writeLine(stderr, notice);

    if (options.mode == Options::Mode::PrintConfig) {
        QCoreApplication app(argc, argv);
        return printConfig(options);
    }

    if (options.mode == Options::Mode::ProbeMeter) {
        QCoreApplication app(argc, argv);
        installTranslations(&app, options.language, QtTexts::Untranslated); // the port's reasons
        return probeMeterCommand(options.port);
    }

    if (options.mode == Options::Mode::ExportCsv) {
        QCoreApplication app(argc, argv);
        return writeFile(options);
    }
    if (options.mode == Options::Mode::ReportPdf) {
        // Pages need fonts, not a screen: without a display the report renders offscreen.
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
            qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        installTranslations(&app, options.language, QtTexts::Untranslated); // the pages' own texts
        return writeFile(options);
    }

    // A store text that names nothing usable is told before any window opens.
    if (!options.database.isEmpty()) {
        if (const auto named = MeasurementStore::create(options.database); !named) {
            writeLine(stderr, named.error());
            return kExitBadArguments;
        }
    }

    // The store threads end before the process does, unless one is stuck in a call to a server
    // that does not answer: then the process ends at once with the code.
    if (options.mode == Options::Mode::Headless)
        return endProcess(runHeadless(argc, argv, options));
    return endProcess(runWindow(argc, argv, options));
}

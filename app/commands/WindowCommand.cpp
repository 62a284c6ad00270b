#include "WindowCommand.h"

#include "AlarmsStart.h"
#include "BackupStart.h"
#include "EnergyWindow.h"
#include "ExitCodes.h"
#include "Form1.h"
#include "Form2.h"
#include "MeasurementLogger.h"
#include "OperatorTexts.h"
#include "OutputsStart.h"
#include "PointHistory.h"
#include "SignalWatcher.h"
#include "SiteStart.h"
#include "Station.h"
#include "StationStart.h"
#include "StationStores.h"
#include "StoreRetention.h"
#include "SummaryCatchUp.h"
#include "Translations.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QScreen>
#include <QTimer>

namespace quorvane {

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

} // namespace

int runWindow(int &argc, char **argv, const Options &given)
{
    QApplication app(argc, argv);
    installTranslations(&app, given.language); // ours, and Qt's own buttons and dialogs
    Options options = given;
    StationStart start = startStation(&options);
    if (start.failure != 0)
        return start.failure;

    MeasurementLogger logger(std::move(start.store));
    logger.setStation(options.config.site.station);
    const StoreFactory historyStore = historyStoreOf(options.database);
    // A summary per minute and hour missing or behind (a table of an older version) is built
    // meanwhile.
    SummaryCatchUp summary(historyStore);
    summary.start();
    // [store] keep_raw_days: old raw rows removed in the background, their summary kept.
    StoreRetention retention(historyStore, options.config.keepRawDays);
    retention.start();

    Form1 window;
    window.station()->setLinePlan(linePlanOf(options.config));
    SitePolling site;
    // The alarms log their changes and run their programs; the window shows them later.
    Alarms alarms;
    startAlarms(options.config, window.station(), &logger, &site, historyStore, &alarms);
    Outputs outputs;
    outputs.alarms = alarms.monitor.get();
    if (const int failed = startOutputs(options, window.station(), &logger, historyStore, &outputs);
        failed != 0)
        return failed;
    new FirstFrameWatch(&window);
    window.setHistoryOpener([historyStore] { Form2::showSingle(historyStore); });
    const QString stationName = options.config.site.station;
    const QList<SitePoint> points = stationPoints(options.config.site);
    const auto showPointHistory = [historyStore, stationName, points](const QStringList &chosen) {
        PointHistory::showSingle(historyStore, stationName, points, chosen);
    };
    window.setPointHistoryOpener([showPointHistory] { showPointHistory({}); });
    const auto showEnergy = [historyStore, energySite = options.config.site](const QString &meter) {
        EnergyWindow::showSingle(historyStore, energySite,
                                 meter.isEmpty() ? QStringList() : QStringList{meter});
    };
    window.setEnergyOpener([showEnergy] { showEnergy({}); });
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
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &logger, [&logger, &summary, &retention] {
        summary.requestStop();
        retention.requestStop();
        logger.flush();
    });

    SignalWatcher stopSignals;
    QObject::connect(&stopSignals, &SignalWatcher::stopRequested, &app, [&app] { app.quit(); });

    // The site's devices on the first line, asked by the window's Station between its own requests,
    // and its further lines, each on a thread of its own; their devices and points in the
    // diagnostics window.
    QObject::connect(&site, &SitePolling::readingsTaken, &logger, &MeasurementLogger::logReadings);
    reportReadingTrouble(&logger);
    joinMainWindowPoints(options.config.site, window.station(), &site);
    outputs.joinSite(&site);
    if (const Status polling = startSitePolling(options.config.site, window.station(), &site); !polling) {
        qCritical().noquote() << polling.error();
        return kExitBadArguments;
    }
    if (options.config.site.configured) {
        window.setDiagnosticsSetUp([&site, &options, showPointHistory,
                                    showEnergy](DiagnosticsWindow *diagnostics) {
            diagnostics->showSite(options.config.site);
            diagnostics->setPointHistoryOpener(showPointHistory);
            diagnostics->setEnergyOpener(showEnergy);
            // The site's tables want room for their columns: as much as the screen gives, up to this.
            const QSize wanted = diagnostics->sizeHint().expandedTo(QSize(1180, 860));
            const QRect screen = diagnostics->screen() ? diagnostics->screen()->availableGeometry() : QRect();
            diagnostics->resize(screen.isValid() ? wanted.boundedTo(screen.size()) : wanted);
            QObject::connect(&site, &SitePolling::deviceChanged, diagnostics,
                             &DiagnosticsWindow::deviceChanged);
            QObject::connect(&site, &SitePolling::readingsTaken, diagnostics,
                             &DiagnosticsWindow::readingsTaken);
        });
    }

    BackupStart backups = startBackups(options, [&window](const QString &copy, const QString &why) {
        window.showStoreNotice(copy, texts::backupFailed(copy, why));
    });
    if (backups.failure != 0)
        return backups.failure;

    window.startUp(start.device);
    const int code = app.exec();
    site.stop();
    outputs.stop();
    alarms.stop();
    if (backups.schedule)
        backups.schedule->stop();
    summary.stop(SummaryCatchUp::kStopWaitMs);
    retention.stop(SummaryCatchUp::kStopWaitMs);
    return code;
}

} // namespace quorvane

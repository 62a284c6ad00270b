#include "HeadlessCommand.h"

#include "AlarmsStart.h"
#include "BackupStart.h"
#include "ConsoleLine.h"
#include "ExitCodes.h"
#include "HeadlessRunner.h"
#include "MeasurementLogger.h"
#include "OperatorTexts.h"
#include "OutputsStart.h"
#include "SignalWatcher.h"
#include "SiteStart.h"
#include "Station.h"
#include "StationStart.h"
#include "StationStores.h"
#include "StoreRetention.h"
#include "SummaryCatchUp.h"
#include "Translations.h"

#include <QCoreApplication>
#include <QDateTime>

namespace quorvane {

int runHeadless(int &argc, char **argv, const Options &given)
{
    QCoreApplication app(argc, argv);
    installTranslations(&app, given.language,
                        QtTexts::Untranslated); // system texts as the system gives them
    Options options = given;
    StationStart start = startStation(&options);
    if (start.failure != 0)
        return start.failure;
    Station station;
    station.setLinePlan(linePlanOf(options.config));
    MeasurementLogger logger(std::move(start.store));
    logger.setStation(options.config.site.station);
    const StoreFactory historyStore = historyStoreOf(options.database);
    SitePolling site;
    Alarms alarms;
    startAlarms(options.config, &station, &logger, &site, historyStore, &alarms);
    Outputs outputs;
    outputs.alarms = alarms.monitor.get();
    if (const int failed = startOutputs(options, &station, &logger, historyStore, &outputs); failed != 0)
        return failed;
    SummaryCatchUp summary(historyStore);
    summary.start();
    // [store] keep_raw_days: old raw rows removed in the background, their summary kept.
    StoreRetention retention(historyStore, options.config.keepRawDays);
    retention.start();
    const auto said = [](const QString &text) {
        writeLine(stderr,
                  QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss ") + texts::oneLine(text));
    };
    BackupStart backups = startBackups(
        options, [said](const QString &copy, const QString &why) { said(texts::backupFailed(copy, why)); },
        [said](const QString &copy) { said(texts::backupMade(copy)); });
    if (backups.failure != 0)
        return backups.failure;
    HeadlessRunner runner(&station, &logger);
    QObject::connect(alarms.monitor.get(), &AlarmMonitor::changed, &app,
                     [&runner](const AlarmEvent &event) { runner.printAlarm(event); });
    for (auto &part : outputs.diagnostics())
        runner.addDiagnostics(std::move(part));
    SignalWatcher stopSignals;
    QObject::connect(&stopSignals, &SignalWatcher::stopRequested, &app, [&] {
        summary.requestStop();
        retention.requestStop();
        runner.stop();
        app.quit();
    });
    QObject::connect(&site, &SitePolling::portChanged, &app,
                     [](const QString &line, bool open, const QString &reason) {
                         if (!open)
                             qWarning().noquote() << QString("line %1: %2").arg(line, reason);
                     });
    QObject::connect(&site, &SitePolling::readingsTaken, &logger, &MeasurementLogger::logReadings);
    reportReadingTrouble(&logger);
    joinMainWindowPoints(options.config.site, &station, &site);
    outputs.joinSite(&site);
    if (const Status polling = startSitePolling(options.config.site, &station, &site); !polling) {
        qCritical().noquote() << polling.error();
        return kExitBadArguments;
    }
    runner.start(start.device);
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
